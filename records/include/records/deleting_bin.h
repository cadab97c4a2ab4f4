// The folder ".deleting" of a record folder (kDeletingFolder), where a delete puts a record's
// ".rif" (its tombstone) while the rest of the record goes. Anyone of the folder's group may
// put anything of that name there: a link to another folder, or a folder mounted there. A
// delete, the start's finishing of one, and a move's removal of its source reach it only
// through these, so that a ".rif" is never renamed into, or removed from, a folder the record
// folder does not hold.
#pragma once

#include <string>

namespace records {

// The ".deleting" of the open record folder `folder`, opened by its plain name, never through
// a link and only on the folder's own mount; -1 with errno otherwise (ENOENT when there is
// none, ELOOP for a link, ENOTDIR for no folder, EXDEV for a folder mounted there).
int OpenDeletingBin(int folder);

// The ".rif" `rifName` of the open record folder `folder` leaves first, so the record leaves
// whole: moved into the folder's ".deleting" (made when there is none) under its own name, or,
// where no bin of the folder's own can be had, removed in place. The bin, open, where the
// tombstone lies; -1 when there is none.
int BuryRif(int folder, const std::string& rifName);

// Once the record's files are gone: its tombstone out of `bin` (when open), then the folder's
// ".deleting" when that left it empty.
void RemoveTombstone(int folder, int bin, const std::string& rifName);

}  // namespace records
