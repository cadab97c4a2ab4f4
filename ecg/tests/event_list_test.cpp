/*
 * Checks the event list of a recording: which events it accepts, how it saves and loads them, and
 * how lists are merged. The kind of an event decides its rules: ranges such as kinds 1 to 3 may
 * not overlap one another, a strip of kind 4 is known by its start, and kinds such as 6 and 7 go
 * through SetSingleEvent. The file tests save from one list and mostly load into a fresh one, so
 * what they compare has passed through the file. A list needs a path, from SetPath or from
 * loading, before it can be saved.
 */
#include "ecg/event_list.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/memfile.h"
#include "core/stream.h"
#include "ecg/evt_format.h"
#include "os/bytes.h"
#include "os/text.h"

namespace fs = std::filesystem;

namespace {

EventItem Range(int32_t kind, int32_t start, int32_t end) {
    EventItem e;
    e.kind = kind;
    e.start = start;
    e.end = end;
    return e;
}

// The end is left unset on purpose, as the list fills in the end and marker of a strip when it is
// added.
EventItem Strip(int32_t start, bool automatic) {
    EventItem e;
    e.kind = 4;
    e.start = start;
    e.automatic = automatic;
    return e;
}

class EventFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("evt_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::u16string Path(const char* name) { return os::FromUtf8((dir_ / name).string()); }
    // For files that SaveEventList would not produce: the old form and damaged ones.
    void WriteBytes(const char* name, const std::vector<uint8_t>& b) {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    fs::path dir_;
};

// An old-form record: start, end, print byte, kind, option word, marker, two texts.
void OldRecord(os::ByteWriter& w, int32_t start, int32_t end, int32_t kind, std::u16string_view second,
               std::u16string_view first) {
    w.I32(start);
    w.I32(end);
    w.U8(1);
    w.I32(kind);
    w.I32(9);
    w.I32(start);
    // Each text follows its length in UTF-16 units, not bytes, and the second text comes first.
    // With both texts empty a record takes 29 bytes.
    w.U32(static_cast<uint32_t>(second.size()));
    w.U16String(second);
    w.U32(static_cast<uint32_t>(first.size()));
    w.U16String(first);
}

}  // namespace

TEST(EventList, AddingChecksKindOrderAndOverlap) {
    EventList list;
    struct Case {
        EventItem event;
        int result;
    } cases[] = {
        {Range(0, 0, 10), EventList::kBadKind},
        {Range(10, 0, 10), EventList::kBadKind},
        {Range(1, 1000, 2000), EventList::kAdded},
        {Range(2, 2000, 3000), EventList::kAdded},  // touching is not overlapping
        {Range(3, 2500, 2600), EventList::kOverlaps},
        {Range(1, 500, 400), EventList::kEndBeforeStart},
        {Range(5, 2500, 2600), EventList::kAdded},  // printable with an end: no overlap check
        {Range(6, 0, 0), EventList::kNotAdded},     // single kinds go through SetSingleEvent
    };
    // All cases go into the same list, so their order matters: 2500 to 2600 overlaps only because
    // 2000 to 3000 was added before it. Three cases are accepted, hence the count of 3.
    for (auto& c : cases) EXPECT_EQ(list.AddEvent(c.event, false, false), c.result) << c.event.kind;
    EXPECT_EQ(list.GetEventCount(), 3u);
    EXPECT_EQ(list.RangeOfEvent(0), 0);
    EXPECT_EQ(list.RangeOfEvent(1), 1);
    // Ranges are numbered apart from events; the kind 5 event is in the list but is no range, so
    // it has no number.
    EXPECT_EQ(list.RangeOfEvent(2), -1);

    EventItem printed = Range(5, 100, 200);
    printed.printFlag = 1;
    // The marker of a printed event must lie within it, and 250 is beyond 200.
    printed.marker = 250;
    EXPECT_EQ(list.AddEvent(printed, false, false), EventList::kMarkerOutside);
    EventItem unprinted = Range(5, 100, 200);
    unprinted.optionWord = 7;
    int index = -1;
    ASSERT_EQ(list.AddEvent(unprinted, false, false, &index), EventList::kAdded);
    // An event that is not printed loses its option word when added. The returned index finds it
    // without relying on where the list placed it.
    EXPECT_EQ(list.Events()[static_cast<size_t>(index)].optionWord, 0);
}

TEST(EventList, AutomaticStripDoesNotReplaceAManualOneUnlessAsked) {
    EventList list;
    ASSERT_EQ(list.AddEvent(Strip(5000, false), false, false), EventList::kAdded);
    // The same start, 5000, makes this the same strip, so the manual one stays and nothing is
    // added.
    EXPECT_EQ(list.AddEvent(Strip(5000, true), false, false), EventList::kNotAdded);
    EXPECT_EQ(list.Events()[0].automatic, 0);
    int index = -1;
    // The last flag lets the automatic strip take over. It replaces the manual one in place, so
    // the index is 0 and the count stays 1.
    EXPECT_EQ(list.AddEvent(Strip(5000, true), false, true, &index), EventList::kAdded);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(list.GetEventCount(), 1u);
    EXPECT_EQ(list.Events()[0].automatic, 1);
    EXPECT_EQ(list.Events()[0].end, -1);
    // Neither value was given by the caller: a strip gets -1 as its end and its own start as its
    // marker.
    EXPECT_EQ(list.Events()[0].marker, 5000);
}

TEST(EventList, SingleEventsAreSetByField) {
    EventList list;
    EventItem maxHr;
    maxHr.kind = 6;
    maxHr.start = 1000;
    maxHr.value = 150;
    maxHr.channel = 2;
    // With no event of this kind in the list yet, the event is added with its channel even though
    // the field mask is 0.
    ASSERT_EQ(list.SetSingleEvent(maxHr, 0), EventList::kAdded);
    EventItem update = maxHr;
    update.start = 9000;
    update.channel = 1;
    update.value = 160;
    // With mask 1 the start goes from 1000 to 9000 and the value from 150 to 160, while the
    // channel keeps its 2 although the update carries 1.
    ASSERT_EQ(list.SetSingleEvent(update, 1), EventList::kAdded);
    EventItem got;
    ASSERT_TRUE(list.FindByKind(6, &got));
    EXPECT_EQ(got.start, 9000);
    EXPECT_EQ(got.channel, 2);  // bit 4 not asked
    EXPECT_EQ(got.value, 160);
    EXPECT_EQ(list.GetEventCount(), 1u);
    EXPECT_FALSE(list.FindByKind(7));
}

TEST_F(EventFileTest, SaveAndLoadRoundTripEveryField) {
    EventList list;
    list.SetPath(Path("rec.evt"));
    EventItem a = Range(1, 100, 900);
    a.firstText = u"房颤";
    a.secondText = u"detail";
    a.channel = 1;
    a.value = 72.5f;
    a.automatic = 1;
    a.lastOptionByte = 3;
    list.AddEvent(a, true, false);
    EventItem s = Strip(4000, false);
    s.printFlag = 1;
    list.AddEvent(s, true, false);
    ASSERT_TRUE(list.SaveEventList());

    EventList back;
    ASSERT_TRUE(back.LoadEventList(Path("rec.evt"), true));
    EXPECT_EQ(back.GetLoadedVersion(), evt::kSaveVersion);
    ASSERT_EQ(back.GetEventCount(), 2u);
    // Compared with the events in the saved list, not with the locals above, because adding may
    // change fields, such as the end and marker of the strip.
    EXPECT_EQ(back.Events()[0], list.Events()[0]);
    EXPECT_EQ(back.Events()[1], list.Events()[1]);
    EXPECT_EQ(back.FindStripByStart(4000), 1);
    // Range numbers are available again after loading, without any event being added.
    EXPECT_EQ(back.RangeOfEvent(0), 0);
}

// A list its file holds already is not written again, so the file stays the one it was (in a
// colleague's record, the colleague's); a changed list is written.
TEST_F(EventFileTest, ASaveOfWhatTheFileHoldsLeavesTheFileAsItIs) {
    // A written list ends up as a new file under the same name, so a changed inode number shows
    // that a write took place. 0 stands for a file that cannot be read by stat.
    auto inode = [&] {
        struct stat st {};
        return ::stat((dir_ / "same.evt").c_str(), &st) == 0 ? st.st_ino : 0;
    };
    EventList list;
    list.SetPath(Path("same.evt"));
    list.AddEvent(Range(1, 100, 900), true, false);
    ASSERT_TRUE(list.SaveEventList());
    const ino_t first = inode();
    ASSERT_NE(first, 0u);

    EventList again;
    ASSERT_TRUE(again.LoadEventList(Path("same.evt"), true));
    // A save that finds nothing to write still counts as a success.
    EXPECT_TRUE(again.SaveEventList());
    EXPECT_EQ(inode(), first);
    again.AddEvent(Strip(4000, false), true, false);
    ASSERT_TRUE(again.SaveEventList());
    EXPECT_NE(inode(), first);
    EventList back;
    ASSERT_TRUE(back.LoadEventList(Path("same.evt"), true));
    EXPECT_EQ(back.GetEventCount(), 2u);
}

TEST_F(EventFileTest, OldFormIsReadAndSavedAsTheNewForm) {
    os::ByteWriter w;
    // The old form has no magic or version: it opens with the number of events, and such a file is
    // reported as version 0.
    w.U32(2);
    OldRecord(w, 100, 200, 1, u"", u"Pause");
    OldRecord(w, 500, -1, 4, u"x", u"");
    WriteBytes("old.evt", w.Buffer());
    EventList list;
    ASSERT_TRUE(list.LoadEventList(Path("old.evt"), true));
    EXPECT_EQ(list.GetLoadedVersion(), 0);
    ASSERT_EQ(list.GetEventCount(), 2u);
    EXPECT_EQ(list.Events()[0].firstText, u"Pause");
    // Both records carry print byte 1; loading drops it for the range and keeps it for the strip.
    EXPECT_EQ(list.Events()[0].printFlag, 0);  // range kinds cannot be printed
    EXPECT_EQ(list.Events()[1].printFlag, 1);
    EXPECT_EQ(list.Events()[1].value, -1.0f);  // not in the old form
    // The list remembers the path it was loaded from, so this save replaces the old file, which
    // then loads as the current version.
    ASSERT_TRUE(list.SaveEventList());
    EventList again;
    ASSERT_TRUE(again.LoadEventList(Path("old.evt"), true));
    EXPECT_EQ(again.GetLoadedVersion(), evt::kSaveVersion);
}

TEST_F(EventFileTest, DamagedFilesFailAndAreToldApartFromMissingOnes) {
    EventList list;
    EXPECT_FALSE(list.LoadEventList(Path("none.evt"), true));
    EXPECT_EQ(list.LastLoadStatus(), EventList::LoadStatus::kMissing);

    os::ByteWriter hostile;
    // The file is only 4 + 29 = 33 bytes long, so reading must stop at its end whatever the count
    // says.
    hostile.U32(0x7FFFFFFF);  // old form claiming far more events than it holds
    OldRecord(hostile, 1, 2, 1, u"", u"");
    WriteBytes("count.evt", hostile.Buffer());
    EXPECT_FALSE(list.LoadEventList(Path("count.evt"), true));
    EXPECT_EQ(list.LastLoadStatus(), EventList::LoadStatus::kDamaged);
    // The one complete record in the file is not kept: a failed load leaves the list empty.
    EXPECT_EQ(list.GetEventCount(), 0u);

    os::ByteWriter badMajor;
    badMajor.U32(evt::kMagic);
    // The magic is right, but the upper half of the version word is 2, which alone is enough to
    // refuse the file.
    badMajor.U32(0x00020000);
    badMajor.U32(0);
    WriteBytes("major.evt", badMajor.Buffer());
    EXPECT_FALSE(list.LoadEventList(Path("major.evt"), true));

    // A valid file cut in the middle of its second event.
    EventList good;
    good.SetPath(Path("cut.evt"));
    good.AddEvent(Range(1, 0, 10), true, false);
    EventItem named = Range(2, 20, 30);
    // The 19-character title makes the second event long enough for a cut of 30 bytes to end
    // inside it and leave the first event whole.
    named.firstText = u"a long enough title";
    good.AddEvent(named, true, false);
    ASSERT_TRUE(good.SaveEventList());
    fs::resize_file(dir_ / "cut.evt", fs::file_size(dir_ / "cut.evt") - 30);
    EXPECT_FALSE(list.LoadEventList(Path("cut.evt"), true));
    EXPECT_EQ(list.LastLoadStatus(), EventList::LoadStatus::kDamaged);
}

TEST_F(EventFileTest, MergeShiftsNonNegativeTimesAndSeparatesSingles) {
    EventList p1, p2;
    p1.SetPath(Path("p1.evt"));
    p2.SetPath(Path("p2.evt"));
    p1.AddEvent(Range(1, 0, 1000), true, false);
    EventItem hr;
    hr.kind = 7;
    hr.start = 50;
    p1.SetSingleEvent(hr, 0);
    p2.AddEvent(Range(1, 0, 1000), true, false);
    // A start of -1 is the case that must come through the merge unshifted.
    p2.AddEvent(Strip(-1, false), true, false);
    ASSERT_TRUE(p1.SaveEventList());
    ASSERT_TRUE(p2.SaveEventList());

    EventList merged;
    std::vector<EventItem> singles;
    // Each file comes with the offset added to its times: in the second, 0 to 1000 becomes 3600000
    // to 3601000. The kind 7 event is handed back in singles instead of joining the merged list,
    // which leaves 1 + 2 = 3 events there.
    ASSERT_TRUE(merged.MergeEventLists({{Path("p1.evt"), 0}, {Path("p2.evt"), 3600000}}, singles));
    ASSERT_EQ(singles.size(), 1u);
    EXPECT_EQ(singles[0].kind, 7);
    ASSERT_EQ(merged.GetEventCount(), 3u);
    EXPECT_EQ(merged.Events()[1].start, 3600000);
    EXPECT_EQ(merged.Events()[1].end, 3601000);
    EXPECT_EQ(merged.Events()[2].start, -1);  // negative times are not shifted
    EXPECT_TRUE(merged.GetPath().empty());
    // Without a path the merged list cannot be saved, so it does not overwrite either of its
    // sources.
    EXPECT_FALSE(merged.SaveEventList());
}
