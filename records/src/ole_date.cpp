/*
 * Keeps a date and time as one signed count of seconds from 1899-12-30 00:00 and works out the
 * calendar fields from it on demand. FromParts is where fields are checked: FromUnixLocal, and Now
 * through it, hand their local time to it, so a date outside the years 100 to 9999 comes out
 * invalid. The getters floor the seconds to a day number, add the epoch and let CivilFromDays
 * split the sum; they do not look at valid_.
 */
#include "records/ole_date.h"

#include "os/clock.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is taken to begin in March, so a leap day falls at its very end and shifts no later
    // month.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // 1 March gives 0; 29 February (2 + 9 = 11, 1685 / 5 = 337, plus 28) gives 365.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// This is -25569. The two limits below subtract it, so it has to be initialised before them.
const int64_t kEpochDays = DaysFromCivil(1899, 12, 30);
const int64_t kFirstDay = DaysFromCivil(100, 1, 1) - kEpochDays;
const int64_t kLastDay = DaysFromCivil(9999, 12, 31) - kEpochDays;

int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return kDays[m - 1];
}

// Rounds down where / rounds toward zero: one second before the epoch is day -1 with 86399 seconds
// left, not day 0 with a negative rest.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

OleDate OleDate::FromParts(int year, int month, int day, int hour, int minute, int second) {
    // The month is tested before DaysInMonth runs, which indexes its table with month - 1.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return Invalid();
    OleDate d;
    d.seconds_ = (DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                  kEpochDays) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    return d;
}

OleDate OleDate::Invalid() {
    OleDate d;
    d.valid_ = false;
    return d;
}

OleDate OleDate::FromUnixLocal(int64_t unixTime) {
    const std::tm t = os::LocalTime(unixTime);
    return FromParts(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

OleDate OleDate::Now() { return FromUnixLocal(os::NowUnix()); }

int64_t OleDate::DayNumber() const { return FloorDiv(seconds_, kSecondsPerDay); }

int OleDate::Year() const {
    int y, m, d;
    CivilFromDays(DayNumber() + kEpochDays, y, m, d);
    return y;
}
int OleDate::Month() const {
    int y, m, d;
    CivilFromDays(DayNumber() + kEpochDays, y, m, d);
    return m;
}
int OleDate::Day() const {
    int y, m, d;
    CivilFromDays(DayNumber() + kEpochDays, y, m, d);
    return d;
}
int OleDate::Hour() const { return static_cast<int>((seconds_ - DayNumber() * kSecondsPerDay) / 3600); }
int OleDate::Minute() const {
    return static_cast<int>((seconds_ - DayNumber() * kSecondsPerDay) % 3600 / 60);
}
int OleDate::Second() const { return static_cast<int>((seconds_ - DayNumber() * kSecondsPerDay) % 60); }

OleDate OleDate::AddDays(int64_t days) const {
    if (!valid_) return Invalid();
    const int64_t day = DayNumber() + days;
    // Holds the result to the same years, 100 to 9999, that FromParts accepts.
    if (day < kFirstDay || day > kLastDay) return Invalid();
    OleDate r;
    r.seconds_ = seconds_ + days * kSecondsPerDay;
    return r;
}
