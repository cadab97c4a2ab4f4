// The local time-zone rules, in the shape the system's formats keep them: a bias in minutes
// (UTC = local time + bias) and the yearly dates on which standard and daylight time begin.
// On Linux the rules come from the POSIX TZ rule: the TZ variable, or the rule at the end of
// the zone file it names, or the one at the end of /etc/localtime. The source is injectable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace os {

// A yearly transition: the `week`-th (1-5, 5 = last) `dayOfWeek` (0 = Sunday) of `month`
// (1-12) at the given local time (the time in force before the change).
struct ZoneDate {
    uint8_t month = 0, dayOfWeek = 0, week = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const ZoneDate&) const = default;
};

struct TimeZoneRules {
    int32_t biasMinutes = 0;  // UTC = local time + bias (standard time)
    bool hasDaylight = false; // false: the dates and biases below are all zero
    ZoneDate standardDate;
    int32_t standardBias = 0;  // added to the bias while standard time is in force
    ZoneDate daylightDate;
    int32_t daylightBias = 0;  // added to the bias while daylight time is in force (e.g. -60)
    bool operator==(const TimeZoneRules&) const = default;
};

// Parses a POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3", "<+0545>-5:45", "UTC0"). Daylight
// time without dates takes the C library's default dates (M3.2.0,M11.1.0). Dates given as day
// numbers (Jn, n) cannot be expressed as yearly weekday dates and give rules without
// daylight time; a time outside 0-24 h moves the weekday. nullopt when the text is no rule.
std::optional<TimeZoneRules> ParsePosixTimeZone(std::string_view text);

// The POSIX rule at the end of a zone file (version 2 or later): the text between the last
// two newlines. nullopt when the bytes are no such file or the rule is empty.
std::optional<std::string> ZoneFileRule(std::span<const uint8_t> bytes);

class ITimeZoneSource {
public:
    virtual ~ITimeZoneSource() = default;
    // nullopt when the local rules cannot be known.
    virtual std::optional<TimeZoneRules> Rules() const = 0;
};

// Reads TZ, else `localtimePath`, at every call (TZ may change while the process runs). A TZ
// that names a zone file (":Europe/Berlin", "/path/file", "Asia/Shanghai") is looked up under
// $TZDIR or /usr/share/zoneinfo; otherwise TZ is taken as a rule.
class SystemTimeZone final : public ITimeZoneSource {
public:
    explicit SystemTimeZone(std::filesystem::path localtimePath = "/etc/localtime")
        : localtime_(std::move(localtimePath)) {}
    std::optional<TimeZoneRules> Rules() const override;

private:
    std::filesystem::path localtime_;
};

// Fixed rules, for tests.
class FixedTimeZone final : public ITimeZoneSource {
public:
    explicit FixedTimeZone(std::optional<TimeZoneRules> rules) : rules_(rules) {}
    std::optional<TimeZoneRules> Rules() const override { return rules_; }

private:
    std::optional<TimeZoneRules> rules_;
};

// The source in use: the system's unless a test installed another (nullptr restores it).
const ITimeZoneSource& TimeZone();
void SetTimeZone(const ITimeZoneSource* source);

}  // namespace os
