/*
 * Checks how POSIX zone strings become bias and changeover dates, and where the system's zone is
 * taken from. The parser tests work on plain strings, and ZoneFile wraps such a string in a
 * minimal zone file for the tests that read files. The fixture writes those files to its own
 * folder and points TZDIR there, then puts TZ back afterwards, because the environment is shared
 * by the whole process.
 */
#include "os/time_zone.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace os;

namespace {

TEST(PosixTimeZone, RulesAndTheirDates) {
    auto cet = ParsePosixTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
    ASSERT_TRUE(cet);
    // POSIX offsets count hours west of Greenwich, so CET-1 is one hour east. The bias has the
    // same sign in minutes: what is added to local time to get UTC, here -60.
    EXPECT_EQ(cet->biasMinutes, -60);
    EXPECT_TRUE(cet->hasDaylight);
    // The fields are month, weekday, week, hour, minute, second, so week and weekday swap places
    // against M3.5.0. Week 5 means the last one in the month, and the hour is 2 when the rule
    // gives no time.
    EXPECT_EQ(cet->daylightDate, (ZoneDate{3, 0, 5, 2, 0, 0}));
    EXPECT_EQ(cet->standardDate, (ZoneDate{10, 0, 5, 3, 0, 0}));
    EXPECT_EQ(cet->daylightBias, -60);
    EXPECT_EQ(cet->standardBias, 0);

    // Daylight time without dates takes the C library's defaults; an explicit daylight offset.
    auto us = ParsePosixTimeZone("EST5EDT");
    ASSERT_TRUE(us);
    EXPECT_EQ(us->daylightDate, (ZoneDate{3, 0, 2, 2, 0, 0}));
    EXPECT_EQ(us->standardDate, (ZoneDate{11, 0, 1, 2, 0, 0}));
    auto lh = ParsePosixTimeZone("<+1030>-10:30<+11>-11,M10.1.0,M4.1.0");
    ASSERT_TRUE(lh);
    EXPECT_EQ(lh->biasMinutes, -630);
    // The daylight bias is relative to standard time: -660 minutes for +11 less -630 for +10:30
    // leaves -30.
    EXPECT_EQ(lh->daylightBias, -30);

    // Times outside the day move the weekday: -1 h on Sunday is Saturday 23:00; 26 h on
    // Thursday is Friday 02:00.
    auto gl = ParsePosixTimeZone("<-02>2<-01>,M3.5.0/-1,M10.5.0/0");
    ASSERT_TRUE(gl);
    EXPECT_EQ(gl->daylightDate, (ZoneDate{3, 6, 5, 23, 0, 0}));
    auto il = ParsePosixTimeZone("IST-2IDT,M3.4.4/26,M10.5.0");
    ASSERT_TRUE(il);
    EXPECT_EQ(il->daylightDate, (ZoneDate{3, 5, 4, 2, 0, 0}));

    // Day numbers cannot be yearly weekday dates: no daylight rules.
    auto jul = ParsePosixTimeZone("<+0330>-3:30<+0430>,J79/24,J263/24");
    ASSERT_TRUE(jul);
    EXPECT_FALSE(jul->hasDaylight);
    EXPECT_EQ(jul->biasMinutes, -210);
    EXPECT_EQ(jul->daylightDate, ZoneDate{});

    auto utc = ParsePosixTimeZone("UTC0");
    ASSERT_TRUE(utc);
    EXPECT_EQ(*utc, TimeZoneRules{});
    // One defect per string, among them a missing offset, a name under three letters, month 13, a
    // start date without an end date, trailing text and an unclosed bracket.
    for (const char* bad : {"", "UTC", "X0", "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.5.0", "CET-1 junk", "<CET-1"})
        EXPECT_FALSE(ParsePosixTimeZone(bad)) << bad;
}

// The rule stands between the last two newlines, which is where a reader finds it. A version of 0
// appends a real zero byte, so the layout keeps its length.
std::vector<uint8_t> ZoneFile(const std::string& footer, char version = '2') {
    std::string s = "TZif";
    s += version;
    s += std::string(15, '\0') + "binary part\n" + footer + "\n";
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(PosixTimeZone, RuleAtTheEndOfAZoneFile) {
    EXPECT_EQ(ZoneFileRule(ZoneFile("CST-8")), "CST-8");
    EXPECT_FALSE(ZoneFileRule(ZoneFile("")));          // a file without a rule
    EXPECT_FALSE(ZoneFileRule(ZoneFile("CST-8", 0)));  // version 1 files have none
    // The text between the newlines is in place here, so the wrong third letter of the magic is
    // what causes the refusal.
    std::vector<uint8_t> notZone = {'T', 'Z', 'x', 'f', '2', '\n', 'A', '\n'};
    EXPECT_FALSE(ZoneFileRule(notZone));
}

class SystemZone : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = getenv("TZ")) saved_ = tz;
        // The process id keeps test processes running at the same time out of each other's folder.
        dir_ = fs::path(::testing::TempDir()) / ("tz." + std::to_string(getpid()));
        fs::create_directories(dir_ / "Area");
        auto put = [](const fs::path& p, const std::vector<uint8_t>& b) {
            std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
        };
        put(dir_ / "localtime", ZoneFile("AEST-10AEDT,M10.1.0,M4.1.0/3"));
        put(dir_ / "Area" / "City", ZoneFile("CST-8"));
        setenv("TZDIR", dir_.c_str(), 1);
    }
    // An unset TZ and an empty one mean different things, so the optional records whether there
    // was a value to restore.
    void TearDown() override {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        unsetenv("TZDIR");
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::optional<std::string> saved_;
};

TEST_F(SystemZone, FromTzOrTheLocalZoneFile) {
    // One source object serves all the changes of TZ below, so Rules() has to look at the
    // environment again on each call rather than keep its first answer.
    SystemTimeZone source(dir_ / "localtime");
    unsetenv("TZ");
    ASSERT_TRUE(source.Rules());
    EXPECT_EQ(source.Rules()->biasMinutes, -600);
    setenv("TZ", ":Area/City", 1);
    EXPECT_EQ(source.Rules()->biasMinutes, -480);
    setenv("TZ", (dir_ / "Area" / "City").c_str(), 1);
    EXPECT_EQ(source.Rules()->biasMinutes, -480);
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    EXPECT_EQ(source.Rules()->biasMinutes, 300);
    EXPECT_TRUE(source.Rules()->hasDaylight);
    setenv("TZ", "Nowhere/Atall", 1);  // the C library takes what it cannot read as UTC
    EXPECT_EQ(*source.Rules(), TimeZoneRules{});
    unsetenv("TZ");
    EXPECT_FALSE(SystemTimeZone(dir_ / "missing").Rules());

    FixedTimeZone fixed(ParsePosixTimeZone("CST-8"));
    SetTimeZone(&fixed);
    EXPECT_EQ(TimeZone().Rules()->biasMinutes, -480);
    // The global setting points at a local object, so it is cleared before that object goes out of
    // scope.
    SetTimeZone(nullptr);
}

}  // namespace
