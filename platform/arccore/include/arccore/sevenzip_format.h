// The 7z container as the engine writes it (docs/formats/7z-writing.md): the start header,
// the property ids of the header that follows the packed streams, the coder ids, and the
// variable-length number every count and size of the header is written in.
#pragma once

#include <cstdint>
#include <string>

namespace arccore::sevenzip {

inline constexpr unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
inline constexpr unsigned char kVersionMajor = 0;
inline constexpr unsigned char kVersionMinor = 4;

// Start header: signature (6), version (2), CRC of the next 20 bytes (4), then the next
// header's offset from the end of the start header (8), its size (8) and its CRC (4).
inline constexpr size_t kStartHeaderSize = 32;
inline constexpr size_t kStartHeaderCrcAt = 8;
inline constexpr size_t kNextHeaderOffsetAt = 12;
inline constexpr size_t kNextHeaderSizeAt = 20;
inline constexpr size_t kNextHeaderCrcAt = 28;

// Property ids of the header.
enum Id : unsigned char {
  kEnd = 0x00,
  kHeader = 0x01,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kName = 0x11,
  kCTime = 0x12,
  kATime = 0x13,
  kMTime = 0x14,
  kWinAttributes = 0x15,
};

// Coder ids, and the coder flag byte: the id's length in the low four bits, 0x20 when the
// coder carries properties.
inline constexpr unsigned char kCoderCopy[] = {0x00};
inline constexpr unsigned char kCoderLzma[] = {0x03, 0x01, 0x01};
inline constexpr unsigned char kCoderLzma2[] = {0x21};
inline constexpr unsigned char kCoderHasProperties = 0x20;

// Attribute bits: the Unix mode sits in the high half when kAttribUnixExtension is set.
inline constexpr uint32_t kAttribUnixExtension = 0x8000;

// A number: the leading one bits of the first byte count the little-endian bytes that
// follow; the first byte's remaining bits are the value's highest.
inline void PutNumber(std::string& out, uint64_t value) {
  unsigned char first = 0, mask = 0x80;
  int extra = 0;
  for (; extra < 8; ++extra) {
    if (value < (1ull << (7 * (extra + 1)))) {
      first |= static_cast<unsigned char>(value >> (8 * extra));
      break;
    }
    first |= mask;
    mask >>= 1;
  }
  out.push_back(static_cast<char>(first));
  for (int i = 0; i < extra; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace arccore::sevenzip
