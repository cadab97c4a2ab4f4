/*
 * Reads the input as an in-memory file, taking strings, blobs and arrays in turn, whatever the
 * outcome of the CRC trailer check.
 */
#include <cstdint>
#include <vector>

#include "core/memfile.h"
#include "core/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CMemFileExt f;
    // Empty input may come with a null pointer.
    if (!f.Attach(data ? data : reinterpret_cast<const uint8_t*>(""), static_cast<uint32_t>(size),
                  u"", u"FUZZ.RIF"))
        return 0;
    f.VerifyCrcTrailer(4, true);
    f.Seek(0, CFile::begin);
    std::u16string s;
    uint8_t buf[64];
    while (f.GetRemaining() > 0) {
        const uint64_t before = f.GetRemaining();
        StreamReadString(f, s);
        StreamReadBlob(f, buf, sizeof buf, nullptr, nullptr);
        StreamReadArray(f, buf, 8, 8, nullptr, nullptr);
        // A round that consumes nothing would repeat forever, so it ends the loop.
        if (f.GetRemaining() >= before) break;
    }
    return 0;
}
