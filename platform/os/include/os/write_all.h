// Writes that go on until every byte is down: write(2) and pwrite(2) may take fewer bytes
// than asked (a signal, a disk near full), and the rest must follow.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

// False when the system refused a write, with errno saying why (ENOSPC when it took none).
bool WriteAll(int fd, const void* data, size_t size);
// The same at `offset`, leaving the descriptor's position where it was.
bool PWriteAll(int fd, const void* data, size_t size, uint64_t offset);

}  // namespace os
