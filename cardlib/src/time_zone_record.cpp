// The time-zone record of an area card: built from the local time-zone rules and rewritten
// only when it differs from what the card holds.
#include <cstring>

#include "area_io.h"
#include "cardlib/card_info_format.h"
#include "cardlib/plexmod_api.h"
#include "cardlib/time_zone_format.h"
#include "library_state.h"
#include "os/bytes.h"
#include "os/time_zone.h"

namespace plexmod {
namespace {

void PutDate(uint8_t* p, const os::ZoneDate& d) {
    p[0] = d.month, p[1] = d.dayOfWeek, p[2] = d.week, p[3] = d.hour, p[4] = d.minute, p[5] = d.second;
}

// Fills a whole sector from the rules in force now. If no rules can be had, default-constructed
// ones are used and the record is still built.
void BuildRecord(int64_t time, uint8_t* r) {
    std::memset(r, 0, area::kSectorSize);
    os::StoreU32(r + tzrecord::kTagOffset, tzrecord::kTag);
    r[tzrecord::kByte8] = 1;
    r[tzrecord::kByte9] = 1;
    os::StoreU16(r + tzrecord::kValue10, 32);
    const os::TimeZoneRules z = os::TimeZone().Rules().value_or(os::TimeZoneRules{});
    // The cast through int16_t keeps the sign in two's complement: -60 is stored as 0xFFC4.
    os::StoreU16(r + tzrecord::kBias, static_cast<uint16_t>(static_cast<int16_t>(z.biasMinutes)));
    if (z.hasDaylight) {
        // The two changes are stored in calendar order, each with its own bias. With daylight time
        // from March and standard time from November, 11 < 3 is false and the daylight date goes
        // first.
        const bool standardFirst = z.standardDate.month < z.daylightDate.month;
        const os::ZoneDate& d1 = standardFirst ? z.standardDate : z.daylightDate;
        const os::ZoneDate& d2 = standardFirst ? z.daylightDate : z.standardDate;
        const int32_t b1 = standardFirst ? z.standardBias : z.daylightBias;
        const int32_t b2 = standardFirst ? z.daylightBias : z.standardBias;
        PutDate(r + tzrecord::kFirstDate, d1);
        os::StoreU16(r + tzrecord::kFirstBias, static_cast<uint16_t>(static_cast<int16_t>(b1)));
        PutDate(r + tzrecord::kSecondDate, d2);
        os::StoreU16(r + tzrecord::kSecondBias, static_cast<uint16_t>(static_cast<int16_t>(b2)));
    }
    // Time 0 leaves the field 0. Otherwise the bias is taken off in seconds: 1000000 with bias -60
    // gives 1003600.
    if (time != 0)
        os::StoreU32(r + tzrecord::kTimeLessBias, static_cast<uint32_t>(time - int64_t{z.biasMinutes} * 60));
    // The CRC comes last because it must cover the finished record.
    SetAreaCrc(r);
}

bool UpdateTimeZone(intptr_t handle, bool image) {
    HandleSectors area(handle);
    if (!area.Valid()) return false;
    uint32_t sector = area::AreaSector(tzrecord::kSector, image);
    Record stored{}, fresh{};
    if (!area.ReadSector(sector, stored.data())) {
        ReportEvent(kEventSectorRead, &sector, nullptr);
        return false;
    }
    // Built with time 0, so the record depends on the zone rules alone; a real time would make it
    // differ on each call and force a write.
    BuildRecord(0, fresh.data());
    if (stored == fresh) return true;
    if (!area.WriteRun(sector, fresh.data(), fresh.size())) {
        ReportEvent(kEventSectorWrite, &sector, nullptr);
        return false;
    }
    return true;
}

}  // namespace
}  // namespace plexmod

using namespace plexmod;

// The buffer must hold a full sector, since BuildRecord clears all of it first.
extern "C" uint8_t CardBuildTimeZoneRecord(int64_t time, uint8_t* record512) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (!record512) return 0;
        BuildRecord(time, record512);
        return 1;
    });
}

extern "C" uint8_t CardAreaUpdateTimeZone(intptr_t handle, uint8_t image) {
    return Guard<uint8_t>(0, [&]() -> uint8_t { return UpdateTimeZone(handle, image != 0) ? 1 : 0; });
}
