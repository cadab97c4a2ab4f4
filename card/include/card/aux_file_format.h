// The three side files a reading leaves next to a record's ".dat": ".beq" (one status byte
// per sector), ".acc" (motion magnitude) and ".pef" (event times). Little-endian; headers are
// written field by field, never as packed structs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace card::beq {
inline constexpr size_t kHeaderSize = 64;
inline constexpr uint32_t kMagic = 0xD9EE5F2A;
inline constexpr uint32_t kVersion = 0x00010001;
inline constexpr size_t kMagicAt = 0;
inline constexpr size_t kVersionAt = 4;
inline constexpr size_t kPeriodAt = 8;        // u16, ms of recording per byte
inline constexpr size_t kStartVoltageAt = 10; // u8, volts x 102
inline constexpr size_t kEndVoltageAt = 11;   // u8
inline constexpr size_t kCountAt = 12;        // u32, bytes after the header
inline constexpr size_t kZeroAt = 16;         // u32 0
inline constexpr size_t kLowAt = 20;          // f32 0.0
inline constexpr size_t kHighAt = 24;         // f32 2500.0
inline constexpr size_t kDataOffsetAt = 28;   // u32 64
inline constexpr float kLow = 0.0f;
inline constexpr float kHigh = 2500.0f;
}  // namespace card::beq

namespace card::acc {
inline constexpr size_t kHeaderSize = 64;
inline constexpr uint32_t kMagic = 0xE00A66EE;
inline constexpr uint32_t kVersion = 0x00010001;
inline constexpr size_t kMagicAt = 0;
inline constexpr size_t kVersionAt = 4;
inline constexpr size_t kCountAt = 8;          // u32, magnitude values
inline constexpr size_t kRateAt = 12;          // u16, Hz
inline constexpr size_t kStartOffsetAt = 14;   // u16, ms from the part's start
inline constexpr size_t kZeroAt = 16;          // u32 0
inline constexpr size_t kSummaryFlagAt = 20;   // u16
inline constexpr size_t kZero2At = 22;         // u16 0
inline constexpr size_t kDataOffsetAt = 24;    // u32 64
inline constexpr size_t kSummaryOffsetAt = 28; // u32, 0 when absent
inline constexpr size_t kValueSize = 2;

// The summary block after the values: a 32-byte header, then u16 means of 2-second runs.
inline constexpr size_t kSummaryHeaderSize = 32;
inline constexpr uint32_t kSummaryVersion = 1;
inline constexpr uint32_t kSummaryPeriodMs = 2000;
inline constexpr size_t kSummarySizeAt = 0;
inline constexpr size_t kSummaryVersionAt = 4;
inline constexpr size_t kSummaryPeriodAt = 8;
inline constexpr size_t kSummaryCountAt = 12;
}  // namespace card::acc

namespace card::pef {
inline constexpr size_t kHeaderSize = 32;
inline constexpr uint32_t kMagic = 0x0B1C5D66;
inline constexpr uint32_t kVersion = 0x00010001;
inline constexpr size_t kMagicAt = 0;
inline constexpr size_t kVersionAt = 4;
inline constexpr size_t kCountAt = 8;  // u16 entries
inline constexpr size_t kEntrySize = 12;
inline constexpr size_t kEntryTimeAt = 0;  // u32 ms from the part's start, then 8 zero bytes
}  // namespace card::pef
