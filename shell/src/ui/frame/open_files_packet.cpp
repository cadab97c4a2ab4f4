/*
 * Converts between a list of UTF-16 file names and one flat little-endian byte packet: a header, a
 * table of offset and length pairs, then the names, each closed by a NUL. The builder writes the
 * names back to back in table order, the order the parser insists on. Parsing gives either the
 * complete list or nothing. A separate helper reads a single path from bare bytes that carry no
 * header.
 */
#include "shell/ui/open_files_packet.h"

namespace shell {

namespace {

// Assembles the value byte by byte, so neither alignment nor the machine's byte order matters: 78
// 56 34 12 reads as 0x12345678. The caller must have checked that at + 3 lies inside the span.
uint32_t U32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::optional<std::vector<std::u16string>> ParseOpenFilesPacket(std::span<const uint8_t> packet) {
    const uint64_t size = packet.size();
    if (size < kOffCount + 4) return std::nullopt;
    if (U32(packet, kOffMagic) != kOpenFilesMagic) return std::nullopt;
    const uint64_t header = U32(packet, kOffHeaderSize);
    const uint64_t rest = U32(packet, kOffRestSize);
    const uint64_t count = U32(packet, kOffCount);
    // The table is found through the stated header size, so a header longer than the fields read
    // here is accepted. Bytes after header + rest are ignored.
    if (header < kOffCount + 4 || rest == 0 || header + rest > size) return std::nullopt;
    // The 32-bit fields were widened to 64 bits, so this product and the sums cannot wrap. A huge
    // count is refused here, before reserve would ask for memory.
    const uint64_t tableEnd = header + count * kOpenFilesEntrySize;
    if (tableEnd > header + rest) return std::nullopt;

    std::vector<std::u16string> names;
    names.reserve(static_cast<size_t>(count));
    // Names follow one another; entries that point at the same bytes again could make a
    // small packet read as gigabytes of names.
    uint64_t nextFree = tableEnd;
    for (uint64_t i = 0; i < count; ++i) {
        const size_t entry = static_cast<size_t>(header + i * kOpenFilesEntrySize);
        const uint64_t offset = U32(packet, entry);
        const uint64_t length = U32(packet, entry + 4);
        // The length counts bytes and includes the closing NUL: 2 is an empty name, and "abc" has
        // 8, which gives 8 / 2 - 1 = 3 characters.
        if (length < 2 || length % 2 != 0) return std::nullopt;
        // Names live after the entry table, never inside the header or the table itself.
        if (offset < nextFree || offset + length > header + rest) return std::nullopt;
        nextFree = offset + length;
        const size_t chars = static_cast<size_t>(length / 2 - 1);
        std::u16string name(chars, u'\0');
        // Runs one step past the name on purpose: the NUL must stand exactly there and nowhere
        // earlier.
        for (size_t c = 0; c <= chars; ++c) {
            const size_t at = static_cast<size_t>(offset) + 2 * c;
            const char16_t unit = char16_t(packet[at] | packet[at + 1] << 8);
            if (c == chars) {
                if (unit != 0) return std::nullopt;
            } else {
                if (unit == 0) return std::nullopt;
                name[c] = unit;
            }
        }
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<uint8_t> BuildOpenFilesPacket(const std::vector<std::u16string>& names) {
    // The rest size covers the table and the names. A name "ab" adds one entry plus 2 * 2 + 2 = 6
    // bytes.
    uint64_t rest = kOpenFilesEntrySize * names.size();
    for (const auto& n : names) rest += 2 * n.size() + 2;
    std::vector<uint8_t> out(kOpenFilesHeaderSize + rest, 0);
    PutU32(out, kOffMagic, kOpenFilesMagic);
    PutU32(out, kOffHeaderSize, kOpenFilesHeaderSize);
    PutU32(out, kOffRestSize, static_cast<uint32_t>(rest));
    PutU32(out, kOffCount, static_cast<uint32_t>(names.size()));
    size_t at = kOpenFilesHeaderSize + kOpenFilesEntrySize * names.size();
    for (size_t i = 0; i < names.size(); ++i) {
        const size_t entry = kOpenFilesHeaderSize + kOpenFilesEntrySize * i;
        PutU32(out, entry, static_cast<uint32_t>(at));
        PutU32(out, entry + 4, static_cast<uint32_t>(2 * names[i].size() + 2));
        for (char16_t c : names[i]) {
            out[at++] = uint8_t(c);
            out[at++] = uint8_t(c >> 8);
        }
        // The buffer was filled with zeros, so stepping over two bytes leaves the terminator in
        // place.
        at += 2;
    }
    return out;
}

std::optional<std::u16string> PathFromCopyData(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return std::nullopt;
    // An odd last byte is dropped: 5 bytes give 2 characters. A NUL in front leads to an empty
    // path, not to nullopt.
    std::u16string path(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < path.size(); ++i) path[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // A sender that counted its terminator, or anything after a NUL, names no file.
    const size_t nul = path.find(u'\0');
    if (nul != std::u16string::npos) path.resize(nul);
    return path;
}

}  // namespace shell
