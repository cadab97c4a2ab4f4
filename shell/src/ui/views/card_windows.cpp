/*
 * Runs the card dialogs modally for the shell and hands their results back as plain outcome
 * values, so callers need not know the dialog classes. Each run goes the same way: build the
 * window, hand it the request, run it, then read its results while it still exists. The last
 * function gathers the shell's settings, record list and callbacks into one set of services for
 * the card windows.
 */
#include "shell/ui/card_windows.h"

#include "card/ui/acquire_property_sheet.h"
#include "card/ui/card_window_services.h"
#include "card/ui/confirm_hookup_dlg.h"
#include "card/ui/record_hookup_dlg.h"
#include "shell/ui/main_frame.h"

namespace shell {

namespace {

// A request with an identity is one the polling read whole; one without is a path only.
template <typename Window>
void HandOver(Window& window, const card::GdtRecord* request) {
    // With no request the window keeps its own starting state.
    if (!request) return;
    if (request->identity.size >= 0) window.SetHandedGdtRequest(request->pathRead, request->identity);
    else window.SetGdtPath(request->pathRead);
}

}  // namespace

HookupOutcome CardWindows::RunHookupDialog(wxWindow* owner, card::CardSession& session, const card::GdtRecord* request,
                                           const CardDialogOpened& opened) {
    // The request and the opened callback must be set before DoModal, which returns only once the
    // dialog has closed.
    card::ui::CRecordHookupDlg dlg(owner, session);
    HandOver(dlg, request);
    dlg.opened = opened;
    HookupOutcome out;
    out.endedWithOk = dlg.DoModal() == card::ui::CRecordHookupDlg::IDOK;
    out.success = dlg.Succeeded();
    out.errorCode = uint32_t(dlg.ErrorCode());
    // A failed write leaves no recording to describe.
    if (out.success) out.summary = dlg.Summary();
    out.patientName = dlg.PatientName();
    out.requestUnread = dlg.HandedRequestUnread();
    return out;
}

int CardWindows::RunConfirmHookup(wxWindow* owner) {
    card::ui::CConfirmHookupDlg dlg(owner);
    return dlg.DoModal();
}

AcquisitionOutcome CardWindows::RunAcquisitionSheet(wxWindow* owner, card::CardSession& session,
                                                    const card::GdtRecord* request, const CardDialogOpened& opened) {
    card::ui::CAcquirePropertySheet sheet(session, owner);
    HandOver(sheet.PatientPage(), request);
    sheet.opened = opened;
    sheet.DoModal();
    AcquisitionOutcome out;
    out.completed = sheet.Completed();
    // Outcome may be null when no reading took place; the result then keeps its default value.
    if (const card::AcquisitionOutcome* reading = sheet.ImportPage().Outcome()) out.result = reading->resultCode;
    out.requestUnread = sheet.PatientPage().HandedRequestUnread();
    return out;
}

void InstallCardWindowServices(ProgramSettings* settings, const GdtSettings* gdt, bool gdtEnabled,
                               CHolterRecordManager* records,
                               std::function<void(const std::vector<std::u16string>&)> listRecords,
                               std::function<void()> refreshRecordList,
                               std::function<void(int, const RecordInfo*, const std::u16string&)> logRecordEvent) {
    card::ui::CardWindowServices services;
    services.settings = settings;
    services.gdt = gdt;
    services.gdtEnabled = gdtEnabled;
    services.records = records;
    services.listRecords = std::move(listRecords);
    services.refreshRecordList = std::move(refreshRecordList);
    services.logRecordEvent = std::move(logRecordEvent);
    services.split = &GetRecordSplitValues();
    // Installed last, when every member is filled in.
    card::ui::SetCardWindowServices(services);
}

}  // namespace shell
