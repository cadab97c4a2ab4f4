/*
 * Finds the time zone rules in force: the bias and, where there are any, the daylight dates.
 * SystemTimeZone::Rules starts from the TZ variable or the localtime file. A zone file is read
 * whole, ZoneFileRule cuts the POSIX rule text from its end, and ParsePosixTimeZone walks that
 * text with a Cursor to fill a TimeZoneRules; the file's transition tables are not used. TimeZone
 * hands out the source given to SetTimeZone, or one shared system source when none is set.
 */
#include "os/time_zone.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace os {
namespace {

// Steps through the rule text from left to right. Take moves only on a match, but a failing Name
// or Time may already have moved, so callers then give up on the whole text.
class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s) {}
    bool End() const { return i_ >= s_.size(); }
    // The zero at the end matches nothing the parser asks for, so callers need no bounds check of
    // their own.
    char Peek() const { return End() ? '\0' : s_[i_]; }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++i_;
        return true;
    }
    // A zone name: "<...>" or at least three letters.
    bool Name() {
        if (Take('<')) {
            size_t close = s_.find('>', i_);
            if (close == std::string_view::npos || close == i_) return false;
            i_ = close + 1;
            return true;
        }
        size_t b = i_;
        while (std::isalpha(static_cast<unsigned char>(Peek()))) ++i_;
        return i_ - b >= 3;
    }
    // Leaves digits beyond maxDigits in place, which also keeps v from overflowing.
    bool Number(int& v, int maxDigits) {
        size_t b = i_;
        v = 0;
        while (std::isdigit(static_cast<unsigned char>(Peek())) && i_ - b < static_cast<size_t>(maxDigits))
            v = v * 10 + (s_[i_++] - '0');
        return i_ > b;
    }
    // [+-]hh[:mm[:ss]] in seconds.
    bool Time(long& seconds, int maxHours) {
        int sign = 1;
        if (Take('-')) sign = -1;
        else Take('+');
        int h = 0, m = 0, s = 0;
        if (!Number(h, 3) || h > maxHours) return false;
        if (Take(':')) {
            if (!Number(m, 2) || m > 59) return false;
            if (Take(':') && (!Number(s, 2) || s > 59)) return false;
        }
        // The sign covers minutes and seconds too: "-3:30" gives -12600.
        seconds = sign * (h * 3600L + m * 60L + s);
        return true;
    }

private:
    std::string_view s_;
    size_t i_ = 0;
};

// Mm.w.d[/time]; `julian` is set for the day-number forms.
bool ParseDate(Cursor& c, ZoneDate& out, bool& julian) {
    long time = 2 * 3600;
    int month = 0, week = 0, day = 0;
    if (c.Take('M')) {
        if (!c.Number(month, 2) || month < 1 || month > 12 || !c.Take('.') || !c.Number(week, 1) || week < 1 ||
            week > 5 || !c.Take('.') || !c.Number(day, 1) || day > 6)
            return false;
    } else {
        int n = 0;
        c.Take('J');
        if (!c.Number(n, 3) || n > 365) return false;
        // Set but never cleared, so a single day-number date marks the whole rule.
        julian = true;
    }
    if (c.Take('/') && !c.Time(time, 167)) return false;
    // Rounds down, so the remainder is 0 to 86399 s even for a negative time: -3600 gives -1 day
    // and 82800 s, which is 23:00.
    long days = time >= 0 ? time / 86400 : -((-time + 86399) / 86400);
    time -= days * 86400;
    out.month = static_cast<uint8_t>(month);
    out.week = static_cast<uint8_t>(week);
    out.dayOfWeek = static_cast<uint8_t>(((day + days) % 7 + 7) % 7);
    out.hour = static_cast<uint8_t>(time / 3600);
    out.minute = static_cast<uint8_t>(time / 60 % 60);
    out.second = static_cast<uint8_t>(time % 60);
    return true;
}

std::optional<std::vector<uint8_t>> ReadZoneFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes;
    char buf[4096];
    // A short last block fails the read although its bytes count; gcount picks them up, and the
    // next round gets 0 and ends the loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buf, buf + in.gcount());
        if (bytes.size() > (1u << 20)) return std::nullopt;  // no zone file is this large
    }
    return bytes;
}

