// What reaches the frame from outside its own windows: the ticks of the job timer, frames of
// other processes and the frame's deferred work.
#include <wx/app.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "card/acquisition_records.h"
#include "card/reading_journal.h"
#include "records/record_files.h"
#include "core/debuglog.h"
#include "ecg/record_context.h"
#include "core/appfolder.h"
#include "kit/prepare_unshown.h"
#include "records/archive/archive_jobs.h"
#include "records/archive/record_export.h"
#include "records/db/record_transfer.h"
#include "records/record_recovery.h"
#include "records/db/holter_record_manager.h"
#include "records/record_files.h"
#include "records/ui/archive_manager.h"
#include "shell/ui/main_frame.h"
#include "os/open_files_packet.h"
#include "os/save_temp.h"
#include "shell/ui/copy_data.h"
#include "shell/ui/patient_info_view.h"
#include "ui/app_message_box.h"
#include "ui/res_string.h"
#include "shell/ui/record_view.h"
#include "shell/ui/workspace_view.h"

namespace shell {

using namespace frame_ids;

namespace {
// The request that a second start sends to bring the running window forward.
constexpr uint32_t kCopyRestoreForward = 0x04DF0530u;

std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
}  // namespace

// ---- timer jobs -------------------------------------------------------------------------

void CMainFrame::AddPeriodicJob(ITimerEvent* job) {
    const bool wasEmpty = jobs_.Empty();
    switch (jobs_.Add(job)) {
        case PeriodicJobSet::AddResult::Refused:
            DebugPrintf(u"Timer job refused: period %d\n", job->GetPeriod());
            return;
        case PeriodicJobSet::AddResult::Added:
            break;
        default:
            return;
    }
    if (!wasEmpty) return;
    if (created_ && !destroyed_) {
        timerRunning_ = true;
        jobTimer_.Start(kTimerPeriodMs);
    } else {
        // StartStopJobTimer starts it once the window exists.
        timerRunning_ = false;
    }
}

void CMainFrame::RemovePeriodicJob(ITimerEvent* job) {
    if (!jobs_.Remove(job) || !jobs_.Empty()) return;
    if (created_ && !destroyed_) {
        jobTimer_.Stop();
        timerRunning_ = false;
    }
}

void CMainFrame::StartStopJobTimer() {
    const bool wanted = !jobs_.Empty();
    if (wanted == timerRunning_) return;
    timerRunning_ = wanted;
    if (wanted) jobTimer_.Start(kTimerPeriodMs);
    else jobTimer_.Stop();
}

void CMainFrame::OnJobTimer(int id) {
    if (id == static_cast<int>(kTimerPrepare)) {
        if (lookUpPane_ && !destroyed_ && !closing_) kit::PrepareUnshown(*lookUpPane_);
        return;
    }
    if (id != static_cast<int>(kTimerJobs)) return;
    jobs_.Tick();
}

// ---- other processes --------------------------------------------------------------------

bool CMainFrame::OnCopyData(uint32_t kind, const std::string& bytes) {
    switch (kind) {
        case kCopyOpenFiles:
            return OnOpenFiles(bytes);
        case kCopyGdtPath:
        case kCopyGdtArgument:
            return OnGdtPath(kind, bytes);
        case kCopyRestoreForward:
            RestoreAndBringForward();
            return true;
        default:
            return false;
    }
}

bool CMainFrame::OnOpenFiles(const std::string& bytes) {
    const auto names = os::ParseOpenFilesPacket(Bytes(bytes));
    if (!names || names->empty()) return false;
    // While an archive job runs nothing is queued, and the sender hears so.
    if (!records::AddPendingArchives(*names)) return false;
    kit::WindowRef(messages_).Post(kMsgMainFrameDeferred, kDeferredArchiveImport, 0);
    return true;
}

bool CMainFrame::OnGdtPath(uint32_t kind, const std::string& bytes) {
    card::CTQDataInterfaceManager& gdt = GetProgramDataInterfaceManager();
    const auto path = PathFromCopyData(Bytes(bytes));
    if (!(gdt.Settings().flags & DataInterfaceSettings::kGdtEnabled)) {
        // The start's hold on the polling would otherwise never be released.
        if (kind == kCopyGdtArgument) gdt.HoldPolling(false);
        return false;
    }
    if (!path) {
        if (kind == kCopyGdtArgument) gdt.HoldPolling(false);
        return false;
    }
    if (kind == kCopyGdtPath) gdt.HoldPolling(true);
    const bool taken = gdt.ProcessGdtFile(*path, false);
    gdt.HoldPolling(false);
    return taken;
}

void CMainFrame::RestoreAndBringForward() {
    if (!IsShown()) Show(true);
    if (IsIconized()) Iconize(false);
    Raise();
    if (tray_) tray_->OnWindowHidden(false);
}

// ---- deferred work ----------------------------------------------------------------------

bool CMainFrame::RecoverInterruptedRecordJobs(const std::shared_ptr<const os::FolderEntries>& listing) {
    const std::u16string records = GetRecordFolder();
    std::vector<std::u16string> folders;
    if (!records.empty()) folders.push_back(records);
    if (settingsLoaded_) {
        const std::u16string backup = ResolveTransferFolder(settings_.GetBackupPath(), GetAppFolder());
        if (!backup.empty() && !IsSameFolder(backup, records)) folders.push_back(backup);
    }
    bool changed = false;
    records::RecoveryTold told;
    for (const std::u16string& folder : folders) {
        const bool own = folder == records;
        const int dealt = records::RecoverCommitsAndDeletes(folder, own ? listing.get() : nullptr, &told);
        changed = changed || (own && dealt > 0);
    }
    // What a job cut short could not finish and took back: which record, which folder, why.
    if (!told.empty()) {
        std::u16string text;
        for (const std::u16string& t : told) text += (text.empty() ? u"" : u"\n\n") + t;
        // Run before the window is shown, it is told once the window is there.
        if (startBegunUnshown_ && !IsShown()) startupTold_ = std::move(text);
        else ui::AppMessageBox(this, text, ui::LoadResStringCopy(CPatientInfoView::kStrWarning), ui::MB_ICONWARNING);
    }
    // What killed copies, saves and exports left behind is in nobody's way: it goes on a
    // thread of its own, and nobody waits for a walk of a large folder. It takes only files
    // whose writer is gone. The record folder's names are the ones listed at the start.
    const std::u16string exports = records::CurrentArcSetting().sPath;
    const auto clean = [folders, exports, records, listing] {
        for (const std::u16string& folder : folders)
            records::RemoveStaleTemporaries(folder, folder == records ? listing.get() : nullptr);
        records::RemoveStaleExportTemps(exports);
    };
    try {
        std::thread(clean).detach();
    } catch (const std::system_error&) {
        clean();
    }
    return changed;
}

struct CMainFrame::StartListing {
    std::u16string folder;
    os::FolderEntries names;
    bool listed = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};  // `names` and `listed` are final
};

