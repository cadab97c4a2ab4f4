/*
 * Moves runs of 512-byte sectors through a caller's handle and settles redundant copies of a
 * record by counting equal ones. VoteCopies draws on any ISectorSource, so one vote serves both a
 * device handle and an image file. A writer must stamp a record with SetAreaCrc before storing it,
 * since a copy whose CRC does not match gets no vote.
 */
#include "area_io.h"

#include <cstring>
#include <vector>

#include "cardlib/card_info_format.h"
#include "cardlib/plexmod_api.h"
#include "library_state.h"
#include "os/bytes.h"
#include "os/raw_device.h"

namespace plexmod {

bool HandleSectors::ReadSector(uint32_t sector, uint8_t* out) { return ReadRun(sector, out, area::kSectorSize); }

bool HandleSectors::ReadRun(uint32_t sector, uint8_t* out, size_t bytes) {
    if (handle_ < 0) return false;
    auto dev = os::RawDevice::Attach(static_cast<int>(handle_));
    // The sector is widened before the multiplication: sector 8388608 lies at byte 4294967296,
    // which 32 bits would wrap to 0.
    return dev && dev->Read(uint64_t{sector} * area::kSectorSize, out, bytes);
}

bool HandleSectors::WriteRun(uint32_t sector, const uint8_t* data, size_t bytes) {
    if (handle_ < 0) return false;
    auto dev = os::RawDevice::Attach(static_cast<int>(handle_));
    return dev && dev->Write(uint64_t{sector} * area::kSectorSize, data, bytes) && dev->Flush();
}

// Covers the bytes before the CRC field only, so storing the CRC does not alter its own input.
uint16_t AreaCrc(const uint8_t* r) { return CardCrc16(r, area::kCrcOffset, area::kCrcInitial); }
bool AreaCrcValid(const uint8_t* r) { return os::LoadU16(r + area::kCrcOffset) == AreaCrc(r); }
void SetAreaCrc(uint8_t* r) { os::StoreU16(r + area::kCrcOffset, AreaCrc(r)); }

bool VoteCopies(ISectorSource& source, std::span<const uint32_t> sectors, uint8_t* out) {
    const size_t n = sectors.size();
    std::vector<Record> copies(n);
    std::vector<bool> votes(n, false);
    for (size_t i = 0; i < n; ++i) {
        if (!source.ReadSector(sectors[i], copies[i].data())) {
            uint32_t s = sectors[i];
            ReportEvent(kEventSectorRead, &s, nullptr);
            continue;  // a missing vote, not the end of the vote
        }
        votes[i] = AreaCrcValid(copies[i].data());
    }
    size_t best = n;
    uint8_t bestCount = 0;
    // Stops once one group holds all n copies. For valid copies A, B, B the counts run 1, then 2,
    // so best ends at index 1; a tie keeps the earlier copy.
    for (size_t i = 0; i < n && bestCount < n; ++i) {
        if (!votes[i]) continue;
        uint8_t count = 1;
        for (size_t j = 0; j < n; ++j)
            if (j != i && votes[j] && copies[j] == copies[i]) ++count;
        if (count > bestCount) {
            bestCount = count;
            best = i;
        }
    }
    std::vector<uint32_t> table(sectors.begin(), sectors.end());
    // `out` is written only after this test, so a failed vote leaves the caller's buffer as it
    // was.
    if (bestCount < 2) {
        ReportEvent(kEventNoAgreement, table.data(), &bestCount);
        return false;
    }
    std::memcpy(out, copies[best].data(), area::kSectorSize);
    if (bestCount < n) ReportEvent(kEventPartialAgreement, table.data(), &bestCount);
    return true;
}

}  // namespace plexmod
