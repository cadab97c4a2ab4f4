// Copying a file with a progress routine, as the record store's copy jobs need it: the copy
// is written beside the target and renamed over it, so a failed copy never leaves a
// damaged target, and it takes the source's modification time (a cached copy is current
// only while its time and size match the source's).
#pragma once

#include <cstdint>
#include <string_view>

// Reasons a progress routine is called with: the copy of a file begins (transferred 0), or
// a chunk was written.
inline constexpr uint32_t kCopyChunkFinished = 0;
inline constexpr uint32_t kCopyStreamSwitch = 1;
// Results of a progress routine.
inline constexpr int kCopyContinue = 0;
inline constexpr int kCopyCancel = 1;

using CopyProgressRoutine = int (*)(int64_t totalSize, int64_t transferred, uint32_t reason, void* data);

// False when the source is not a readable file, the routine cancels, or the target cannot
// be written; the target is then as it was.
bool CopyFileWithProgress(std::u16string_view source, std::u16string_view target, CopyProgressRoutine routine,
                          void* data);
