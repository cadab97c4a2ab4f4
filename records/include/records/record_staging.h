// Records brought into a folder (a backup, an import from a folder or from an archive) are
// written into a job folder of their own inside it first (records/job_folder.h) and move into
// place only once they are complete, as one transaction (records/folder_transaction.h): the
// job's note records every file it replaces, moves in and removes, then each record replaces
// the record of its name whole, its ".rif" last, and a moved record's source goes once its
// copy stands. A job cut short is finished or taken back whole at its own user's next start
// on its own workstation (records/record_recovery.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "os/unique_fd.h"
#include "records/job_folder.h"

namespace records {

class RecordStaging {
public:
    // A fresh staging folder in `folder`, the folder the records are for.
    explicit RecordStaging(const std::u16string& folder);
    // What is left of the staging folder goes (all of it, unless a commit that could not be
    // taken back whole left it for a later look), then its note in another folder.
    ~RecordStaging();
    RecordStaging(const RecordStaging&) = delete;
    RecordStaging& operator=(const RecordStaging&) = delete;

    bool Ok() const { return job_.Ok(); }
    // The staging folder, with a trailing separator: the records' files go here under the
    // names they will have in the folder.
    std::u16string Folder() const;
    // Leaves a job folder of this job's in `folder` (the record folder a backup takes records
    // from) that names the staging folder, so that the next start there finds it wherever it
    // lies; a move's source goes through it.
    bool NoteIn(const std::u16string& folder);
    // Moves the named records into place. `sourceRif`: the ".rif" of a record these files were
    // copied from that is to leave its place (a move); it goes once its copy is in place, and
    // only while it is every file it was. False when the commit was refused before anything
    // moved, or taken back whole: Why() says why, in words.
    bool Commit(const std::vector<std::u16string>& names, const std::u16string& sourceRif = {});
    // Why the commit was refused or taken back; after a commit that succeeded, what the user is
    // still told (a moved record's source that stays). Empty when nothing.
    const std::u16string& Why() const { return why_; }
    // After a commit of a move: the source left its place.
    bool SourceRemoved() const { return sourceRemoved_; }

private:
    std::filesystem::path folderPath_;
    os::UniqueFd folder_;
    JobFolder job_;
    std::filesystem::path pointerFolder_;
    os::UniqueFd pointerDir_;
    JobFolder pointer_;
    std::u16string why_;
    bool left_ = false;  // the job folder stays for a later look
    bool sourceRemoved_ = false;
};

}  // namespace records
