/*
 * Drives one context through opening, reopening, switching, closing and releasing records, and
 * checks what each step leaves in the context, in the process-wide current-record functions, in
 * the fake host's log and in the files on disk. The records come from the fixture, and many tests
 * then remove, lock, resize or replace one of their files to bring about the case they need. In
 * loops over cases, ReleaseRecord comes before the next record is prepared, so that no case starts
 * with the last one's record open. Status bytes steer several tests: 1 leads to a first analysis,
 * 2 is an analysed record and 4 a report without data files.
 */
#include "ecg/record_context.h"

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "context_fixture.h"
#include "records/record_in_use.h"
#include "records/rif_format.h"
#include "ui/res_string.h"

namespace ctxtest {
namespace {

using namespace std::chrono_literals;

// 200 samples a second for 600 seconds, which is why DurationSeconds() is expected to be 600.
constexpr uint32_t kTenMinutes = 200 * 600;

// Every file of the folder with its bytes and modification time (the folder's marks of the
// records open, which are no file of a record, left out).
std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> Snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename() == records::kInUseFolder) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The time is kept beside the bytes so that a file rewritten with the same content also
        // counts as a change.
        out[e.path().filename().string()] = {bytes, e.last_write_time()};
    }
    return out;
}

void WriteEvents(const std::filesystem::path& file, const std::vector<EventItem>& events) {
    EventList list;
    list.SetPath(os::FromUtf8(file.string()));
    for (const EventItem& e : events) {
        // The kind's attributes decide the way in: a kind marked single goes through
        // SetSingleEvent, the others through AddEvent. A failed ASSERT leaves this helper before
        // the list is saved, and the calling test goes on.
        if (EventKindAttributes(e.kind) & kEventSingle) ASSERT_EQ(list.SetSingleEvent(e, 0), EventList::kAdded);
        else ASSERT_EQ(list.AddEvent(e, true, true), EventList::kAdded);
    }
    ASSERT_TRUE(list.SaveEventList());
}

// Carries its value along, because the merge of parts compares the stored rates: kind 6 is used
// for the highest rate and kind 7 for the lowest.
EventItem HrEvent(int32_t kind, int32_t start, float value) {
    EventItem e;
    e.kind = kind;
    e.start = start;
    e.value = value;
    return e;
}

TEST_F(ContextTest, ReopeningTheOpenRecordOnlyRefreshesTheTitleUntilReleased) {
    const int index = MakeRecord(u"H1", kTenMinutes, TwoRateBeats(10));
    ASSERT_TRUE(context_->OpenRecord(index, -1));
    const int beats = context_->Beats().GetBeatCount();
    // The table holds about 800 beats, 300 from the slow half and 500 from the fast one, far from
    // the 60 of the shorter table written later.
    EXPECT_GT(beats, 500);
    EXPECT_EQ(host_.titles, 1);
    EXPECT_NE(host_.title.find(u"H1"), std::u16string::npos);
    EXPECT_EQ(CurrentRecordIndex(), index);
    EXPECT_EQ(CurrentRecordName(), u"H1");
    EXPECT_EQ(OpenRecordStartTime(), list().GetRecord(index)->GetStartTime());
    EXPECT_EQ(context_->DurationSeconds(), 600);

    // A shorter table on disk shows whether the second open read the files again.
    SyntheticBeats shorter;
    shorter.For(beatcode::kN, 60, 60);
    WriteBytes(File(u"H1.ebt"), shorter.Bytes());
    ASSERT_TRUE(context_->OpenRecord(index, -1));
    EXPECT_EQ(host_.titles, 2);
    // The old count shows that the shorter table was not read, although the call succeeded and set
    // the title a second time.
    EXPECT_EQ(context_->Beats().GetBeatCount(), beats);
    EXPECT_TRUE(host_.saved.empty());

    context_->ReleaseRecord();
    // Releasing is what asks the host to save, once and with the index the record had; the
    // reopening above asked for nothing.
    EXPECT_EQ(host_.saved, std::vector<int>{index});
    EXPECT_EQ(host_.tabHides, 1);
    EXPECT_EQ(context_->CurrentIndex(), -1);
    ASSERT_TRUE(context_->OpenRecord(index, -1));
    EXPECT_EQ(context_->Beats().GetBeatCount(), static_cast<int>(shorter.Beats().size()));
    // No record was open before this last open, so there was nothing further to save.
    EXPECT_EQ(host_.saved.size(), 1u);
}

