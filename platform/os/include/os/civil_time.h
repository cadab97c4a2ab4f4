// Unix seconds to a civil date and time (proleptic Gregorian), without localtime or any
// lock, so that signal handlers may use it.
#pragma once

#include <cstdint>

namespace os {

struct CivilTime {
    int64_t year;
    int month, day, hour, minute, second;
};

constexpr CivilTime CivilFromUnix(int64_t t) {
    int64_t days = t / 86400, rem = t % 86400;
    if (rem < 0) rem += 86400, --days;
    CivilTime c{};
    c.hour = static_cast<int>(rem / 3600);
    c.minute = static_cast<int>(rem / 60 % 60);
    c.second = static_cast<int>(rem % 60);
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
    return c;
}

static_assert(CivilFromUnix(0).year == 1970 && CivilFromUnix(-1).year == 1969 && CivilFromUnix(-1).second == 59);
static_assert(CivilFromUnix(951782400).month == 2 && CivilFromUnix(951782400).day == 29);  // 2000-02-29

}  // namespace os