std::optional<TimeZoneRules> RulesOfZoneFile(const fs::path& p) {
    auto bytes = ReadZoneFile(p);
    if (!bytes) return std::nullopt;
    auto rule = ZoneFileRule(*bytes);
    return rule ? ParsePosixTimeZone(*rule) : std::nullopt;
}

const SystemTimeZone& SystemSource() {
    static const SystemTimeZone source;
    return source;
}

// Not owned; null selects the system source.
std::atomic<const ITimeZoneSource*> g_source{nullptr};

}  // namespace

std::optional<TimeZoneRules> ParsePosixTimeZone(std::string_view text) {
    Cursor c(text);
    long stdOffset = 0;
    if (!c.Name() || !c.Time(stdOffset, 24)) return std::nullopt;
    TimeZoneRules r;
    // POSIX counts offsets west of Greenwich as positive: "EST5" gives 300, "CET-1" gives -60.
    r.biasMinutes = static_cast<int32_t>(stdOffset / 60);
    if (c.End()) return r;
    if (!c.Name()) return std::nullopt;
    // Daylight time defaults to one hour ahead, which is 3600 less when west is positive.
    long dstOffset = stdOffset - 3600;
    if (c.Peek() != ',' && !c.End() && !c.Time(dstOffset, 24)) return std::nullopt;
    // Used when the text names a daylight zone without dates: second Sunday of March to first
    // Sunday of November, at 2:00.
    ZoneDate start{3, 0, 2, 2, 0, 0}, end{11, 0, 1, 2, 0, 0};
    bool julian = false;
    if (c.Take(',')) {
        if (!ParseDate(c, start, julian) || !c.Take(',') || !ParseDate(c, end, julian)) return std::nullopt;
    }
    if (!c.End()) return std::nullopt;
    if (julian) return r;  // no yearly weekday dates for day numbers
    r.hasDaylight = true;
    r.daylightDate = start;
    r.standardDate = end;
    r.standardBias = 0;
    r.daylightBias = static_cast<int32_t>((dstOffset - stdOffset) / 60);
    return r;
}

std::optional<std::string> ZoneFileRule(std::span<const uint8_t> b) {
    // The rule text exists from format version 2 on. The size test comes first because it guards
    // the indexing.
    if (b.size() < 6 || b[0] != 'T' || b[1] != 'Z' || b[2] != 'i' || b[3] != 'f' || b[4] < '2' || b.back() != '\n')
        return std::nullopt;
    size_t end = b.size() - 1;
    size_t start = end;
    while (start > 0 && b[start - 1] != '\n') --start;
    // No earlier newline, or nothing between the last two, means there is no rule.
    if (start == 0 || start == end) return std::nullopt;
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(start), b.begin() + static_cast<std::ptrdiff_t>(end));
}

// Reads the environment on each call. Without TZ the result can be empty, when the localtime file
// yields no rule; with TZ set there is always a result.
std::optional<TimeZoneRules> SystemTimeZone::Rules() const {
    const char* tz = std::getenv("TZ");
    if (!tz) return RulesOfZoneFile(localtime_);
    std::string_view name(tz);
    if (!name.empty() && name[0] == ':') name.remove_prefix(1);
    if (name.empty()) return TimeZoneRules{};  // the C library takes an empty TZ as UTC
    fs::path file(name);
    if (file.is_relative()) {
        const char* dir = std::getenv("TZDIR");
        file = fs::path(dir && *dir ? dir : "/usr/share/zoneinfo") / file;
    }
    bool plainName = name.find("..") == std::string_view::npos;
    // The file goes before the POSIX form because a name such as "EST5EDT" can be both. A name
    // with ".." skips the file.
    if (plainName)
        if (auto r = RulesOfZoneFile(file)) return r;
    if (auto r = ParsePosixTimeZone(name)) return r;
    return TimeZoneRules{};  // an unknown TZ means UTC to the C library
}

const ITimeZoneSource& TimeZone() {
    const ITimeZoneSource* s = g_source.load();
    return s ? *s : SystemSource();
}

// Only the pointer is kept, so the source must outlive its use; null restores the system source.
void SetTimeZone(const ITimeZoneSource* source) { g_source.store(source); }

}  // namespace os
