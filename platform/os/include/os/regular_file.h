// Opening a file that must be a regular file (a record's data, an archive, a settings file).
// A FIFO or a device put in its place would make a plain open wait for a peer for ever; here
// the open does not wait, anything but a regular file is refused, and the descriptor given
// back blocks as usual.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace os {

// The descriptor, or -1 with errno set (EINVAL for a file that is not a regular file). A file
// it creates gets `mode` less the umask.
int OpenRegularFile(const std::filesystem::path& path, int flags, mode_t mode = 0666);

}  // namespace os
