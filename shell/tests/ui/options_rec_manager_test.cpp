// The record-list settings page under Xvfb: the preview, the column buttons and what Apply
// stores.
#include "kit/report_events.h"
#include "kit/testing/popup_answerer.h"
#include "options_fixture.h"
#include "shell/ui/options_rec_manager_page.h"
#include "ui/report_column_button.h"
#include "ui/report_control_ex.h"

namespace optionstest {
namespace {

using shell::CConfigRecManagerSettingPage;

// Each test opens page 3, arranges the preview through its column objects and compares the layout
// that Apply stores. The layout is program-wide: it carries over from one Open to the next within
// a test, and the base fixture restores it afterwards.
class RecordListPageTest : public OptionsTest {
protected:
    void SetUp() override {
        OptionsTest::SetUp();
        // The column captions belong to the record list's texts; the page only shows them.
        ui::SetCustomTextsEnabled(true);
        // Fills in a caption just where the resources have none, so that every listed column has a
        // text.
        for (uint32_t id : {225u, 226u, 229u, 237u, 238u, 241u, 242u, 243u, 244u, 245u, 2526u})
            if (ui::LoadResStringCopy(id).empty()) ui::SetCustomResString(id, u"Column " + os::FromUtf8(std::to_string(id)));
        // Comes after the captions, which belong to the texts the columns show.
        InitRecordListColumns();
    }
    void TearDown() override {
        // The custom texts are program-wide and would otherwise reach later tests.
        ui::ClearCustomResStrings();
        ui::SetCustomTextsEnabled(false);
        OptionsTest::TearDown();
    }
    CConfigRecManagerSettingPage& Page() { return *sheet_->recManagerPage; }
    ui::CXTPReportControlEx& Preview() { return *Page().Preview(); }
    // Shows exactly these columns with these widths, in this order, as header drags would.
    void ShowColumns(const std::vector<std::pair<int, int>>& idWidth) {
        auto& p = Preview();
        // Starts from no visible column, so that columns not named in the list are hidden whatever
        // the page showed before.
        for (int i = 0; i < p.GetColumnCount(); ++i) p.SetColumnVisible(p.GetColumn(i), false);
        int at = 0;
        for (auto [id, width] : idWidth) {
            kit::ReportColumn* c = p.FindColumn(id);
            p.SetColumnVisible(c, true);
            c->SetWidth(width);
            // Each column goes to the next position from the left, so the list's order becomes the
            // header's order.
            p.MoveColumn(c, at++);
        }
        // Changing the columns from code is reported to the page by hand, once, when the whole
        // arrangement is in place.
        Page().OnColumnsChanged();
    }
    // Id and width pairs in stored order; the other fields of a column are left out of the
    // comparison.
    std::vector<std::pair<uint32_t, uint32_t>> Stored() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& c : GetRecordListLayout().columns) out.emplace_back(c.id, c.width);
        return out;
    }
    using Stored_t = std::vector<std::pair<uint32_t, uint32_t>>;
    // The columns in default order. The narrowest is 80 wide, so scaling to a narrowest of 80
    // leaves these widths as they are.
    const Stored_t kDefaults{{4, 120}, {0, 180}, {5, 80}, {3, 130}, {1, 130}, {6, 120}, {2, 120}};
};

TEST_F(RecordListPageTest, WidthsAreStoredRelativeToTheNarrowestVisibleColumn) {
    // The narrowest column becomes 80 and the others follow: with 60 as the narrowest, 120 gives
    // 160 and 150 gives 200. With 70, 100 gives 114.28, stored as 114. Hidden required columns
    // return at the end with their default widths of 130 and 120, not the 160 and 200 stored by
    // the case before.
    const struct {
        std::vector<std::pair<int, int>> shown;
        Stored_t stored;
    } cases[] = {
        {{{0, 60}, {1, 120}, {2, 150}}, {{0, 80}, {1, 160}, {2, 200}}},
        {{{4, 70}, {0, 100}}, {{4, 80}, {0, 114}, {1, 130}, {2, 120}}},  // required columns come back
    };
    for (const auto& c : cases) {
        Open(3);
        ShowColumns(c.shown);
        EXPECT_TRUE(sheet_->ApplyNow());
        EXPECT_EQ(Stored(), c.stored);
        EXPECT_EQ(host_.rebuilt, 1);
        // The host outlives the sheet of each case, so its counter has to start again.
        host_.rebuilt = 0;
    }
}

