// A job into a record folder as a transaction that checks before it acts, the way a reference
// update with an expected old value is refused when the reference moved (docs/formats/commit-note.md).
//
// Before anything moves, the job's note records the identity of every file it will replace or
// remove (in the folder, and at a moved record's source) and of every file it moves in, and
// the job makes sure each name it will create is free. Each step then moves a file only while
// it is still the file recorded, checked through the file it acts on, working from folders
// opened once and taking no name that is there; nothing is removed but from the job's own
// folder, which nobody else may change. Run by the job itself, or by its own user's next start
// on its own workstation once it was cut short, the job is finished only while every file it
// recorded is as it was and nothing stands where it puts a file; otherwise it is taken back
// whole: what it moved goes back where it came from, and what it replaced that cannot go back
// (its place taken meanwhile) stays whole in a folder the group can reach, named to the user.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "records/job_note.h"

struct RecordInfo;

namespace records {

class JobFolder;

// Where a job runs: its record folder, opened once, and its job folder there.
struct JobPlace {
    std::filesystem::path folder;  // as configured, for what the user is told
    int dir = -1;
    int job = -1;  // the job folder, open: the job's own
    std::string jobName;
    std::string process;  // the mark of the job's process (what it made half is named after it)
    // The job folder as this process holds it while the job runs (none for a start's recovery):
    // its lease ends before the folder goes, so that no file of it is held open then (a share
    // keeps a file removed while open, and with it the folder).
    JobFolder* held = nullptr;
};

struct JobOutcome {
    bool finished = false;  // its records in place (a delete: gone), not taken back
    std::u16string told;    // what the user is told (which record, which folder, why); empty when nothing
};

// The commit of the records `names` staged in the job folder (a record whose ".rif" is not
// staged has nothing to place), and, with `sourceRif`, the removal of the moved record's
// source once its copy is in place. Fills `note` with what the job replaces, moves in and
// removes. The refusal in words (whose record, which rule), empty when the job may go on: a
// file that is no record's where a file of a record goes, a record file that is no file, a
// folder this user may not change, or a sticky bit that keeps another's record in place.
std::u16string PlanCommit(const JobPlace& at, const std::vector<std::u16string>& names,
                          const std::filesystem::path& sourceRif, JobNote& note);
// The delete of `record` (its ".rif" in the job's folder): its ".rif" first, then its own files,
// or every file of its subfolder (`ownFilesOnly`: its own files there).
std::u16string PlanDelete(const JobPlace& at, const RecordInfo& record, bool ownFilesOnly, JobNote& note);

// Carries the job `note` records (the note lies in the job folder as `kJobNoteName`) through to
// its end: finished, or taken back whole. `inodesKept`: inodes tell files apart in the folder
// (within the run that wrote the note, wherever its file system keeps inode numbers: a share's
// client may number a file anew at any moment). A job whose note was turned into a taking back
// is only ever taken back.
JobOutcome RunJob(const JobPlace& at, const JobNote& note, bool inodesKept, bool takeBackOnly = false);

// Writes into the open job folder `job` (named `name`) the note of a move's source bin, or of
// a backup's pointer: the job's staging folder is `staging`, an absolute path. False with errno.
bool WritePointer(int job, const std::string& name, const std::filesystem::path& staging);

// The name a job's note has once the job is being taken back.
inline constexpr char kTakeBackNoteName[] = "takeback";

// Removes the job folder `name` of the open folder `dir` once its job is over, its note first:
// from then on whatever a cut removal leaves of it is a job that never committed, which a start
// removes. Removed in the folder's own order, a cut could leave the note without the mark (an
// earlier version's folder, left for good) or without what the job replaced (a finished job
// judged anew and taken back).
bool RemoveJobFolder(int dir, const std::string& name);

}  // namespace records
