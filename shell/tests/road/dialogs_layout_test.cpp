// The dialogs and boxes a user opens beyond the record list and the options: the login box
// with its password-reset panel, the about box, record backup and import, the question before
// a delete, the card's initialisation, the hookup's boxes and its warning over an unread card,
// the acquisition's patient page and its boxes, the export's box and the login of an account
// switch. Each is opened by real input, in each language, with the frame at its smallest size
// and maximised, and what a user could not see of it is listed; its picture goes to the
// screenshot folder.
#include "road_fixture.h"

#include <array>

#include "settings/misc_settings.h"

namespace road {
namespace {

struct Texts {
    const char* name;
    const char* locale;
    const char* exportItem;  // the record's menu item that exports to a chosen folder
    const char* switchItem;  // the program menu's item that switches the account
    const char* abbr;        // the language's abbreviation, which names its custom-list file
    // Custom-field names as long as the acquisition's patient page shows them, "RecFieldA" to
    // "RecFieldJ".
    std::array<const char16_t*, 10> fieldNames;
};

class DialogsInLanguage : public MainRoad, public ::testing::WithParamInterface<Texts> {
protected:
    // The table of windows, each with what a user could not see of it, once the program ended.
    void ExpectAllFit(const std::vector<std::string>& layouts) {
        const auto lines = Finish(std::chrono::seconds(600));
        ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
        EXPECT_EQ(lines.back(), "end") << Join(lines);
        std::printf("%s", LayoutTable(lines, GetParam().name, layouts).c_str());
    }
    // The card records an hour once the program has hooked it up.
    void RecordWhenHookedUp(const fs::path& recorded) {
        ASSERT_TRUE(WaitForMark("hooked-up")) << Join(Lines());
        ASSERT_TRUE(cardgen::RecordFileCard(card_, cardgen::RegularRhythm(3600 * 1000, 200, 800, 0, false)));
        std::ofstream(recorded).close();
    }
};

INSTANTIATE_TEST_SUITE_P(Languages, DialogsInLanguage,
                         ::testing::Values(Texts{"Builtin", kBuiltinLocale, "导出为压缩包", "切换帐户", "Chs",
                                                 {u"转诊备注甲", u"转诊备注乙", u"转诊备注丙", u"转诊备注丁", u"转诊备注戊",
                                                  u"转诊备注己", u"转诊备注庚", u"转诊备注辛", u"转诊备注壬", u"转诊备注癸"}},
                                           Texts{"English", "en_US.UTF-8", "Export to archive", "Switch account", "Enu",
                                                 {u"Referral note A", u"Referral note B", u"Referral note C",
                                                  u"Referral note D", u"Referral note E", u"Referral note F",
                                                  u"Referral note G", u"Referral note H", u"Referral note I",
                                                  u"Referral note J"}}),
                         [](const ::testing::TestParamInfo<Texts>& info) { return std::string(info.param.name); });

TEST_P(DialogsInLanguage, EachAsAUserOpensIt) {
    const Texts& t = GetParam();
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    AddRecord(program_, u"H200913ZHANG3", u"张三", now - 3600, true);
    AddRecord(program_, u"H200913ANNA01", u"Anna Schmidt", now - 1800, true);
    const fs::path exportFolder = root_ / "exported";
    fs::create_directories(exportFolder);
    const std::string recorded = (root_ / "recorded").string();

    std::vector<std::string> layouts, steps;
    auto add = [&steps](const std::vector<std::string>& more) { steps.insert(steps.end(), more.begin(), more.end()); };
    // The window on top at the frame's smallest size, then maximised: its picture, and what a
    // user could not see of it.
    auto both = [&](const std::string& name) { add(BothSizes(name, layouts)); };
    auto one = [&](const std::string& name) {
        layouts.push_back(name);
        add({"shot " + name, "layout " + name});
    };
    // The login box, its reset panel opened by its link; the frame is not shown yet.
    add({"wait-dialog 132", "click 5142"});
    one("00-login-reset");
    add({"set 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1", "wait-idle", "wait-frame"});
    add({"command 158", "wait-dialog 100"});
    both("01-about");
    add({"click 1", "wait-idle"});
    // Backup with its time range on: the range's fields and button are shown enabled.
    add({"command 142", "wait-dialog 194", "set 1006 1"});
    both("02-backup");
    add({"click 1162", "wait-idle"});
    add({"command 141", "wait-dialog 196", "set 1006 1"});
    both("03-import");
    add({"click 1162", "wait-idle"});
    add({"click-row 1001", "command 143", "wait-box"});
    both("04-delete-question");
    add({"click 7", "wait-idle"});
    add({"command 147", "wait-box"});
    both("05-init-question");
    add({"click 6", "wait-box"});
    both("05-init-done");
    add({"click 1", "wait-idle"});
    // Escape with a drop-down's list open closes the list alone, Enter there chooses the item:
    // the dialog and what was typed in it stay.
    add({"command 146", "wait-dialog 197", "set 1042 " + std::string(kPatient)});
    for (const char* list : {"1201", "1205"})
        add({"open " + std::string(list), "press Escape", "list-open " + std::string(list), "text 1042",
             "open " + std::string(list), "press Up Return", "list-open " + std::string(list), "text 1042"});
    add({"set 1195 1", "set 1199 1", "click 1200", "wait-box"});
    both("06-hooked-up");
    add({"click 1", "wait-idle", "mark hooked-up", "wait-file " + recorded});
    // A card with a recording not read yet: the hookup warns first.
    add({"command 146", "wait-dialog 243"});
    both("07-hookup-warning");
    add({"click 2", "wait-idle"});
    add({"command 151", "wait-dialog 0", "select 5061 1", "select 1203 1"});
    both("08-acquire-patient");
    // The card's end lies ahead, which the acquisition asks about before it reads.
    add({"click 12324", "wait-box"});
    both("09-acquire-question");
    add({"click 6", "wait-box"});
    both("10-acquired");
    add({"click 1", "wait-idle", "click-row 1001", "rclick-row 1001", "menu " + std::string(t.exportItem),
         "choose " + exportFolder.string(), "wait-box"});
    both("11-exported");
    add({"click 1", "wait-idle", "system-menu", "menu " + std::string(t.switchItem), "wait-dialog 132"});
    one("12-switch-account");
    add({"set 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1", "wait-idle", "wait-frame",
         "close"});

    Start(steps, t.locale);
    RecordWhenHookedUp(recorded);
    ExpectAllFit(layouts);
    std::vector<std::string> lists, names;
    for (const auto& l : Lines()) {
        if (l.rfind("ok list-open", 0) == 0) lists.push_back(l.substr(l.find('\t') + 1));
        if (l.rfind("ok text 1042", 0) == 0) names.push_back(l.substr(l.find('\t') + 1));
    }
    EXPECT_EQ(lists, std::vector<std::string>(4, "0")) << "each list closed by Escape and by Enter";
    EXPECT_EQ(names, std::vector<std::string>(4, kPatient)) << "the hookup dialog still open with its name";
}

// The patient's windows with the fields the settings add: the name in two boxes, the birth
// date, all ten custom fields and the data interface's import button.
TEST_P(DialogsInLanguage, WithEveryFieldShown) {
    const Texts& t = GetParam();
    {
        ProgramSettings settings;
        settings.folder = os::FromUtf8(program_.string()) + u"/";
        LoadAllSettings(settings);
        ASSERT_NE(settings.misc, nullptr);
        constexpr uint32_t kNamesApart = 0x80, kBirthDate = 0x100;
        settings.misc->displayFlag |= kNamesApart | kBirthDate;
        ASSERT_TRUE(WriteMiscSettingsXml(*settings.misc));
        // The names the System page keeps: each language has a custom-list file of its own,
        // named after the language, which this process has not chosen.
        for (int i = 0; i < 10; ++i) settings.custom.recFields[i] = t.fieldNames[i];
        settings.customListName += os::FromUtf8(t.abbr);
        ASSERT_TRUE(WriteCustomLists(settings));
    }
    const fs::path requests = root_ / "gdt";
    fs::create_directories(requests);
    EnableGdt(requests);
    const std::string recorded = (root_ / "recorded").string();
    std::vector<std::string> layouts;
    std::vector<std::string> steps = {"wait-dialog 132", "set 5143 " + std::string(kAccount),
                                      "set 5115 " + std::string(kPassword), "click 1", "wait-idle", "wait-frame",
                                      "command 146", "wait-dialog 197"};
    auto add = [&steps](const std::vector<std::string>& more) { steps.insert(steps.end(), more.begin(), more.end()); };
    add(BothSizes("20-hookup-every-field", layouts));
    add({"text 1262"});
    add({"set 1043 San", "set 1045 Zhang", "set 1195 1", "set 1199 1", "click 1200", "wait-box", "click 1", "wait-idle",
         "mark hooked-up", "wait-file " + recorded, "command 151", "wait-dialog 0"});
    add(BothSizes("21-acquire-every-field", layouts));
    add({"text 1269", "click 2", "wait-idle", "close"});
    Start(steps, t.locale);
    RecordWhenHookedUp(recorded);
    ExpectAllFit(layouts);
    EXPECT_EQ(Outcome(Lines(), "text 1262"), os::ToUtf8(t.fieldNames[0]));
    EXPECT_EQ(Outcome(Lines(), "text 1269"), os::ToUtf8(t.fieldNames[9]));
}

}  // namespace
}  // namespace road
