/*
 * Runs a record transfer on a worker thread while a modal progress window keeps the user informed.
 * RunTransfer collects the chosen records and shows that window; its ready message starts the
 * worker, and the worker's end message closes it again. The worker never touches windows itself:
 * questions, errors and finished records go through selfRef_ to OnWorkerDone on the window's
 * thread, and Send brings the answer back. RunTransfer then waits for the worker before it acts on
 * endCode_. Apart from runs, a second timer adds records to the list while they are still being
 * read.
 */
#include "records/ui/record_transfer_dialog.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <chrono>
#include <filesystem>

#include "core/appfolder.h"
#include "core/file.h"
#include "core/osclass.h"
#include "kit/wx_text.h"
#include "os/format.h"
#include "os/text.h"
#include "records/db/holter_record_manager.h"
#include "settings/program_settings.h"
#include "ui/app_message_box.h"
#include "ui/folder_dialog.h"
#include "ui/res_string.h"

namespace {

constexpr uint32_t kStrChooseBackupFolder = 320;
constexpr uint32_t kStrWarning = 2008, kStrInformation = 2009, kStrError = 2013;

}  // namespace

RecordTransferSetup RecordTransferSetupFrom(const ProgramSettings& settings) {
    RecordTransferSetup setup;
    setup.backupPath = settings.GetBackupPath();
    setup.programFolder = GetAppFolder();
    // Without misc settings the two fields keep the defaults of RecordTransferSetup.
    if (settings.misc) {
        setup.netDrive = settings.misc->netDrive;
        setup.miscSystemFlags = settings.misc->systemFlag;
    }
    // Only the lowest bit counts: flags of 5 turn the database on, flags of 4 do not.
    setup.useRecordDb = (settings.systemFlags & 0x1) != 0;
    setup.osClass = GetOsClass();
    return setup;
}

CRecordTransferDlg::CRecordTransferDlg(uint32_t templateId, TransferKind kind, CHolterRecordManager& list,
                                       const RecordTransferSetup& setup, wxWindow* parent)
    : ui::CXTPSkinDialog(templateId, parent), kind_(kind), records_(list), setup_(setup), choice_(&list) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnProgressTimer(); });
    reading_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { TakeListedRecords(); });
}

CRecordTransferDlg::~CRecordTransferDlg() {
    timer_.Stop();
    reading_.Stop();
    // A run always waits for its worker; this only covers a run that never returned.
    if (worker_.joinable()) worker_.join();
}

kit::ControlFactory CRecordTransferDlg::Factory() {
    return [this](wxWindow* parent, const kit::DialogItem& item, const wxRect& rect) {
        return list_.MakeControl(parent, item, rect);
    };
}

void CRecordTransferDlg::RegisterMessages(kit::MessageTarget& target) {
    target.On(kit::kMsgProgress, [this](uintptr_t wParam, intptr_t) -> intptr_t {
        if (wParam == ui::kProgressUp) OnProgressReady();
        return 0;
    });
    // The value returned here is what the worker's Send gets as its answer.
    target.On(kit::kMsgJobDone, [this](uintptr_t wParam, intptr_t lParam) { return OnWorkerDone(wParam, lParam); });
}

bool CRecordTransferDlg::OnInitDialog() {
    ui::CXTPSkinDialog::OnInitDialog();
    // Taken only after the base class has set the dialog up, and kept as a member because the
    // worker reaches the dialog through it.
    selfRef_ = Ref();
    return true;
}

void CRecordTransferDlg::OnDestroy() {
    // The list control goes with the window.
    reading_.Stop();
    ui::CXTPSkinDialog::OnDestroy();
}

// Offers indexes 0 to count - 1 and keeps the count in offered_, the mark from which
// TakeListedRecords goes on. FollowReading does nothing unless this has run first.
void CRecordTransferDlg::OfferEveryRecord() {
    offered_ = records_.GetCount();
    choice_.candidates.clear();
    for (size_t i = 0; i < offered_; ++i) choice_.candidates.push_back(static_cast<int32_t>(i));
    choice_.ShowAllCandidates(false);
    offersEvery_ = true;
}

void CRecordTransferDlg::FollowReading() {
    if (!offersEvery_ || !records_.StillReading()) return;
    list_.SetStillReading(true);
    reading_.Start(kReadingPeriodMs);
}

void CRecordTransferDlg::TakeListedRecords() {
    if (!offersEvery_) return;
    // The view holds the list's indices while the dialog runs: the list only grows at its end.
    const size_t count = records_.GetCount();
    if (count > offered_) {
        const size_t first = choice_.entries.size();
        // With offered_ at 100 and a count of 130, the range passed is 100 to 130 and offered_
        // then becomes 130, so no record is offered twice.
        choice_.AddCandidates(static_cast<int32_t>(offered_), static_cast<int32_t>(count));
        offered_ = count;
        // Candidates need not add entries; the control is touched only when there are new rows,
        // starting at the first of them.
        if (choice_.entries.size() > first) list_.Append(first);
    }
    const bool reading = records_.StillReading();
    list_.SetStillReading(reading);
    if (!reading) reading_.Stop();
}

