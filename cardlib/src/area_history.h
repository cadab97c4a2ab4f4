// The preparation history of an area card.
#pragma once

#include <cstdint>

namespace plexmod {

// Appends `previous` (a whole card-information record) to the history ring and advances the
// header; sets kResultHistoryFailed in `resultFlags` when a write fails. False on failure.
bool AppendHistory(intptr_t handle, const uint8_t* previous512, uint32_t& resultFlags, bool image);

}  // namespace plexmod