TEST_F(RecordListPageTest, ResetStoresTheDefaultsUnlessAnotherEditFollows) {
    // A layout unlike the defaults in number, order and widths, so that the reset has something to
    // change.
    GetRecordListLayout().columns = {{0, 200, 0, 1}, {1, 90, 1, 1}, {2, 90, 0, 1}, {9, 90, 1, 1}};
    Open(3);
    Click(&Page(), CConfigRecManagerSettingPage::kIdReset);
    // The click just marks the reset as pending; Apply stores it.
    EXPECT_TRUE(Page().ResetPending());
    Page().OnSortChanged();  // a header-click sort keeps the reset
    EXPECT_TRUE(sheet_->ApplyNow());
    EXPECT_EQ(Stored(), kDefaults);
    EXPECT_EQ(GetRecordListLayout().sortColumn, 1);

    Click(&Page(), CConfigRecManagerSettingPage::kIdReset);
    Tick(&Page(), CConfigRecManagerSettingPage::kIdGrid, true);  // any other edit does not
    // The pending mark is dropped, but the preview's columns are already the defaults, so the same
    // columns are stored together with the grid.
    EXPECT_FALSE(Page().ResetPending());
    EXPECT_TRUE(sheet_->ApplyNow());
    EXPECT_TRUE(GetRecordListLayout().showGrid);
    EXPECT_EQ(Stored().size(), 7u);
    EXPECT_EQ(Stored(), kDefaults);
}

TEST_F(RecordListPageTest, ButtonsFollowTheColumnsAndRequiredOnesStayPut) {
    // The first custom field belongs to column 17, the second, left without a name, to column 18.
    settings_->custom.recFields[0] = u"Ward";
    Open(3);
    // Looks the button up by column id through the table of control ids.
    auto button = [&](uint32_t column) {
        return Page().ItemAs<ui::CXTPReportColumnButton>(shell::kRecordListColumnButtonIds[column]);
    };
    for (uint32_t required : {0u, 1u, 2u}) {
        EXPECT_TRUE(button(required)->IsShown());
        // Required columns cannot be taken out of the list, so there is nothing to drag in.
        EXPECT_FALSE(button(required)->IsEnabled()) << required;
    }
    EXPECT_FALSE(button(4)->IsEnabled());  // shown in the list
    EXPECT_TRUE(button(7)->IsEnabled());   // hidden: may be dragged in
    EXPECT_TRUE(button(17)->IsShown());    // custom field 1 has a name
    EXPECT_FALSE(button(18)->IsShown());   // custom field 2 has none
    // Column 7 comes in and column 4 goes out, which must swap the state of their buttons.
    ShowColumns({{0, 100}, {1, 100}, {2, 100}, {7, 100}});
    EXPECT_FALSE(button(7)->IsEnabled());
    EXPECT_TRUE(button(4)->IsEnabled());
}

