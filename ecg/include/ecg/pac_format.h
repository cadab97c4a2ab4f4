// Layout of the pace-mark file ".pac": a plain sequence of 8-byte records, no header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pacemark {
constexpr uint32_t kRecordSize = 8;
constexpr size_t kOffPosition = 0;  // i32 sample position of the spike
constexpr size_t kOffDelay = 4;     // i16 beat time - spike time, ms
constexpr size_t kOffFlags = 6;     // u8, the bits below
constexpr size_t kOffBeatByte = 7;  // u8, low 8 bits of the assigned beat's list position

constexpr uint8_t kVentricular = 1;
constexpr uint8_t kAtrial = 2;
constexpr uint8_t kPair = 4;         // one of an atrial-ventricular pair on one beat
constexpr uint8_t kUnassigned = 64;  // not assigned to a paced beat
}  // namespace pacemark
