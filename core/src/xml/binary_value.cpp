// Packed binary values: a length word and the LZO1X-1 compression of a fixed block, kept
// as base64 element text.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include <lzo/lzo1x.h>

#include "core/xml/base64.h"
#include "core/xml/xml_lite_node.h"
#include "os/bytes.h"

namespace {

void DebuggerOutput(const char* text) { std::fputs(text, stderr); }

// The library is set up once; a failed set-up is reported and tried again next time.
bool LzoReady() {
    static std::atomic<bool> ready{false};
    if (!ready) {
        ready = lzo_init() == LZO_E_OK;
        if (!ready) DebuggerOutput("LZO Init Fail!\n");
    }
    return ready;
}

}  // namespace

bool XmlLiteNode::PackBinaryValue(std::span<const uint8_t, BinaryBlockSize> block) {
    if (!LzoReady()) return false;
    std::vector<uint8_t> packed(4 + BinaryBlockSize + BinaryBlockSize / 16 + 64 + 3);
    os::StoreU32(packed.data(), BinaryBlockSize);
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    lzo_uint packedLength = packed.size() - 4;
    if (lzo1x_1_compress(block.data(), BinaryBlockSize, packed.data() + 4, &packedLength, work.data()) != LZO_E_OK) {
        DebuggerOutput("Compress Fail!\n");
        return false;
    }
    std::u16string text;
    Base64Encode(packed.data(), 4 + packedLength, text);
    SetValue(std::move(text));
    return true;
}

bool XmlLiteNode::UnpackBinaryValue(std::span<uint8_t, BinaryBlockSize> buffer, uint32_t& length) const {
    length = 0;
    if (!LzoReady()) return false;
    const std::u16string& text = GetValue();
    std::vector<uint8_t> packed(text.size() / 4 * 3 + 3);
    uint32_t packedLength = static_cast<uint32_t>(packed.size());
    if (!Base64Decode(text, packed.data(), packedLength) || packedLength < 4) return false;
    const uint32_t blockLength = os::LoadU32(packed.data());
    // The length comes from the file: a damaged word must not make us allocate or write
    // more than a sane block, and the safe decompressor never writes past its output.
    if (blockLength > BinaryUnpackLimit) {
        DebuggerOutput("Decompress Fail!\n");
        return false;
    }
    std::vector<uint8_t> temporary;
    uint8_t* out = buffer.data();
    if (blockLength > BinaryBlockSize) {
        temporary.resize(blockLength);
        out = temporary.data();
    }
    uint8_t spare = 0;  // the library wants somewhere to write even for an empty block
    if (blockLength == 0) out = &spare;
    lzo_uint outLength = blockLength;
    const int result = lzo1x_decompress_safe(packed.data() + 4, packedLength - 4, out, &outLength, nullptr);
    if (result != LZO_E_OK || outLength != blockLength) {
        DebuggerOutput("Decompress Fail!\n");
        return false;
    }
    if (!temporary.empty()) std::memcpy(buffer.data(), temporary.data(), BinaryBlockSize);
    length = blockLength;
    return true;
}
