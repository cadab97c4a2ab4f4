// The acquisition wizard: page 1 shows and completes the patient data the card carries,
// page 2 reads the recording into the record folder; the sheet ends with the new records
// saved, or with nothing left behind.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "card/acquisition_engine.h"
#include "card/entry_rules.h"
#include "card/gdt_record.h"
#include "card/hookup_data.h"
#include "card/reading_journal.h"
#include "card/ui/birth_date_sync.h"
#include "card/ui/progress_gate.h"
#include "kit/property_sheet.h"
#include "os/folder_entries.h"
#include "records/record_analysis_config.h"
#include "records/record_info.h"

namespace card {
class CardSession;
}
class wxAnimationCtrlBase;

namespace ui {
class CInfoStatic;
class CZPKProgressCtrl;
}  // namespace ui

namespace card::ui {

class CAcquirePropertySheet;

// Message from the reading to the import page and on to the sheet.
inline constexpr uint32_t kMsgAcquire = 1531;
inline constexpr uintptr_t kAcqProgress = 0, kAcqEnd = 2, kAcqStarted = 3;
inline constexpr intptr_t kAcqCancelDisabled = 18;
// Asked by the reading after a read error: keep what was read (1) or not (0).
inline constexpr uintptr_t kAcqAskKeep = 5;
// Private to the import page: the record folder was looked through for what a reading that
// died left, and the reading may begin.
inline constexpr uint32_t kMsgReadingPrepared = 0x8000 + 1532;

class CAcquirePTInfoDlg : public kit::KitPropertyPage {
public:
    static constexpr uint32_t kTemplate = 198;
    enum Control : int {
        kSummary = 1018, kNotch = 5061, kBaseline = 1203, kPacemaker = 5097, kPaceMode = 5143, kGdtImport = 5113,
    };

    explicit CAcquirePTInfoDlg(CardSession& session);
    ~CAcquirePTInfoDlg() override;

    void SetGdtPath(const std::u16string& path) { gdtPath_ = path; }
    // A request the polling handed over, as it read it whole: the wizard shows only when the
    // page reads that very request whole; otherwise it ends before it shows and says so.
    void SetHandedGdtRequest(const std::u16string& path, const GdtFileIdentity& identity) {
        gdtPath_ = path;
        handed_ = identity;
    }
    bool HandedRequestUnread() const { return handedUnread_; }
    bool OnInitDialog() override;
    bool OnSetActive() override;
    intptr_t OnWizardNext() override;
    void OnCommand(int id) override;

    RecordInfo& Record() { return record_; }
    // Prepared on Next: the reading takes its pacemaker byte, the new records keep it.
    const RecordAnalysisConfig& AnalysisConfig() const { return analysis_; }
    const HookupData& CardData() const { return hookup_; }
    const std::vector<uint8_t>& CardRecord() const { return cardRecord_; }
    bool StartFromRecorder() const { return startFromRecorder_; }

protected:
    void RegisterMessages(kit::MessageTarget& target) override;
    kit::ControlFactory Factory() override;

private:
    class Fields;
    bool FillFromCard();
    void ImportGdtFile();
    // The new record as Next prepares it; false (after saying why) keeps the page.
    bool PrepareRecord(int pacemakerMode, int& hours);

    CardSession& session_;
    std::vector<uint8_t> cardRecord_;
    HookupData hookup_;
    RecordInfo record_;
    RecordAnalysisConfig analysis_;
    std::array<bool, 10> customShown_{};
    EntryRuleOptions ruleOptions_;
    EntryRules rules_;
    RecordDateState dateState_;
    std::u16string gdtPath_;
    std::optional<GdtFileIdentity> handed_;
    bool handedUnread_ = false;
    bool startFromRecorder_ = false;
    int32_t formatCode_ = 0;
    BirthDateSync birth_;
};

class CAcquireDataImportDlg : public kit::KitPropertyPage, public IAcquisitionReport {
public:
    static constexpr uint32_t kTemplate = 199;
    enum Control : int { kPicture = 1202, kTitle = 1203, kStatus = 1204, kAnimation = 1205, kProgressText = 1206, kBar = 1024 };

    explicit CAcquireDataImportDlg(CardSession& session);
    ~CAcquireDataImportDlg() override;

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnQueryCancel() override;
    void OnOK() override;
    void OnDestroy() override;

