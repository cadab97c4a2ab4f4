// Start-up of the signal-processing engine.
#pragma once

namespace dsp {

// Chooses the processor-specific filter code once per process. Optional: the first filtering
// call makes the same choice; calling it early keeps that choice off the first call.
void Initialize();

}  // namespace dsp
