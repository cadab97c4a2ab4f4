/*
 * Copies the leading error entries of a record into a caller's list, which is cleared first so
 * that unused places read as zero.
 */
#include "error_list.h"

#include <algorithm>
#include <cstring>

#include "cardlib/log_file_format.h"

namespace plexmod {

uint32_t CopyErrorList(const uint8_t* entries, CardErrorEntry* list, uint32_t capacity) {
    std::memset(list, 0, sizeof(CardErrorEntry) * capacity);
    // Counting stops at the first zero code, so later entries are ignored even if filled.
    uint32_t counted = 0;
    while (counted < logfile::kErrorCount && entries[counted * logfile::kErrorEntrySize] != 0) ++counted;
    uint32_t n = std::min(counted, capacity);
    std::memcpy(list, entries, n * logfile::kErrorEntrySize);
    return n;
}

}  // namespace plexmod
