// A pending hookup as read from a card, on arbitrary bytes: as stored, and once more with its
// check value made right so the fuzzer reaches the lengths behind it. Whatever is accepted
// must write back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "card/pending_hookup.h"
#include "core/checksum.h"
#include "os/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 21)) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    for (int pass = 0; pass < 2; ++pass) {
        if (const auto p = card::PendingHookupFromBytes(bytes)) {
            const auto again = card::PendingHookupToBytes(*p);
            if (std::string(again.begin(), again.end()) != bytes) std::abort();
        }
        if (bytes.size() < 4) return 0;
        auto* tail = reinterpret_cast<uint8_t*>(bytes.data()) + bytes.size() - 4;
        os::StoreU32(tail, Crc32Update(0, bytes.data(), bytes.size() - 4));
    }
    return 0;
}
