/*
 * Maps a number to a fixed value through inclusive ranges, where the first match wins: 257 lies in
 * 256 to 258 and gives 0x01000000, while 261 gives -1.
 */
#include "core/versiontable.h"

#include <optional>

namespace {

struct Entry {
    uint32_t low;
    std::optional<uint32_t> high;  // none: the entry holds only `low`
    int32_t value;
};

constexpr Entry kTable[] = {
    {256, 258, 0x01000000},
    {259, std::nullopt, 0x01000001},
    {260, std::nullopt, 0x02000000},
};

}  // namespace

int32_t LookupVersionTableEntry(uint32_t number) {
    for (const Entry& e : kTable) {
        const uint32_t high = e.high ? *e.high : e.low;
        if (number >= e.low && number <= high) return e.value;
    }
    return -1;
}
