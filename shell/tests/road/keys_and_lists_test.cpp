// The record view's keys and the lists' rows as a user meets them, in each language: F3 and
// the ribbon's find command put the keyboard in the look-up pane's keyword, so what is typed
// is searched with Enter, and F2 there browses; the view's shortcuts work after a click on a
// ribbon tab, after coming back from the record tab by its tab and after a dialog closed; the
// status bar's selection count and disk panes show with the list only; the record-list
// options preview their rows as the record list shows them (its date groups, a multi-part
// record's part rows); and a record backed up shows its longer status whole.
#include "road_fixture.h"

#include "records/record_info.h"
#include "records/rif_format.h"

namespace road {
namespace {

struct Texts {
    const char* name;
    const char* locale;
    const char* today;     // the group caption of records imported today
    const char* backedUp;  // the status of a record never analysed and backed up
    const char* selected;  // the status bar's count of one record chosen among the three
};

class KeysAndListsInLanguage : public MainRoad, public ::testing::WithParamInterface<Texts> {};

INSTANTIATE_TEST_SUITE_P(Languages, KeysAndListsInLanguage,
                         ::testing::Values(Texts{"Builtin", kBuiltinLocale, "日期: 今天", "未分析, 已备份",
                                                 "选择1条记录/共3条记录"},
                                           Texts{"English", "en_US.UTF-8", "Date: Today", "Not analyzed, Backed up",
                                                 "1 of 3 records selected"}),
                         [](const ::testing::TestParamInfo<Texts>& info) { return std::string(info.param.name); });

bool Has(const std::string& texts, const std::string& text) {
    const std::string all = "|" + texts + "|";
    return all.find("|" + text + "|") != std::string::npos;
}

TEST_P(KeysAndListsInLanguage, KeysReachTheViewAndListsShowTheirTextsWhole) {
    const Texts& t = GetParam();
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    // A record of two parts.
    AddRecord(program_, u"H200913SPLIT2", u"Split Record", now, true, now - 86400, 2);
    AddRecord(program_, u"H200913ZHANG3", u"张三", now - 3600, true);
    // Imported first: the list's last row.
    AddRecord(program_, u"H200913ANNA01", u"Anna Schmidt", now - 5 * 86400, true);
    std::vector<std::string> layouts;
    const std::vector<std::string> steps = {
        "wait-dialog 132", "set 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1",
        "wait-idle", "wait-frame", "frame-maximise",
        // A row chosen, then F3: typed text goes to the keyword, Enter searches.
        "click-row 1001", "press F3", "press a n n a Return", "drawn-texts 1001", "shot 05-search-found",
        "layout 05-search-found",
        // The ribbon's find command after browse: the same.
        "command 132", "command 133", "press z h a n g 3 Return", "drawn-texts 1001",
        // In the look-up pane F2 browses, the pane's own key (it sends the command on).
        "press F2", "wait-drawn 1001 Split Record", "drawn-texts 1001",
        // A row chosen, then a click on the ribbon's tab: F3 finds as before.
        "click-row 1001", "tab 0", "press F3", "press a n n a Return", "drawn-texts 1001", "press F2",
        "wait-drawn 1001 Split Record",
        // A record opened and left by the ribbon's tab: Ctrl+O opens the options, whose
        // record-list page previews the first records as the list shows them.
        // The status bar's selection count and disk panes go with the list and come back with it.
        "click-row 1001", "dclick-row 1001", "wait-tab 1", "status-bar", "tab 0", "wait-tab 0", "status-bar",
        "press ctrl+o", "wait-modal",
        "page 1", "shot 10-options-preview", "drawn-texts 1001", "click 2", "wait-idle",
        // The options closed, F6 imports: its dialog, cancelled.
        "press F6", "wait-dialog 196", "click 1162", "wait-idle",
        // The last row backed up: its longer status shows whole.
        "click-row 1001", "command 142", "wait-dialog 194", "shot 20-backup", "click 1161", "wait-box", "click 1",
        "wait-idle", "shot 21-backed-up", "drawn-texts 1001", "layout 21-backed-up", "close"};
    layouts.push_back("05-search-found");
    layouts.push_back("21-backed-up");
    Start(steps, t.locale);
    const auto lines = Finish(std::chrono::seconds(400));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    std::vector<std::string> drawn;
    for (const auto& l : lines)
        if (l.rfind("ok drawn-texts", 0) == 0) drawn.push_back(l.find('\t') == std::string::npos ? "" : l.substr(l.find('\t') + 1));
    ASSERT_EQ(drawn.size(), 6u) << Join(lines);
    EXPECT_TRUE(Has(drawn[0], "Anna Schmidt") && !Has(drawn[0], "张三")) << "F3, anna, Enter: " << drawn[0];
    EXPECT_TRUE(Has(drawn[1], "张三") && !Has(drawn[1], "Anna Schmidt")) << "find, zhang3, Enter: " << drawn[1];
    for (const char* name : {"Anna Schmidt", "张三", "Split Record"})
        EXPECT_TRUE(Has(drawn[2], name)) << "F2 in the look-up pane: " << drawn[2];
    EXPECT_TRUE(Has(drawn[3], "Anna Schmidt") && !Has(drawn[3], "张三")) << "F3 after a tab click: " << drawn[3];
    // The preview groups by date and shows the parts, as the list does.
    EXPECT_TRUE(Has(drawn[4], t.today)) << drawn[4];
    EXPECT_TRUE(Has(drawn[4], "Split Record_1") && Has(drawn[4], "Split Record_2")) << drawn[4];
    EXPECT_TRUE(Has(drawn[5], t.backedUp)) << drawn[5];
    std::vector<std::string> bars;
    for (const auto& l : lines)
        if (l.rfind("ok status-bar", 0) == 0) bars.push_back(l.find('\t') == std::string::npos ? "" : l.substr(l.find('\t') + 1));
    ASSERT_EQ(bars.size(), 2u) << Join(lines);
    EXPECT_FALSE(Has(bars[0], t.selected) || Has(bars[0], "[disk-bar]")) << "the record's tab: " << bars[0];
    EXPECT_EQ(bars[0].find('%'), std::string::npos) << "the disk's text: " << bars[0];
    EXPECT_TRUE(Has(bars[1], t.selected) && Has(bars[1], "[disk-bar]")) << "the list again: " << bars[1];
    EXPECT_NE(bars[1].find('%'), std::string::npos) << "the disk's text: " << bars[1];
    std::printf("%s", LayoutTable(lines, t.name, layouts).c_str());
}

}  // namespace
}  // namespace road
