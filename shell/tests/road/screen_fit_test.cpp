// Every dialog, wizard page and message box a user meets on the way from the login to an
// account switch, in each language, on a screen of 800 x 600 and of 1280 x 1024 (the record
// backup and import with one record and with fifty, sorted by a header too):
// each window lies within the screen's free area with its buttons, shows all it holds
// (scrolling what does not fit), and its picture (the whole screen) goes to the screenshot
// folder. On the way: the login box centred with its error box below its title, the options
// sheet centred over the frame right after the about box, the acquisition's copy page down to
// its buttons, the box of a card whose file system is damaged, and a name longer than its box
// shown from its start when the record is opened again.
#include "road_fixture.h"

#include "os/fat16_volume.h"
#include "os/raw_device.h"
#include "os_testing/cross_linked_card.h"

namespace road {
namespace {

struct Screen {
    const char* name;
    const char* locale;
    int width, height;
    const char* switchItem;  // the program menu's item that switches the account
};

class ScreenFit : public MainRoad, public ::testing::WithParamInterface<Screen> {
protected:
    ScreenFit() {
        screenWidth_ = GetParam().width;
        screenHeight_ = GetParam().height;
    }
};

INSTANTIATE_TEST_SUITE_P(Screens, ScreenFit,
                         ::testing::Values(Screen{"Builtin800", kBuiltinLocale, 800, 600, "切换帐户"},
                                           Screen{"English800", "en_US.UTF-8", 800, 600, "Switch account"},
                                           Screen{"Builtin1280", kBuiltinLocale, 1280, 1024, "切换帐户"},
                                           Screen{"English1280", "en_US.UTF-8", 1280, 1024, "Switch account"}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

TEST_P(ScreenFit, EveryWindowWithinTheScreen) {
    const Screen& t = GetParam();
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    AddRecord(program_, u"H200913ZHANG3", u"张三", now - 3600, true);
    // Folders to import from: one record, and fifty of a minute each.
    AddRecord(root_ / "one", u"H200913SINGLE", u"Anna Schmidt", now, true);
    for (int i = 0; i < 50; ++i) {
        const std::u16string name = os::FromUtf8("H200913BULK" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        const std::u16string patient = os::FromUtf8("Patient " + std::to_string(i));
        AddRecord(root_ / "many", name.c_str(), patient.c_str(), now - 7200 - i, true, 1600000000, 1, 60);
    }
    const std::string recorded = (root_ / "recorded").string(), damaged = (root_ / "damaged").string();
    const std::string longName = "Anna Bergmann-Schulz-Oberhausen";
    std::vector<std::string> layouts, steps;
    auto add = [&steps](const std::vector<std::string>& more) { steps.insert(steps.end(), more.begin(), more.end()); };
    auto window = [&](const std::string& name) {
        layouts.push_back(name);
        add({"shot " + name + " screen", "layout " + name});
    };
    add({"wait-dialog 132", "centred"});
    window("00-login");
    add({"set 5143 " + std::string(kAccount), "set 5115 wrong", "click 1", "wait-box"});
    window("00-login-error");
    // Enter closes the box and goes no further: the login under it does not try again.
    add({"press Return", "wait-text 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1", "wait-idle", "wait-frame"});
    window("01-frame");
    add({"command 158", "wait-dialog 100"});
    window("02-about");
    // The options right after the about box has gone.
    add({"click 1", "wait-idle", "command 156", "wait-modal", "over-frame"});
    for (int page = 0; page < 4; ++page) {
        add({"page " + std::to_string(page)});
        window("03-options-" + std::to_string(page));
    }
    add({"click 5133", "wait-dialog 242"});
    window("03-options-more");
    add({"click 2", "wait-modal", "press Escape", "wait-idle"});
    // The record choice lists, with many records and with one, and sorted by a click on a
    // header: every column in view, the check boxes' last.
    add({"command 142", "wait-dialog 194", "set 1006 1"});
    window("04-backup");
    add({"click-at 1001 150 8"});
    window("04-backup-sorted");
    add({"click 1162", "wait-idle", "command 141", "wait-dialog 196", "set 1006 1"});
    window("05-import");
    add({"click 1188", "choose " + (root_ / "one" / "HRDATA").string(), "click 1163"});
    window("05-import-one");
    add({"click 1162", "wait-idle", "click-row 1001", "command 143", "wait-box"});
    window("06-delete-question");
    add({"click 7", "wait-idle", "command 147", "wait-box"});
    window("07-init-question");
    add({"click 6", "wait-box"});
    window("07-init-done");
    add({"click 1", "wait-idle", "command 146", "wait-dialog 197"});
    window("08-hookup");
    add({"set 1042 " + std::string(kPatient), "set 1195 1", "set 1199 1", "click 1200", "wait-box"});
    window("08-hooked-up");
    add({"click 1", "wait-idle", "mark hooked-up", "wait-file " + recorded, "command 146", "wait-dialog 243"});
    window("09-hookup-warning");
    add({"click 2", "wait-idle", "command 151", "wait-dialog 0", "select 5061 1", "select 1203 1"});
    window("10-acquire-patient");
    add({"click 12324", "wait-box"});
    window("10-acquire-question");
    add({"click 6", "wait-box"});
    window("10-acquired");
    // The copy page under the box.
    layouts.push_back("10-copy-page");
    add({"layout 10-copy-page under", "click 1", "wait-idle", "mark acquired", "wait-file " + damaged, "command 146",
         "wait-box"});
    window("11-damaged-card");
    // A name longer than its box, typed and seen again when the record is opened again.
    add({"click 1", "wait-idle", "click-row 1001", "dclick-row 1001", "wait-tab 1"});
    window("12-patient-view");
    // Scrolled, the form's painted panel goes with it.
    add({"wheel 1030 3 down", "shot 12-patient-view-scrolled screen", "set 1026 " + longName, "tab 0", "wait-tab 0", "dclick-row 1001", "wait-tab 1", "entry-start 1026", "text 1026",
         "tab 0", "wait-tab 0"});
    // Fifty records imported, then backed up.
    add({"command 141", "wait-dialog 196", "click 1188", "choose " + (root_ / "many" / "HRDATA").string(), "click 1163"});
    window("15-import-many");
    add({"click-at 1001 150 8"});
    window("15-import-sorted");
    add({"click 1017", "click 1193", "wait-box", "click 1", "wait-idle", "command 142", "wait-dialog 194"});
    window("16-backup-many");
    add({"click-at 1001 150 8"});
    window("16-backup-sorted");
    // Its title bar's maximise button: the manager keeps the size of a dialog made for its
    // columns, or the dialog lays out whole maximised.
    add({"window-maximise"});
    window("16-backup-maximised");
    add({"click 1162", "wait-idle", "system-menu", "menu " + std::string(t.switchItem), "wait-dialog 132"});
    window("13-switch-account");
    add({"set 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1", "wait-idle", "wait-frame"});
    window("14-frame-again");
    add({"close"});

    Start(steps, t.locale);
    ASSERT_TRUE(WaitForMark("hooked-up")) << Join(Lines());
    ASSERT_TRUE(cardgen::RecordFileCard(card_, cardgen::RegularRhythm(3600 * 1000, 200, 800, 0, false)));
    std::ofstream(recorded).close();
    ASSERT_TRUE(WaitForMark("acquired")) << Join(Lines());
    os_testing::CrossLinkCardFiles(card_);
    std::ofstream(damaged).close();
    const auto lines = Finish(std::chrono::seconds(900));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    EXPECT_EQ(Outcome(lines, "centred"), "1");
    EXPECT_EQ(Outcome(lines, "over-frame"), "1");
    EXPECT_EQ(Outcome(lines, "text 1026"), longName);
    EXPECT_EQ(Outcome(lines, "entry-start 1026"), "0");
    std::printf("%s", LayoutTable(lines, t.name, layouts).c_str());
}

}  // namespace
}  // namespace road
