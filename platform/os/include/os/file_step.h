// The moments at which a job changes a file it must not leave half-done: just before it
// writes, renames or removes one. Kill tests put a hook here that ends the process at the
// n-th moment, so every such moment of a job is tried; without a hook nothing happens.
#pragma once

namespace os {

using FileStepHook = void (*)();

void FileStep();
void SetFileStepHook(FileStepHook hook);

}  // namespace os