TEST_F(ContextTest, MultiPartRecordOpensMergedWithTheExtremeHeartRatesOfAllPartsAndWritesNothing) {
    const int index = MakeRecord(u"M1", 0, SyntheticBeats(), [](RecordInfo& r) {
        r.flags |= rif::kFlagMultiPart;
        r.parts.resize(2);
        // Each part gets 60000 samples, or 300 s, which puts the second part 300000 ms into the
        // whole.
        r.parts[0].sampleCount = r.parts[1].sampleCount = kTenMinutes / 2;
        // The offsets are derived from the sample counts, so they must be computed after the
        // counts are set.
        r.RecomputePartOffsets();
    });
    for (const char* part : {"M1_1", "M1_2"}) {
        SyntheticBeats b;
        // 300 s at 70 beats a minute make 350 beats in each part, hence the 700 expected of the
        // merged table.
        b.For(beatcode::kN, 300, 70);
        WriteBytes(dir_ / (std::string(part) + ".ebt"), b.Bytes());
    }
    WriteEvents(dir_ / "M1_1.evt", {HrEvent(6, 10000, 120.0f), HrEvent(7, 20000, 50.0f)});
    WriteEvents(dir_ / "M1_2.evt", {HrEvent(6, 30000, 140.0f), HrEvent(7, 40000, 55.0f)});
    // Taken once all files of the parts exist and before the first open, so that later differences
    // come from the context.
    const auto before = Snapshot(dir_);

    ASSERT_TRUE(context_->OpenRecord(index, -1));
    EXPECT_TRUE(context_->IsMerged());
    EXPECT_EQ(context_->Beats().GetBeatCount(), 2 * 350);
    EventItem maxHr, minHr;
    ASSERT_TRUE(context_->Events().FindByKind(6, &maxHr));
    ASSERT_TRUE(context_->Events().FindByKind(7, &minHr));
    // 140 from the second part beats 120 from the first. For the lowest rate, 50 from the first
    // part wins over 55, and its start stays at 20000 because that part begins at 0.
    EXPECT_EQ(maxHr.value, 140.0f);
    EXPECT_EQ(maxHr.start, 300000 + 30000);  // the second part's event at its place in the whole
    EXPECT_EQ(minHr.value, 50.0f);
    EXPECT_EQ(minHr.start, 20000);
    EXPECT_EQ(host_.commandStates, (std::vector<std::pair<bool, bool>>{{true, false}}));

    context_->ReleaseRecord();
    ASSERT_TRUE(context_->OpenRecord(index, -1));
    // The second open has the same merged and report-only state, so the host is not told again.
    EXPECT_EQ(host_.commandStates.size(), 1u);
    EXPECT_EQ(Snapshot(dir_), before);
}

TEST_F(ContextTest, ReportOnlyRecordOpensWithoutItsDataFiles) {
    const int index = MakeRecord(u"R1", kTenMinutes, TwoRateBeats(10), [](RecordInfo& r) { r.status = 4; });
    // Removed after MakeRecord, which writes both files whatever the status says.
    std::filesystem::remove(File(u"R1.dat"));
    std::filesystem::remove(File(u"R1.ebt"));
    ASSERT_TRUE(context_->OpenRecord(index, -1));
    EXPECT_TRUE(context_->IsReportOnly());
    EXPECT_FALSE(GetECGDataReader().IsOpen());
    EXPECT_TRUE(host_.fileErrors.empty());
    EXPECT_EQ(host_.commandStates, (std::vector<std::pair<bool, bool>>{{false, true}}));
    EXPECT_EQ(context_->DurationSeconds(), 600);
}

