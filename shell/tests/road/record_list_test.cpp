// The record list as a user works it, in each language: its date groups through header
// clicks, the view command of a record never analysed, the export's folder chooser, and a
// list that follows the look-up pane however the pane was closed.
#include "road_fixture.h"

namespace road {
namespace {

struct ListTexts {
    const char* name;
    const char* locale;
    const char* expandAll;   // the group menu's item
    const char* viewRecord;  // the record menu's item
    const char* ofTwo;       // the status bar's count of a list of two records
    const char* exportItem;  // the record menu's export to a chosen folder
};

class RecordListInLanguage : public MainRoad, public ::testing::WithParamInterface<ListTexts> {};

INSTANTIATE_TEST_SUITE_P(Languages, RecordListInLanguage,
                         ::testing::Values(ListTexts{"Builtin", kBuiltinLocale, "展开所有组", "观察记录",
                                                     "共2条记录", "导出为压缩包"},
                                           ListTexts{"English", "en_US.UTF-8", "Expand all groups", "View record",
                                                     "of 2 records selected", "Export to archive"}),
                         [](const ::testing::TestParamInfo<ListTexts>& info) { return std::string(info.param.name); });

TEST_P(RecordListInLanguage, GroupsViewAndBrowseFollowTheUser) {
    const ListTexts& t = GetParam();
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    // Imported on two days: two date groups. Neither record was analysed.
    AddRecord(program_, u"H200913ZHANG3", u"张三", now - 3 * 86400, true);
    AddRecord(program_, u"H200913ANNA01", u"Anna Schmidt", now - 60, true);
    const fs::path exportFolder = root_ / "exported";
    fs::create_directories(exportFolder);
    // The list's first row lies below its header: a group's row while the list is grouped.
    // The default columns: record ID (0-120, cannot group), name, sex, record time (380-510).
    const std::string firstRow = "1001 60 40", header = "1001 20 8", recordTimeHeader = "1001 440 8";
    const std::vector<std::string> steps = {
        "wait-dialog 132", "set 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1",
        "wait-idle", "wait-frame",
        // The list is read beside the window: its rows are there once a record's is drawn.
        "wait-drawn 1001 H200913ZHANG3",
        // At the smallest size the columns keep their widths; the list scrolls sideways.
        "frame-size 800 600", "shot 01-list-800",
        // A column that cannot group ends the grouping; a click on a date column brings the
        // date groups back without a restart.
        "rclick-at " + firstRow, "menu-state " + std::string(t.expandAll), "click-at " + header,
        "click-at " + recordTimeHeader, "rclick-at " + firstRow, "menu-state " + std::string(t.expandAll),
        "shot 02-grouped-again",
        // A record never analysed: the ribbon's and the row menu's view are both greyed; the
        // double click opens it at its patient view.
        "click-row 1001", "ribbon-enabled 135", "shot 03-view-greyed", "rclick-row 1001",
        "menu-state " + std::string(t.viewRecord), "dclick-row 1001", "wait-tab 1", "tab 0", "wait-tab 0",
        // The export's folder chooser opens in a folder over the frame at its smallest size, and
        // a path typed with Enter is taken.
        "rclick-row 1001", "menu " + std::string(t.exportItem), "chooser-folder", "shot 04-export-chooser",
        "type-path " + exportFolder.string(), "wait-box", "click 1", "wait-idle",
        // Find empties the list; the pane's own close button, then browse: every record again.
        "frame-maximise", "command 133", "close-pane 300", "command 132", "shot 05-browsed-max", "click-row 1001",
        "close"};
    Start(steps, t.locale);
    const auto lines = Finish(std::chrono::seconds(300));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    std::vector<std::string> counts;
    for (const auto& l : lines)
        if (l.rfind("ok click-row", 0) == 0) counts.push_back(l.substr(l.find('\t') + 1));
    ASSERT_EQ(counts.size(), 2u) << Join(lines);
    EXPECT_NE(counts[1].find(t.ofTwo), std::string::npos) << counts[1];
    EXPECT_EQ(Outcome(lines, "ribbon-enabled 135"), "0");
    EXPECT_EQ(Outcome(lines, "menu-state " + std::string(t.viewRecord)), "0");
    const std::string opened = Outcome(lines, "chooser-folder");
    EXPECT_TRUE(!opened.empty() && fs::is_directory(opened)) << opened;
    size_t archives = 0;
    for (const auto& e : fs::directory_iterator(exportFolder)) archives += e.path().extension() == ".rqz";
    EXPECT_EQ(archives, 1u);
    EXPECT_EQ(Join(ToolkitWarnings(ProgramStderr())), "");
}

}  // namespace
}  // namespace road
