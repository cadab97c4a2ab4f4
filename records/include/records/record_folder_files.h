// What the program writes into a record or backup folder, told by names and extensions: the
// only entries of such a folder the start's narrowing of file modes may change. A record or
// backup folder may be any folder the user chose (the home folder, a shared drive); whatever
// else lies there is the user's and is left as it is.
//
// The program's own there: each record, that is its ".rif" and the files named after it with
// a record file's extension ("<name>.dat", "<name>_2.pac", ...) beside it or in its subfolder
// "<name>"; the folder's record database and acquisition counter; and the program's working
// entries (".deleting", staging folders and their notes, journals, and the temporaries of
// saves and copies of any of these).
#pragma once

#include <memory>

#include "os/file_modes.h"

namespace records {

std::shared_ptr<const os::OwnedNames> RecordFolderFiles();

}  // namespace records
