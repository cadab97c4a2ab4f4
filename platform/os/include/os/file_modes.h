// The modes of the files and folders the program creates. Its folders hold patient data and
// password digests, so nothing it creates gives access to users outside its owner and
// group; the group keeps its access, for record folders that workstations share through it.
// The one place that sets this is the umask at start-up; writers that replace a file keep
// the old file's mode and give a new one what the umask allows.
#pragma once

#include <sys/types.h>

namespace os {

// Adds "no access for others" (007) to the process's umask, keeping whatever the user's
// umask already takes away. Called first thing in main, before any thread exists.
void WithholdNewFilesFromOthers();

// The mode open(..., 0666) gives a new file under the current umask, read without changing
// the umask (which another thread may rely on at that moment).
mode_t NewFileMode();

}  // namespace os
