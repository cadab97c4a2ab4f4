// The windows a user meets, in each language, at the frame's smallest size and maximised: the
// ribbon's tips, the record list as the program starts and scrolled by the wheel, the look-up
// pane scrolled by the wheel and with its time range, the patient view of a record, the box
// of a record that cannot be opened, the options sheet's pages (reached through the tip of
// its command), the hookup dialog, the acquisition's first page and the archive file dialog.
// Their pictures go to the screenshot folder to be looked at; the test checks the texts the
// language decides.
#include "road_fixture.h"

namespace road {
namespace {

struct Texts {
    const char* name;
    const char* locale;
    const char* importItem;   // the program menu's item that imports archives
    const char* ok;           // the options sheet's OK button
    const char* fileTitle;    // the archive file dialog's title and filter
    const char* fileFilter;
    const char* readError;    // the box of a record whose data file is missing
    const char* recordDate;   // 2020-09-13 in the language's date format
    const char* optionsTip;   // the tip of the ribbon's options command: title, then description
};

class WindowsInLanguage : public MainRoad, public ::testing::WithParamInterface<Texts> {
protected:
    void AddRecord(const char16_t* name, const char16_t* patient, int64_t imported, bool data) {
        road::AddRecord(program_, name, patient, imported, data);
    }
};

INSTANTIATE_TEST_SUITE_P(Languages, WindowsInLanguage,
                         ::testing::Values(Texts{"Builtin", kBuiltinLocale, "从压缩包导入记录", "确定", "从压缩包导入记录",
                                                 "Holter记录压缩包(*.rqz)|*.rqz", "读取数据文件失败!", "2020-09-13",
                                                 "系统选项 (O)|设置系统选项"},
                                           Texts{"English", "en_US.UTF-8", "Import records from archive", "OK",
                                                 "Import records from archive", "Holter Archive File(*.rqz)|*.rqz",
                                                 "Failed to read the data file!", "09/13/2020",
                                                 "System Options (O)|Set the system options"}),
                         [](const ::testing::TestParamInfo<Texts>& info) { return std::string(info.param.name); });

TEST_P(WindowsInLanguage, AtTheSmallestSizeAndMaximised) {
    const Texts& t = GetParam();
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    AddRecord(u"H200913BROKEN", u"Li Lei", now - 400 * 86400, false);
    AddRecord(u"H200913ZHANG3", u"张三", now - 3600, true);
    AddRecord(u"H200913ANNA01", u"Anna Schmidt", now - 1800, true);
    // Each window at the frame's smallest size, then maximised (the screen's size): its
    // picture, and what a user could not see of it.
    std::vector<std::string> layouts;
    auto both = [&layouts](const std::string& name) { return BothSizes(name, layouts); };
    layouts.push_back("00-login");
    std::vector<std::string> steps = {"wait-dialog 132", "layout 00-login", "set 5143 " + std::string(kAccount),
                                      "set 5115 " + std::string(kPassword), "click 1", "wait-idle", "wait-frame",
                                      // Nothing chosen yet: viewing a record is not offered.
                                      "ribbon-enabled 135"};
    auto add = [&steps](const std::vector<std::string>& more) { steps.insert(steps.end(), more.begin(), more.end()); };
    // The tips of the ribbon's tabs and commands, one at a time at either size.
    for (const std::string size : {"800", "max"}) {
        layouts.push_back("00-tips-" + size);
        add({size == "800" ? "frame-size 800 600" : "frame-maximise", "layout 00-tips-" + size + " tips"});
    }
    add(both("01-record-list"));
    // At the smallest size, a record chosen and the wheel turned over the list.
    layouts.push_back("01-record-list-800-wheel");
    add({"frame-size 800 600", "click-row 1001", "wheel 1001 3", "shot 01-record-list-800-wheel",
         "layout 01-record-list-800-wheel"});
    // The look-up pane scrolled by the wheel at the smallest size, then with its time range
    // (the pane's lower part shows maximised).
    layouts.push_back("02-look-up-800-wheel");
    add({"command 133", "wheel 1000 3", "shot 02-look-up-800-wheel", "layout 02-look-up-800-wheel", "frame-maximise",
         "click 1013"});
    add(both("02-look-up"));
    layouts.push_back("02-look-up-range-800-wheel");
    add({"wheel 1000 3", "frame-size 800 600", "wheel 1000 3", "shot 02-look-up-range-800-wheel",
         "layout 02-look-up-range-800-wheel", "frame-maximise"});
    // A record found by its number (not by time) opens at its patient view.
    add({"set 1013 0", "set 1001 H200913ZHANG3", "click 1000", "click-row 1001", "dclick-row 1001", "wait-tab 1", "text 1030"});
    add(both("03-patient-view"));
    add({"frame-size 800 600", "wheel 1030 3", "frame-maximise"});
    add({"tab 0", "wait-tab 0"});
    // The record without data: its box.
    add({"set 1001 H200913BROKEN", "click 1000", "click-row 1001", "dclick-row 1001", "wait-box"});
    add(both("04-read-error"));
    add({"click 1", "wait-idle", "command 132"});
    // The options command's tip after the pointer rests on it; the sheet its click opens is
    // left without the tip over it.
    add({"frame-size 800 600", "hover-command 156", "tip-text", "command 156", "wait-modal", "no-tip"});
    // The options sheet, page by page, and the further settings of its last page.
    add({"text 1", "over-frame"});
    for (int page = 0; page < 4; ++page) {
        add({"page " + std::to_string(page)});
        add(both("05-options-" + std::to_string(page)));
    }
    add({"click 5133", "wait-dialog 242"});
    add(both("05-options-more"));
    add({"click 2", "wait-modal"});
    // A control pushed half out of its page is what the check names.
    add({"push-out 1165", "layout pushed-out"});
    // Esc leaves the sheet as its Cancel does.
    add({"press Escape", "wait-idle"});
    // The hookup dialog with its list of pace modes, and the card hooked up.
    add({"command 146", "wait-dialog 197", "set 1199 1"});
    add(both("06-hookup"));
    // Its title bar's maximise button.
    layouts.push_back("06-hookup-maximised");
    add({"window-maximise", "shot 06-hookup-maximised", "layout 06-hookup-maximised"});
    add({"set 1042 " + std::string(kPatient), "click 1200", "wait-box", "click 1", "wait-idle", "mark hooked-up"});
    // The card's first page of the acquisition once the recorder has recorded.
    add({"wait-file " + (root_ / "recorded").string(), "command 151", "wait-dialog 0"});
    add(both("08-acquire"));
    layouts.push_back("08-acquire-maximised");
    add({"window-maximise", "shot 08-acquire-maximised", "layout 08-acquire-maximised"});
    add({"click 2", "wait-idle"});
    // The archive file dialog of the program menu: the desktop's own chooser, not walked.
    add({"system-menu", "menu " + std::string(t.importItem), "dialog-title"});
    add({"frame-size 800 600", "shot 07-archive-file-800", "frame-maximise", "shot 07-archive-file-max"});
    add({"dismiss", "wait-idle", "close"});

    Start(steps, t.locale);
    // The hookup comes after most of the windows.
    ASSERT_TRUE(WaitForMark("hooked-up", std::chrono::seconds(400))) << Join(Lines());
    {
        cardgen::SyntheticEcg ecg;
        ecg.sampleRate = 200;
        ecg.durationMs = 60 * 1000;
        for (uint32_t at = 500; at < ecg.durationMs; at += 1000) ecg.beats.push_back({at, cardgen::BeatKind::Normal});
        ASSERT_TRUE(cardgen::RecordFileCard(card_, ecg));
        std::ofstream(root_ / "recorded").close();
    }
    const auto lines = Finish(std::chrono::seconds(600));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    EXPECT_EQ(Outcome(lines, "ribbon-enabled 135"), "0");
    EXPECT_EQ(Outcome(lines, "text 1030"), t.recordDate);
    EXPECT_NE(Outcome(lines, "wait-box").find(t.readError), std::string::npos) << Outcome(lines, "wait-box");
    EXPECT_NE(Outcome(lines, "text 1").find(t.ok), std::string::npos) << Outcome(lines, "text 1");
    // The options sheet opens over the frame, not where the screen begins.
    EXPECT_EQ(Outcome(lines, "over-frame"), "1");
    EXPECT_EQ(Outcome(lines, "tip-text"), t.optionsTip);
    EXPECT_EQ(Outcome(lines, "no-tip"), "1");
    EXPECT_EQ(Outcome(lines, "dialog-title"), std::string(t.fileTitle) + "\t" + t.fileFilter);
    // Every window shows all it holds: the table of windows and sizes, each with what a user
    // could not see.
    std::printf("%s", LayoutTable(lines, t.name, layouts).c_str());
    const std::string pushed = Outcome(lines, "layout pushed-out");
    EXPECT_NE(pushed.find("#1165 '"), std::string::npos) << pushed;
    EXPECT_NE(pushed.find(" outside: "), std::string::npos) << pushed;
}

}  // namespace
}  // namespace road
