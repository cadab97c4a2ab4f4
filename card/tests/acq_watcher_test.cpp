/*
 * Tests the watcher that announces recordings completed at other workstations by following a
 * shared counter in the record folder. A fake source supplies the flags and folder, and a fake
 * platform records timers, icons and balloons instead of touching the desktop. The tests call the
 * timer procedure themselves, so no real time passes. Acquisitions from elsewhere are made in a
 * forked child, because a count raised in this process is the program's own and is not announced.
 */
#include "card/acq_watcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition_test_support.h"
#include "card/acquisition_records.h"
#include "core/file.h"
#include "os/ini.h"
#include "os_testing/forked_child.h"
#include "records/record_files.h"
#include "settings/program_settings.h"

namespace {

using namespace card;
using acqtest::TempFolder;

// The default flags fulfil the watch condition, so the fixture's watcher starts without further
// set-up.
struct FakeSource : IAcqWatchSource {
    AcqWatchFlags flags{0x5, 0x40};
    std::u16string folder;
    AcqWatchFlags Flags() const override { return flags; }
    std::u16string RecordFolder() const override { return folder; }
};

// What the tray was told is kept outside the tray object, so it can still be examined after the
// watcher has released the icon; alive then shows that the destructor ran.
struct TrayLog {
    std::vector<uint32_t> icons;
    std::vector<std::u16string> balloons;
    int menus = 0;
    bool shown = false;
    bool alive = false;
};

struct FakeTray : IAcqTrayIcon {
    explicit FakeTray(TrayLog& log) : log(log) { log.alive = true; }
    ~FakeTray() override { log.alive = false; }
    void SetIcon(uint32_t id) override { log.icons.push_back(id); }
    void Show(bool show) override { log.shown = show; }
    void ShowBalloon(const std::u16string& title, const std::u16string& text, int timeout) override {
        EXPECT_EQ(title, u"Mirelta");
        EXPECT_EQ(timeout, 10);
        log.balloons.push_back(text);
    }
    void ShowMenu() override { ++log.menus; }
    TrayLog& log;
};

struct FakePlatform : IAcqWatchPlatform {
    bool hasTray = true;
    TrayLog tray;
    std::vector<std::pair<uint32_t, int>> started;
    std::vector<int32_t> stopped;
    std::unique_ptr<IAcqTrayIcon> CreateTrayIcon(uint32_t icon, const std::u16string& tip, uint32_t menu,
                                                 uint32_t item) override {
        // Null stands for a desktop without a notification area, a case the watcher has to live
        // with.
        if (!hasTray) return nullptr;
        EXPECT_EQ(tip, u"Mirelta");
        EXPECT_EQ(menu, 126u);
        EXPECT_EQ(item, 40202u);
        // The icon given at creation is logged like later changes, so icons.back() is the one now
        // showing.
        tray.icons.push_back(icon);
        return std::make_unique<FakeTray>(tray);
    }
    int32_t StartTimer(uint32_t id, int periodMs) override {
        started.emplace_back(id, periodMs);
        // The handle differs from the timer id on purpose: timer 55 gets 1055, and a watcher that
        // stopped by id instead of by handle would be caught.
        return 1000 + static_cast<int32_t>(id);
    }
    void StopTimer(int32_t id) override { stopped.push_back(id); }
};

// Another workstation: a process of its own raises the shared count.
void OtherWorkstationCompletes(const std::u16string& folder) {
    // The child exits with 0 only when the increment returned a positive count, which the caller
    // then asserts.
    os_testing::ForkedChild other([&] { return IncrementAcqCount(folder) > 0 ? 0 : 1; });
    ASSERT_TRUE(os_testing::EndedWith(other.Wait(std::chrono::seconds(60)), 0));
}

// Sets the counter directly, past IncrementAcqCount, to imitate a file that was replaced or
// belongs to another folder.
void WriteCount(const std::u16string& folder, const char16_t* value) {
    ASSERT_TRUE(os::WriteProfileString(u"Counter", u"AcqCount", value, ToPath(folder + u"RecInfo.ini")));
}

// Starts every test with a visible icon and an enabled watcher on an empty folder. The watcher is
// declared last because it is built from the source and the platform, and so it is also destroyed
// before them.
class AcqWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        source_.folder = dir_.Prefix();
        ShowTrayIcon(watcher_, true);
        UpdateAcqWatcher(watcher_);
    }
    size_t Balloons() const { return platform_.tray.balloons.size(); }

    TempFolder dir_;
    FakeSource source_;
    FakePlatform platform_;
    AcqWatcher watcher_{source_, platform_};
};

