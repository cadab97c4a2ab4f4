// The 32-bit checksum: the standard CRC-32 (zlib's), continued from the caller's value so
// that a buffer can be summed in pieces.
#include <zlib.h>

#include "entries.h"

namespace morlin_impl {

int32_t Checksum(const uint8_t* data, uint32_t length, uint32_t* value, uint32_t size) noexcept {
    if (value == nullptr || size != sizeof(uint32_t) || (data == nullptr && length != 0)) return 0;
    if (length == 0) return 1;
    *value = static_cast<uint32_t>(crc32_z(*value, data, length));
    return 1;
}

}  // namespace morlin_impl
