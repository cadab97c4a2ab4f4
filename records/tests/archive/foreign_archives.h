// Archives as other tools and hostile senders make them, written byte by byte so that every
// header field is what the test says: names without the UTF-8 mark, declared sizes that lie,
// methods the engine lacks, and ten-gibibyte bombs that take a few megabytes on disk.
#pragma once

#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arccore/sevenzip_format.h"

namespace records::testing {

inline void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct ZipItem {
  std::string name;           // bytes as stored
  std::string packed;         // the data as stored (compressed or not)
  uint64_t size = 0;          // declared unpacked size
  uint32_t crc = 0;
  uint16_t method = 0;        // 0 stored, 8 deflate, 9 deflate64
  uint16_t flags = 0;         // bit 0 encrypted, bit 11 UTF-8 name
  std::string extra;          // further extra fields, as stored
};

// A stored item whose header tells the truth.
inline ZipItem StoredZipItem(std::string name, const std::string& data, uint16_t flags = 0) {
  ZipItem item;
  item.name = std::move(name);
  item.packed = data;
  item.size = data.size();
  item.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  item.flags = flags;
  return item;
}

// Info-ZIP's Unicode Path extra field: the name in UTF-8 for the stored name whose bytes
// have the check value of `stored`.
inline std::string UnicodePathField(const std::string& stored, const std::string& utf8) {
  std::string field;
  PutLe(field, 0x7075, 2);
  PutLe(field, 5 + utf8.size(), 2);
  field.push_back(1);  // version
  PutLe(field, crc32(0, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size())), 4);
  return field + utf8;
}

// Local headers, data, central directory; zip64 fields for sizes of 4 GiB and more.
inline std::string BuildZip(const std::vector<ZipItem>& items) {
  std::string out, central;
  for (const ZipItem& item : items) {
    const bool zip64 = item.size >= 0xFFFFFFFFu || item.packed.size() >= 0xFFFFFFFFu;
    std::string extra;
    if (zip64) {
      PutLe(extra, 0x0001, 2);
      PutLe(extra, 16, 2);
      PutLe(extra, item.size, 8);
      PutLe(extra, item.packed.size(), 8);
    }
    extra += item.extra;
    const uint32_t size32 = zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(item.size);
    const uint32_t packed32 = zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(item.packed.size());
    const uint64_t offset = out.size();
    const uint16_t needed = zip64 ? 45 : 20;
    PutLe(out, 0x04034B50, 4);
    PutLe(out, needed, 2);
    PutLe(out, item.flags, 2);
    PutLe(out, item.method, 2);
    PutLe(out, 0, 4);  // DOS time and date
    PutLe(out, item.crc, 4);
    PutLe(out, packed32, 4);
    PutLe(out, size32, 4);
    PutLe(out, item.name.size(), 2);
    PutLe(out, extra.size(), 2);
    out.reserve(out.size() + item.name.size() + extra.size() + item.packed.size() + 256);
    out.append(item.name).append(extra).append(item.packed);

    PutLe(central, 0x02014B50, 4);
    PutLe(central, needed, 2);  // made on DOS
    PutLe(central, needed, 2);
    PutLe(central, item.flags, 2);
    PutLe(central, item.method, 2);
    PutLe(central, 0, 4);
    PutLe(central, item.crc, 4);
    PutLe(central, packed32, 4);
    PutLe(central, size32, 4);
    PutLe(central, item.name.size(), 2);
    PutLe(central, extra.size(), 2);
    PutLe(central, 0, 2);  // comment
    PutLe(central, 0, 2);  // disk
    PutLe(central, 0, 2);  // internal attributes
    PutLe(central, 0x20, 4);
    PutLe(central, offset, 4);
    central += item.name + extra;
  }
  const uint64_t centralOffset = out.size();
  out += central;
  PutLe(out, 0x06054B50, 4);
  PutLe(out, 0, 4);
  PutLe(out, items.size(), 2);
  PutLe(out, items.size(), 2);
  PutLe(out, central.size(), 4);
  PutLe(out, centralOffset, 4);
  PutLe(out, 0, 2);
  return out;
}

