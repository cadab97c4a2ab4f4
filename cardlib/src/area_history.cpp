// The preparation history: each preparation appends the record it replaces to a ring of 8188
// sectors; the header (4 copies) holds the ring index of the last entry written.
#include "area_history.h"

#include <array>
#include <cstring>

#include "area_io.h"
#include "cardlib/card_info_format.h"
#include "cardlib/history_format.h"
#include "cardlib/plexmod_types.h"
#include "library_state.h"
#include "os/bytes.h"

namespace plexmod {

bool AppendHistory(intptr_t handle, const uint8_t* previous, uint32_t& resultFlags, bool image) {
    HandleSectors area(handle);
    if (!area.Valid()) {
        resultFlags |= cardinfo::kResultHistoryFailed;
        return false;
    }
    const uint32_t headerStart = area::AreaSector(history::kHeaderStart, image);
    std::array<uint32_t, history::kHeaderCopies> copies{};
    for (uint32_t i = 0; i < history::kHeaderCopies; ++i) copies[i] = headerStart + i;

    Record header{};
    uint32_t index;
    if (VoteCopies(area, copies, header.data()) && os::LoadU32(header.data()) == history::kSignature &&
        AreaCrcValid(header.data()) && static_cast<int32_t>(os::LoadU32(header.data() + history::kIndex) + 1) >= 0) {
        index = os::LoadU32(header.data() + history::kIndex) + 1;
    } else {
        index = os::LoadU16(previous + cardinfo::kPrepareCount);  // start again from the record's count
    }

    uint32_t entry = area::AreaSector(history::kRingStart, image) + index % history::kRingSize;
    if (!area.WriteRun(entry, previous, area::kSectorSize)) {
        ReportEvent(kEventSectorWrite, &entry, nullptr);
        resultFlags |= cardinfo::kResultHistoryFailed;
        return false;  // the header keeps pointing at the last entry that was written
    }

    header.fill(0);
    os::StoreU32(header.data(), history::kSignature);
    os::StoreU32(header.data() + history::kIndex, index);
    SetAreaCrc(header.data());
    uint8_t run[history::kHeaderCopies * area::kSectorSize];
    for (uint32_t i = 0; i < history::kHeaderCopies; ++i)
        std::memcpy(run + i * area::kSectorSize, header.data(), area::kSectorSize);
    if (!area.WriteRun(headerStart, run, sizeof run)) {
        uint32_t s = headerStart;
        ReportEvent(kEventSectorWrite, &s, nullptr);
        resultFlags |= cardinfo::kResultHistoryFailed;
        return false;
    }
    return true;
}

}  // namespace plexmod
