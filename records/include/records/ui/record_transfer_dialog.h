// What the backup and import dialogs share: the record choice list, and a run of the
// transfer worker behind the progress dialog. The worker starts once the progress dialog is
// up; it asks, reports errors and finished records to this dialog with message WM_USER+1000
// (a dialog gone answers 0, which stops it), and the progress passes to a 300 ms timer
// under the worker's lock.
#pragma once

#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "records/db/record_choice.h"
#include "records/db/record_transfer.h"
#include "records/ui/record_choice_list.h"
#include "settings/misc_settings.h"
#include "ui/progress_dialogs.h"
#include "ui/skin_dialog.h"

class CHolterRecordManager;
class ProgramSettings;

// What the dialogs take from the program's settings.
struct RecordTransferSetup {
    std::u16string backupPath;  // as stored: a bare name lies in the program folder
    std::u16string programFolder;
    NetDriveSetting netDrive;
    uint32_t miscSystemFlags = 0x10002;
    bool useRecordDb = false;
    int osClass = 6;
};
RecordTransferSetup RecordTransferSetupFrom(const ProgramSettings& settings);

// wParam of WM_USER+1000.
inline constexpr uintptr_t kTransferEnd = 0, kTransferAskYesNoCancel = 1, kTransferAskYesNo = 2,
                           kTransferError = 3, kTransferStopped = 4, kTransferRecordDone = 5;

class CRecordTransferDlg : public ui::CXTPSkinDialog, private IRecordTransferHost {
public:
    static constexpr int kIdFolder = 1042, kIdBrowse = 1188, kIdClose = 1162;
    static constexpr int kTimerPeriodMs = 300;
    // How often a dialog that offers every record looks for records a reading brought.
    static constexpr int kReadingPeriodMs = 250;

    ~CRecordTransferDlg() override;

    RecordChoice& Choice() { return choice_; }
    CRecordChoiceList& ChoiceList() { return list_; }
    void FillList() { list_.Fill(); }
    void OnTimeRangeCheck() { list_.OnTimeRangeCheck(); }
    void OnApplyTimeRange() { list_.OnApplyTimeRange(); }
    std::u16string FolderText() const;
    void SetFolderText(const std::u16string& folder);

    void OnCommand(int id) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

    // Records a reading brought to the list since join the choice of a dialog that offers
    // every record (unchosen, as it offered them), and its status line says whether the list
    // is still being read: the work of a timer while the reading runs.
    void TakeListedRecords();

protected:
    CRecordTransferDlg(uint32_t templateId, TransferKind kind, CHolterRecordManager& list,
                       const RecordTransferSetup& setup, wxWindow* parent);

    kit::ControlFactory Factory() override;
    void RegisterMessages(kit::MessageTarget& target) override;

    // Runs the chosen records into `target` behind the progress dialog; the strings are the
    // progress text and title. Returns when the run is over.
    void RunTransfer(const std::u16string& target, bool move, bool sameNamed, uint32_t progressTextId,
                     uint32_t titleId, uint32_t finishedId);
    // The start check's refusal `textId`, with the system's reason below it when there is one.
    void ShowRefusal(uint32_t textId, const std::u16string& reason);
    // The folder picker; true with `folder` set when the user confirmed an existing folder.
    bool PickFolder(std::u16string& folder);
    bool IsChecked(int id) const;
    void SetChecked(int id, bool on);

    // Every record of the list is offered, none chosen; once the choice list is set up, those
    // a reading still brings join it.
    void OfferEveryRecord();
    void FollowReading();

    // A record is in place (message 5, `done` as RecordDone has it), on the window's thread;
    // false fails the run.
    virtual bool OnRecordDone(const TransferItem& done) = 0;
    const RecordTransfer::Options& RunOptions() const { return options_; }

    TransferKind kind_;
    CHolterRecordManager& records_;
    RecordTransferSetup setup_;
    RecordChoice choice_;
    CRecordChoiceList list_{choice_};
    std::atomic<bool> movedAny_{false};
    std::atomic<bool> wroteAny_{false};

private:
    // IRecordTransferHost, on the worker.
    int Ask(int kind, const std::u16string& text) override;
    void ShowError(const std::u16string& text) override;
    bool RecordDone(const TransferItem& done) override;

    intptr_t OnWorkerDone(uintptr_t wParam, intptr_t lParam);
    void OnProgressReady();
    void OnProgressTimer();
    void WaitForWorker();

    TransferProgress progress_;
    std::unique_ptr<ui::CCommonProgressDlg> progressDlg_;
    uint32_t progressTextId_ = 0;
    wxTimer timer_;
    wxTimer reading_;
    bool offersEvery_ = false;
    size_t offered_ = 0;  // of the list's records, how many the candidates hold
    std::thread worker_;
    std::atomic<bool> workerFinished_{true};
    kit::WindowRef selfRef_;
    std::vector<TransferItem> items_;
    RecordTransfer::Options options_;
    std::u16string target_;
    int endCode_ = -1;  // 0 done, 1 failed, 4 stopped; -1 while running
};