    int notch = 0;
    bool baseline = false;
    // Passed to the reading (tests make its steps fail).
    AcqFaultHook fault;
    bool Busy() const { return busy_; }
    const AcquisitionOutcome* Outcome() const { return outcome_; }
    // Removes what the reading wrote (a cancelled or discarded reading).
    void DeleteWrittenFiles();
    // The reading's files are records now: they are no longer the files of a reading that
    // may die.
    void KeepWrittenFiles() { journal_.Close(); }
    // The names of the record folder's hidden files (the journals of readings and completions
    // among them) as the page found them before the reading began; none before that.
    const os::FolderEntries* FolderJournals() const { return journals_.get(); }
    int ProgressRedraws() const { return redraws_; }
    int ShownPercent() const { return shownPercent_; }
    // Waits (pumping no events) for the reading thread to end; the sheet calls it only after
    // the end message, when the thread has nothing left to do.
    void JoinReading();

protected:
    kit::ControlFactory Factory() override;
    void RegisterMessages(kit::MessageTarget& target) override;

private:
    // The reading's start: the record folder looked through beside the window first, then
    // (BeginReading) what died there taken back and the card's reading begun.
    void StartReading();
    void BeginReading();
    // Each starts its card's reading; false when the card cannot be read at all.
    bool StartAreaReading(CAcquirePropertySheet& sheet);
    bool StartFileReading(CAcquirePropertySheet& sheet);
    // The plan of the reading and its parts (the sheet's record name becomes the name of a
    // record in several parts), listed in the record folder; false when they cannot be.
    bool PlanParts(CAcquirePropertySheet& sheet, const ReadingPlanInput& in, int channelCount, ReadingPlan& plan);
    // The import cache when the settings turn it on and the folder is on a network drive.
    static CRQDataCacheManager* ImportCacheFor(const std::u16string& folder);
    intptr_t OnAcquireMessage(uintptr_t wParam, intptr_t lParam);
    void PlayAnimation(bool on);

public:
    // IAcquisitionReport, called on the reading thread: posts to the page.
    void OnProgress(float percent) override;
    void OnReadingFinished() override;
    bool AskKeepAfterReadError() override;
    void OnEnd(int resultCode) override;

private:

    CardSession& session_;
    kit::WindowRef ref_;
    std::unique_ptr<AcquisitionThread> thread_;
    std::unique_ptr<CardReadingContext> context_;
    std::vector<AcquisitionPart> parts_;
    ReadingJournal journal_;
    const AcquisitionOutcome* outcome_ = nullptr;
    std::atomic<float> progress_{0};
    bool busy_ = true;
    bool asking_ = false;     // the cancel question is open
    bool cancelled_ = false;  // confirmed; the files go when the reading's end comes
    intptr_t pendingEnd_ = -100;  // an end that came while it was
    ProgressGate gate_;
    int redraws_ = 0, shownPercent_ = -1;
    std::u16string progressFormat_;
    class Reader;
    std::unique_ptr<Reader> reader_;
    std::thread preparer_;
    std::shared_ptr<os::FolderEntries> journals_;
    bool preparing_ = false;  // the reading waits for the folder to be looked through
    bool prepared_ = false;   // and it has been
};

class CAcquirePropertySheet : public kit::KitPropertySheet {
public:
    explicit CAcquirePropertySheet(CardSession& session, wxWindow* parent = nullptr);
    ~CAcquirePropertySheet() override;

    // Runs the wizard. The result means little; callers read Completed().
    int DoModal() override;
    bool OnInitDialog() override;

    bool Completed() const { return completed_; }
    CAcquirePTInfoDlg& PatientPage() { return patientPage_; }
    CAcquireDataImportDlg& ImportPage() { return importPage_; }

    std::u16string recordFolder, recordName;
    int recordingHours = 24;
    bool abort = false;
    // Called before the modal loop with the patient page, which takes GDT requests (message
    // 1153) while the sheet runs.
    std::function<void(const kit::WindowRef&)> opened;

protected:
    void RegisterMessages(kit::MessageTarget& target) override;

private:
    intptr_t OnAcquireMessage(uintptr_t wParam, intptr_t lParam);
    void Complete(int code);
    void EndWithBox(uint32_t captionId, uint32_t textId, uint32_t icon);

    CAcquirePTInfoDlg patientPage_;
    CardSession& session_;
    CAcquireDataImportDlg importPage_;
    bool completed_ = false;
    bool pagesAdded_ = false;
};

}  // namespace card::ui
