// A record's delete as a job of its own (records/folder_transaction.h): its ".rif" first, so the
// record leaves as a whole, then its files, each only while it is the file the job recorded.
#include "records/record_delete.h"

#include <cerrno>
#include <system_error>

#include "job_texts.h"
#include "core/file.h"
#include "os/open_folder.h"
#include "os/process_tag.h"
#include "os/remove_tree.h"
#include "os/text.h"
#include "records/folder_transaction.h"
#include "records/job_folder.h"
#include "records/record_info.h"
#include "ui/error_reason.h"

namespace fs = std::filesystem;

namespace records {

std::u16string DeleteRecordAsJob(const RecordInfo& record, bool ownFilesOnly) {
    std::u16string rif = record.rifPath;
    if (rif.empty()) record.GetFilePath(rif, u".rif", -1);
    std::error_code ec;
    fs::path folder = ToPath(rif).parent_path();
    folder = fs::absolute(folder.empty() ? fs::path(".") : folder, ec).lexically_normal();
    const auto failed = [&](int error) {
        return job_text::Say(job_text::kCannotDelete, FromPath(folder), record.name, ui::ErrorReason(error));
    };
    os::UniqueFd dir(os::OpenFolder(folder));
    JobFolder job;
    if (!dir.ok() || !job.Make(dir.get())) return failed(errno);
    const JobPlace at{folder, dir.get(), job.Fd(), job.Name(), os::ProcessTag(), &job};
    JobNote note;
    std::u16string why = PlanDelete(at, record, ownFilesOnly, note);
    if (why.empty() && !WriteJobFile(job.Fd(), kJobNoteName, [&](uint64_t inode) {
            note.noteInode = inode;
            return FormatJobNote(note);
        }, UmaskMode(0644)))
        why = failed(errno);
    if (!why.empty()) {
        job.EndLease();
        os::RemoveTree(dir.get(), job.Name());
        return why;
    }
    return RunJob(at, note, os::KeepsInodeNumbers(dir.get())).told;
}

}  // namespace records
