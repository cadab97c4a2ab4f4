/*
 * Prepares record files in a job folder of their own inside the target folder and then has them
 * put in place as one noted job. The constructor makes the job folder, Folder tells where to
 * write, NoteIn can leave a pointer to it in another folder, and Commit plans the job, stores the
 * plan and runs it. The destructor clears away both folders, unless Commit found the job folder
 * still there after its run.
 */
#include "records/record_staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "job_texts.h"
#include "core/file.h"
#include "os/open_folder.h"
#include "os/process_tag.h"
#include "os/text.h"
#include "records/folder_transaction.h"
#include "ui/error_reason.h"

namespace fs = std::filesystem;

namespace records {
namespace {

// A path that ends in a slash has no file name, so "a/b/" becomes "a/b"; an empty path becomes
// ".".
fs::path FolderPath(const std::u16string& folder) {
    fs::path p = ToPath(folder);
    if (!p.has_filename()) p = p.parent_path();
    return p.empty() ? fs::path(".") : p;
}

// In the interface's language, as every reason the user reads.
std::u16string Reason(int error) { return ui::ErrorReason(error); }

}  // namespace

RecordStaging::RecordStaging(const std::u16string& folder) : folderPath_(FolderPath(folder)) {
    folder_.Reset(os::OpenFolder(folderPath_));
    if (!folder_.ok() || !job_.Make(folder_.get())) {
        // Building the text may change errno, so it is kept first and put back last for the
        // caller.
        const int error = errno;
        why_ = job_text::Say(job_text::kNoStagingFolder, FromPath(folderPath_), Reason(error));
        errno = error;
    }
}

RecordStaging::~RecordStaging() {
    // left_ means the job folder outlived its run, so it stays. Otherwise the lease ends before
    // the folder is removed.
    if (job_.Ok() && !left_) {
        job_.EndLease();
        RemoveJobFolder(folder_.get(), job_.Name());
    }
    // The note elsewhere goes once its staging folder is gone, never before.
    struct stat st {};
    if (pointer_.Ok() && (!job_.Ok() || ::fstatat(folder_.get(), job_.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)) {
        pointer_.EndLease();
        RemoveJobFolder(pointerDir_.get(), pointer_.Name());
    }
}

std::u16string RecordStaging::Folder() const {
    return job_.Ok() ? FromPath(folderPath_ / job_.Name()) + u"/" : std::u16string();
}

bool RecordStaging::NoteIn(const std::u16string& folder) {
    // Needs a job folder to point to and works once: a second pointer would lose track of the
    // first.
    if (!job_.Ok() || pointer_.Ok()) return false;
    pointerFolder_ = FolderPath(folder);
    pointerDir_.Reset(os::OpenFolder(pointerFolder_));
    std::error_code ec;
    // The stored path is absolute, so it does not depend on the current directory of whoever reads
    // it.
    return pointerDir_.ok() && pointer_.Make(pointerDir_.get(), job_.Name()) &&
           WritePointer(pointer_.Fd(), job_.Name(), fs::absolute(folderPath_ / job_.Name(), ec).lexically_normal());
}

bool RecordStaging::Commit(const std::vector<std::u16string>& names, const std::u16string& sourceRif) {
    why_.clear();
    if (!job_.Ok()) return false;
    // The note holds a line a name: a name or a source with a line break in it (a file name
    // from an archive or a folder may hold one) would name other records, or a source, of
    // its own making.
    const auto breaksALine = [](const std::u16string& text) { return text.find_first_of(u"\r\n") != std::u16string::npos; };
    if (breaksALine(sourceRif) || std::any_of(names.begin(), names.end(), breaksALine)) {
        why_ = job_text::Say(job_text::kLineBreakInName);
        errno = EINVAL;
        return false;
    }
    std::error_code ec;
    const JobPlace at{fs::absolute(folderPath_, ec).lexically_normal(), folder_.get(), job_.Fd(), job_.Name(),
                      os::ProcessTag(), &job_};
    JobNote note;
    why_ = PlanCommit(at, names, ToPath(sourceRif), note);
    if (!why_.empty()) {
        errno = EPERM;
        return false;
    }
    // The plan is stored before RunJob starts to act on it. Its text is made in a callback because
    // it contains the inode number of the very file it is written to.
    if (!WriteJobFile(job_.Fd(), kJobNoteName, [&](uint64_t inode) {
            note.noteInode = inode;
            return FormatJobNote(note);
        }, UmaskMode(0644))) {
        const int error = errno;
        why_ = job_text::Say(job_text::kNoteUnwritten, FromPath(at.folder / job_.Name()), Reason(error));
        return false;
    }
    const JobOutcome out = RunJob(at, note, os::KeepsInodeNumbers(folder_.get()));
    why_ = out.told;
    struct stat st {};
    left_ = ::fstatat(folder_.get(), job_.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // Only ENOENT proves that the source is gone; another error, such as a denied access, does not
    // count as removed.
    if (!sourceRif.empty() && out.finished)
        sourceRemoved_ = ::fstatat(AT_FDCWD, ToPath(sourceRif).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    // Set last, since the checks above may have changed errno.
    if (!out.finished) errno = EIO;
    return out.finished;
}

}  // namespace records
