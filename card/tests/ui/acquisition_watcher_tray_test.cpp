// The watcher's windows under Xvfb: icons from the resources, the tray (or its absence),
// the timer driving the watcher, and the tray menu's commands reaching the main window.
#include "card/ui/acquisition_watcher_tray.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <filesystem>
#include <vector>

#include "card/acquisition_records.h"
#include "core/file.h"
#include "kit/testing/wx_test.h"
#include "os_testing/temp_folder.h"
#include "ui/language.h"

namespace {

using namespace card;

std::u16string Prefix(const os_testing::TempFolder& f) { return FromPath(f.path) + u"/"; }

// RecordFolder hands out the field's current value, so a test moves the program to another record
// folder by assigning folder while the watcher is already running.
struct FakeSource : IAcqWatchSource {
    std::u16string folder;
    AcqWatchFlags Flags() const override { return {0x5, 0x40}; }
    std::u16string RecordFolder() const override { return folder; }
};

// The main window as the tray menu sees it: it records the commands it receives.
class FakeMainWindow : public wxFrame {
public:
    FakeMainWindow() : wxFrame(nullptr, wxID_ANY, "main") {
        // Commands with other ids are not recorded, so an id added to the menu test must be bound
        // here too, or its wait on got runs out.
        for (int id : {40202, 40205, 57665}) Bind(wxEVT_MENU, [this](wxCommandEvent& e) { got.push_back(e.GetId()); }, id);
    }
    std::vector<int> got;
};

class AcqWatcherWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ui::EnsureBuiltinResources();
        main_ = new FakeMainWindow;
    }
    void TearDown() override {
        // The menu test's first chooser captures its locals by reference, so the hook is emptied
        // before those locals could be used after their end.
        kit::SetPopupMenuChooser({});
        // wx does not delete a frame inside Destroy but queues it for idle processing, so the
        // event loop gets a turn afterwards.
        main_->Destroy();
        kit::wxtest::PumpUntil([] { return true; });
    }
    FakeMainWindow* main_ = nullptr;
};

TEST_F(AcqWatcherWindows, IconsComeFromTheResources) {
    const wxBitmapBundle normal = LoadTrayIconResource(88), fresh = LoadTrayIconResource(272);
    ASSERT_TRUE(normal.IsOk());
    ASSERT_TRUE(fresh.IsOk());
    EXPECT_FALSE(LoadTrayIconResource(89).IsOk());
    std::filesystem::create_directories(HW_SCREENSHOT_DIR);
    normal.GetBitmap(wxSize(32, 32)).SaveFile(HW_SCREENSHOT_DIR "/tray_88.png", wxBITMAP_TYPE_PNG);
    fresh.GetBitmap(wxSize(32, 32)).SaveFile(HW_SCREENSHOT_DIR "/tray_272.png", wxBITMAP_TYPE_PNG);
}

TEST_F(AcqWatcherWindows, TheTrayIsMadeOrReportedMissingAndTheTimerDrivesTheWatcher) {
    os_testing::TempFolder first, second;
    ASSERT_EQ(IncrementAcqCount(Prefix(second)), 1);
    FakeSource source;
    source.folder = Prefix(first);
    WxAcqWatchPlatform platform(main_);
    AcqWatcher watcher(source, platform);
    // The watcher's constructor needs the platform, so the platform learns its watcher in a second
    // step, which must come before a timer tick has to reach it.
    platform.SetWatcher(&watcher);

    ShowTrayIcon(watcher, true);
    // A display without a system tray is a valid setup; the watcher must then go on with a null
    // tray, and the timer checks below hold either way.
    EXPECT_EQ(watcher.tray != nullptr, wxTaskBarIcon::IsAvailable());
    if (watcher.tray) watcher.tray->ShowBalloon(u"Mirelta", u"balloon", 1);
    UpdateAcqWatcher(watcher);
    EXPECT_EQ(watcher.timerId, 55);
    EXPECT_TRUE(platform.TimerRunning());

    // A short period in place of 12 s: the step notices the other folder.
    ASSERT_EQ(platform.StartTimer(55, 10), 55);
    source.folder = Prefix(second);
    EXPECT_TRUE(kit::wxtest::PumpUntil([&] { return watcher.lastCount == 1; }, 2000000));
    EXPECT_EQ(watcher.folder, Prefix(second));

    StopAcqWatcher(watcher);
    EXPECT_FALSE(platform.TimerRunning());
    EXPECT_EQ(watcher.tray, nullptr);
}

TEST_F(AcqWatcherWindows, TheTrayMenusCommandsReachTheMainWindow) {
    FakeSource source;
    WxAcqWatchPlatform platform(main_);
    AcqWatcher watcher(source, platform);
    platform.SetWatcher(&watcher);
    // The icon is made directly, not through ShowTrayIcon, so the menu can be tested where no tray
    // is available.
    watcher.tray = std::make_unique<WxAcqTrayIcon>(platform, 88, u"Mirelta", 126, 40202);
    watcher.tray->Show(true);

    for (uint32_t command : {40202u, 40205u, 57665u}) {
        int items = 0;
        kit::SetPopupMenuChooser([&](wxMenu& menu) {
            items = static_cast<int>(menu.GetMenuItemCount());
            return static_cast<kit::KitMenu&>(menu).ToolkitId(command);
        });
        EXPECT_TRUE(OnTrayIconNotify(watcher, kTrayRightButtonUp));
        EXPECT_EQ(items, 4);  // three commands and a separator
        // The command may arrive through the event queue, so it is waited for. Clearing got at the
        // end of the round keeps the next wait from ending on the old command.
        ASSERT_TRUE(kit::wxtest::PumpUntil([&] { return !main_->got.empty(); }));
        EXPECT_EQ(main_->got, std::vector<int>{static_cast<int>(command)});
        main_->got.clear();
    }
    // Dismissed: nothing reaches the window.
    kit::SetPopupMenuChooser([](wxMenu&) { return static_cast<int>(wxID_NONE); });
    EXPECT_TRUE(OnTrayIconNotify(watcher, kTrayRightButtonUp));
    // The condition cannot come true, so this runs to its limit and gives a wrongly sent command
    // time to arrive.
    kit::wxtest::PumpUntil([] { return false; }, 50);
    EXPECT_TRUE(main_->got.empty());
    EXPECT_FALSE(OnTrayIconNotify(watcher, 514));
    watcher.tray->ShowBalloon(u"Mirelta", u"text", 1);  // no notification service: no error
}

}  // namespace