void CMainFrame::ListRecordFolderAtStart() {
    // The record folder is listed once for all the start's work: the recoveries look only at
    // the names that are theirs, and unless one of them changed the folder the list's load,
    // the stale-temporary clean-up and the first save take the same names. A folder of
    // 100,000 records takes a while to list: the window goes on meanwhile.
    auto listing = std::make_shared<StartListing>();
    listing->folder = GetRecordFolder();
    startListing_ = listing;
    const kit::WindowRef frame(messages_);
    const auto list = [listing, frame] {
        listing->listed =
            !listing->folder.empty() && os::ListFolderEntries(ToPath(listing->folder), listing->names, &listing->stop);
        listing->done = true;
        frame.Post(kMsgMainFrameDeferred, kDeferredStartupListed, 0);
    };
    try {
        startListingThread_ = std::thread(list);
    } catch (const std::system_error&) {
        list();
    }
}

bool CMainFrame::StartListingEndedForTesting() const { return startListing_ && startListing_->done; }

void CMainFrame::EndStartListing() {
    if (startListing_) startListing_->stop = true;
    if (startListingThread_.joinable()) startListingThread_.join();
}

void CMainFrame::DropStartListing() {
    EndStartListing();
    startListing_.reset();
}

void CMainFrame::StartupListed() {
    // The recoveries and the database's opening may run boxes of their own.
    startupLoading_ = true;
    LoadRecordsAtStart();
    startupLoading_ = false;
    if (closeAfterStartup_) Close(true);
}

