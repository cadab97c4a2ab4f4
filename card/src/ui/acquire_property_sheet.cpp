/*
 * Shows the two-page wizard that takes a recording from a card and turns the finished reading into
 * a stored record. DoModal adds the pages and runs the modal loop; the import page later sends the
 * reading's end code to OnAcquireMessage, which either calls Complete or reports the failure and
 * has the written files deleted. recordFolder, recordName and recordingHours are shared with the
 * import page, which may replace the name before Complete reads it.
 */
#include "card/ui/acquire_property_sheet.h"

#include <wx/iconbndl.h>

#include "card/acquisition_records.h"
#include "card/card_info_text.h"
#include "card/card_session.h"
#include "card/ui/card_window_services.h"
#include "os/text.h"
#include "ui/api_hooks.h"
#include "ui/app_message_box.h"
#include "ui/res_string.h"

namespace card::ui {

namespace {
using ::ui::LoadResStringCopy;
constexpr uint16_t kSheetIcon = 226;
constexpr int kEventAcquired = 14;
constexpr uint32_t kStrCardVolumeDamaged = 4942;

// The sheet's modal loop marks itself for the property-sheet font hook.
class SheetModalScope {
public:
    // A plain mark, not a counter: the end of a nested scope would clear it for the outer loop as
    // well. The destructor clears it on every way out of DoModal.
    SheetModalScope() { ::ui::AcquireSheetModal = 1; }
    ~SheetModalScope() { ::ui::AcquireSheetModal = 0; }
};
}  // namespace

CAcquirePropertySheet::CAcquirePropertySheet(CardSession& session, wxWindow* parent)
    : KitPropertySheet(parent), patientPage_(session), session_(session), importPage_(session) {}

// Runs before the members are destroyed, so the pages still exist while the window goes.
CAcquirePropertySheet::~CAcquirePropertySheet() { DestroyWindow(); }

int CAcquirePropertySheet::DoModal() {
    ::ui::DialogFontThreadScope registered;
    SheetModalScope modal;
    // A second DoModal on the same sheet must not add the pages again.
    if (!pagesAdded_) {
        AddPage(&patientPage_);
        AddPage(&importPage_);
        pagesAdded_ = true;
    }
    SetWizardMode();
    const int result = KitPropertySheet::DoModal();
    // A patient page that could not read the card ends the sheet before it shows.
    if (abort) {
        DestroyWindow();
        return IDCANCEL;
    }
    return result;
}

bool CAcquirePropertySheet::OnInitDialog() {
    if (!KitPropertySheet::OnInitDialog()) return false;
    // The base call can already have brought up the patient page, so abort is tested after it and
    // not before.
    if (abort) return false;
    // PlanParts takes this as the hours to read unless it is changed before the import page
    // starts.
    recordingHours = 24;
    SetButtonText(kit::ID_WIZBACK, LoadResStringCopy(2160));
    SetButtonText(kit::ID_WIZNEXT, LoadResStringCopy(2161));
    SetButtonText(kit::ID_WIZFINISH, LoadResStringCopy(2163));
    SetButtonText(IDCANCEL, LoadResStringCopy(2162));
    if (wxButton* back = Button(kit::ID_WIZBACK)) back->Hide();
    wxIconBundle icons;
    for (int size : {32, 16}) {
        const wxBitmap bmp = IconBitmap(kSheetIcon, size);
        if (bmp.IsOk()) {
            wxIcon icon;
            icon.CopyFromBitmap(bmp);
            icons.AddIcon(icon);
        }
    }
    if (!icons.IsEmpty()) Window()->SetIcons(icons);
    if (opened) opened(patientPage_.Ref());
    return true;
}

void CAcquirePropertySheet::RegisterMessages(kit::MessageTarget& target) {
    KitPropertySheet::RegisterMessages(target);
    target.On(kMsgAcquire, [this](uintptr_t w, intptr_t l) { return OnAcquireMessage(w, l); });
}

// Called for end codes, so no reading is writing any more when the files are deleted. The box is
// modal and holds the deletion and the dialog's end back until it is answered.
void CAcquirePropertySheet::EndWithBox(uint32_t captionId, uint32_t textId, uint32_t icon) {
    ::ui::AppMessageBox(Window(), LoadResStringCopy(textId), LoadResStringCopy(captionId), icon);
    importPage_.DeleteWrittenFiles();
    EndDialog(IDOK);
}

// Receives what the import page passes on, not the reading thread's own messages. Returns 1 for an
// end code it handled and 0 otherwise.
intptr_t CAcquirePropertySheet::OnAcquireMessage(uintptr_t wParam, intptr_t lParam) {
    if (wParam == kAcqStarted) {
        RemoveCloseEntry();
        return 0;
    }
    if (wParam != kAcqEnd) return 0;
    switch (lParam) {
        case kAcqStored:
        case kAcqManyBadSectors: Complete(int(lParam)); return 1;
        case kAcqUnsupported:
        case kAcqFailed: EndWithBox(2013, 2089, ::ui::MB_ICONERROR); return 1;
        case kAcqReadError:
            // The wizard stays on the reading's page; what was read of it becomes no record.
            ::ui::AppMessageBox(Window(), LoadResStringCopy(2089), LoadResStringCopy(2013), ::ui::MB_ICONERROR);
            importPage_.DeleteWrittenFiles();
            return 1;
        case kAcqNoData: EndWithBox(2009, 2090, ::ui::MB_ICONINFORMATION); return 1;
        case kAcqCacheCopyFailed: EndWithBox(2009, 2076, ::ui::MB_ICONINFORMATION); return 1;
        default: return 0;
    }
}

void CAcquirePropertySheet::Complete(int code) {
    const auto& services = GetCardWindowServices();
    const AcquisitionOutcome* outcome = importPage_.Outcome();
    RecordInfo& record = patientPage_.Record();
    CompletionRequest request;
    request.record = &record;
    request.analysisConfig = &patientPage_.AnalysisConfig();
    request.folder = recordFolder;
    request.recordName = recordName;
    if (outcome) {
        request.parts = outcome->parts;
        // Clearing wins over setting when a bit is in both masks: flags 1, set 6 and cleared 2
        // give 7 & ~2 = 5.
        record.flags = (record.flags | outcome->recordFlagsSet) & ~outcome->recordFlagsCleared;
        if (!outcome->parts.empty()) record.signal.sampleCount = uint32_t(outcome->parts[0].samplesPerChannel);
        // The card's error log goes into the record before it is saved.
        LoadErrorLogForRecord(session_, &record, outcome->samplesPerSector, outcome->storedChannels,
                              uint32_t(record.signal.samplingRate), recordName);
    }
    // What the card told of itself when the patient page read it, "MSG.TXT" included.
    CardInfoToKeys(session_.infoText, request.cardKeys);
    if (services.settings && services.settings->misc) request.defaultDataSource = services.settings->misc->defaultDataSource;
    request.countAcquisition = services.settings && services.settings->IsSystemFlagModeSet();
    // Passed as a call, so that the card is marked from within the completion and not before it;
    // result.cardMarked tells afterwards whether that was done.
    request.markCardRead = [this] { return MarkCardRecordRead(session_); };
    request.cardToBeReadAgain = code == kAcqManyBadSectors || (outcome && outcome->keptAfterReadError);
    request.fault = importPage_.fault;
    request.listing = importPage_.FolderJournals();
    CompletionResult result;
    // Without this, an event left from earlier work could be taken below for damage met during
    // this completion.
    ClearLastCardEvent();
    if (services.records) result = CompleteAcquisition(*services.records, request);
    if (!result.saved) {
        // Nothing was kept: say which record could not be saved, and no success.
        std::u16string text = LoadResStringCopy(2101);
        const std::u16string name = result.failedPath.empty() ? recordName : result.failedPath;
        // Only the first %s is filled in; a text without one is shown as it is.
        if (auto at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, name);
        ::ui::AppMessageBox(Window(), text, LoadResStringCopy(2013), ::ui::MB_ICONERROR);
        importPage_.DeleteWrittenFiles();
        EndDialog(IDOK);
        return;
    }
    // Has to come before the boxes below: they run message loops in which the window can go, and
    // the import page's OnDestroy deletes the written files while its journal is open.
    importPage_.KeepWrittenFiles();
    if (services.listRecords) services.listRecords(result.rifPaths);
    // The record stays; a card whose file system is damaged is not marked read, and the user
    // is told as a hookup tells it.
    if (!result.cardMarked && LastCardEvent() == kCardEventVolumeDamaged) {
        LogDamagedCardNotWritten(session_.DriveLetter(), LastCardDamage());
        ::ui::AppMessageBox(Window(), LoadResStringCopy(kStrCardVolumeDamaged), LoadResStringCopy(2008),
                            ::ui::MB_OK | ::ui::MB_ICONWARNING);
    }
    // A record with many bad sectors is saved too, but the user gets a warning in place of the
    // success text; request.cardToBeReadAgain was set for it above.
    if (code == kAcqManyBadSectors)
        ::ui::AppMessageBox(Window(), LoadResStringCopy(2077), LoadResStringCopy(2008), ::ui::MB_ICONWARNING);
    else
        ::ui::AppMessageBox(Window(), LoadResStringCopy(2091), LoadResStringCopy(2009), ::ui::MB_ICONINFORMATION);
    importPage_.OnOK();
    if (services.refreshRecordList) services.refreshRecordList();
    EndDialog(IDOK);
    completed_ = true;
    if (services.logRecordEvent) services.logRecordEvent(kEventAcquired, &record, {});
}

}  // namespace card::ui