TEST_F(ContextTest, DataFileThatCannotBeOpenedLeavesNoRecordOpen) {
    struct Case {
        const char* name;
        // Bit 0x1 makes the message tell a file in use from a missing one; without it, all three
        // failures give the same data-file error.
        uint32_t systemFlag;
        enum { kLocked, kMissing, kRecordFileGone } file;
        uint32_t message;
    } cases[] = {
        // Listed, never opened (the list keeps only what it shows of it), its ".rif" gone since.
        {"record file gone", 0, Case::kRecordFileGone, recordctx::kStrDataFileError},
        {"record file gone, system-flag mode", 0x1, Case::kRecordFileGone, recordctx::kStrFileNotFound},
        {"locked", 0, Case::kLocked, recordctx::kStrDataFileError},
        {"locked, system-flag mode", 0x1, Case::kLocked, recordctx::kStrFileInUse},
        {"missing", 0, Case::kMissing, recordctx::kStrDataFileError},
        {"missing, system-flag mode", 0x1, Case::kMissing, recordctx::kStrFileNotFound},
    };
    const int good = MakeRecord(u"G1", kTenMinutes, TwoRateBeats(10));
    const int index = MakeRecord(u"L1", kTenMinutes, TwoRateBeats(10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_->misc->systemFlag = c.systemFlag;
        host_.fileErrors.clear();
        context_->ReleaseRecord();
        // A good record is open before each attempt, so the checks below also prove that a failed
        // open does not leave the earlier record current.
        ASSERT_TRUE(context_->OpenRecord(good, -1));
        int fd = -1;
        const std::u16string moved = c.file == Case::kRecordFileGone ? u"L1.rif" : u"L1.dat";
        if (c.file == Case::kLocked) {
            fd = ::open(File(u"L1.dat").c_str(), O_RDWR);
            // An flock belongs to the open file description, so this lock also stands against a
            // second open of the file in the same process.
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        } else {
            // Renamed rather than deleted, so that the end of the loop can put the same file back
            // for the next case.
            std::filesystem::rename(File(moved), File(u"L1.away"));
        }
        EXPECT_FALSE(context_->OpenRecord(index, -1));
        EXPECT_EQ(host_.fileErrors, std::vector<uint32_t>{c.message});
        EXPECT_EQ(context_->CurrentIndex(), -1);
        EXPECT_EQ(CurrentRecordIndex(), -1);
        EXPECT_EQ(CurrentRecordName(), u"");
        // Closing the descriptor also drops the lock. Either way the record is whole again before
        // the next case.
        if (fd >= 0) ::close(fd);
        else std::filesystem::rename(File(u"L1.away"), File(moved));
    }
}

// A record read from its card has no beat table until it is analysed: it opens without beats
// and without an error. A table that is missing although the record was analysed, or one that
// exists and cannot be read, keeps the analysis-file error.
TEST_F(ContextTest, ARecordNotAnalysedYetOpensWithoutABeatTable) {
    struct Case {
        const char* name;
        uint8_t status;
        bool unreadable;  // the table is a folder, else it is missing
        bool opens;
    } cases[] = {
        {"not analysed", 0, false, true},
        {"not diagnosed", 1, false, true},
        {"analysed", 2, false, false},
        {"not analysed, unreadable table", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Status 0 occurs twice, so the suffix keeps the records apart: "N0" and "N0u".
        const std::u16string name = u"N" + os::FromUtf8(std::to_string(c.status)) + (c.unreadable ? u"u" : u"");
        const int index = MakeRecord(name, kTenMinutes, TwoRateBeats(10), [&](RecordInfo& r) { r.status = c.status; });
        std::filesystem::remove(File(name + u".ebt"));
        // A folder of that name exists but cannot be read as a table, which sets this case apart
        // from a table that is merely missing.
        if (c.unreadable) std::filesystem::create_directory(File(name + u".ebt"));
        host_.fileErrors.clear();
        context_->ReleaseRecord();
        EXPECT_EQ(context_->OpenRecord(index, -1), c.opens);
        if (c.opens) {
            EXPECT_TRUE(host_.fileErrors.empty());
            EXPECT_EQ(context_->CurrentIndex(), index);
            EXPECT_EQ(context_->Beats().GetBeatCount(), 0);
            EXPECT_EQ(context_->DurationSeconds(), 600);
            // Nothing was edited, so saving writes no table for it.
            EXPECT_TRUE(context_->Beats().SaveBeatTable(false));
            EXPECT_FALSE(std::filesystem::exists(File(name + u".ebt")));
        } else {
            EXPECT_EQ(host_.fileErrors, std::vector<uint32_t>{recordctx::kStrAnalysisFileError});
            EXPECT_EQ(context_->CurrentIndex(), -1);
        }
    }
}

TEST_F(ContextTest, FirstOpenOfAnUndiagnosedRecordMarksItAnalysedNamesTheUserOnceAndWritesTheEvents) {
    // Logged in before the first open, because the open adds the current user's name to the
    // analyst text.
    LogIn(u"Dr Li", 0x2);
    struct Case {
        const char16_t* analyst;
        const char16_t* expected;
        bool oldEvents;
    } cases[] = {
        {u"", u"Dr Li", false},
        {u"Wang", u"Wang , Dr Li", true},
        {u"Wang , Dr Li", u"Wang , Dr Li", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::u16string name = u"F" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        SCOPED_TRACE(os::ToUtf8(name));
        context_->ReleaseRecord();
        // 540 s of rhythm, a 3 s pause and 50 s more come to 593 s, which stays within the
        // ten-minute record.
        SyntheticBeats beats = TwoRateBeats(9);
        beats.Beat(beatcode::kN, 3000).For(beatcode::kN, 50, 60);  // a pause to take a strip of
        int index = MakeRecord(name, kTenMinutes, beats, [&](RecordInfo& r) {
            r.status = 1;
            r.texts[4] = c.analyst;
        });
        const std::filesystem::path evt = File(name + u".evt");
        if (c.oldEvents) {
            EventItem manual;
            manual.kind = 4;
            manual.start = 123456;
            manual.firstText = u"manual";
            WriteEvents(evt, {manual});
            // The list was loaded before the event file existed, so it is loaded again and the
            // index taken anew.
            index = Reload(name);
        }
        ASSERT_TRUE(context_->OpenRecord(index, -1));
        // Opening alone raises the status from 1 to 2; no separate call for the analysis is made.
        EXPECT_EQ(list().GetRecordStatus(index, -1), 2);
        EXPECT_EQ(list().GetRecord(index)->texts[4], c.expected);
        ASSERT_TRUE(std::filesystem::exists(evt));
        EventList stored;
        if (!c.oldEvents) {  // written at once; an existing list is the main frame's to save
            ASSERT_TRUE(stored.LoadEventList(os::FromUtf8(evt.string()), true));
            EXPECT_TRUE(stored.FindByKind(6));
            EXPECT_TRUE(stored.FindByKind(7));
        }
        const auto& events = context_->Events().Events();
        // The first analysis builds its own events, so a manual strip from an older list must not
        // remain among them.
        EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const EventItem& e) { return e.firstText == u"manual"; }));
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const EventItem& e) { return e.kind == 4 && e.automatic; }));
    }
}

