#include "card/acquisition_plan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "acquisition_test_support.h"
#include "card/acquisition_parts.h"

namespace {

using card::PlanParts;
using card::PlanReading;
using card::ReadingPlanInput;

TEST(AcquisitionPlan, PartLengthOfOneLeadDayAt200Hz) {
    const auto p = PlanParts(24, 200, 54000 * 3, 0, false, 320, 54000ull * 3 * 320);
    EXPECT_EQ(p.samplesPerPart, 17'280'000u);
    EXPECT_EQ(p.sectorsPerPart, 54'000u);
    EXPECT_EQ(p.bytesPerPart, 54'000u * 512);
    EXPECT_EQ(p.partCount, 3u);
    EXPECT_EQ(p.wholeHours, 72u);
}

TEST(AcquisitionPlan, RemainderBecomesAPartOnlyPastTwentySecondsPerDay) {
    // Two 24-hour parts plus a remainder: the threshold is about 40 s.
    struct Case {
        uint64_t extraSectors;  // 320 samples at 200 Hz = 1.6 s each
        int maxParts;
        bool twelveLead;
        uint32_t parts;
    } cases[] = {
        {7, 0, false, 2},    // 11.2 s dropped
        {38, 0, false, 3},   // 60.8 s kept
        {38, 2, false, 2},   // capped
        {38, 0, true, 2},    // twelve-lead threshold at least 200 s
        {0, 0, false, 2},    // exact
    };
    for (const auto& c : cases) {
        const uint64_t r = 108000 + c.extraSectors;
        const auto p = PlanParts(24, 200, r, c.maxParts, c.twelveLead, 320, r * 320);
        EXPECT_EQ(p.partCount, c.parts) << c.extraSectors << " " << c.twelveLead;
    }
}

TEST(AcquisitionPlan, ShortOrDegenerateRecordingsAreOnePart) {
    auto p = PlanParts(24, 200, 100, 0, false, 320, 32000);
    EXPECT_EQ(p.partCount, 1u);
    EXPECT_EQ(p.samplesToImport, 32000u);
    // Just over one part with a short remainder: cut to one part's samples.
    p = PlanParts(24, 200, 54001, 0, false, 320, 54001ull * 320);
    EXPECT_EQ(p.partCount, 1u);
    EXPECT_EQ(p.samplesToImport, 17'280'000u);
    for (double h : {0.0, -1.0}) {
        p = PlanParts(h, 200, 100, 0, false, 320, 32000);
        EXPECT_EQ(p.partCount, 1u);
        EXPECT_EQ(p.sectorsPerPart, 100u);
    }
    p = PlanParts(24, 0, 100, 0, false, 320, 32000);
    EXPECT_EQ(p.partCount, 1u);
    p = PlanParts(24, 200, 100, 0, false, 0, 0);
    EXPECT_EQ(p.partCount, 1u);
}

TEST(AcquisitionPlan, DefaultPartHoursBySettings) {
    struct Case {
        int lead, kind;
        card::SplitSettings s;
        float hours;
        int hoursToRead, maxParts;
    } cases[] = {
        {3, 2, {}, 48, 24, 0},
        {3, 2, {72, -1, -1, -1}, 72, 24, 0},
        {1, 7, {24, 360, -1, -1}, 360, 24, 0},
        {3, 3, {24, -1, 168, 24}, 168, 24, 0},
        {12, 8, {-1, -1, -1, 24}, 24, -1, 2},   // 48-hour twelve-lead area card
        {3, 2, {24, -1, -1, 24}, 24, 24, 0},    // a 24-hour kind falls through
    };
    for (const auto& c : cases) {
        int toRead = 24, maxParts = 0;
        EXPECT_EQ(card::GetDefaultPartHours(c.lead, c.kind, c.s, toRead, maxParts), c.hours) << c.lead << "/" << c.kind;
        EXPECT_EQ(toRead, c.hoursToRead);
        EXPECT_EQ(maxParts, c.maxParts);
    }
}

TEST(AcquisitionPlan, ReadingAmounts) {
    ReadingPlanInput in;
    in.recordedSectors = 10000;  // three leads, 330 samples per sector
    auto plan = PlanReading(in);
    EXPECT_EQ(plan.resultCode, 0);
    EXPECT_EQ(plan.bytesToRead, 5'120'000u);
    EXPECT_EQ(plan.samplesToImport, 1'100'000u);
    EXPECT_EQ(plan.split.partCount, 1u);

    // A day-limited reading of a longer card stops at the day.
    in.recordedSectors = 200000;
    plan = PlanReading(in);
    EXPECT_EQ(plan.samplesToImport, 24u * 3600 * 200);
    EXPECT_EQ(plan.bytesToRead, (24ull * 3600 * 200 * 3 / 330 + 1) * 512);

    // Twelve leads at 500 Hz for 14 days: beyond 32 bits in bytes and in samples x channels.
    ReadingPlanInput big;
    big.hoursToRead = 336;
    big.rate = 500;
    big.channels = 8;
    big.samplesPerSector = 328;
    big.recordedSectors = 15'000'000;
    plan = PlanReading(big);
    EXPECT_EQ(plan.resultCode, 0);
    EXPECT_EQ(plan.bytesToRead, (336ull * 3600 * 500 * 8 / 328 + 1) * 512);
    EXPECT_GT(plan.bytesToRead, 1ull << 32);
    EXPECT_EQ(plan.samplesToImport, 336ull * 3600 * 500);

    // By duration with the patient's 12-hour parts.
    ReadingPlanInput dur;
    dur.hoursToRead = -1;
    dur.patientPartHours = 12;
    dur.channels = 1;
    dur.samplesPerSector = 320;
    dur.recordedSectors = 1'000'000;
    plan = PlanReading(dur);
    EXPECT_TRUE(plan.byDuration);
    EXPECT_EQ(plan.split.samplesPerPart, 12u * 3600 * 200);
    EXPECT_EQ(plan.recordedSectors, 12ull * 3600 * 200 / 320 + 1 + 1);
    EXPECT_EQ(plan.split.partCount, 1u);

    // A 14-day recording in several parts splits what a fixed length reads by the part
    // hours; the parts cover what is read, not the card beyond it.
    ReadingPlanInput several;
    several.hoursToRead = 336;
    several.defaultPartHours = 24;
    several.severalParts = true;
    several.channels = 3;
    several.samplesPerSector = 336;  // a packed sample file: 112 frames per sector
    several.recordedSectors = 24ll * 3600 * 200 / 112 * 2 + 20000;
    plan = PlanReading(several);
    EXPECT_FALSE(plan.byDuration);
    EXPECT_EQ(plan.split.partCount, 3u);
    several.recordedSectors = 24ll * 3600 * 200 / 112 * 20;
    plan = PlanReading(several);
    EXPECT_EQ(plan.split.partCount, 14u);
}

TEST(AcquisitionPlan, UnusableInputsGiveTheirCodes) {
    struct Case {
        uint32_t rate, channels, spp;
        int64_t recorded;
        int code;
    } cases[] = {
        {0, 3, 330, 100, 1}, {200, 0, 330, 100, 1}, {200, 3, 0, 100, 1},
        {200, 3, 330, -1, 2}, {200, 3, 330, 0, 3},
    };
    for (const auto& c : cases) {
        ReadingPlanInput in;
        in.rate = c.rate;
        in.channels = c.channels;
        in.samplesPerSector = c.spp;
        in.recordedSectors = c.recorded;
        const auto plan = PlanReading(in);
        EXPECT_EQ(plan.resultCode, c.code);
        EXPECT_EQ(plan.bytesToRead, 0u);
    }
}

TEST(AcquisitionPlan, CheckResultCodes) {
    struct Case {
        uint32_t failed, checked;
        int area, file;
    } cases[] = {{501, 800, 5, 5}, {500, 800, 0, 0}, {95, 100, 5, 0}, {0, 0, 0, 0}, {90, 100, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(card::CheckResultCode(c.failed, c.checked, true), c.area) << c.failed << "/" << c.checked;
        EXPECT_EQ(card::CheckResultCode(c.failed, c.checked, false), c.file) << c.failed << "/" << c.checked;
    }
}

TEST(AcquisitionPlan, FilterFlags) {
    EXPECT_EQ(card::SetRecordFilterFlags(0xFF, 0, false), 0xF8u);
    EXPECT_EQ(card::SetRecordFilterFlags(0, 1, true), 0x5u);
    EXPECT_EQ(card::SetRecordFilterFlags(0x1, 2, false), 0x2u);
    EXPECT_EQ(card::SetRecordFilterFlags(0x3, 7, false), 0x0u);
}

}  // namespace

namespace {

TEST(AcquisitionParts, TheRecordingBecomesNamedPartsByItsLength) {
    const uint64_t day = 24ull * 3600 * 200 / 320;  // sectors of a one-lead day
    struct Case {
        const char* name;
        int hoursToRead, kind, patientHours;
        card::SplitSettings split;
        bool severalParts;
        uint64_t sectors;
        uint32_t parts;
        uint64_t lastPartSamples;
    } cases[] = {
        // A fixed length is one part, named as the sheet named the record.
        {"fixed", 24, 7, 0, {}, false, 3 * day, 1, 0},
        // By duration in 48-hour parts: a week is four, the last of them a day.
        {"week", -1, 9, 0, {}, false, 7 * day, 4, 24ull * 3600 * 200},
        // The 48-hour split of the settings reads a 48-hour kind by duration, in two parts at most.
        {"r48h", 48, 8, 0, {-1, -1, -1, 24}, false, 3 * day, 2, 0},
        // The patient file's part length rules over the settings, and bounds the reading.
        {"patient", -1, 9, 12, {24, -1, -1, -1}, false, 3 * day, 1, 0},
        // A record in several parts keeps one name; its parts are numbered after it.
        {"several", 336, 4, 0, {24, -1, -1, -1}, true, 2 * day + 20000, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        acqtest::TempFolder dir;
        card::AcquisitionPartsRequest r;
        r.reading.rate = 200;
        r.reading.channels = 1;
        r.reading.samplesPerSector = 320;
        r.reading.recordedSectors = static_cast<int64_t>(c.sectors);
        r.reading.hoursToRead = c.hoursToRead;
        r.reading.severalParts = c.severalParts;
        r.channelCount = 1;
        r.recordingKind = c.kind;
        r.split = c.split;
        r.patientPartHours = c.patientHours;
        r.folder = dir.Prefix();
        r.recordName = u"SHEET";
        const auto p = card::PlanAcquisitionParts(r);
        ASSERT_EQ(p.plan.resultCode, 0);
        ASSERT_EQ(p.parts.size(), c.parts);
        EXPECT_EQ(p.plan.split.lastPartSamples, c.lastPartSamples);
        for (const auto& part : p.parts) EXPECT_EQ(part.folder, dir.Prefix());
        if (std::string(c.name) == "fixed") {
            EXPECT_EQ(p.parts[0].name, u"SHEET");
            EXPECT_EQ(p.recordName, u"SHEET");
        } else if (c.severalParts) {
            EXPECT_NE(p.recordName, u"SHEET");
            for (size_t i = 0; i < p.parts.size(); ++i)
                EXPECT_EQ(p.parts[i].name, p.recordName + u"_" + char16_t(u'1' + i));
        } else {
            EXPECT_EQ(p.recordName, u"SHEET");
            std::set<std::u16string> names;
            for (const auto& part : p.parts) names.insert(part.name);
            EXPECT_EQ(names.size(), p.parts.size());
        }
    }
}

}  // namespace
