/*
 * Loads arbitrary bytes as an XML document, runs both binary decoders on each node, then saves the
 * tree untyped and typed and aborts if either output fails to load again.
 */
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/xml/memory_stream.h"
#include "core/xml/xml_lite_doc.h"

namespace {

// Every node's text through the packed-value and base64 readers.
void ReadValues(const XmlLiteNode& parent) {
    // An explicit stack, so deeply nested input grows the heap and not the call stack.
    std::vector<const XmlLiteNode*> pending{&parent};
    while (!pending.empty()) {
        const XmlLiteNode* node = pending.back();
        pending.pop_back();
        std::array<uint8_t, BinaryBlockSize> block{};
        uint32_t length = 0;
        node->UnpackBinaryValue(block, length);
        std::array<uint8_t, BinaryValueSize> font{};
        node->GetBinaryValue(font);
        for (const XmlLiteNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
            pending.push_back(child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The 1 MiB cap also keeps the cast to int32_t in range.
    if (size == 0 || size > (1u << 20)) return 0;
    XmlLiteDoc doc;
    if (doc.LoadFromMemory(data, static_cast<int32_t>(size)) != 0) return 0;
    ReadValues(doc);
    // Whatever the layer writes, it must read back.
    for (const bool typed : {false, true}) {
        MemoryStream out(0, nullptr);
        // A refused save is no failure; only output reported as written must load.
        if (doc.SaveToStream(&out, typed) != 0) continue;
        XmlLiteDoc again;
        if (again.LoadFromMemory(out.Data(), static_cast<int32_t>(out.Size())) != 0) std::abort();
    }
    return 0;
}