void CMainFrame::BeginStartReading() {
    // A folder of 100,000 records is read in a second or more on a busy machine: begun here it
    // is read while the window is shown and painted for the first time, which the reading would
    // otherwise wait for. Only what shows no box runs before the window is there: an archive to
    // import and a database to be made are left to its first turn, as is a folder still listed.
    if (startupCheckBits_ != 0xFFFFFFFFu || closing_ || destroyed_ || startupLoadDue_ || IsShown()) return;
    if (!startListing_ || !startListing_->done || !records::PendingArchives().empty()) return;
    startupLoadDue_ = startBegunUnshown_ = true;
    LoadRecordsAtStart(true);
}

void CMainFrame::StartupShown() {
    startupLoading_ = true;
    if (!startupTold_.empty()) {
        const std::u16string text = std::move(startupTold_);
        startupTold_.clear();
        ui::AppMessageBox(this, text, ui::LoadResStringCopy(CPatientInfoView::kStrWarning), ui::MB_ICONWARNING);
    }
    if (std::exchange(startLoadLeft_, false) && !closeAfterStartup_) LoadRecordsBeside(std::move(startNamesLeft_));
    startNamesLeft_.reset();
    startupLoading_ = false;
    if (closeAfterStartup_) Close(true);
}

void CMainFrame::LoadRecordsAtStart(bool unshown) {
    if (startListingThread_.joinable()) startListingThread_.join();
    const std::shared_ptr<StartListing> listing = std::move(startListing_);
    if (!listing) return;
    const std::u16string& folder = listing->folder;
    std::shared_ptr<const os::FolderEntries> names;
    if (listing->listed) names = std::shared_ptr<const os::FolderEntries>(listing, &listing->names);
    // What deletes, backups, imports and exports that a kill cut short left is finished or
    // taken back before anything else touches those folders: an archive given at the start
    // could otherwise bring in a record that a half-done import then replaces.
    bool changed = RecoverInterruptedRecordJobs(names);
    if (!records::PendingArchives().empty()) {
        CRQArchiveManager archives(&GetMainRecordManager(), this);
        bool ran = false;
        archives.ImportPendingArchives(&ran);
        changed = true;
    }
    // A reading whose completion died halfway (crash, power cut) left records that were
    // never finished; they go before the list shows them, then the part files of readings
    // that never became records.
    changed = card::RecoverInterruptedCompletions(GetMainRecordManager(), folder, names.get()) > 0 || changed;
    changed = card::RecoverInterruptedReadings(folder, names.get()) > 0 || changed;
    if (changed) names.reset();
    if (names) os::PrimeSaveTempListing(ToPath(folder), *names);
    // The list's first load squares its rows with the record files; the view shows each
    // batch as it comes.
    if (!unshown) {
        LoadRecordsBeside(std::move(names));
        return;
    }
    if (GetMainRecordManager().StartLoadUnboxed(names, ReadingReady())) return;
    startLoadLeft_ = true;
    startNamesLeft_ = std::move(names);
}

std::function<void()> CMainFrame::ReadingReady() {
    return [frame = kit::WindowRef(messages_)] { frame.Post(kMsgMainFrameDeferred, kDeferredRecordsRead, 0); };
}

void CMainFrame::LoadRecordsBeside(std::shared_ptr<const os::FolderEntries> listing) {
    GetMainRecordManager().StartLoad(std::move(listing), ReadingReady());
}