TEST_F(RecordListPageTest, PreviewShowsTheFirstRecordsAndTheHeaderMenuAligns) {
    Open(3);
    EXPECT_EQ(Preview().GetRecordCount(), 0);
    // The rows are fetched for a new sheet, so the old one is closed before the host gets its
    // records.
    sheet_.reset();
    host_.records = 3;
    Open(3);
    EXPECT_EQ(Preview().GetRecordCount(), 3);

    kit::wxtest::PopupAnswerer menus;
    menus.ThenCommand(40154);  // header right
    kit::ReportColumn* name = Preview().FindColumn(0);
    Page().OnHeaderRightClick(name, wxPoint(10, 10));
    EXPECT_EQ(name->GetHeaderAlignment(), kit::kAlignRight);
    menus.Then([](wxMenu&) { return int(wxID_NONE); });  // dismissed
    Page().OnHeaderRightClick(name, wxPoint(10, 10));
    // Both menus were really offered, so the dismissed one was seen and changed nothing.
    EXPECT_EQ(menus.Offered(), 2);
    EXPECT_TRUE(sheet_->ApplyNow());
    // Column 0 is second in the default order, after column 4. The right alignment is stored as 2.
    EXPECT_EQ(GetRecordListLayout().columns[1].id, 0u);
    EXPECT_EQ(GetRecordListLayout().columns[1].headerAlignment, 2u);
}

// The preview's rows are the record list's: grouped by the import date as the list groups
// (today, earlier), a multi-part record with its part rows.
TEST_F(RecordListPageTest, PreviewRowsAreTheRecordListsWithItsDateGroupsAndPartRows) {
    shell::LoadDateGroupCaptions();
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    // Adds a record of its own to the host's list. With more than one part it becomes a multi-part
    // record with as many part entries.
    auto add = [&](const char16_t* family, int64_t imported, int parts) {
        RecordInfo& r = host_.list.emplace_back();
        r.Reset(nullptr, 3, 0);
        r.familyName = family;
        r.name = u"H2612150W5A00" + os::FromUtf8(std::to_string(host_.list.size()));
        r.importTime = imported;
        // The recording starts a day before the import. "Split" therefore began yesterday but must
        // stand under today, which shows that the import date decides.
        r.startTime = imported - 86400;
        r.signal.sampleCount = 200 * 3600;
        if (parts > 1) {
            r.flags |= rif::kFlagMultiPart;
            r.parts.resize(static_cast<size_t>(parts));
            // Half of the record's samples for each part, so that two parts add up to the whole.
            for (auto& p : r.parts) p.sampleCount = 200 * 1800;
            // Needs the sample counts set above, as the offsets follow from them.
            r.RecomputePartOffsets();
        }
    };
    add(u"Early", now - 40 * 86400, 1);
    add(u"Split", now, 2);
    // Equal to the list's size, so the host adds no made-up records.
    host_.records = host_.list.size();
    Open(3);
    std::vector<std::u16string> rows;
    // Turns the rows into texts: a group's caption in brackets, otherwise the text in column 0.
    for (int i = 0; i < Preview().GetRowCount(); ++i) {
        const kit::ReportRow* row = Preview().GetRow(i);
        rows.push_back(row->IsGroupRow() ? u"[" + row->GetGroupCaption() + u"]"
                                         : row->GetRecord()->GetItem(0)->GetCaption(Preview().FindColumn(0)));
    }
    const std::u16string today = shell::DateGroupCaption(shell::date_group::kToday);
    const std::u16string earlier = shell::DateGroupCaption(shell::date_group::kEarlier);
    // With an empty caption the expected texts would be bare brackets, and missing captions would
    // go unnoticed.
    ASSERT_FALSE(today.empty());
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"[" + today + u"]", u"Split", u"Split_1", u"Split_2",
                                                 u"[" + earlier + u"]", u"Early"}));
    // The part rows' button moves to whichever column is dragged first, as the list puts it.
    EXPECT_EQ(Preview().GetTreeColumn(), Preview().GetColumn(0));
    // Column 3 is now the first, so the tree button must have moved to it.
    ShowColumns({{3, 100}, {0, 100}, {1, 100}, {2, 100}});
    EXPECT_EQ(Preview().GetTreeColumn(), Preview().FindColumn(3));
}

}  // namespace
}  // namespace optionstest
