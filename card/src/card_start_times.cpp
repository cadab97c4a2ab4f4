#include "card/card_start_times.h"

#include "cardlib/card_info_format.h"
#include "cardlib/log_file_format.h"
#include "os/bytes.h"
#include "os/clock.h"
#include "os/time_zone.h"

namespace card {
namespace {

namespace lf = plexmod::logfile;

// Offsets the recorder fills on its own; the preparation never writes them.
constexpr size_t kLogRecorderTimeSet = 271;  // u8
constexpr size_t kLogRecorderStart = 272;    // u32, seconds since 1970 as the recorder kept them
constexpr uint32_t kLogFlagRecorderStart = 0x2;
constexpr size_t kInfoTimeValid = 144;        // u8
constexpr size_t kInfoRecorderStart = 145;    // u32, unaligned, local wall-clock seconds
constexpr size_t kInfoStartIsWallClock = 297; // u8
constexpr size_t kInfoStartTime = 400;        // i64
constexpr uint32_t kInfoFlagRecorderStart = 0x2;
constexpr uint8_t kInfoOldRecorderType = '1';

// The computer's standard zone in the card's unit: tenths of an hour west of UTC, truncated
// towards zero and kept in a signed byte like the card's own field.
int8_t ComputerZoneTenths() {
    const auto rules = os::TimeZone().Rules();
    const int32_t westSeconds = rules ? rules->biasMinutes * 60 : 0;
    return static_cast<int8_t>(westSeconds / 360);
}

bool InfoRecorderConditions(const uint8_t* r) {
    return r[plexmod::cardinfo::kRecorderType] != kInfoOldRecorderType &&
           (os::LoadU32(r + plexmod::cardinfo::kFlags) & kInfoFlagRecorderStart) != 0 && r[kInfoTimeValid] != 0 &&
           os::LoadU32(r + plexmod::cardinfo::kRecordedLength) != 0;
}

bool WallClockToUtc(int64_t wallClock, int64_t& out) {
    out = 0;
    if (!IsCardTime(wallClock)) return false;
    std::tm tm = os::UtcTime(wallClock);
    tm.tm_isdst = -1;
    const int64_t t = os::FromLocalTime(tm);
    if (t == -1 || !IsCardTime(t)) return false;
    out = t;
    return true;
}

}  // namespace

bool LogRecordStartTime(const uint8_t* r, int64_t& out) {
    const int64_t stored = static_cast<int64_t>(os::LoadU64(r + lf::kStartTime));
    out = IsCardTime(stored) ? stored : 0;
    return out != 0;
}

bool LogRecordRecorderStartTime(const uint8_t* r, int64_t& out) {
    out = 0;
    const uint32_t flags = os::LoadU32(r + lf::kFlags);
    if ((flags & kLogFlagRecorderStart) == 0 || r[kLogRecorderTimeSet] == 0 || os::LoadU32(r + lf::kLength1) == 0)
        return false;
    const int8_t zone = (flags & lf::kFlagTimeZoneValid) ? static_cast<int8_t>(r[lf::kTimeZone]) : ComputerZoneTenths();
    out = static_cast<uint32_t>(os::LoadU32(r + kLogRecorderStart) + static_cast<uint32_t>(zone * 360));
    return true;
}

bool InfoRecordRecorderStartTime(const uint8_t* r, int64_t& out) {
    out = 0;
    if (!InfoRecorderConditions(r)) return false;
    return WallClockToUtc(os::LoadU32(r + kInfoRecorderStart), out);
}

bool InfoRecordStartTime(const uint8_t* r, int64_t& out) {
    out = 0;
    const int64_t stored = static_cast<int64_t>(os::LoadU64(r + kInfoStartTime));
    if (r[kInfoStartIsWallClock] == 0) {
        out = IsCardTime(stored) ? stored : 0;
        return out != 0;
    }
    if (!InfoRecorderConditions(r)) return false;
    return WallClockToUtc(stored, out);
}

}  // namespace card