TEST_F(ContextTest, StoredSampleCountFollowsTheDataFile) {
    struct Case {
        const char* name;
        uint32_t bits;
        uint32_t framesOnDisk;
        uint8_t storedPaceByte;
        uint32_t expectedCount;
        uint8_t expectedPaceByte;
    } cases[] = {
        {"size changed", 12, 1200, 0, 1200, 0},
        {"same size, pace byte stale", 12, 1000, 1, 1000, 0},
        {"layout without a count", 10, 1200, 1, 1000, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string name = u"S" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        context_->ReleaseRecord();
        MakeRecord(name, 1000, TwoRateBeats(0.1), [&](RecordInfo& r) {
            r.signal.bitsPerSample = c.bits;
            r.option = c.storedPaceByte;
        });
        // Six bytes a frame: 1200 frames make 7200 bytes, while the stored count still says 1000.
        std::filesystem::resize_file(File(name + u".dat"), uint64_t{c.framesOnDisk} * 3 * 2);
        const int index = Reload(name);
        ASSERT_TRUE(context_->OpenRecord(index, -1));
        RecordInfo onDisk;
        // Loaded into a separate object, so the check sees what was written to the file and not
        // what the context holds in memory.
        ASSERT_TRUE(onDisk.Load(folder_ + name + u".rif"));
        EXPECT_EQ(onDisk.signal.sampleCount, c.expectedCount);
        EXPECT_EQ(onDisk.option, c.expectedPaceByte);
        EXPECT_EQ(context_->Signal().sampleCount, c.expectedCount);
        // The corrected count must agree in the file, in the context and in the list's own copy.
        EXPECT_EQ(list().GetRecord(index)->signal.sampleCount, c.expectedCount);
    }
}

TEST_F(ContextTest, UnchangedRecordIsNotRewritten) {
    const int index = MakeRecord(u"U1", kTenMinutes, TwoRateBeats(10));
    const auto before = std::filesystem::last_write_time(File(u"U1.rif"));
    // Set back ten seconds so that a rewrite shows even where the file system keeps coarse times.
    std::filesystem::last_write_time(File(u"U1.rif"), before - 10s);
    ASSERT_TRUE(context_->OpenRecord(index, -1));
    EXPECT_EQ(std::filesystem::last_write_time(File(u"U1.rif")), before - 10s);
}

TEST_F(ContextTest, RateZeroGivesDurationZeroAndAnUnlistedIndexOpensNothing) {
    const int index = MakeRecord(u"Z1", kTenMinutes, TwoRateBeats(10), [](RecordInfo& r) { r.signal.samplingRate = 0.0f; });
    ASSERT_TRUE(context_->OpenRecord(index, -1));
    // A sampling rate of 0 cannot serve as a divisor; the record still opens and its duration
    // counts as 0.
    EXPECT_EQ(context_->DurationSeconds(), 0);

    // The index lies past the end of the list. The open fails without a file error, yet the record
    // open until now is given up.
    EXPECT_FALSE(context_->OpenRecord(index + 50, -1));
    EXPECT_EQ(context_->CurrentIndex(), -1);
    EXPECT_EQ(CurrentRecordIndex(), -1);
    EXPECT_EQ(CurrentRecordName(), u"");
    EXPECT_TRUE(host_.fileErrors.empty());
    // The previous record was saved before the switch, and is not saved again as the new one.
    EXPECT_EQ(host_.saved, std::vector<int>{index});
    // With no record open, a release must not ask the host for another save.
    context_->ReleaseRecord();
    EXPECT_EQ(host_.saved.size(), 1u);
}

TEST_F(ContextTest, TwelveChannelRecordTakesItsFirstThreeShownChannels) {
    struct Case {
        std::vector<uint8_t> shown;  // visibility per channel 0..11
        uint32_t mask, first;
    } cases[] = {
        {{0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0}, (1u << 3) | (1u << 5) | (1u << 8), 1u << 3},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, (1u << 11) | 2u | 64u, 1u << 11},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1090, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::u16string name = u"T" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        context_->ReleaseRecord();
        const int index = MakeRecord(name, 1000, TwoRateBeats(0.1), [&](RecordInfo& r) {
            // Reset starts the record over with 12 channels, so the data file name and the sample
            // count that MakeRecord had set are given again.
            r.Reset(nullptr, 12, 0);
            r.dataFileName = name + u".dat";
            r.signal.sampleCount = 1000;
            r.views.resize(12);
            for (uint8_t ch = 0; ch < 12; ++ch) {
                r.views[ch].kind = ch;
                r.views[ch].shown = c.shown[ch];
            }
        });
        ASSERT_TRUE(context_->OpenRecord(index, -1));
        EXPECT_TRUE(context_->IsTwelveChannel());
        EXPECT_EQ(context_->ThreeChannelMask(), c.mask);
        EXPECT_EQ(context_->FirstChannelBit(), c.first);
    }
}

