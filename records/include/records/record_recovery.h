// Record folders after a job was cut short (a kill, a power cut): what the job left half-done
// is finished or taken back, so that every record is whole in exactly one place.
//
// Records brought into a folder (a backup, an import from a folder or from an archive) are
// written into a staging folder inside it first (".stage-XXXXXX", on the same file system,
// locked while its job runs) and move into place only once they are complete: a commit note
// is written into the staging folder, then each record replaces the record of its name (the
// old ".rif" first, so the old record leaves whole), its files moving in with its ".rif" last,
// and a moved record's source goes once its copy is in place. A staging folder that nobody
// holds is finished when it holds the commit note and removed otherwise, and only by its own
// user: a staging folder stays its owner's alone while it is staged, and its note names it,
// so that nothing another user stages, moves or links makes this user's start replace,
// move or remove anything. Any other is left as it is (logged) for its owner's next start.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "os/folder_entries.h"

namespace records {

class RecordStaging {
public:
    // A fresh staging folder in `folder`, the folder the records are for.
    explicit RecordStaging(const std::u16string& folder);
    // What is left of the staging folder goes (all of it, unless Commit moved it out).
    ~RecordStaging();
    RecordStaging(const RecordStaging&) = delete;
    RecordStaging& operator=(const RecordStaging&) = delete;

    bool Ok() const { return !path_.empty(); }
    // The staging folder, with a trailing separator: the records' files go here under the
    // names they will have in the folder.
    std::u16string Folder() const;
    // Leaves a note naming the staging folder in `folder` (the record folder a backup takes
    // records from), so that the next start finds the staging folder wherever it lies.
    bool NoteIn(const std::u16string& folder);
    // Moves the named records into place. `sourceRif`: the ".rif" of a record these files
    // were copied from that is to leave its place (a move); it goes once its copy is in
    // place, and only while it is still that very file (the commit note records what it is
    // now). False when a record could not be moved in, with every record left whole where it
    // was; the commit note stays, so the next look tries again.
    bool Commit(const std::vector<std::u16string>& names, const std::u16string& sourceRif = {});

private:
    std::filesystem::path path_;
    std::filesystem::path note_;
    int lock_ = -1;
    int noteLock_ = -1;
    bool unfinished_ = false;
};

// Whether a top-level entry of a folder ("N.dat", "N_2.dat", the subfolder "N") belongs to
// the record named `record` (without regard to case).
bool BelongsToRecord(const std::u16string& entry, const std::u16string& record);

// The staging folders of this user's own jobs in `folder` that nobody holds (and those that
// this user's notes in it name): finished or removed. The number dealt with. `listing`, when given, is the
// folder's names taken just before (the start lists the record folder once for all its
// work).
int RecoverStagings(const std::u16string& folder, const os::FolderEntries* listing = nullptr);
// Deletes that stopped after their ".rif" was renamed: the rest of the record goes.
int FinishInterruptedDeletes(const std::u16string& folder);
// Temporary files of copies and saves whose writer is gone.
int RemoveStaleTemporaries(const std::u16string& folder, const os::FolderEntries* listing = nullptr);

// The commits, then the deletes cut short, of one folder (`listing`: its names, when listed
// already); how many were dealt with.
int RecoverCommitsAndDeletes(const std::u16string& folder, const os::FolderEntries* listing = nullptr);
// All of the above for one folder, as the program's start does for its record and backup
// folders before the list is read.
void RecoverRecordFolder(const std::u16string& folder);

}  // namespace records
