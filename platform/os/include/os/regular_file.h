// Opening a file that must be a regular file (a record's data, an archive, a settings file).
// A FIFO or a device put in its place would make a plain open wait for a peer for ever; here
// the open does not wait, anything but a regular file is refused, and the descriptor given
// back blocks as usual.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace os {

// The descriptor, or -1 with errno set (EINVAL for a file that is not a regular file). A file
// it creates gets `mode` less the umask, set explicitly: a network share applies its own umask
// to what it makes, which would take the group's rights.
int OpenRegularFile(const std::filesystem::path& path, int flags, mode_t mode = 0666);

// A small file that someone else may have put in place (a note, an id): read only when it is
// a regular file reached without a link, and never more than `limit` bytes of it. `out` holds
// what was read, one byte more than `limit` when the file holds more. False, with errno, when
// it is no regular file, a link or cannot be read.
bool ReadSmallRegularFile(const std::filesystem::path& path, size_t limit, std::string& out);
// The same from the descriptor `fd`, a regular file opened for reading, from its position.
bool ReadSmallRegularFile(int fd, size_t limit, std::string& out);

}  // namespace os
