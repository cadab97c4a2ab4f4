// A calendar date and time with the semantics of the Windows OLE date that the system's
// dates follow: day 0 is 1899-12-30, valid years are 100 to 9999, and a date can be marked
// invalid. Used for birth dates and ages; record times themselves are Unix seconds.
#pragma once

#include <cstdint>

class OleDate {
public:
    // The null date, 1899-12-30 00:00:00, which is valid.
    OleDate() = default;

    // Invalid when a field is out of range (year 100..9999, a real month and day,
    // hour < 24, minute and second < 60).
    static OleDate FromParts(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0);
    static OleDate Invalid();
    // The local date and time of a Unix time, and of the injectable clock's now.
    static OleDate FromUnixLocal(int64_t unixTime);
    static OleDate Now();

    bool IsValid() const { return valid_; }
    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    // Whole days since 1899-12-30 (negative before it).
    int64_t DayNumber() const;

    // Moves by whole days; invalid when the result leaves the valid range.
    OleDate AddDays(int64_t days) const;
    // Seconds from `earlier` to this date (both must be valid).
    int64_t SecondsSince(const OleDate& earlier) const { return seconds_ - earlier.seconds_; }

    bool operator==(const OleDate& o) const { return valid_ == o.valid_ && seconds_ == o.seconds_; }

private:
    bool valid_ = true;
    int64_t seconds_ = 0;  // since 1899-12-30 00:00:00
};
