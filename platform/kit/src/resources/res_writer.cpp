/*
 * Builds a compiled resource file in memory, in the layout that ResModule::Parse reads. The
 * constructor writes the mandatory marker entry, and Add appends one entry per call to the same
 * buffer. String tables are first grouped into blocks, each of which becomes a single entry.
 */
#include "kit/res_writer.h"

#include <stdexcept>

#include "os/bytes.h"

namespace kit {
namespace {

void PutName(os::ByteWriter& w, const ResName& n) {
    if (n.IsOrdinal()) {
        w.U16(kOrdinalMarker);
        w.U16(n.ordinal);
    } else {
        w.U16String(n.text);
        w.U16(0);
    }
}

void Pad(os::ByteWriter& w) { w.Zeros(AlignUp(w.Size()) - w.Size()); }

}  // namespace

ResWriter::ResWriter() {
    // The empty marker entry that starts every module.
    os::ByteWriter w(bytes_);
    w.U32(0);
    w.U32(kResMinHeader);
    PutName(w, ResName(uint16_t{0}));
    PutName(w, ResName(uint16_t{0}));
    w.Zeros(kResHeaderTail);
}

void ResWriter::Add(const ResName& type, const ResName& name, uint16_t language, std::span<const uint8_t> data,
                    uint16_t memoryFlags) {
    if (data.size() > UINT32_MAX) throw std::length_error("resource payload too large");
    os::ByteWriter w(bytes_);
    const size_t start = w.Size();
    w.U32(static_cast<uint32_t>(data.size()));
    w.U32(0);  // header size, patched below
    PutName(w, type);
    PutName(w, name);
    Pad(w);
    w.U32(0);  // data version
    w.U16(memoryFlags);
    w.U16(language);
    w.U32(0);  // version
    w.U32(0);  // characteristics
    // Names vary in length, so the header size is known only here, and it must be taken before the
    // payload is appended. With an ordinal type and the text name "AB" it is 8 + 4 + 6 = 18,
    // padded to 20, plus 16 = 36.
    w.PutU32(start + 4, static_cast<uint32_t>(w.Size() - start));
    w.Bytes(data.data(), data.size());
    Pad(w);
}

std::map<uint16_t, std::vector<uint8_t>> BuildStringBlocks(const std::map<uint32_t, std::u16string>& strings) {
    std::map<uint16_t, std::vector<std::u16string>> blocks;
    for (const auto& [id, text] : strings) {
        if (id > kMaxStringId) throw std::out_of_range("string id too large");
        if (text.size() > 0xFFFF) throw std::length_error("string too long for a string table");
        // Id 99 goes to block 7, slot 3. Slots without a string are still written, as zero
        // lengths, because readers find a slot by counting.
        auto& b = blocks[StringBlockOf(id)];
        b.resize(kStringsPerBlock);
        b[id % kStringsPerBlock] = text;
    }
    std::map<uint16_t, std::vector<uint8_t>> out;
    for (const auto& [block, texts] : blocks) {
        os::ByteWriter w(out[block]);
        for (const auto& t : texts) {
            w.U16(static_cast<uint16_t>(t.size()));
            w.U16String(t);
        }
    }
    return out;
}

// Blocks are not merged with those of earlier calls, so pass all strings of a language together.
void AddStringTable(ResWriter& writer, uint16_t language, const std::map<uint32_t, std::u16string>& strings) {
    for (const auto& [block, data] : BuildStringBlocks(strings)) writer.Add(kRtString, block, language, data);
}

}  // namespace kit
