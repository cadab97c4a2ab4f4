// Deleting a record's files as one job: a job folder of its own in the record's folder, whose
// note records the ".rif" and every file that goes; the ".rif" leaves first, so the record is
// gone as a whole before anything else of it goes, and a delete cut short is finished (or,
// where a file of it changed since, taken back) at its own user's next start.
#pragma once

#include <string>

struct RecordInfo;

namespace records {

// Deletes the record's ".rif" and its files, or its subfolder whole (`ownFilesOnly`: only its
// own files there, and the subfolder when that empties it). What the user is told, empty when
// the record is gone as meant.
std::u16string DeleteRecordAsJob(const RecordInfo& record, bool ownFilesOnly = false);

}  // namespace records
