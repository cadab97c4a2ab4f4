/*
 * Packs a list of UTF-16 names into one flat packet and unpacks it again. A fixed header is
 * followed by a table with an offset and a byte count per name, then by the names, each ending in
 * a zero unit. Offsets count from the start of the packet. The parser gives back the whole list or
 * nothing.
 */
#include "os/open_files_packet.h"

#include <limits>

#include "os/bytes.h"

namespace os {

std::vector<uint8_t> BuildOpenFilesPacket(const std::vector<std::u16string>& names, uint32_t senderHandle) {
    if (names.empty()) return {};
    uint64_t rest = 0;
    // Summed in 64 bits so that a total too large for the 32-bit size field shows up in the next
    // check.
    for (const auto& n : names) rest += kOpenFilesEntryBytes + 2 * static_cast<uint64_t>(n.size()) + 2;
    if (rest > std::numeric_limits<uint32_t>::max() - kOpenFilesHeaderBytes) return {};
    std::vector<uint8_t> out(kOpenFilesHeaderBytes + rest, 0);
    StoreU32(&out[0], kOpenFilesMagic);
    StoreU32(&out[4], static_cast<uint32_t>(kOpenFilesHeaderBytes));
    StoreU32(&out[8], senderHandle);
    StoreU32(&out[12], static_cast<uint32_t>(rest));
    StoreU32(&out[16], static_cast<uint32_t>(names.size()));
    size_t entry = kOpenFilesHeaderBytes;
    size_t at = kOpenFilesHeaderBytes + kOpenFilesEntryBytes * names.size();
    for (const auto& n : names) {
        const size_t bytes = 2 * n.size() + 2;
        StoreU32(&out[entry], static_cast<uint32_t>(at));
        StoreU32(&out[entry + 4], static_cast<uint32_t>(bytes));
        entry += kOpenFilesEntryBytes;
        for (char16_t c : n) {
            StoreU16(&out[at], static_cast<uint16_t>(c));
            at += 2;
        }
        at += 2;  // the terminator, already zero
    }
    return out;
}

std::optional<std::vector<std::u16string>> ParseOpenFilesPacket(std::span<const uint8_t> p) {
    if (p.size() < kOpenFilesHeaderBytes) return std::nullopt;
    if (LoadU32(&p[0]) != kOpenFilesMagic || LoadU32(&p[4]) != kOpenFilesHeaderBytes) return std::nullopt;
    const uint64_t rest = LoadU32(&p[12]);
    const uint64_t count = LoadU32(&p[16]);
    // The size must match exactly, so both cut-off packets and trailing bytes are refused.
    if (rest != p.size() - kOpenFilesHeaderBytes) return std::nullopt;
    // Dividing bounds the count by the table space that is really there, before anything is
    // reserved or read.
    if (count == 0 || count > rest / kOpenFilesEntryBytes) return std::nullopt;
    const uint64_t namesStart = kOpenFilesHeaderBytes + kOpenFilesEntryBytes * count;
    std::vector<std::u16string> names;
    names.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = &p[kOpenFilesHeaderBytes + kOpenFilesEntryBytes * i];
        const uint64_t offset = LoadU32(e), bytes = LoadU32(e + 4);
        // The offset is checked first, so the subtraction can't wrap around.
        if (offset < namesStart || offset > p.size() || bytes > p.size() - offset) return std::nullopt;
        // Two bytes are just the terminator, an empty name; 8 bytes are three characters and the
        // terminator.
        if (bytes < 2 || bytes % 2 != 0 || LoadU16(&p[offset + bytes - 2]) != 0) return std::nullopt;
        std::u16string name(bytes / 2 - 1, u'\0');
        for (size_t k = 0; k < name.size(); ++k) name[k] = static_cast<char16_t>(LoadU16(&p[offset + 2 * k]));
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace os
