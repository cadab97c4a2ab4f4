/*
 * Opens or rebuilds a folder's record database on a helper thread while the calling thread shows a
 * modal progress dialog or simply waits. The thread is created held back, so the job and its
 * dialog are complete before work starts; the dialog's initialisation, or an explicit Resume, lets
 * it go. Results travel back in the job, which the caller reads only after Join.
 */
#include <filesystem>
#include <system_error>

#include "core/file.h"
#include "core/file_helpers.h"
#include "os/format.h"
#include "records/db/record_db_manager.h"
#include "ui/res_string.h"

namespace {

void DoWork(RecordDbJob& job, CRQRecordDBManager* jobManager) {
    CRQDBCommonProgressDlg* dialog = (job.flags & kRecordDbShowProgress) ? job.dialog : nullptr;
    std::u16string folder = job.folder;
    AppendBackslash(folder);
    const std::u16string pattern = folder + u"*.rif";
    const std::u16string path = folder + kRecordDbFileName;

    std::error_code ec;
    // A lookup that fails gives false from exists, so it counts as missing too.
    const bool missing = !std::filesystem::exists(ToPath(path), ec);
    const bool rebuild = (job.flags & kRecordDbRebuild) || ((job.flags & kRecordDbRebuildIfMissing) && missing);

    std::unique_ptr<CRQRecordDBManager> temporary;
    CRQRecordDBManager* manager = jobManager;
    if (!manager) {
        temporary = std::make_unique<CRQRecordDBManager>();
        manager = temporary.get();
    }
    manager->SetPath(path);
    manager->SetCheckLater((job.flags & kRecordDbCheckLater) != 0);
    manager->SetRebuildAfresh((job.flags & kRecordDbRebuildAfresh) != 0);
    manager->SetProgressDialog(dialog);
    // Open treats 0 and 1 alike: the existing file is tried first and rebuilt if it cannot be
    // used. 2 goes straight to the rebuild.
    manager->Open(rebuild ? 2 : ((job.flags & kRecordDbRebuildIfMissing) ? 1 : 0), pattern);
    job.rowCount = (job.flags & kRecordDbNoCount) ? 0 : manager->GetCount();
    const CRQRecordDBManager::RebuildStats stats = manager->GetRebuildStats();
    job.rebuilt = stats.rebuilt;
    job.successCount = stats.successCount;
    job.failureCount = stats.failureCount;
    // The dialog lives on the caller's stack and a caller's manager outlives it, so the pointer
    // must not stay behind.
    manager->SetProgressDialog(nullptr);
    if (dialog) dialog->Dialog().PostMessage1531(kProgressJobEnded, 0);
}

}  // namespace

CRQDBHelperThread::~CRQDBHelperThread() {
    // A thread still held back would never end, and Join would wait for ever.
    Resume();
    Join();
}

bool CRQDBHelperThread::CreateSuspended() {
    if (thread_.joinable()) return false;
    try {
        thread_ = std::thread([this] {
            {
                std::unique_lock lock(mutex_);
                // The flag makes a Resume that came before this wait count as well.
                wake_.wait(lock, [this] { return resumed_; });
            }
            // Runs with the mutex released, so a second Resume during the job does not block.
            InitInstance();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CRQDBHelperThread::Resume() {
    {
        std::lock_guard lock(mutex_);
        resumed_ = true;
    }
    wake_.notify_all();
}

void CRQDBHelperThread::Join() {
    if (thread_.joinable()) thread_.join();
}

bool CRQDBHelperThread::InitInstance() {
    if (job_ && job_->state.load() == 1) DoWork(*job_, manager_);
    return false;
}

// Returns the row count. An empty folder or a thread that cannot start gives 0 and leaves `result`
// untouched.
int32_t RunRecordDbTask(uint32_t flags, std::u16string_view folder, CRQRecordDBManager* manager,
                        RecordDbJobResult* result) {
    if (folder.empty()) return 0;
    RecordDbJob job;
    job.state = 1;
    job.folder = folder;
    job.flags = flags;
    // Declared after the job, so its destructor joins the thread before the job is destroyed.
    CRQDBHelperThread thread(&job, manager);
    if (!thread.CreateSuspended()) return 0;

    std::unique_ptr<IProgressDialog> made = (flags & kRecordDbShowProgress) ? MakeProgressDialog() : nullptr;
    int32_t errorTextId = 0;
    if (made) {
        CRQDBCommonProgressDlg dialog(std::move(made), &thread);
        dialog.Dialog().SetTitle(ui::LoadResStringCopy(kStrDbCreateTitle));
        dialog.Dialog().SetText(ui::LoadResStringCopy(kStrDbRebuildText));
        job.dialog = &dialog;
        dialog.Dialog().DoModal([&dialog] { dialog.OnInitDialog(); });
        // Should the dialog never have come up, the job still runs to its end.
        thread.Resume();
        thread.Join();
        errorTextId = dialog.errorTextId;
    } else {
        // With the flag gone, DoWork uses no dialog.
        job.flags &= ~kRecordDbShowProgress;
        thread.Resume();
        thread.Join();
    }
    if (result) {
        result->rowCount = job.rowCount;
        result->rebuilt = job.rebuilt;
        result->successCount = job.successCount;
        result->failureCount = job.failureCount;
        result->errorTextId = errorTextId;
    }
    return job.rowCount;
}

int32_t OpenRecordDatabase(std::u16string_view folder, CRQRecordDBManager& manager, uint32_t flags) {
    return RunRecordDbTask(kRecordDbRebuildIfMissing | kRecordDbShowProgress | flags, folder, &manager);
}

int32_t RebuildRecordDatabase(std::u16string_view folder, uint32_t flags, RecordDbJobResult* result) {
    // Without a manager, DoWork makes its own, which closes the database when the job ends.
    return RunRecordDbTask(flags, folder, nullptr, result);
}

std::u16string RebuildSummaryText(const RecordDbJobResult& result) {
    return os::Format(ui::LoadResStringCopy(kStrDbRebuildSummary), result.successCount, result.failureCount);
}