TEST_F(ContextTest, ChannelNamesAndRecordOptionsRight) {
    const int index = MakeRecord(u"C1", kTenMinutes, TwoRateBeats(10), [](RecordInfo& r) {
        r.signal.channels[0].SetLeadName(u"V5");
        // An empty lead name falls back to the numbered channel text.
        r.signal.channels[1].SetLeadName(u"");
    });
    ASSERT_TRUE(context_->OpenRecord(index, -1));
    const std::u16string channel = ui::LoadResStringCopy(recordctx::kStrChannel);
    // The fallback number is the index plus one, also outside the three channels: -1 gives 0 and 3
    // gives 4.
    for (auto [i, expected] : std::vector<std::pair<int, std::u16string>>{
             {0, u"V5"}, {1, os::Format(channel, 2)}, {-1, os::Format(channel, 0)}, {3, os::Format(channel, 4)}})
        EXPECT_EQ(context_->GetChannelName(i), expected) << i;

    context_->ShowRecordOptions();  // nobody logged in, no login required
    LogIn(u"Nurse", 0, 0x02);
    context_->ShowRecordOptions();
    // One sheet for two calls: the first, with nobody logged in, opened it, and the second was
    // turned down for the user's permission and showed the message instead.
    EXPECT_EQ(host_.optionSheets, 1);
    EXPECT_EQ(host_.infoBoxes, std::vector<uint32_t>{recordctx::kStrNoPermission});
}

