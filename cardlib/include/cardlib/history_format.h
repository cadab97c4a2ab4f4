// The preparation history of an area card: a header kept in 4 consecutive copies and a ring
// of 8188 sectors, each a whole card-information record as it was before a preparation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plexmod::history {

inline constexpr uint32_t kHeaderStart = 0x204000;  // raw; 4 copies
inline constexpr uint32_t kHeaderCopies = 4;
inline constexpr uint32_t kRingStart = 0x204004;    // raw; entry k at kRingStart + k
inline constexpr uint32_t kRingSize = 8188;

inline constexpr uint32_t kSignature = 0x4C534948;  // "HISL" as the first 32 bits
inline constexpr size_t kIndex = 4;                 // u32, ring index of the last entry written

}  // namespace plexmod::history