// The cases fit system bit 0x4 together with either 0x1 or both 0x20 and 0x8000, plus misc bit
// 0x40. The last case sets all the system bits and the other low misc bits, and still must not
// hold.
TEST(AcqWatchCondition, SystemAndMiscFlagBits) {
    struct Case {
        uint32_t system, misc;
        bool holds;
    } const cases[] = {
        {0x5, 0x40, true},      {0x8024, 0x40, true},  {0x8025, 0x40, true}, {0x1, 0x40, false},
        {0x24, 0x40, false},    {0x8004, 0x40, false}, {0x5, 0x0, false},    {0xFFFFFFFF, 0xBF, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AcqWatchConditionHolds({c.system, c.misc}), c.holds) << std::hex << c.system << " " << c.misc;
}

TEST(AcqWatchCondition, TheProgramsSettingsAreTheSource) {
    ProgramSettings settings;
    settings.misc->systemFlag = 0x8024;
    settings.other.miscFlag = 0x42;
    const SettingsAcqWatchSource source(settings);
    EXPECT_EQ(source.Flags().systemFlag, 0x8024u);
    EXPECT_EQ(source.Flags().miscFlag, 0x42u);
    EXPECT_TRUE(AcqWatchConditionHolds(source.Flags()));
    EXPECT_EQ(source.RecordFolder(), GetRecordFolder());
}

TEST_F(AcqWatcherTest, AnotherWorkstationsAcquisitionIsAnnouncedOnce) {
    EXPECT_EQ(platform_.started, (std::vector<std::pair<uint32_t, int>>{{55u, 12000}}));
    EXPECT_TRUE(platform_.tray.shown);
    // No counter file exists yet, and its absence is not reported as a change.
    AcqWatchTimerProc();
    EXPECT_EQ(Balloons(), 0u);

    OtherWorkstationCompletes(dir_.Prefix());
    AcqWatchTimerProc();
    ASSERT_EQ(Balloons(), 1u);
    EXPECT_EQ(platform_.tray.balloons[0], u"新的记录数据被导入!");
    EXPECT_EQ(watcher_.iconId, 272u);
    EXPECT_EQ(platform_.tray.icons.back(), 272u);
    AcqWatchTimerProc();
    EXPECT_EQ(Balloons(), 1u);

    // The program's own completion is no news; another's right after it is.
    ASSERT_EQ(IncrementAcqCount(dir_.Prefix()), 2);
    AcqWatchTimerProc();
    EXPECT_EQ(Balloons(), 1u);
    EXPECT_EQ(watcher_.lastCount, 2);
    // Both completions fall between two timer steps. The count goes from 2 to 4 while the
    // program's own share reaches only 3, so the remaining one must be announced.
    ASSERT_EQ(IncrementAcqCount(dir_.Prefix()), 3);
    OtherWorkstationCompletes(dir_.Prefix());
    AcqWatchTimerProc();
    EXPECT_EQ(Balloons(), 2u);
    EXPECT_EQ(watcher_.lastCount, 4);

    // A counter that drops (the file was replaced) is a change too.
    WriteCount(dir_.Prefix(), u"1");
    // The count falls from 4 to 1, which shows that any difference counts and not just a rise.
    AcqWatchTimerProc();
    EXPECT_EQ(Balloons(), 3u);
}

TEST_F(AcqWatcherTest, AFolderSwitchOrAFileAppearingWithZeroIsNoNews) {
    AcqWatchTimerProc();
    WriteCount(dir_.Prefix(), u"0");
    AcqWatchTimerProc();
    EXPECT_EQ(Balloons(), 0u);

    OtherWorkstationCompletes(dir_.Prefix());
    AcqWatchTimerProc();
    ASSERT_EQ(watcher_.iconId, 272u);
    TempFolder other;
    WriteCount(other.Prefix(), u"7");
    source_.folder = other.Prefix();
    // The 7 found in the new folder becomes the base without a balloon, and the icon returns from
    // 272 to 88 because the earlier news belonged to the old folder.
    AcqWatchTimerProc();
    EXPECT_EQ(Balloons(), 1u);
    EXPECT_EQ(watcher_.lastCount, 7);
    EXPECT_EQ(watcher_.iconId, 88u);
    EXPECT_EQ(watcher_.folder, other.Prefix());
}

TEST_F(AcqWatcherTest, WithoutATrayTheChangeWaitsForTheIcon) {
    StopAcqWatcher(watcher_);
    EXPECT_FALSE(platform_.tray.alive);
    EXPECT_EQ(platform_.stopped, std::vector<int32_t>{1055});
    watcher_.enabled = false;
    platform_.hasTray = false;
    ShowTrayIcon(watcher_, true);  // no notification area: nothing, and no error
    UpdateAcqWatcher(watcher_);
    OtherWorkstationCompletes(dir_.Prefix());
    AcqWatchTimerProc();
    EXPECT_EQ(Balloons(), 0u);
    EXPECT_FALSE(OnTrayIconNotify(watcher_, 513));
    // This notification is accepted even without an icon, but it opens no menu: the menu count at
    // the end is 1, from the second call.
    EXPECT_TRUE(OnTrayIconNotify(watcher_, 517));

    platform_.hasTray = true;
    ShowTrayIcon(watcher_, true);
    // The count changed while there was no icon, and the news is delivered at the first step that
    // has one.
    AcqWatchTimerProc();
    EXPECT_EQ(Balloons(), 1u);
    EXPECT_TRUE(OnTrayIconNotify(watcher_, 517));
    EXPECT_EQ(platform_.tray.menus, 1);
}

TEST_F(AcqWatcherTest, TheConditionStartsAndStopsTheWatching) {
    source_.flags.miscFlag = 0;
    AcqWatchTimerProc();  // the condition no longer holds: the step does nothing
    OtherWorkstationCompletes(dir_.Prefix());
    AcqWatchTimerProc();
    EXPECT_EQ(Balloons(), 0u);

    UpdateAcqWatcher(watcher_);
    EXPECT_FALSE(watcher_.enabled);
    EXPECT_EQ(watcher_.timerId, -1);
    EXPECT_EQ(platform_.stopped, std::vector<int32_t>{1055});
    source_.flags.miscFlag = 0x40;
    AcqWatchTimerProc();  // no watcher runs
    EXPECT_EQ(Balloons(), 0u);

    UpdateAcqWatcher(watcher_);  // restarted: the count as it stands is the base
    EXPECT_EQ(platform_.started.size(), 2u);
    AcqWatchTimerProc();
    EXPECT_EQ(Balloons(), 0u);
    // Hiding keeps the icon object; it is StopAcqWatcher that destroys it in the test above.
    ShowTrayIcon(watcher_, false);
    EXPECT_FALSE(platform_.tray.shown);
    EXPECT_TRUE(platform_.tray.alive);
}

}  // namespace