TEST_F(ContextTest, CloseRecordWaitsWhileTheRecordTabIsCurrent) {
    const int index = MakeRecord(u"K1", kTenMinutes, TwoRateBeats(10));
    ASSERT_TRUE(context_->OpenRecord(index, -1));
    ASSERT_TRUE(GetECGDataReader().IsOpen());
    host_.recordTabCurrent = true;
    context_->CloseRecord();
    // While the record tab is current, the call does nothing, so the record is still open and no
    // save has been asked for.
    EXPECT_EQ(context_->CurrentIndex(), index);
    host_.recordTabCurrent = false;
    context_->CloseRecord();
    EXPECT_EQ(context_->CurrentIndex(), -1);
    EXPECT_FALSE(GetECGDataReader().IsOpen());
    // A single entry, from the second call; the one that waited added none.
    EXPECT_EQ(host_.saved, std::vector<int>{index});
}

}  // namespace
}  // namespace ctxtest

namespace ctxtest {
namespace {

TEST_F(ContextTest, DamagedEventFileIsNotOverwrittenOnOpen) {
    const int index = MakeRecord(u"V1", kTenMinutes, TwoRateBeats(10));
    const std::string garbage = "not an event list, but someone's events";
    // Written after MakeRecord, so the open meets an event file that exists but cannot be loaded.
    std::ofstream(File(u"V1.evt"), std::ios::binary) << garbage;
    ASSERT_TRUE(context_->OpenRecord(index, -1));
    // Makes sure that the load really failed; otherwise the unchanged bytes below would prove
    // nothing.
    ASSERT_NE(context_->Events().LastLoadStatus(), EventList::LoadStatus::kLoaded);
    std::ifstream in(File(u"V1.evt"), std::ios::binary);
    // The open still succeeds, and the file must keep its bytes, since a list saved over it would
    // destroy whatever it holds.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), garbage);
}

}  // namespace
}  // namespace ctxtest
