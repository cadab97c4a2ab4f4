// An input cut into consecutive parts, each a 16-bit little-endian length and that many
// bytes; a part cut short takes what is there, missing parts are empty.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzz {

inline std::vector<std::span<const uint8_t>> Parts(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::span<const uint8_t>> parts(count);
    size_t at = 0;
    for (auto& p : parts) {
        if (at + 2 > size) break;
        size_t n = data[at] | (size_t{data[at + 1]} << 8);
        at += 2;
        n = std::min(n, size - at);
        p = {data + at, n};
        at += n;
    }
    return parts;
}

}  // namespace fuzz
