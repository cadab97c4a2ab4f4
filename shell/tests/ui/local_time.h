// A local date and time as Unix seconds, in the time zone the test set.
#pragma once

#include <cstdint>
#include <ctime>

#include "os/clock.h"

namespace shelltest {

inline int64_t LocalTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return os::FromLocalTime(t);
}

}  // namespace shelltest