// Raw deflate of `mebibytes` MiB of zeros: one fully flushed block of 1 MiB repeated (it
// refers to nothing before it), then an empty final block.
inline ZipItem DeflatedZeros(std::string name, uint64_t mebibytes) {
  const std::string zeros(1 << 20, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string chunk(1 << 16, '\0'), tail(16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(chunk.data());
  z.avail_out = static_cast<uInt>(chunk.size());
  deflate(&z, Z_FULL_FLUSH);
  chunk.resize(chunk.size() - z.avail_out);
  z.next_out = reinterpret_cast<Bytef*>(tail.data());
  z.avail_out = static_cast<uInt>(tail.size());
  deflate(&z, Z_FINISH);
  tail.resize(tail.size() - z.avail_out);
  deflateEnd(&z);

  ZipItem item;
  item.name = std::move(name);
  item.method = 8;
  item.size = mebibytes << 20;
  item.packed.reserve(chunk.size() * mebibytes + tail.size());
  for (uint64_t i = 0; i < mebibytes; ++i) item.packed.append(chunk);
  item.packed.append(tail);
  // The check value of the zeros by doubling: CRC(2^k MiB) from CRC(2^(k-1) MiB) twice.
  uLong power = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
  uLong crc = 0;
  for (uint64_t bit = 0; (mebibytes >> bit) != 0; ++bit) {
    if ((mebibytes >> bit) & 1) crc = crc32_combine(crc, power, static_cast<z_off_t>(1ull << (20 + bit)));
    power = crc32_combine(power, power, static_cast<z_off_t>(1ull << (20 + bit)));
  }
  item.crc = static_cast<uint32_t>(crc);
  return item;
}

// A 7z number, as the engine writes them.
using arccore::sevenzip::PutNumber;

// A 7z archive of one LZMA2 item of at least `bytes` zeros. LZMA2 chunks of a long run of
// zeros become identical once the coder settles, so the stream is the first chunk and the
// settled one repeated.
inline std::string SevenZipOfZeros(const std::u16string& name, uint64_t bytes) {
  const std::string zeros(6 << 20, '\0');
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  options.dict_size = 1 << 20;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string raw(1 << 16, '\0');
  size_t rawSize = 0;
  lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(zeros.data()), zeros.size(),
                         reinterpret_cast<uint8_t*>(raw.data()), &rawSize, raw.size());
  raw.resize(rawSize);
  // Chunk layout: control byte (0x80 and up: compressed), unpacked size - 1 in the low five
  // bits and two bytes, packed size - 1 in two bytes, a properties byte after a reset.
  const auto chunkAt = [&](size_t at, uint64_t* unpacked) {
    const auto b = [&](size_t i) { return static_cast<uint8_t>(raw[at + i]); };
    *unpacked = ((static_cast<uint64_t>(b(0) & 0x1F) << 16) | (b(1) << 8) | b(2)) + 1;
    const size_t packed = ((b(3) << 8) | b(4)) + 1;
    return (b(0) >= 0xC0 ? 6 : 5) + packed;
  };
  uint64_t firstSize = 0, steadySize = 0;
  const size_t firstLength = chunkAt(0, &firstSize);
  const size_t steadyLength = chunkAt(firstLength, &steadySize);
  const std::string first = raw.substr(0, firstLength), steady = raw.substr(firstLength, steadyLength);

  const auto zerosCrc = [&](uint64_t n) {
    return crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(n));
  };
  const uLong steadyCrc = zerosCrc(steadySize);
  std::string packed = first;
  uint64_t unpacked = firstSize;
  uLong crc = zerosCrc(firstSize);
  while (unpacked < bytes) {
    packed += steady;
    unpacked += steadySize;
    crc = crc32_combine(crc, steadyCrc, static_cast<z_off_t>(steadySize));
  }
  packed.push_back('\0');  // end of stream

  std::string header;
  header.push_back(0x01);  // header
  header.push_back(0x04);  // main streams
  header.push_back(0x06);  // pack info
  PutNumber(header, 0);
  PutNumber(header, 1);
  header.push_back(0x09);
  PutNumber(header, packed.size());
  header.push_back(0x00);
  header.push_back(0x07);  // unpack info
  header.push_back(0x0B);
  PutNumber(header, 1);
  header.push_back(0x00);  // not external
  PutNumber(header, 1);  // one coder
  header.push_back(0x21);  // one-byte id, with properties
  header.push_back(0x21);  // LZMA2
  PutNumber(header, 1);
  header.push_back(16);    // 1 MiB dictionary
  header.push_back(0x0C);
  PutNumber(header, unpacked);
  header.push_back(0x00);
  header.push_back(0x08);  // substreams: the item's check value
  header.push_back(0x0A);
  header.push_back(0x01);
  PutLe(header, crc, 4);
  header.push_back(0x00);
  header.push_back(0x00);  // end of main streams
  header.push_back(0x05);  // files
  PutNumber(header, 1);
  header.push_back(0x11);  // names
  std::string names(1, '\0');
  for (char16_t c : name) PutLe(names, c, 2);
  PutLe(names, 0, 2);
  PutNumber(header, names.size());
  header += names;
  header.push_back(0x00);
  header.push_back(0x00);

  std::string start;
  PutLe(start, packed.size(), 8);
  PutLe(start, header.size(), 8);
  PutLe(start, crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size())), 4);
  std::string out("7z\xBC\xAF\x27\x1C\x00\x04", 8);
  PutLe(out, crc32(0, reinterpret_cast<const Bytef*>(start.data()), static_cast<uInt>(start.size())), 4);
  return out + start + packed + header;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace records::testing
