// The recorder's list of 16 error entries, as the log record and the card-information record
// keep it, copied out to a caller's list.
#pragma once

#include <cstdint>

#include "cardlib/plexmod_types.h"

namespace plexmod {

// Zeroes `list` over `capacity`, counts the leading entries with a non-zero code (at most 16),
// copies min(counted, capacity) of them and returns that number.
uint32_t CopyErrorList(const uint8_t* entries, CardErrorEntry* list, uint32_t capacity);

}  // namespace plexmod
