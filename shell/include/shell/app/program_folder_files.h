// What the program writes into its own folder: the only entries there that the start's
// narrowing of file modes may change. The program folder is also where it is installed: its
// executables, libraries, language files, themes and plug-ins are the installation's (other
// users may run them), and any other file is the user's; all of those are left as they are.
//
// The program's own there: its logs, account database, import cache, settings files, card
// dumps and the temporaries of their saves; the default record and backup folders (whose
// records are told as in any record folder); and the folders it keeps for itself whole
// (crash dumps, temporary files, the import cache's files).
#pragma once

#include <memory>

#include "os/file_modes.h"

namespace shell::app {

std::shared_ptr<const os::OwnedNames> ProgramFolderFiles();

}  // namespace shell::app