void CRecordTransferDlg::OnCommand(int id) {
    if (id == kIdClose) EndDialog(IDCANCEL);
    else list_.OnCommand(id);
}

std::u16string CRecordTransferDlg::FolderText() const {
    auto* edit = dynamic_cast<wxTextCtrl*>(Item(kIdFolder));
    return edit ? kit::FromWx(edit->GetValue()) : std::u16string();
}

void CRecordTransferDlg::SetFolderText(const std::u16string& folder) {
    // ChangeValue, unlike SetValue, sends no text event, so filling the field does not look like
    // typing.
    if (auto* edit = dynamic_cast<wxTextCtrl*>(Item(kIdFolder))) edit->ChangeValue(kit::ToWx(folder));
}

bool CRecordTransferDlg::IsChecked(int id) const {
    auto* box = dynamic_cast<wxCheckBox*>(Item(id));
    return box && box->GetValue();
}

void CRecordTransferDlg::SetChecked(int id, bool on) {
    if (auto* box = dynamic_cast<wxCheckBox*>(Item(id))) box->SetValue(on);
}

void CRecordTransferDlg::ShowRefusal(uint32_t textId, const std::u16string& reason) {
    if (reason.empty()) {
        ShowMessage(textId, kStrInformation, ui::MB_ICONINFORMATION);
        return;
    }
    ui::AppMessageBox(Window(), ui::LoadResStringCopy(textId) + u"\n" + reason, ui::LoadResStringCopy(kStrInformation),
                      ui::MB_ICONINFORMATION);
}

// The caller's folder is written only when the result is true; cancelling, an empty path or a path
// that is no directory leaves it as it was.
bool CRecordTransferDlg::PickFolder(std::u16string& folder) {
    ui::CTQFolderDialogEx picker(nullptr, 0, Window(), setup_.osClass > 4);
    const std::u16string title = ui::LoadResStringCopy(kStrChooseBackupFolder);
    picker.SetTitle(title.c_str());
    const std::u16string current = FolderText();
    if (!current.empty()) picker.SetInitialFolder(current.c_str());
    if (picker.DoModal() != ui::CTQFolderDialog::IDOK) return false;
    std::error_code ec;
    const std::u16string path = picker.GetFolderPath();
    if (path.empty() || !std::filesystem::is_directory(ToPath(path), ec)) return false;
    folder = path;
    return true;
}

void CRecordTransferDlg::RunTransfer(const std::u16string& target, bool move, bool sameNamed, uint32_t progressTextId,
                                     uint32_t titleId, uint32_t finishedId) {
    // WaitForWorker keeps handling messages, so another start can arrive before the last worker is
    // joined.
    if (worker_.joinable()) return;
    items_.clear();
    // Only what the list holds is taken here: the records are read whole on the worker: many
    // thousands of them would hold the window for long.
    for (int32_t index : choice_.ChosenIndexes()) {
        TransferItem item;
        item.source = records_.SourceOf(index);
        // A record gone from the list still takes its share of the progress.
        if (!item.source.rifPath.empty()) item.index = index;
        // One read whole already may hold what is not saved yet.
        if (const RecordInfo* kept = records_.KeptRecord(index)) {
            item.record = *kept;
            item.read = true;
        }
        items_.push_back(std::move(item));
    }
    // The items, options and target are set before the worker exists and left alone until it is
    // joined, so it can use them without a lock.
    options_ = {kind_, move, sameNamed};
    target_ = target;
    // Stands for no end reported yet; if it is still there after the run, the dialog closes
    // without the finished message.
    endCode_ = -1;
    progressTextId_ = progressTextId;

    progressDlg_ = std::make_unique<ui::CCommonProgressDlg>(Window());
    progressDlg_->SetParentRef(Ref());
    progressDlg_->SetText(os::Format(ui::LoadResStringCopy(progressTextId), 0, u""));
    progressDlg_->SetTitle(ui::LoadResStringCopy(titleId));
    timer_.Start(kTimerPeriodMs);
    // Blocks until the progress window closes. The worker is started from inside this call, by
    // OnProgressReady.
    const int shown = progressDlg_->DoModal();
    timer_.Stop();
    // Must be read before WaitForWorker, whose join makes the thread no longer joinable. False
    // means the ready message never started a worker.
    const bool started = worker_.joinable();
    WaitForWorker();
    // Only now, with the worker joined, can none of its messages still need this window as owner.
    progressDlg_.reset();
    if (!started) {
        ui::AppMessageBox(Window(), os::Format(u"The progress window could not be shown (%d); nothing was copied.", shown),
                          ui::LoadResStringCopy(kStrError), ui::MB_ICONERROR);
        return;
    }
    switch (endCode_) {
        case 4:
            // Stopped: the dialog stays, its list as it was, for another run.
            break;
        case 0:
            ShowMessage(finishedId, kStrInformation, ui::MB_ICONINFORMATION);
            EndDialog(IDOK);
            break;
        // An end code of 1 closes the dialog too, but without the finished message.
        default:
            EndDialog(IDOK);
            break;
    }
}