bool CMainFrame::StartRecordListLoad() {
    // A frame that goes reads nothing more.
    if (!destroyed_ && !closing_) LoadRecordsBeside(nullptr);
    return true;
}

void CMainFrame::AfterStartReading(std::function<void()> then) {
    if (startReadingEnded_) {
        if (then) then();
        return;
    }
    afterStartReading_ = std::move(then);
}

void CMainFrame::StartReadingEnded() {
    startReadingEnded_ = true;
    // The search pane is made ready while nobody waits for it, in a turn of its own: built on
    // its first F3 it held the window three times as long as the search's other steps.
    if (!prepareTimer_.IsRunning()) prepareTimer_.StartOnce(kPrepareDelayMs);
    if (auto then = std::move(afterStartReading_)) then();
}

void CMainFrame::TakeLoadedRecords() {
    CHolterRecordManager& list = GetMainRecordManager();
    // The open record is found again by its entry should the load's end take entries out.
    const int open = context_ ? context_->CurrentIndex() : -1;
    const RecordInfo* openEntry = open >= 0 ? list.GetRecord(open) : nullptr;
    const uint64_t generation = *list.GetGeneration();
    if (list.Loading() && list.TakeLoaded()) {
        DebugPrintf(u"Record list read: %d records\n", static_cast<int>(list.GetLoadedCount()));
        StartReadingEnded();
    }
    if (openEntry && *list.GetGeneration() != generation) {
        const int now = list.IndexOf(openEntry);
        if (now >= 0) context_->SetCurrentIndexAfterMove(now);
        else CloseRecord();  // gone from the folder meanwhile
    }
    CMireltaView* view = workspace_ ? workspace_->RecordView() : nullptr;
    // A database that failed its whole check is rebuilt from the record files, and the
    // list read again from it.
    if (list.TakeDamaged() && !destroyed_ && !closing_) {
        DebugPrintf(u"Record database damaged: rebuilt\n");
        if (view) view->RefreshRecordList();
        else list.Reload();
        return;
    }
    if (view) view->AppendLoadedRecords();
}

intptr_t CMainFrame::OnDeferred(uintptr_t code) {
    if (code == kDeferredStartupLoad) {
        // Posted at the frame's creation: a frame already going reads no records.
        if (destroyed_ || closing_) return 0;
        if (std::exchange(startBegunUnshown_, false)) StartupShown();
        if (startupLoadDue_) return 0;
        startupLoadDue_ = true;
        if (!startListing_) ListRecordFolderAtStart();
        else if (startListing_->done) StartupListed();
        return 0;
    }
    if (code == kDeferredStartupListed) {
        // A listing dropped before the window was shown may still tell of its end.
        if (destroyed_ || closing_ || !startupLoadDue_ || !startListing_ || !startListing_->done) return 0;
        StartupListed();
        return 0;
    }
    if (code == kDeferredRecordsRead) {
        recordTakes_.Ask();
        return 0;
    }
    if (code == kDeferredDatabaseWait) {
        std::u16string text;
        {
            std::lock_guard lock(databaseWaitLock_);
            text = std::move(databaseWaitText_);
        }
        if (!text.empty() && !destroyed_) SetStatusText(text);
        return 0;
    }
    if (code == kDeferredArchiveImport) {
        if (records::PendingArchives().empty()) return 0;
        if (context_) {
            if (IsRecordTabCurrent()) context_->ReleaseRecord();
            context_->CloseRecord();
        }
        CRQArchiveManager archives(&GetMainRecordManager(), this);
        bool ran = false;
        const bool imported = archives.ImportPendingArchives(&ran);
        if (imported && ran) {
            if (CMireltaView* view = workspace_ ? workspace_->RecordView() : nullptr) {
                view->ListWrittenRecords(archives.ImportedRecordFiles());
                view->RefreshRecordList();
            } else {
                GetMainRecordManager().Reload();
            }
        }
        return 0;
    }
    return 0;
}

}  // namespace shell
