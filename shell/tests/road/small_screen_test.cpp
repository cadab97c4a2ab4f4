// What a user meets on a screen of 800 x 600, in each language, by real keys and pointer: Tab
// from the login's account box goes to the password, Ctrl+A in the grouped record list
// leaves its group rows as they were drawn, a column's button on the options' record-list page
// shows the column's state as soon as a drag ends, and the record choice lists draw no text
// against their edge and keep the dialog's width when Read fills them.
#include "road_fixture.h"

namespace road {
namespace {

struct Language {
    const char* name;
    const char* locale;
};

class SmallScreenInLanguage : public MainRoad, public ::testing::WithParamInterface<Language> {
protected:
    SmallScreenInLanguage() {
        screenWidth_ = 800;
        screenHeight_ = 600;
    }
    // The login with the fixture's account, then the frame at the screen's size.
    static std::vector<std::string> LogIn() {
        return {"wait-dialog 132", "set 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1",
                "wait-idle", "wait-frame", "frame-size 800 600"};
    }
    // What each pass of a step printed, in order.
    static std::vector<std::string> Outcomes(const std::vector<std::string>& lines, const std::string& step) {
        std::vector<std::string> found;
        for (const auto& l : lines)
            if (l == "ok " + step || l.rfind("ok " + step + "\t", 0) == 0)
                found.push_back(l.find('\t') == std::string::npos ? "" : l.substr(l.find('\t') + 1));
        return found;
    }
    std::vector<std::string> Run(const std::vector<std::string>& steps) {
        Start(steps, GetParam().locale);
        const auto lines = Finish(std::chrono::seconds(300));
        EXPECT_FALSE(lines.empty()) << "the driver wrote nothing";
        if (!lines.empty()) EXPECT_EQ(lines.back(), "end") << Join(lines);
        return lines;
    }
};

INSTANTIATE_TEST_SUITE_P(Languages, SmallScreenInLanguage,
                         ::testing::Values(Language{"Builtin", kBuiltinLocale}, Language{"English", "en_US.UTF-8"}),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

// The box's drop-down button is no stop of the tab order, so the password typed after one Tab
// goes into the password field, with the accounts listed in the box and with none listed.
TEST_P(SmallScreenInLanguage, TabFromTheAccountBoxGoesToThePassword) {
    for (const bool listed : {true, false}) {
        ASSERT_TRUE(Exec(program_ / "RQExtDB.dat", listed ? "UPDATE RQE_USER SET PERMISSION=255 WHERE ACCOUNT=?"
                                                          : "UPDATE RQE_USER SET PERMISSION=191 WHERE ACCOUNT=?",
                         {os::FromUtf8(kAccount)}));
        const auto lines = Run({"wait-dialog 132", "set 5143 " + std::string(kAccount), "press Tab", "press x y z",
                                "text 5115", "set 5115 " + std::string(kPassword), "click 1", "wait-idle",
                                "wait-frame", "close"});
        EXPECT_EQ(Outcome(lines, "text 5115"), "xyz") << (listed ? "accounts listed" : "none listed");
    }
}

// Ctrl+A chooses the list's records: its group rows stay drawn as they were, not as chosen.
TEST_P(SmallScreenInLanguage, SelectAllLeavesTheGroupRowsAsTheyWere) {
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    AddRecord(program_, u"H200913ZHANG3", u"张三", now - 60, true);
    AddRecord(program_, u"H200913ANNA01", u"Anna Schmidt", now - 120, true);
    AddRecord(program_, u"H200913OLDER1", u"Older Record", now - 5 * 86400, true);
    // The first row, below the header, is the group of today's records; the point lies right
    // of its caption.
    const std::string groupRow = "1001 400 40";
    std::vector<std::string> steps = LogIn();
    steps.insert(steps.end(), {"click-row 1001", "shot 20-one-chosen", "screen-colour " + groupRow, "press ctrl+a",
                               "status-bar", "shot 21-all-chosen", "screen-colour " + groupRow, "close"});
    const auto lines = Run(steps);
    const auto colours = Outcomes(lines, "screen-colour " + groupRow);
    ASSERT_EQ(colours.size(), 2u) << Join(lines);
    EXPECT_EQ(colours[1], colours[0]) << "the group row after Ctrl+A";
    EXPECT_NE(Outcome(lines, "status-bar").find("3"), std::string::npos) << "every record chosen";
}

// On the options' record-list page a column's button shows the column's state as soon as a drag
// ends: white once its button is dragged into the preview's header, grey again once the
// column's header is dragged out of the preview, as the button of a column never shown is.
TEST_P(SmallScreenInLanguage, AColumnsButtonShowsItsStateAsSoonAsADragEnds) {
    AddRecord(program_, u"H200913ZHANG3", u"张三", static_cast<int64_t>(::time(nullptr)) - 60, true);
    // The preview's header lies below its group-by box (37 to 57). The age's column (button
    // 5069) is not shown; the record name's (button 5066) is. Dropped left of the first
    // column's middle, the age's column comes first (0 to 80).
    std::vector<std::string> steps = LogIn();
    steps.insert(steps.end(), {"command 156", "wait-modal", "page 1", "screen-colour 5069 4 4",
                               "screen-colour 5066 4 4", "drag 5069 10 10 1001 30 47", "screen-colour 5069 4 4",
                               "shot 30-button-dragged-in", "drag 1001 40 47 1001 200 150", "screen-colour 5069 4 4",
                               "shot 31-header-dragged-out", "click 2", "wait-idle", "close"});
    const auto lines = Run(steps);
    const auto age = Outcomes(lines, "screen-colour 5069 4 4");
    const std::string shown = Outcome(lines, "screen-colour 5066 4 4");
    ASSERT_EQ(age.size(), 3u) << Join(lines);
    EXPECT_NE(age[0], shown) << "a hidden column's button and a shown one's";
    EXPECT_EQ(age[1], shown) << "the button dragged into the header";
    EXPECT_EQ(age[2], age[0]) << "the button of the column dragged out";
}

// The record choice lists draw no text against their edge, scrolled sideways to their check
// column as a long name makes them, and the import keeps the width it opened with when Read
// fills its list.
TEST_P(SmallScreenInLanguage, ChoiceListsDrawNoTextAgainstTheirEdgeAndTheImportKeepsItsWidth) {
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    for (const fs::path& folder : {program_, root_ / "many"}) {
        AddRecord(folder, u"H200913LONG01", u"Anna Bergmann-Schulz-Oberhausen", now - 60, true);
        for (int i = 0; i < 30; ++i) {
            const std::u16string name =
                os::FromUtf8("H200913BULK" + std::string(i < 10 ? "0" : "") + std::to_string(i));
            const std::u16string patient = os::FromUtf8("Patient " + std::to_string(i));
            AddRecord(folder, name.c_str(), patient.c_str(), now - 3600 - i, true, 1600000000, 1, 60);
        }
    }
    std::vector<std::string> steps = LogIn(), layouts = {"40-backup", "42-import-read"};
    steps.insert(steps.end(), {"command 142", "wait-dialog 194", "layout 40-backup", "shot 40-backup", "click 1162",
                               "wait-idle", "command 141", "wait-dialog 196", "window-size", "shot 41-import",
                               "click 1188", "choose " + (root_ / "many" / "HRDATA").string(), "click 1163",
                               "window-size", "layout 42-import-read", "shot 42-import-read", "click 1162",
                               "wait-idle", "close"});
    const auto lines = Run(steps);
    const auto sizes = Outcomes(lines, "window-size");
    ASSERT_EQ(sizes.size(), 2u) << Join(lines);
    EXPECT_EQ(sizes[1], sizes[0]) << "the import's size before and after Read";
    std::printf("%s", LayoutTable(lines, GetParam().name, layouts).c_str());
}

}  // namespace
}  // namespace road
