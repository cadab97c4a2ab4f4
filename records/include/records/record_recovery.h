// Record folders after a job was cut short (a kill, a power cut, a workstation gone): each job
// folder there (records/job_folder.h) of this user's own jobs of this workstation that no
// longer run is replayed from its note (records/folder_transaction.h): finished while
// everything it recorded is as it was, otherwise taken back whole, and the user is told. Any
// other job folder (another user's, another workstation's, one that still runs, one others
// could have changed) is left exactly as it is and named in the event log once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "os/folder_entries.h"
#include "records/record_staging.h"

namespace records {

// What a start tells the user of the jobs it took back (which record, which folder, why);
// each is in the event log as well.
using RecoveryTold = std::vector<std::u16string>;

// Whether a top-level entry of a folder ("N.dat", "N_2.dat", the subfolder "N") belongs to
// the record named `record` (without regard to case).
bool BelongsToRecord(const std::u16string& entry, const std::u16string& record);

// The job folders of this user's own cut jobs in `folder` (and those that this user's own job
// folders there name, a backup's staging folder elsewhere): finished or taken back. The number
// dealt with. `listing`, when given, is the folder's names taken just before (the start lists
// the record folder once for all its work).
int RecoverStagings(const std::u16string& folder, const os::FolderEntries* listing = nullptr, RecoveryTold* told = nullptr);
// Deletes an earlier version cut short after their ".rif" went into the folder's ".deleting":
// this user's own are taken back (the ".rif" back in its place), nothing of anyone else's is
// touched.
int FinishInterruptedDeletes(const std::u16string& folder, RecoveryTold* told = nullptr);
// Temporary files of copies and saves whose writer is gone.
int RemoveStaleTemporaries(const std::u16string& folder, const os::FolderEntries* listing = nullptr);

// The jobs, then the deletes an earlier version cut short, of one folder (`listing`: its
// names, when listed already); how many were dealt with.
int RecoverCommitsAndDeletes(const std::u16string& folder, const os::FolderEntries* listing = nullptr,
                             RecoveryTold* told = nullptr);
// All of the above for one folder, as the program's start does for its record and backup
// folders before the list is read.
void RecoverRecordFolder(const std::u16string& folder, RecoveryTold* told = nullptr);

}  // namespace records