void CRecordTransferDlg::OnProgressReady() {
    // A repeated ready message must not start a second worker: assigning to a thread that is still
    // joinable ends the program.
    if (worker_.joinable() || !progressDlg_) return;
    // Cleared before the thread starts. Done afterwards, it could wipe out the true of a quick
    // worker and leave WaitForWorker looping for good.
    workerFinished_ = false;
    worker_ = std::thread([this] {
        RecordTransfer transfer(*this, progress_, options_, target_);
        const int end = transfer.Run(items_);
        // These flags are only raised here, so a later run that moves or writes nothing does not
        // hide what an earlier one did.
        if (transfer.MovedAny()) movedAny_ = true;
        if (transfer.WroteAny()) wroteAny_ = true;
        // Posted, not sent, so the worker can finish without waiting for the window. A result of 4
        // travels as kTransferStopped and 1 as an lParam of 1; OnWorkerDone turns them back into
        // endCode_.
        selfRef_.Post(kit::kMsgJobDone, end == 4 ? kTransferStopped : kTransferEnd, end == 1 ? 1 : 0);
        // Set last, so that the end message is already queued when WaitForWorker sees it.
        workerFinished_ = true;
    });
}

void CRecordTransferDlg::WaitForWorker() {
    // The worker may still be waiting for an answer on this thread: keep the messages going.
    while (!workerFinished_) {
        // A plain join here would deadlock with a worker blocked in Send. The argument true makes
        // a nested Yield return quietly.
        if (wxTheApp) wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (worker_.joinable()) worker_.join();
    // Gives an end message that is still queued the chance to set endCode_ before RunTransfer
    // looks at it.
    if (wxTheApp) wxTheApp->Yield(true);
}

void CRecordTransferDlg::OnProgressTimer() {
    if (!progressDlg_ || !progressDlg_->Window()) return;
    std::u16string name;
    const float percent = progress_.Percent(&name);
    // The cast cuts the fraction off: 99.9 is shown as 99, so 100 appears only when it is reached.
    progressDlg_->PostProgress(percent, os::Format(ui::LoadResStringCopy(progressTextId_), static_cast<int>(percent), name));
    progressDlg_->Ref().Post(kit::kMsgProgress, 0, 0);
}

// Runs on the window's thread. The pointers in lParam refer to objects of the waiting worker and
// hold only until this returns, so nothing here may keep them.
intptr_t CRecordTransferDlg::OnWorkerDone(uintptr_t wParam, intptr_t lParam) {
    // Boxes belong to the progress window while it is up, as that is the modal window on top;
    // otherwise to the dialog.
    wxWindow* owner = progressDlg_ && progressDlg_->Window() ? static_cast<wxWindow*>(progressDlg_->Window()) : Window();
    switch (wParam) {
        case kTransferEnd:
        case kTransferStopped:
            endCode_ = wParam == kTransferStopped ? 4 : (lParam != 0 ? 1 : 0);
            // The window may already be gone when the end message arrives; endCode_ is set either
            // way.
            if (progressDlg_ && progressDlg_->Window()) progressDlg_->EndDialog(IDOK);
            return 0;
        case kTransferAskYesNoCancel:
        case kTransferAskYesNo: {
            const auto* text = reinterpret_cast<const std::u16string*>(lParam);
            return ui::AppMessageBox(owner, text ? *text : std::u16string(), ui::LoadResStringCopy(kStrWarning),
                                     ui::MB_ICONWARNING |
                                         (wParam == kTransferAskYesNoCancel ? ui::MB_YESNOCANCEL : ui::MB_YESNO));
        }
        case kTransferError: {
            const auto* text = reinterpret_cast<const std::u16string*>(lParam);
            return ui::AppMessageBox(nullptr, text ? *text : std::u16string(), ui::LoadResStringCopy(kStrError),
                                     ui::MB_ICONERROR);
        }
        case kTransferRecordDone:
            return OnRecordDone(*reinterpret_cast<const TransferItem*>(lParam)) ? 1 : 0;
        default:
            return 0;
    }
}

// Called on the worker, which blocks until the user has answered; that is why the address of the
// text can be passed. The result is the message box's button code, and any kind but
// kAskYesNoCancel asks a plain yes or no.
int CRecordTransferDlg::Ask(int kind, const std::u16string& text) {
    return static_cast<int>(selfRef_.Send(kit::kMsgJobDone, kind == kAskYesNoCancel ? kTransferAskYesNoCancel : kTransferAskYesNo,
                                          reinterpret_cast<intptr_t>(&text)));
}

void CRecordTransferDlg::ShowError(const std::u16string& text) {
    selfRef_.Send(kit::kMsgJobDone, kTransferError, reinterpret_cast<intptr_t>(&text));
}

// Blocks the worker until OnRecordDone has run on the window's thread, so overrides may use the
// dialog's members and windows.
bool CRecordTransferDlg::RecordDone(const TransferItem& done) {
    return selfRef_.Send(kit::kMsgJobDone, kTransferRecordDone, reinterpret_cast<intptr_t>(&done)) != 0;
}
