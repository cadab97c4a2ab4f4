// The small version value table the application object consults at construction.
#pragma once

#include <cstdint>

// The value of the first entry that holds `number`: 256..258 -> 0x01000000,
// 259 -> 0x01000001, 260 -> 0x02000000; -1 for any other number.
int32_t LookupVersionTableEntry(uint32_t number);
