// What a user meets on a screen of 800 x 600, in each language, by real keys and pointer: Tab
// from the login's account box goes to the password, Ctrl+A in the grouped record list
// leaves its group rows as they were drawn and Delete then deletes what it chose, a double
// click opens the row its first click chose, a column's button on the options' record-list
// page shows the column's state as soon as a drag ends and leaves Escape and Return working,
// the record choice lists draw no text against their edge and keep the dialog's width when
// Read fills them, and a refused save and a backup's record that cannot be read give their
// reason in the interface's language.
#include "road_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "records/record_info.h"
#include "records/rif_format.h"

namespace road {
namespace {

struct Language {
    const char* name;
    const char* locale;
    const char* noSuchFile;  // the reason a box gives for a file or folder not found
    const char* backedUp;    // the status of a record never analysed and backed up
    // Whether the choice lists' texts leave room at 800 pixels for the record list's margins
    // (the English texts fill the screen's width but for a few pixels).
    bool marginsFit;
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
    // A box's lines come joined by '|', wrapped where the box chose (the test folder's random
    // name changes the widths): compared without the breaks and spaces.
    static std::string Unwrapped(std::string text) {
        std::erase_if(text, [](char c) { return c == '|' || c == ' '; });
        return text;
    }
    std::vector<std::string> Run(const std::vector<std::string>& steps) {
        Start(steps, GetParam().locale);
        const auto lines = Finish(std::chrono::seconds(300));
        EXPECT_FALSE(lines.empty()) << "the driver wrote nothing";
        if (!lines.empty()) {
            EXPECT_EQ(lines.back(), "end") << Join(lines);
        }
        return lines;
    }
};

INSTANTIATE_TEST_SUITE_P(Languages, SmallScreenInLanguage,
                         ::testing::Values(Language{"Builtin", kBuiltinLocale, "找不到该文件或文件夹", "未分析, 已备份", true},
                                           Language{"English", "en_US.UTF-8", "no such file or folder",
                                                    "Not analyzed, Backed up", false}),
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

// Ctrl+A with no row chosen first chooses every record and gives the first the focus, so
// Delete Records is offered and the Delete key asks to delete them.
TEST_P(SmallScreenInLanguage, CtrlAThenDeleteActsOnEveryRecord) {
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    for (const char16_t* name : {u"H200913ZHANG3", u"H200913ANNA01", u"H200913OLDER1"})
        AddRecord(program_, name, u"Patient", now - 60, true);
    std::vector<std::string> steps = LogIn();
    // The keyboard comes to the window by a click on the ribbon's tab: no row is chosen.
    steps.insert(steps.end(), {"tab 0", "press ctrl+a", "status-bar", "ribbon-enabled 143", "press Delete", "wait-box",
                               "click 7", "wait-idle", "close"});
    const auto lines = Run(steps);
    const std::string all = GetParam().name == std::string("English") ? "3 of 3 records selected" : "选择3条记录/共3条记录";
    EXPECT_NE(Outcome(lines, "status-bar").find(all), std::string::npos) << Outcome(lines, "status-bar");
    EXPECT_EQ(Outcome(lines, "ribbon-enabled 143"), "1") << "Delete Records after Ctrl+A";
    EXPECT_FALSE(Outcome(lines, "wait-box").empty()) << "the Delete key asks";
}

// A Ctrl+click and a plain click beside it are two clicks, not a double click; a double click
// on the lowest row, drawn in part, opens that row's record, though its first click scrolled
// the row into view.
TEST_P(SmallScreenInLanguage, ADoubleClickOpensTheRowItsFirstClickChose) {
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    // Listed in the order of their numbers, the newest first: more than the list shows.
    for (int i = 0; i < 40; ++i) {
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        AddRecord(program_, os::FromUtf8("H2009ROWS" + number).c_str(), os::FromUtf8("Patient " + number).c_str(),
                  now - 60 * (i + 1), true);
    }
    std::vector<std::string> steps = LogIn();
    steps.insert(steps.end(), {"click-row 1001", "click-pair 1001 12 0", "wait-idle", "shot 60-lowest-row",
                               "dclick-lowest 1001", "tab 0", "wait-tab 0", "close"});
    const auto lines = Run(steps);
    // The row's patient and the record opened carry the same number.
    const std::string opened = Outcome(lines, "dclick-lowest 1001");
    const size_t patient = opened.find("Patient "), arrow = opened.find(" => ");
    ASSERT_NE(patient, std::string::npos) << opened;
    ASSERT_NE(arrow, std::string::npos) << opened;
    EXPECT_NE(opened.find("H2009ROWS" + opened.substr(patient + 8, 2), arrow), std::string::npos) << opened;
    const std::vector<int> events = OperationLog();
    EXPECT_EQ(std::count(events.begin(), events.end(), kEventOpen), 1)
        << "one record opened: the Ctrl+click and the click beside it opened none";
}

// A save the system refuses (the record's folder went away, as a share's does) is told with
// the system's reason in the interface's language, in the program's own words: never as
// question marks, whatever locales the machine has (here only the UTF-8 C locale).
TEST_P(SmallScreenInLanguage, ARefusedSaveTellsItsReasonInTheInterfacesLanguage) {
    const fs::path records = program_ / "HRDATA", away = root_ / "HRDATA.away";
    AddRecord(program_, u"H200913EDIT01", u"Zhang San", static_cast<int64_t>(::time(nullptr)) - 600, true);
    const fs::path moved = root_ / "moved", back = root_ / "back";
    std::vector<std::string> steps = LogIn();
    steps.insert(steps.end(), {"click-row 1001", "dclick-row 1001", "wait-tab 1", "set 1028 typed remarks",
                               "mark typed", "wait-file " + moved.string(), "tab 0", "wait-box",
                               "shot 50-refused-save", "click 1", "wait-idle", "mark told", "wait-file " + back.string(),
                               "close"});
    Start(steps, GetParam().locale);
    ASSERT_TRUE(WaitForMark("typed")) << Join(Lines());
    fs::rename(records, away);
    std::ofstream(moved).close();
    ASSERT_TRUE(WaitForMark("told")) << Join(Lines());
    fs::rename(away, records);
    std::ofstream(back).close();
    const auto lines = Finish(std::chrono::seconds(300));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    const std::string box = Outcome(lines, "wait-box");
    EXPECT_NE(Unwrapped(box).find(Unwrapped(records.string() + ": " + GetParam().noSuchFile)), std::string::npos)
        << box;
    EXPECT_EQ(box.find('?'), std::string::npos) << box;
}

// After a column's button is dragged into the preview's header, Escape and Return do what
// they did before the drag: Escape closes the options; Return, with the OK button in focus
// (three Shift+Tab from the pages' list: Apply, Cancel, OK), closes them keeping the column.
TEST_P(SmallScreenInLanguage, EscapeAndReturnWorkAfterADragIntoThePreview) {
    AddRecord(program_, u"H200913ZHANG3", u"张三", static_cast<int64_t>(::time(nullptr)) - 60, true);
    std::vector<std::string> steps = LogIn();
    steps.insert(steps.end(), {"command 156", "wait-modal", "page 1", "drag 5069 10 10 1001 30 47", "press Escape",
                               "wait-idle", "command 156", "wait-modal", "page 1", "press shift+Tab shift+Tab shift+Tab",
                               "drag 5069 10 10 1001 30 47", "press Return", "wait-idle", "drawn-texts 1001", "close"});
    const auto lines = Run(steps);
    const std::string age = GetParam().name == std::string("English") ? "Patient Age" : "病人年龄";
    EXPECT_NE(("|" + Outcome(lines, "drawn-texts 1001") + "|").find("|" + age + "|"), std::string::npos)
        << "the column Return kept: " << Outcome(lines, "drawn-texts 1001");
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

// The record choice lists keep their texts as far from the list's edge and from the tick
// boxes as the record list keeps its first column's, where the screen leaves room, and as
// far from the one as from the other where it does not; a record backed up reads as in the
// record list, with a space after the comma. Few records: no list scrolls sideways.
TEST_P(SmallScreenInLanguage, ChoiceListsKeepTheListsMarginsAndTheStatusReadsAsInTheRecordList) {
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    for (const fs::path& folder : {program_, root_ / "few"}) {
        AddRecord(folder, u"H200913ZHANG3", u"张三", now - 60, true);
        AddRecord(folder, u"H200913ANNA01", u"Anna Schmidt", now - 120, true);
        RecordInfo r;
        const std::u16string rif = os::FromUtf8((folder / "HRDATA" / "H200913ANNA01.rif").string());
        ASSERT_TRUE(r.Load(rif));
        r.flags |= rif::kFlagBackedUp;
        ASSERT_TRUE(r.SaveAs(rif));
    }
    std::vector<std::string> steps = LogIn(), layouts = {"70-backup", "71-import-read"};
    steps.insert(steps.end(), {"command 142", "wait-dialog 194", "layout 70-backup", "shot 70-backup",
                               "drawn-texts 1001", "list-margins 1001 20", "click 1162", "wait-idle", "command 141",
                               "wait-dialog 196", "click 1188", "choose " + (root_ / "few" / "HRDATA").string(),
                               "click 1163", "layout 71-import-read", "shot 71-import-read", "list-margins 1001 20",
                               "click 1162", "wait-idle", "close"});
    const auto lines = Run(steps);
    const std::string status = GetParam().backedUp;
    EXPECT_NE(("|" + Outcome(lines, "drawn-texts 1001") + "|").find("|" + status + "|"), std::string::npos)
        << Outcome(lines, "drawn-texts 1001");
    // The record list's first column keeps its texts a tree button's room (14 pixels) from its
    // edge; a margin of 10 at least is what a user reads as the same.
    const auto margins = Outcomes(lines, "list-margins 1001 20");
    ASSERT_EQ(margins.size(), 2u) << Join(lines);
    for (const std::string& m : margins) {
        int left = 0, right = 0;
        ASSERT_EQ(std::sscanf(m.c_str(), "%d %d", &left, &right), 2) << m;
        // The first column's text from the list's edge, the status from the tick box.
        if (GetParam().marginsFit) EXPECT_GE(std::min(left, right), 10) << m;
        else EXPECT_LE(std::abs(left - right), 1) << m;
    }
    std::printf("%s", LayoutTable(lines, GetParam().name, layouts).c_str());
}

// A record chosen for a backup whose file went after the listing is told by name and reason in
// the interface's language, in a box that shows whole at 800 x 600, and the other chosen record
// is backed up. With the record database off the record can only be read from its file.
TEST_P(SmallScreenInLanguage, ABackupNamesTheChosenRecordThatCannotBeReadInTheInterfacesLanguage) {
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    AddRecord(program_, u"H200913ZHANG3", u"张三", now - 60, true);
    AddRecord(program_, u"H200913ANNA01", u"Anna Schmidt", now - 120, true);
    {
        ProgramSettings settings;
        settings.folder = os::FromUtf8(program_.string()) + u"/";
        LoadAllSettings(settings);
        settings.systemFlags &= ~0x1u;
        settings.languageName.clear();
        ASSERT_TRUE(WriteConfigXml(settings));
    }
    const fs::path gone = root_ / "gone";
    std::vector<std::string> steps = LogIn(), layouts = {"80-unreadable-record"};
    steps.insert(steps.end(), {"press ctrl+a", "mark listed", "wait-file " + gone.string(), "command 142",
                               "wait-dialog 194", "click 1161", "wait-box", "layout 80-unreadable-record",
                               "shot 80-unreadable-record", "press Return", "wait-idle", "close"});
    Start(steps, GetParam().locale);
    ASSERT_TRUE(WaitForMark("listed")) << Join(Lines());
    fs::remove(program_ / "HRDATA" / "H200913ZHANG3.rif");
    std::ofstream(gone).close();
    const auto lines = Finish(std::chrono::seconds(300));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    const std::string box = Outcome(lines, "wait-box");
    EXPECT_NE(Unwrapped(box).find("H200913ZHANG3"), std::string::npos) << box;
    EXPECT_NE(Unwrapped(box).find(Unwrapped(GetParam().noSuchFile)), std::string::npos) << box;
    EXPECT_EQ(box.find('?'), std::string::npos) << box;
    // The other record is backed up and marked so.
    for (const char* file : {"H200913ANNA01.rif", "H200913ANNA01.dat"})
        EXPECT_TRUE(fs::exists(program_ / "Backup" / file)) << file;
    RecordInfo kept;
    ASSERT_TRUE(kept.Load(os::FromUtf8((program_ / "HRDATA" / "H200913ANNA01.rif").string())));
    EXPECT_EQ(kept.flags & rif::kFlagBackedUp, rif::kFlagBackedUp);
    std::printf("%s", LayoutTable(lines, GetParam().name, layouts).c_str());
}

}  // namespace
}  // namespace road
