// Whether this user may carry out a change of a record whole, asked before anything of it
// changes. A record folder shared through a group may hold a colleague's records and record
// database that this user may read but not change (a colleague's umask of 022): a delete that
// removed the files but could not remove the row, or a save that wrote the ".rif" but not
// the row, would be half done and look done.
#pragma once

#include <string>
#include <string_view>

#include "records/record_info.h"

namespace records {

enum class RecordChange {
    kSave,    // the ".rif" written anew beside itself and renamed over the old one
    kDelete,  // the ".rif" moved into the delete's job folder, the record's files and subfolder removed
};

// What keeps this user from carrying out `change` of `record` whole, one line a cause
// ("<file or folder>: <why, in the interface's language>"); empty when nothing does. `database`, when not
// empty, is the record database the change is written to as well (its folder takes its
// journal). A folder must let this user make and remove names in it (write and search access,
// and under its sticky bit the file or the folder must be this user's: for a delete the
// record's subfolder and each of its files too); a file that is a folder cannot be removed as
// a file, and a ".rif" saved anew must be given the group of the one it replaces.
std::u16string WhyRecordChangeRefused(const RecordInfo& record, RecordChange change, std::u16string_view database);

}  // namespace records
