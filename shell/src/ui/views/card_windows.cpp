#include "shell/ui/card_windows.h"

#include "card/ui/acquire_property_sheet.h"
#include "card/ui/card_window_services.h"
#include "card/ui/confirm_hookup_dlg.h"
#include "card/ui/record_hookup_dlg.h"
#include "shell/ui/main_frame.h"

namespace shell {

HookupOutcome CardWindows::RunHookupDialog(wxWindow* owner, card::CardSession& session, const std::u16string* gdtPath,
                                           const CardDialogOpened& opened) {
    card::ui::CRecordHookupDlg dlg(owner, session);
    if (gdtPath) dlg.SetGdtPath(*gdtPath);
    dlg.opened = opened;
    HookupOutcome out;
    out.endedWithOk = dlg.DoModal() == card::ui::CRecordHookupDlg::IDOK;
    out.success = dlg.Succeeded();
    out.errorCode = uint32_t(dlg.ErrorCode());
    // A failed write leaves no recording to describe.
    if (out.success) out.summary = dlg.Summary();
    out.patientName = dlg.PatientName();
    return out;
}

int CardWindows::RunConfirmHookup(wxWindow* owner) {
    card::ui::CConfirmHookupDlg dlg(owner);
    return dlg.DoModal();
}

AcquisitionOutcome CardWindows::RunAcquisitionSheet(wxWindow* owner, card::CardSession& session,
                                                    const std::u16string* gdtPath, const CardDialogOpened& opened) {
    card::ui::CAcquirePropertySheet sheet(session, owner);
    if (gdtPath) sheet.PatientPage().SetGdtPath(*gdtPath);
    sheet.opened = opened;
    sheet.DoModal();
    AcquisitionOutcome out;
    out.completed = sheet.Completed();
    if (const card::AcquisitionOutcome* reading = sheet.ImportPage().Outcome()) out.result = reading->resultCode;
    return out;
}

void InstallCardWindowServices(ProgramSettings* settings, const GdtSettings* gdt, bool gdtEnabled,
                               CHolterRecordManager* records, std::function<void()> refreshRecordList,
                               std::function<void(int, const RecordInfo*, const std::u16string&)> logRecordEvent) {
    card::ui::CardWindowServices services;
    services.settings = settings;
    services.gdt = gdt;
    services.gdtEnabled = gdtEnabled;
    services.records = records;
    services.refreshRecordList = std::move(refreshRecordList);
    services.logRecordEvent = std::move(logRecordEvent);
    services.split = &GetRecordSplitValues();
    card::ui::SetCardWindowServices(services);
}

}  // namespace shell
