#include "kit/report_control.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/settings.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/report_sort.h"
#include "kit/wx_text.h"
#include "os/text.h"
#include "kit/testing/wx_test.h"

namespace kit {
namespace {

// Counts the rows it is asked to measure, so tests see what the control touches.
class CountingPaintManager : public ReportPaintManager {
public:
    int GetRowHeight(wxDC& dc, const ReportRow& row, int width) override {
        ++measured;
        return ReportPaintManager::GetRowHeight(dc, row, width);
    }
    int measured = 0;
};

std::unique_ptr<ReportRecord> MakeRecord(std::initializer_list<std::u16string> texts) {
    auto r = std::make_unique<ReportRecord>();
    for (const auto& t : texts) r->AddItem(std::make_unique<ReportRecordItemText>(t));
    return r;
}

class ReportControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "report", wxPoint(20, 20), wxSize(420, 320));
        report_ = new ReportControl(frame_, 1001, wxPoint(0, 0), wxSize(400, 300), wxVSCROLL | wxHSCROLL);
        frame_->Show();
        wxtest::PumpUntil([&] { return report_->IsShownOnScreen(); });
        for (int i = 0; i < 3; ++i)
            report_->AddColumn(std::make_unique<ReportColumn>(i, u"C" + std::u16string(1, char16_t(u'0' + i)), 100));
        report_->SetAutoColumnSizing(false);
    }
    void TearDown() override { frame_->Destroy(); }

    std::vector<std::u16string> Column0() const {
        std::vector<std::u16string> out;
        for (int i = 0; i < report_->GetRowCount(); ++i) {
            ReportRow* row = report_->GetRow(i);
            out.push_back(row->IsGroupRow() ? u"[" + row->GetGroupCaption() + u"]"
                                            : row->GetRecord()->GetItem(0)->GetCaption(nullptr));
        }
        return out;
    }
    void Mouse(wxEventType type, wxPoint p, bool ctrl = false, bool shift = false, long time = 0) {
        wxMouseEvent e(type);
        e.SetPosition(p);
        e.SetTimestamp(time);
        e.SetControlDown(ctrl);
        e.SetShiftDown(shift);
        e.SetEventObject(report_);
        report_->ProcessWindowEvent(e);
    }
    wxPoint HeaderPoint(int column, int dx = 0) const {
        const wxRect h = report_->GetHeaderRect();
        return {h.x + column * 100 + 50 + dx, h.y + h.height / 2};
    }

    wxFrame* frame_ = nullptr;
    ReportControl* report_ = nullptr;
};

TEST_F(ReportControlTest, PopulateSortsGroupsAndNestsChildRows) {
    report_->AddRecord(MakeRecord({u"b", u"x"}));
    auto parent = MakeRecord({u"c", u"y"});
    parent->AddChild(MakeRecord({u"c_1", u""}));
    parent->AddChild(MakeRecord({u"c_2", u""}));
    parent->SetExpanded(true);
    report_->AddRecord(std::move(parent));
    report_->AddRecord(MakeRecord({u"a", u"y"}));

    report_->Populate();
    EXPECT_EQ(Column0(), (std::vector<std::u16string>{u"b", u"c", u"c_1", u"c_2", u"a"}));  // record order

    report_->SetSortColumn(report_->GetColumn(0), false);
    report_->Populate();
    EXPECT_EQ(Column0(), (std::vector<std::u16string>{u"c", u"c_1", u"c_2", u"b", u"a"}));
    EXPECT_EQ(report_->GetRow(1)->GetTreeDepth(), 1);

    report_->SetGroupColumn(report_->GetColumn(1), true);
    report_->SetSortColumn(report_->GetColumn(0), true);
    report_->Populate();
    EXPECT_EQ(Column0(), (std::vector<std::u16string>{u"[C1: x]", u"b", u"[C1: y]", u"a", u"c", u"c_1", u"c_2"}));

    ReportRow* c = report_->GetRow(4);
    report_->SetRowExpanded(c, false);
    EXPECT_EQ(Column0(), (std::vector<std::u16string>{u"[C1: x]", u"b", u"[C1: y]", u"a", u"c"}));
    EXPECT_FALSE(c->GetRecord()->IsExpanded());
    report_->SetRowExpanded(report_->GetRow(0), false);
    EXPECT_EQ(Column0(), (std::vector<std::u16string>{u"[C1: x]", u"[C1: y]", u"a", u"c"}));
}

// The group-by box takes a row above the header; header and rows move down by it, and a click
// in it hits neither a column nor a row.
TEST_F(ReportControlTest, TheGroupByBoxLiesAboveTheHeader) {
    report_->AddRecord(MakeRecord({u"a", u"x"}));
    report_->SetGroupColumn(report_->GetColumn(1), true);
    report_->Populate();
    const wxRect header = report_->GetHeaderRect(), rows = report_->GetRowsRect();
    EXPECT_TRUE(report_->GetGroupByRect().IsEmpty());

    report_->ShowGroupBy(true);
    const wxRect box = report_->GetGroupByRect();
    ASSERT_GT(box.height, header.height);
    EXPECT_EQ(report_->GetHeaderRect().y, header.y + box.height);
    EXPECT_EQ(report_->GetRowsRect().y, rows.y + box.height);
    EXPECT_EQ(report_->GetRowsRect().height, rows.height - box.height);
    EXPECT_EQ(report_->HitTestRow(wxPoint(box.x + 10, box.y + box.height / 2)), nullptr);
    wxMemoryDC dc;
    wxBitmap bmp(400, 300);
    dc.SelectObject(bmp);
    report_->PaintTo(dc);  // draws the grouping column's button in the box

    report_->ShowGroupBy(false);
    EXPECT_EQ(report_->GetHeaderRect(), header);
}

TEST_F(ReportControlTest, DateItemsSortByValueAndShowTheirFormat) {
    const wxDateTime days[] = {wxDateTime(2, wxDateTime::Feb, 2026, 9), wxDateTime(30, wxDateTime::Jan, 2026, 9),
                               wxDateTime(1, wxDateTime::Dec, 2025, 9)};
    for (const auto& d : days) {
        auto r = std::make_unique<ReportRecord>();
        auto* item = r->AddItem(std::make_unique<ReportRecordItemDateTime>(d));
        item->SetFormatString(u"%d.%m.%Y");  // text order differs from time order
        report_->AddRecord(std::move(r));
    }
    report_->SetSortColumn(report_->GetColumn(0), true);
    report_->Populate();
    EXPECT_EQ(Column0(), (std::vector<std::u16string>{u"01.12.2025", u"30.01.2026", u"02.02.2026"}));
    EXPECT_EQ(report_->GetRow(0)->GetRecord()->GetItem(0)->GetGroupCaption(report_->GetColumn(0)), u"C0: 01.12.2025");
}

// An item that only has a caption: it sorts by the captions.
class CaptionItem : public ReportRecordItem {
public:
    explicit CaptionItem(std::u16string caption) : caption_(std::move(caption)) {}
    std::u16string GetCaption(const ReportColumn*) const override { return caption_; }

private:
    std::u16string caption_;
};

// The keyed sort orders exactly as the items' own Compare does, ties kept in order: texts
// that differ in case only, dates set and unset, texts against dates and captions, and
// records that lack the item, over two columns in opposite directions.
TEST_F(ReportControlTest, KeyedSortOrdersAsTheItemsCompareThemselves) {
    const std::u16string texts[] = {u"beta", u"Beta", u"alpha", u"ALPHA", u"", u"b", u"Zeta", u"\u00e9t\u00e9", u"\u00c9T\u00c9"};
    const wxDateTime dates[] = {wxDateTime(2, wxDateTime::Feb, 2026, 9), wxDateTime(), wxDateTime(1, wxDateTime::Dec, 2025, 9)};
    std::vector<std::unique_ptr<ReportRecord>> owned;
    for (int i = 0; i < 60; ++i) {
        auto r = std::make_unique<ReportRecord>();
        const int k = (i * 7) % 13;
        if (k < 6) r->AddItem(std::make_unique<ReportRecordItemText>(texts[k]));
        else if (k < 9) r->AddItem(std::make_unique<ReportRecordItemDateTime>(dates[k - 6]));
        else r->AddItem(std::make_unique<CaptionItem>(texts[k - 4]));
        if (i % 5 != 0) r->AddItem(std::make_unique<ReportRecordItemText>(texts[(i * 5) % 9]));
        owned.push_back(std::move(r));
    }
    report_->SetSortColumn(report_->GetColumn(1), false);
    const std::vector<const ReportColumn*> columns{report_->GetColumn(1), report_->GetColumn(0)};
    auto byItems = [&](const ReportRecord* a, const ReportRecord* b) {
        for (const ReportColumn* c : columns) {
            const ReportRecordItem* x = a->GetItem(c->GetItemIndex());
            const ReportRecordItem* y = b->GetItem(c->GetItemIndex());
            int r = x && y ? x->Compare(c, y) : int(x != nullptr) - int(y != nullptr);
            if (!c->IsSortedAscending()) r = -r;
            if (r != 0) return r < 0;
        }
        return false;
    };
    std::vector<ReportRecord*> expected, sorted;
    for (const auto& r : owned) expected.push_back(r.get());
    sorted = expected;
    std::stable_sort(expected.begin(), expected.end(), byItems);
    SortReportRecords(sorted, columns);
    EXPECT_EQ(sorted, expected);
}

TEST_F(ReportControlTest, SelectionAndFocusFollowRecordsThroughASort) {
    for (auto t : {u"d", u"a", u"c", u"b"}) report_->AddRecord(MakeRecord({t}));
    report_->Populate();
    report_->SelectRow(report_->GetRow(0));  // d
    report_->SelectRow(report_->GetRow(2));  // c
    report_->SetFocusedRow(report_->GetRow(2));
    report_->SetSortColumn(report_->GetColumn(0), true);
    report_->Populate();
    std::vector<std::u16string> selected;
    for (ReportRow* r : report_->GetSelectedRows()) selected.push_back(r->GetRecord()->GetItem(0)->GetCaption(nullptr));
    EXPECT_EQ(selected, (std::vector<std::u16string>{u"c", u"d"}));
    ASSERT_NE(report_->GetFocusedRow(), nullptr);
    EXPECT_EQ(report_->GetFocusedRow()->GetIndex(), 2);

    // Clicks: plain selects one, control adds.
    const wxRect rows = report_->GetRowsRect();
    const int h = report_->GetPaintManager()->GetBaseRowHeight();
    Mouse(wxEVT_LEFT_DOWN, {rows.x + 10, rows.y + h / 2});
    Mouse(wxEVT_LEFT_UP, {rows.x + 10, rows.y + h / 2});
    Mouse(wxEVT_LEFT_DOWN, {rows.x + 10, rows.y + h + h / 2}, true);
    EXPECT_EQ(report_->GetSelectedRows().size(), 2u);
    EXPECT_EQ(report_->GetFocusedRow(), report_->GetRow(1));
}

// A group row stands for no record: every row chosen, a click on the group row, a range from
// it and a control-click on it choose records only, while the group row takes the focus.
TEST_F(ReportControlTest, AGroupRowTakesTheFocusButNeverTheSelection) {
    for (auto t : {u"a", u"b"}) report_->AddRecord(MakeRecord({t, u"x"}));
    report_->AddRecord(MakeRecord({u"c", u"y"}));
    report_->SetGroupColumn(report_->GetColumn(1), true);
    report_->SetSortColumn(report_->GetColumn(0), true);
    report_->Populate();
    ASSERT_EQ(Column0(), (std::vector<std::u16string>{u"[C1: x]", u"a", u"b", u"[C1: y]", u"c"}));
    const auto chosen = [&] {
        std::vector<std::u16string> out;
        for (ReportRow* r : report_->GetSelectedRows())
            out.push_back(r->IsGroupRow() ? u"[" + r->GetGroupCaption() + u"]"
                                          : r->GetRecord()->GetItem(0)->GetCaption(nullptr));
        return out;
    };
    const std::vector<std::u16string> records{u"a", u"b", u"c"};
    for (int i = 0; i < report_->GetRowCount(); ++i) report_->SelectRow(report_->GetRow(i));
    EXPECT_EQ(chosen(), records) << "every row chosen";

    // Clicks in the last column, away from a group row's button.
    const auto rowPoint = [&](int i) {
        const wxRect cell = report_->GetCellRect(report_->GetRow(i), report_->GetColumn(2));
        return wxPoint(cell.x + cell.width / 2, cell.y + cell.height / 2);
    };
    Mouse(wxEVT_LEFT_DOWN, rowPoint(0));
    Mouse(wxEVT_LEFT_UP, rowPoint(0));
    EXPECT_EQ(chosen(), std::vector<std::u16string>{}) << "a click on the group row";
    EXPECT_EQ(report_->GetFocusedRow(), report_->GetRow(0));
    Mouse(wxEVT_LEFT_DOWN, rowPoint(4), false, true);
    Mouse(wxEVT_LEFT_UP, rowPoint(4));
    EXPECT_EQ(chosen(), records) << "a range from the group row over another";
    Mouse(wxEVT_LEFT_DOWN, rowPoint(3), true);
    Mouse(wxEVT_LEFT_UP, rowPoint(3));
    EXPECT_EQ(chosen(), records) << "a control-click on a group row";
    EXPECT_EQ(report_->GetFocusedRow(), report_->GetRow(3));
}

TEST_F(ReportControlTest, ClicksReachTheOwnerAsEvents) {
    for (auto t : {u"a", u"b", u"c"}) report_->AddRecord(MakeRecord({t}));
    report_->Populate();
    const wxRect rows = report_->GetRowsRect();
    const int h = report_->GetPaintManager()->GetBaseRowHeight();
    const wxPoint second(rows.x + 150, rows.y + h + h / 2);
    struct Case {
        wxEventType mouse;
        wxPoint at;
        wxEventTypeTag<ReportEvent> expected;
        int row;     // index of the event's row, -1 none
        int column;  // index of the event's column, -1 none
    } cases[] = {
        {wxEVT_RIGHT_DOWN, second, EVT_REPORT_ROW_RCLICK, 1, 1},
        {wxEVT_LEFT_DCLICK, second, EVT_REPORT_ROW_DBLCLICK, 1, 1},
        {wxEVT_RIGHT_DOWN, HeaderPoint(2), EVT_REPORT_HEADER_RCLICK, -1, 2},
        {wxEVT_LEFT_DOWN, second, EVT_REPORT_SELCHANGED, 1, -1},
    };
    for (const auto& c : cases) {
        report_->ClearSelection();
        ReportRow* gotRow = nullptr;
        ReportColumn* gotColumn = nullptr;
        bool seen = false;
        auto handler = [&](ReportEvent& e) {
            gotRow = e.row;
            gotColumn = e.column;
            seen = true;
        };
        // A double click is the second click of one that chose the row.
        if (c.mouse == wxEVT_LEFT_DCLICK) Mouse(wxEVT_LEFT_DOWN, c.at);
        report_->Bind(c.expected, handler);
        Mouse(c.mouse, c.at);
        report_->Unbind(c.expected, handler);
        ASSERT_TRUE(seen) << int(c.expected);
        EXPECT_EQ(gotRow, c.row < 0 ? nullptr : report_->GetRow(c.row)) << int(c.expected);
        EXPECT_EQ(gotColumn, c.column < 0 ? nullptr : report_->GetColumn(c.column)) << int(c.expected);
        if (c.row >= 0) {
            EXPECT_TRUE(report_->GetRow(c.row)->IsSelected()) << int(c.expected);
        }
    }
}

// A double click opens the row its first click chose, though that click scrolled the row it
// chose into view; two clicks make one only on the same row, close enough in place and time,
// and only while that row's record is still the list's.
TEST_F(ReportControlTest, ADoubleClickOpensTheRowItsFirstClickChose) {
    const int near = std::max(wxSystemSettings::GetMetric(wxSYS_DCLICK_X, report_), 2) / 2;
    const int late = std::max(wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC, report_), 1) + 1;
    struct Case {
        const char* name;
        int secondDx, secondDy;  // the second click, from the first
        long interval;   // ms between the clicks
        bool secondPassed;  // the toolkit passed the second press on before the double click
        bool removeOne;  // a record is removed between the clicks
        bool opens;
    } cases[] = {
        {"on the row drawn in part", 0, 0, 100, false, false, true},
        {"its second press passed on", 0, 0, 100, true, false, true},
        {"the second on the row above", 0, -2, 100, false, false, false},
        {"too far aside", near + 1, 0, 100, false, false, false},
        {"too late", 0, 0, late, false, false, false},
        {"a record removed between", 0, 0, 100, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        report_->RemoveAllRecords();
        for (int i = 0; i < 40; ++i) report_->AddRecord(MakeRecord({u"r" + os::FromUtf8(std::to_string(i))}));
        report_->Populate();
        report_->ClearSelection();
        report_->SetTopRow(0);
        // The first click just below the top of the lowest row, drawn in part.
        const wxRect rows = report_->GetRowsRect();
        ReportRow* chosen = report_->HitTestRow({rows.x + 150, rows.GetBottom()});
        int top = rows.GetBottom();
        while (top > rows.y && report_->HitTestRow({rows.x + 150, top - 1}) == chosen) --top;
        const wxPoint first(rows.x + 150, std::min(top + 1, rows.GetBottom()));
        ASSERT_NE(chosen, nullptr);
        const ReportRecord* record = chosen->GetRecord();
        const long t0 = 100000;
        Mouse(wxEVT_LEFT_DOWN, first, false, false, t0);
        Mouse(wxEVT_LEFT_UP, first, false, false, t0 + 20);
        ASSERT_GT(report_->GetTopRowIndex(), 0) << "the press scrolled the row into view";
        ASSERT_NE(report_->HitTestRow(first)->GetRecord(), record);
        if (c.removeOne) report_->RemoveRecords({0});
        const wxPoint second(first.x + c.secondDx, first.y + c.secondDy);
        const long t1 = t0 + c.interval;
        if (c.secondPassed) Mouse(wxEVT_LEFT_DOWN, second, false, false, t1);
        const ReportRecord* opened = nullptr;
        int opens = 0;
        auto handler = [&](ReportEvent& e) {
            opened = e.row ? e.row->GetRecord() : nullptr;
            ++opens;
        };
        report_->Bind(EVT_REPORT_ROW_DBLCLICK, handler);
        Mouse(wxEVT_LEFT_DCLICK, second, false, false, t1);
        report_->Unbind(EVT_REPORT_ROW_DBLCLICK, handler);
        if (c.opens) {
            EXPECT_EQ(opens, 1);
            EXPECT_EQ(opened, record);
            ASSERT_EQ(report_->GetSelectedRows().size(), 1u);
            EXPECT_EQ(report_->GetSelectedRows()[0]->GetRecord(), record);
        } else {
            EXPECT_EQ(opens, 0);
        }
    }
}

// Every record's row chosen; the focus, on no record's row before, goes to the first of them,
// a focused record's row keeps it.
TEST_F(ReportControlTest, SelectAllChoosesTheRecordsAndFocusesTheFirst) {
    for (auto t : {u"a", u"b"}) report_->AddRecord(MakeRecord({t, u"x"}));
    report_->AddRecord(MakeRecord({u"c", u"y"}));
    report_->SetGroupColumn(report_->GetColumn(1), true);
    report_->SetSortColumn(report_->GetColumn(0), true);
    report_->Populate();
    ASSERT_TRUE(report_->GetRow(0)->IsGroupRow());
    ASSERT_EQ(report_->GetFocusedRow(), nullptr);
    report_->SelectAllRows();
    EXPECT_EQ(report_->GetSelectedRows().size(), 3u);
    EXPECT_FALSE(report_->GetRow(0)->IsSelected());
    EXPECT_EQ(report_->GetFocusedRow(), report_->GetRow(1));

    report_->SetFocusedRow(report_->GetRow(0));
    report_->SelectAllRows();
    EXPECT_EQ(report_->GetFocusedRow(), report_->GetRow(1)) << "a group row stands for no record";
    report_->SetFocusedRow(report_->GetRow(4));
    report_->ClearSelection();
    report_->SelectAllRows();
    EXPECT_EQ(report_->GetFocusedRow(), report_->GetRow(4));
    EXPECT_EQ(report_->GetSelectedRows().size(), 3u);
}

TEST_F(ReportControlTest, HeaderClickSortsAndASecondClickReverses) {
    for (auto t : {u"b", u"c", u"a"}) report_->AddRecord(MakeRecord({t}));
    report_->Populate();
    int sorts = 0;
    report_->Bind(EVT_REPORT_SORT_CHANGED, [&](ReportEvent& e) {
        ++sorts;
        EXPECT_EQ(e.column, report_->GetColumn(0));
    });
    Mouse(wxEVT_LEFT_DOWN, HeaderPoint(0));
    Mouse(wxEVT_LEFT_UP, HeaderPoint(0));
    EXPECT_EQ(Column0(), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    Mouse(wxEVT_LEFT_DOWN, HeaderPoint(0, 1));  // a move of 1 pixel is still a click
    Mouse(wxEVT_MOTION, HeaderPoint(0, 2));
    Mouse(wxEVT_LEFT_UP, HeaderPoint(0, 2));
    EXPECT_EQ(Column0(), (std::vector<std::u16string>{u"c", u"b", u"a"}));
    EXPECT_EQ(sorts, 2);
}

TEST_F(ReportControlTest, HeaderDragShowsAMarkerThenReordersOrHides) {
    int changes = 0;
    report_->Bind(EVT_REPORT_COLUMNS_CHANGED, [&](ReportEvent&) { ++changes; });
    ReportColumn* first = report_->GetColumn(0);

    // Drag column 0 to the right half of column 2: it goes last.
    Mouse(wxEVT_LEFT_DOWN, HeaderPoint(0));
    Mouse(wxEVT_MOTION, HeaderPoint(2, 30));
    EXPECT_EQ(report_->GetDraggedColumn(), first);
    EXPECT_GE(report_->GetDropMarkerX(), 0);
    Mouse(wxEVT_LEFT_UP, HeaderPoint(2, 30));
    EXPECT_EQ(report_->GetColumnIndex(first), 2);
    EXPECT_EQ(report_->GetDropMarkerX(), -1);
    EXPECT_FALSE(report_->HasCapture());

    // Dragged out of the header: a removable column is hidden, a fixed one is not.
    const wxPoint below(HeaderPoint(2).x, report_->GetRowsRect().y + 60);
    Mouse(wxEVT_LEFT_DOWN, HeaderPoint(2));
    Mouse(wxEVT_MOTION, below);
    EXPECT_EQ(report_->GetDropMarkerX(), -1);
    Mouse(wxEVT_LEFT_UP, below);
    EXPECT_FALSE(first->IsVisible());
    EXPECT_EQ(changes, 2);

    ReportColumn* fixed = report_->GetColumn(0);
    ReportColumn* other = report_->GetColumn(1);
    fixed->SetAllowRemove(false);
    auto dragOut = [&](int column) {
        Mouse(wxEVT_LEFT_DOWN, HeaderPoint(column));
        Mouse(wxEVT_MOTION, below);
        Mouse(wxEVT_LEFT_UP, below);
    };
    dragOut(0);
    EXPECT_TRUE(fixed->IsVisible());
    report_->SetAllowColumnRemove(false);
    dragOut(1);
    EXPECT_TRUE(other->IsVisible());
    EXPECT_EQ(changes, 2);
}

TEST_F(ReportControlTest, EscapeAndLostCaptureCancelAHeaderDrag) {
    for (int way = 0; way < 2; ++way) {
        Mouse(wxEVT_LEFT_DOWN, HeaderPoint(0));
        Mouse(wxEVT_MOTION, HeaderPoint(1, 30));
        ASSERT_GE(report_->GetDropMarkerX(), 0);
        if (way == 0) {
            wxKeyEvent key(wxEVT_KEY_DOWN);
            key.m_keyCode = WXK_ESCAPE;
            report_->ProcessWindowEvent(key);
        } else {
            wxMouseCaptureLostEvent lost(report_->GetId());
            report_->ProcessWindowEvent(lost);
        }
        EXPECT_EQ(report_->GetDropMarkerX(), -1);
        EXPECT_EQ(report_->GetDraggedColumn(), nullptr);
        Mouse(wxEVT_LEFT_UP, HeaderPoint(1, 30));
        EXPECT_EQ(report_->GetColumnIndex(report_->FindColumn(0)), 0) << way;
    }
}

TEST_F(ReportControlTest, DraggingAColumnEdgeResizesIt) {
    const wxRect h = report_->GetHeaderRect();
    Mouse(wxEVT_LEFT_DOWN, {h.x + 100, h.y + 5});
    Mouse(wxEVT_MOTION, {h.x + 140, h.y + 5});
    Mouse(wxEVT_LEFT_UP, {h.x + 140, h.y + 5});
    EXPECT_EQ(report_->GetColumn(0)->GetWidth(), 140);
    EXPECT_EQ(report_->GetTotalColumnWidth(), 340);
}

TEST_F(ReportControlTest, CheckBoxItemsToggleOnlyWhereEditingIsAllowed) {
    auto record = std::make_unique<ReportRecord>();
    auto* item = record->AddItem(std::make_unique<ReportRecordItem>());
    item->HasCheckbox(true);
    report_->AddRecord(std::move(record));
    report_->Populate();
    int checks = 0;
    report_->Bind(EVT_REPORT_CHECKED, [&](ReportEvent& e) {
        ++checks;
        EXPECT_EQ(e.item, item);
    });
    const wxPoint cell(report_->GetRowsRect().x + 8, report_->GetRowsRect().y + 4);
    Mouse(wxEVT_LEFT_DOWN, cell);
    EXPECT_FALSE(item->IsChecked());
    report_->AllowEdit(true);
    Mouse(wxEVT_LEFT_DOWN, cell);
    EXPECT_TRUE(item->IsChecked());
    EXPECT_EQ(checks, 1);
}

TEST_F(ReportControlTest, OnlyRowsInViewAreMeasured) {
    auto paint = std::make_unique<CountingPaintManager>();
    CountingPaintManager* counter = paint.get();
    report_->SetPaintManager(std::move(paint));
    for (int i = 0; i < 10000; ++i) report_->AddRecord(MakeRecord({u"row " + std::u16string(1, char16_t(u'a' + i % 26))}));
    counter->measured = 0;
    report_->Populate();
    report_->Refresh();
    report_->Update();
    const int page = report_->GetRowsRect().height / report_->GetPaintManager()->GetBaseRowHeight() + 1;
    EXPECT_GT(counter->measured, 0);
    EXPECT_LT(counter->measured, 8 * page);
    EXPECT_TRUE(report_->IsVScrollBarShown());

    counter->measured = 0;
    report_->SetTopRow(5000);
    report_->Update();
    EXPECT_EQ(report_->GetTopRowIndex(), 5000);
    EXPECT_LT(counter->measured, 8 * page);
}

TEST_F(ReportControlTest, HeaderShowsAColumnsIconFromTheImageList) {
    wxImage red(16, 16);
    red.SetRGB(wxRect(0, 0, 16, 16), 255, 0, 0);
    wxImageList images(16, 16, false);
    images.Add(wxBitmap(red));
    report_->GetColumn(1)->SetCaption(u"");
    auto paint = [&] {
        wxBitmap bmp(400, 300, 24);
        {
            wxMemoryDC dc(bmp);
            report_->PaintTo(dc);
        }
        return bmp.ConvertToImage();
    };
    const wxRect h = report_->GetHeaderRect();
    const auto redAt = [&](const wxImage& img, int x) {
        return img.GetRed(x, h.y + h.height / 2) == 255 && img.GetGreen(x, h.y + h.height / 2) == 0;
    };
    // Without images, or with an id beyond them, nothing is drawn; column 1 with icon 0 shows it.
    EXPECT_FALSE(redAt(paint(), 100 + 4 + 8));
    report_->RemoveAllColumns();
    for (int i = 0; i < 3; ++i) report_->AddColumn(std::make_unique<ReportColumn>(i, u"", 100, true, i == 1 ? 0 : 5));
    report_->SetImageList(&images);
    const wxImage img = paint();
    EXPECT_TRUE(redAt(img, 100 + 4 + 8));
    EXPECT_FALSE(redAt(img, 200 + 4 + 8));
    report_->SetImageList(nullptr);
}

// A caption wider than its column ends in dots: no letter is cut at the column's edge.
TEST_F(ReportControlTest, AHeaderCaptionTooWideForItsColumnEndsInDots) {
    const wxRect h = report_->GetHeaderRect();
    auto inkAbove = [&](std::u16string caption, int x0, int x1) {
        report_->GetColumn(0)->SetCaption(caption);
        wxBitmap bmp(400, 300, 24);
        {
            wxMemoryDC dc(bmp);
            report_->PaintTo(dc);
        }
        const wxImage img = bmp.ConvertToImage();
        // The upper half of the text's line: letters reach it, dots do not.
        for (int x = x0; x < x1; ++x)
            for (int y = h.y + 2; y < h.y + h.height / 2; ++y)
                if (img.GetRed(x, y) + img.GetGreen(x, y) + img.GetBlue(x, y) < 300) return true;
        return false;
    };
    // Column 0 spans 0-99; its text lies within 4 pixels of either edge.
    EXPECT_TRUE(inkAbove(u"MMMM", 4, 20));
    EXPECT_FALSE(inkAbove(u"MMMMMMMMMMMMMMMMMMMM", 84, 96));
    EXPECT_TRUE(inkAbove(u"MMMMMMMMMMMMMMMMMMMM", 4, 20));
}

// Auto sizing fills a wide list but never narrows a column below its width: a narrow list
// scrolls sideways instead.
TEST_F(ReportControlTest, AutoSizingWidensButNeverSqueezes) {
    report_->SetAutoColumnSizing(true);
    const int area = report_->GetRowsRect().width;
    ASSERT_GT(area, 300);
    EXPECT_EQ(report_->GetTotalColumnWidth(), area);
    EXPECT_GT(report_->GetColumn(0)->GetDisplayWidth(), 100);
    EXPECT_FALSE(report_->IsHScrollBarShown());

    report_->SetSize(250, 300);
    report_->AdjustScrollBars();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(report_->GetColumn(i)->GetDisplayWidth(), 100) << i;
    EXPECT_TRUE(report_->IsHScrollBarShown());
    EXPECT_GT(report_->SetLeftOffset(40), 0);
}

// An auto-sized column is never narrower than its caption and its cells' texts need; a list
// too narrow scrolls sideways. A list that fits its width gives up first what columns have
// above their needs, then, narrower still, any of their width, keeping a fixed column in view.
TEST_F(ReportControlTest, AutoSizedColumnsKeepTheirTextsWholeOrFitTheWidth) {
    report_->RemoveAllColumns();
    const std::u16string wide(30, u'W');
    report_->AddColumn(std::make_unique<ReportColumn>(0, u"Id", 60));
    report_->AddColumn(std::make_unique<ReportColumn>(1, u"Name", 150));
    report_->AddColumn(std::make_unique<ReportColumn>(2, u"Chosen", 18, false));
    report_->AddRecord(MakeRecord({wide, u"a"}));
    report_->AddRecord(MakeRecord({u"b", u"c"}));
    report_->SetAutoColumnSizing(true);
    report_->Populate();
    ReportColumn* id = report_->GetColumn(0);
    ReportColumn* name = report_->GetColumn(1);
    ReportColumn* chosen = report_->GetColumn(2);
    wxClientDC dc(report_);
    dc.SetFont(report_->GetPaintManager()->GetTextFont());
    const int textWidth = dc.GetTextExtent(wxString(std::wstring(30, L'W'))).x;
    ASSERT_GT(id->GetNeededWidth(), textWidth);
    EXPECT_LT(name->GetNeededWidth(), 150);

    const int spare = 20;
    struct Case {
        const char* what;
        int listWidth;
        bool fit;
        bool scrolls;
        bool textsWhole;
    } cases[] = {
        {"wide: every column widens", 2 * textWidth + 300, false, false, true},
        {"narrow: the list scrolls, no text cut", textWidth, false, true, true},
        {"narrow, fitted: the name gives up its spare room",
         id->GetNeededWidth() + name->GetNeededWidth() + 18 + spare, true, false, true},
        {"narrower than the texts, fitted: every column in view", 120, true, false, false},
        {"narrower than the name's caption, fitted: the caption gives way first",
         id->GetNeededWidth() + name->GetNeededWidth() + 18 - 10, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report_->SetColumnsFitWidth(c.fit);
        report_->SetSize(c.listWidth, 300);
        report_->AdjustScrollBars();
        const int rows = report_->GetRowsRect().width;
        EXPECT_EQ(report_->IsHScrollBarShown(), c.scrolls);
        EXPECT_EQ(chosen->GetDisplayWidth(), 18);
        if (c.textsWhole) {
            EXPECT_GE(id->GetDisplayWidth(), id->GetNeededWidth());
            EXPECT_GE(name->GetDisplayWidth(), name->GetNeededWidth());
        }
        if (!c.fit) EXPECT_GE(name->GetDisplayWidth(), 150) << "never narrower than its width";
        if (c.scrolls) EXPECT_GT(report_->GetTotalColumnWidth(), rows);
        else EXPECT_EQ(report_->GetTotalColumnWidth(), rows);
        if (c.listWidth == id->GetNeededWidth() + name->GetNeededWidth() + 18 - 10)
            EXPECT_EQ(id->GetDisplayWidth(), id->GetNeededWidth()) << "the cells of the id stay whole";
    }
}

// However many texts a column holds and whatever they count in characters, an auto-sized
// column is as wide as its widest text, filled at once or a batch at a time, and not much
// wider.
TEST_F(ReportControlTest, AnAutoSizedColumnIsAsWideAsItsWidestTextOfAny) {
    const std::u16string narrow(16, u'i'), wide(12, u'W');
    struct Case {
        const char* what;
        std::vector<std::u16string> texts;
        size_t batch;  // records appended per PopulateAppended; 0: one Populate
    } cases[] = {
        {"twelve long narrow texts before a short wide one", {12, narrow}, 0},
        {"the same a record at a time", {12, narrow}, 1},
        {"Chinese among narrow letters", {u"iiiiiiiiiiiiiiiiiiiiiiii", u"张三李四王五", u"ii"}, 0},
        {"thousands of texts of one width", {}, 500},
        // "LA" draws a pixel wider than "L" and "A" in the default font: twenty of them are
        // wider than their letters' widths add up to, and wider than the text before them.
        {"kerning that widens a text", {std::u16string(47, u'L'), [] {
             std::u16string la;
             for (int i = 0; i < 20; ++i) la += u"LA";
             return la;
         }()}, 0},
    };
    cases[0].texts.push_back(wide);
    cases[1].texts.push_back(wide);
    for (int i = 0; i < 3000; ++i) cases[3].texts.push_back(u"H2612" + std::u16string(6, char16_t(u'0' + i % 10)));
    cases[3].texts.push_back(u"H2612150W5A001");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report_->RemoveAllRecords();
        report_->RemoveAllColumns();
        report_->AddColumn(std::make_unique<ReportColumn>(0, u"Id", 30));
        report_->SetAutoColumnSizing(true);
        wxClientDC dc(report_);
        dc.SetFont(report_->GetPaintManager()->GetTextFont());
        int widest = 0;
        for (size_t i = 0; i < c.texts.size(); ++i) {
            widest = std::max(widest, dc.GetTextExtent(ToWx(c.texts[i])).x);
            report_->AddRecord(MakeRecord({c.texts[i]}));
            if (c.batch && (i + 1) % c.batch == 0) report_->PopulateAppended();
        }
        if (c.batch) report_->PopulateAppended();
        else report_->Populate();
        // The list is wider than the column: what the column needs, not the room it fills.
        const ReportColumn* column = report_->GetColumn(0);
        EXPECT_GE(column->GetNeededWidth(), widest + 6) << "the text and its cell's margins";
        EXPECT_LE(column->GetNeededWidth(), widest + 6 + 8);
    }
}

// Records appended since the last Populate are measured alone (a list filled a batch at a
// time measures each record once), yet a wider one among them widens its column; a full
// Populate measures every record again, so a text changed meanwhile counts as it now reads,
// and so does a record refitted after its text changed.
TEST_F(ReportControlTest, AppendedRecordsWidenTheirColumnsAndAFullPopulateMeasuresAgain) {
    report_->RemoveAllColumns();
    report_->AddColumn(std::make_unique<ReportColumn>(0, u"Id", 30));
    report_->AddRecord(MakeRecord({u"a"}));
    report_->SetAutoColumnSizing(true);
    report_->Populate();
    ReportColumn* id = report_->GetColumn(0);
    const int narrow = id->GetNeededWidth();

    for (int i = 0; i < 20; ++i) report_->AddRecord(MakeRecord({u"b"}));
    report_->AddRecord(MakeRecord({std::u16string(24, u'W')}));
    report_->PopulateAppended();
    const int wide = id->GetNeededWidth();
    EXPECT_GT(wide, narrow + 60);
    EXPECT_EQ(report_->GetRowCount(), 22);

    auto* widest = static_cast<ReportRecordItemText*>(report_->GetRecord(21)->GetItem(0));
    widest->SetValue(u"c");
    report_->PopulateAppended();
    EXPECT_EQ(id->GetNeededWidth(), wide) << "nothing appended: nothing measured";
    report_->Populate();
    EXPECT_EQ(id->GetNeededWidth(), narrow);

    // A text changed in place counts once its record is refitted.
    widest->SetValue(std::u16string(24, u'W'));
    report_->RefitRecord(*report_->GetRecord(21));
    EXPECT_EQ(id->GetNeededWidth(), wide);
    EXPECT_GE(id->GetDisplayWidth(), wide);
}

// Records appended a batch at a time, a record whose texts changed and a record replaced by
// another take the places a full Populate gives them (in their groups, equal keys in the order
// of the records), while the rows already there stay the same rows, selected, focused or
// collapsed as they were.
TEST_F(ReportControlTest, AppendedRefreshedAndReplacedRecordsTakeThePlacesAPopulateGives) {
    struct Case {
        const char* what;
        bool grouped, ascending;
    };
    for (const Case& c : {Case{"sorted", false, true}, Case{"grouped, sorted down", true, false}}) {
        SCOPED_TRACE(c.what);
        report_->RemoveAllRecords();
        report_->ClearGroupOrder();
        report_->SetSortColumn(report_->GetColumn(0), c.ascending);
        if (c.grouped) report_->SetGroupColumn(report_->GetColumn(1), true);
        const auto add = [&](std::initializer_list<std::u16string> texts) {
            ReportRecord* r = report_->AddRecord(MakeRecord(texts));
            return r;
        };
        add({u"m", u"g2"});
        ReportRecord* kept = add({u"d", u"g1"});
        add({u"x", u"g2"});
        report_->Populate();
        ReportRow* keptRow = report_->FindRow(kept);
        report_->SelectRow(keptRow);
        report_->SetFocusedRow(keptRow);
        const auto expectAsPopulated = [&](const char* step) {
            SCOPED_TRACE(step);
            const std::vector<std::u16string> shown = Column0();
            EXPECT_EQ(report_->FindRow(kept), keptRow) << "a row that stays is the same row";
            EXPECT_TRUE(keptRow->IsSelected());
            EXPECT_EQ(report_->GetFocusedRow(), keptRow);
            report_->Populate();
            EXPECT_EQ(shown, Column0());
            keptRow = report_->FindRow(kept);
        };
        // A key equal to one there, a new group, and one before all; one of two parts, shown
        // with them, and one collapsed.
        add({u"m", u"g2"});
        add({u"a", u"g0"});
        ReportRecord* changing = add({u"q", u"g1"});
        for (const bool expanded : {true, false}) {
            auto parts = MakeRecord({expanded ? u"e" : u"f", u"g2"});
            parts->AddChild(MakeRecord({expanded ? u"e_1" : u"f_1", u""}));
            parts->AddChild(MakeRecord({expanded ? u"e_2" : u"f_2", u""}));
            parts->SetExpanded(expanded);
            report_->AddRecord(std::move(parts));
        }
        report_->PopulateAppended();
        expectAsPopulated("a batch appended");
        static_cast<ReportRecordItemText*>(changing->GetItem(0))->SetValue(u"b");
        static_cast<ReportRecordItemText*>(changing->GetItem(1))->SetValue(u"g3");
        report_->RefreshRecord(*changing);
        expectAsPopulated("a record refreshed into another group");
        auto parts = MakeRecord({u"n", u"g1"});
        parts->AddChild(MakeRecord({u"n_1", u""}));
        parts->SetExpanded(true);
        report_->ReplaceRecord(changing->GetIndex(), std::move(parts));
        expectAsPopulated("a record replaced by one of two parts");
        report_->ReplaceRecord(kept->GetIndex(), MakeRecord({u"z", u"g0"}));
        ReportRow* replaced = report_->FindRow(report_->GetRecord(1));
        EXPECT_TRUE(replaced->IsSelected()) << "the new row takes the old one's selection";
        EXPECT_EQ(report_->GetFocusedRow(), replaced);

        if (!c.grouped) continue;
        // A group collapsed stays so while records join it and others.
        ReportRow* group = nullptr;
        for (int i = 0; i < report_->GetRowCount(); ++i)
            if (report_->GetRow(i)->IsGroupRow() && report_->GetRow(i)->GetGroupCaption() == u"C1: g2") group = report_->GetRow(i);
        ASSERT_NE(group, nullptr);
        report_->SetRowExpanded(group, false);
        add({u"k", u"g2"});
        add({u"k", u"g4"});
        report_->PopulateAppended();
        EXPECT_FALSE(group->IsExpanded());
        const std::vector<std::u16string> shown = Column0();
        const auto at = std::find(shown.begin(), shown.end(), u"[C1: g2]");
        ASSERT_NE(at, shown.end());
        ASSERT_NE(at + 1, shown.end());
        EXPECT_EQ(*(at + 1), u"[C1: g4]") << "the collapsed group shows none of its records";
    }
}

// A record of parts that the user collapsed stays collapsed when it is replaced (its record
// made again from a save), and through every sort and regroup after that.
// A batch appended costs in proportion to the batch, not to the list: a take of 100 records
// into a list grouped and sorted newest first (each take's records go before all the others, as
// a reading's later records do in the record list), with a row selected, the selection counted
// and the list painted after each take, measures, makes, places and walks as many rows with
// 1,000 records listed as with 50,000.
TEST_F(ReportControlTest, ATakeTouchesAsManyRowsInALongListAsInAShortOne) {
    const auto key = [](char16_t letter, int n) {
        const std::string digits = std::to_string(n);
        return std::u16string(1, letter) + std::u16string(8 - digits.size(), u'0') +
               std::u16string(digits.begin(), digits.end());
    };
    constexpr int kTake = 100, kTakes = 4;
    std::vector<uint64_t> touched[2];
    const int sizes[2] = {1000, 50000};
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(sizes[s]);
        report_->RemoveAllRecords();
        report_->SetAutoColumnSizing(true);
        report_->SetGroupColumn(report_->GetColumn(0), false);
        report_->SetSortColumn(report_->GetColumn(1), false);
        int next = 0;
        // Fifty records a group, as a day's records are.
        const auto add = [&](int n) {
            for (int i = 0; i < n; ++i, ++next) report_->AddRecord(MakeRecord({key(u'D', next / 50), key(u'R', next)}));
        };
        add(sizes[s]);
        report_->Populate();
        report_->SelectRow(report_->GetRow(3));
        report_->SetFocusedRow(report_->GetRow(3));
        EXPECT_EQ(report_->CountSelectedTopRecords(), 1);  // as the status bar counts a choice
        report_->Refresh();
        report_->Update();
        for (int take = 0; take < kTakes; ++take) {
            const uint64_t before = report_->RowsTouched();
            add(kTake);
            report_->PopulateAppended();
            EXPECT_EQ(report_->CountSelectedTopRecords(), 1);
            report_->Refresh();
            report_->Update();
            touched[s].push_back(report_->RowsTouched() - before);
        }
        EXPECT_EQ(report_->GetRowCount(), next + next / 50);
        EXPECT_EQ(report_->GetRow(1)->GetRecord()->GetItem(1)->GetCaption(nullptr), key(u'R', next - 1))
            << "the newest first";
        EXPECT_GE(touched[s].front(), uint64_t{kTake}) << "each record of the take measured and placed";
    }
    EXPECT_EQ(touched[0], touched[1]) << "a take touched rows in proportion to the list";
}

// The batches of a reading (PopulateAppended with more to come): one whose rows all go below
// the window asks for no paint, the scroll bars say what came; those that change the rows shown
// are painted a few times a second, not once each, and a paint held back comes by itself; the
// reading's end paints at once what was held.
TEST_F(ReportControlTest, AReadingsBatchesArePaintedOnlyWhereAndAsOftenAsTheyChangeTheWindow) {
    uint64_t asked = report_->PaintsAsked();
    const auto paintsAsked = [&] {
        const uint64_t before = std::exchange(asked, report_->PaintsAsked());
        return static_cast<int>(asked - before);
    };
    report_->SetSortColumn(report_->GetColumn(0), true);
    int next = 0;
    const auto add = [&](char16_t letter, int n) {
        for (int i = 0; i < n; ++i, ++next) {
            const std::string digits = std::to_string(100000 - next);  // each later one first among its letter
            report_->AddRecord(MakeRecord({std::u16string(1, letter) + std::u16string(digits.begin(), digits.end())}));
        }
    };
    add(u'M', 200);
    report_->Populate();
    const int page = report_->GetRowsPerPage(0, true);
    paintsAsked();

    add(u'Z', 100);
    report_->PopulateAppended(true);
    EXPECT_EQ(paintsAsked(), 0) << "rows below the window painted";
    EXPECT_EQ(report_->GetRowCount(), 300);

    // Batches come faster than the gap between paints.
    constexpr int kBatches = 20;
    for (int b = 0; b < kBatches; ++b) {
        add(u'A', page);
        report_->PopulateAppended(true);
    }
    EXPECT_LT(paintsAsked(), kBatches) << "each batch that changed the rows shown painted at once";
    // A paint held back comes by itself (within twenty seconds). A machine that took the whole gap
    // over the batch paints it at once.
    add(u'A', page);
    report_->PopulateAppended(true);
    if (paintsAsked() == 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        wxtest::PumpUntil([&] { return report_->PaintsAsked() > asked || std::chrono::steady_clock::now() > until; },
                          INT_MAX);
        EXPECT_LT(std::chrono::steady_clock::now(), until) << "a paint held back never came";
        paintsAsked();
    }

    add(u'A', page);
    report_->PopulateAppended(true);
    report_->PaintHeldAppends();
    EXPECT_EQ(paintsAsked(), 1) << "the reading's end left its last batch unpainted";
    EXPECT_EQ(report_->GetRow(0)->GetRecord()->GetItem(0)->GetCaption(nullptr), u"A" + os::FromUtf8(std::to_string(100000 - next + 1)));
    EXPECT_EQ(report_->GetRowCount(), next);
}

TEST_F(ReportControlTest, AReplacedRecordStaysCollapsedThroughALaterPopulate) {
    const auto parts = [](const char16_t* name) {
        auto r = MakeRecord({name, u"g"});
        r->AddChild(MakeRecord({std::u16string(name) + u"_1", u""}));
        r->SetExpanded(true);
        return r;
    };
    report_->AddRecord(parts(u"a"));
    report_->AddRecord(MakeRecord({u"b", u"g"}));
    report_->SetSortColumn(report_->GetColumn(0), true);
    report_->Populate();
    report_->SetRowExpanded(report_->FindRow(report_->GetRecord(0)), false);
    report_->ReplaceRecord(0, parts(u"a"));
    ASSERT_EQ(Column0(), (std::vector<std::u16string>{u"a", u"b"}));
    report_->SetSortColumn(report_->GetColumn(0), false);
    report_->Populate();
    EXPECT_EQ(Column0(), (std::vector<std::u16string>{u"b", u"a"})) << "collapsed after a sort";
    report_->SetGroupColumn(report_->GetColumn(1), true);
    report_->Populate();
    EXPECT_EQ(Column0(), (std::vector<std::u16string>{u"[C1: g]", u"b", u"a"})) << "collapsed after a regroup";
    EXPECT_FALSE(report_->FindRow(report_->GetRecord(0))->IsExpanded());
}

// A cell text wider than its column ends in dots, as a header caption does.
TEST_F(ReportControlTest, ACellTextTooWideForItsColumnEndsInDots) {
    report_->AddRecord(MakeRecord({u"MMMMMMMMMMMMMMMMMMMM", u"x"}));
    report_->Populate();
    const ReportRow* row = report_->GetRow(0);
    const wxRect cell = report_->GetCellRect(row, report_->GetColumn(0));
    wxBitmap bmp(400, 300, 24);
    {
        wxMemoryDC dc(bmp);
        report_->PaintTo(dc);
    }
    const wxImage img = bmp.ConvertToImage();
    auto inkAbove = [&](int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            for (int y = cell.y + 2; y < cell.y + cell.height / 2; ++y)
                if (img.GetRed(x, y) + img.GetGreen(x, y) + img.GetBlue(x, y) < 300) return true;
        return false;
    };
    EXPECT_TRUE(inkAbove(cell.x + 3, cell.x + 20));
    EXPECT_FALSE(inkAbove(cell.GetRight() - 16, cell.GetRight() - 3)) << "the text's end is dots, not a cut letter";
}

// A record that counts what the control asks of it, and tells its text or date and its group
// without making an item, as the program's record list rows do. Column 0 shows its key, column 1
// a date of its key, column 2 (hidden) a text.
class CountingRecord : public ReportRecord {
public:
    CountingRecord(int key, int* asked, int* made) : key_(key), asked_(asked), made_(made) {}
    ReportRecordItem* GetItem(int itemIndex) const override {
        ++*asked_;
        if (itemIndex < 0 || itemIndex > 2) return nullptr;
        auto& cell = cells_[static_cast<size_t>(itemIndex)];
        if (!cell) {
            ++*made_;
            if (itemIndex == 1) cell = std::make_unique<ReportRecordItemDateTime>(Date());
            else cell = std::make_unique<ReportRecordItemText>(Text(itemIndex));
            AttachItem(*cell);
        }
        return cell.get();
    }
    int GetItemCount() const override { return 3; }
    bool DescribeItem(int itemIndex, const ReportColumn*, std::u16string& caption, bool& checkbox) const override {
        ++*asked_;
        if (itemIndex == 2) ++hidden;
        caption = itemIndex == 1 ? ToU16(Date().FormatISOCombined(' ')) : Text(itemIndex);
        checkbox = false;
        return true;
    }
    bool DescribeOrder(int itemIndex, const ReportColumn*, ReportOrderValue& value) const override {
        ++*asked_;
        // As the record list's rows: an item once made says its value (it may have been changed).
        if (itemIndex >= 0 && itemIndex <= 2 && cells_[static_cast<size_t>(itemIndex)]) return false;
        if (itemIndex == 1) {
            value.kind = ReportRecordItem::SortAs::kDate;
            value.dateValid = true;
            value.date = Date().GetValue().GetValue();
        } else {
            value.kind = ReportRecordItem::SortAs::kText;
            value.text = Text(itemIndex);
        }
        return true;
    }
    bool DescribeGroup(int itemIndex, const ReportColumn*, std::u16string& caption) const override {
        ++*asked_;
        caption = itemIndex == 1 ? u"day " + Text(3) : Text(itemIndex);
        return true;
    }
    static inline int hidden = 0;

private:
    static std::u16string ToU16(const wxString& s) { return FromWx(s); }
    wxDateTime Date() const { return wxDateTime(static_cast<time_t>(1700000000 + 3600 * (key_ % 240))); }
    std::u16string Text(int itemIndex) const {
        if (itemIndex == 3) return FromWx(wxString::Format("%d", key_ % 240 / 24));
        return FromWx(wxString::Format(itemIndex == 0 ? "R%06d" : "note %d", key_));
    }
    int key_;
    int* asked_;
    int* made_;
    mutable std::unique_ptr<ReportRecordItem> cells_[3];
};

// A batch appended to a list shown, grouped by a date column and sorted, with a row selected,
// as a reading's take appends it: the control asks the batch's records for their texts (the
// shown columns' only) and a few of the others for their places (a binary search), makes no
// item for any of them, and keeps the selection's count. What it asks does not grow with the
// rows listed but as the search does.
TEST_F(ReportControlTest, ABatchAppendedAsksItsOwnRecordsAndAFewOthers) {
    report_->RemoveAllColumns();
    for (int i = 0; i < 3; ++i) report_->AddColumn(std::make_unique<ReportColumn>(i, u"C", 100));
    report_->SetColumnVisible(report_->GetColumn(2), false);
    report_->SetAutoColumnSizing(true);
    report_->SetSortColumn(report_->GetColumn(0), true);
    report_->SetGroupColumn(report_->GetColumn(1), true);
    constexpr int kBatch = 64;
    int asked = 0, made = 0;
    for (const int listed : {1000, 8000}) {
        SCOPED_TRACE(listed);
        report_->RemoveAllRecords();
        // Keys spread so that the batch's records fall among the others.
        for (int i = 0; i < listed; ++i) report_->AddRecord(std::make_unique<CountingRecord>(i * 7 % listed * 2, &asked, &made));
        report_->Populate();
        report_->SelectRow(report_->GetRow(5));
        ASSERT_EQ(report_->CountSelectedTopRecords(), 1);
        asked = made = CountingRecord::hidden = 0;
        for (int i = 0; i < kBatch; ++i) report_->AddRecord(std::make_unique<CountingRecord>(i * 31 * 2 + 1, &asked, &made));
        report_->PopulateAppended();
        EXPECT_EQ(report_->CountSelectedTopRecords(), 1);
        EXPECT_EQ(report_->CountSelectedRows(), 1);
        EXPECT_EQ(made, 0) << "an item made for sorting, grouping or measuring";
        EXPECT_EQ(CountingRecord::hidden, 0) << "a hidden column measured";
        // Each record of the batch: its two shown texts, its sort and group values; each step of
        // a search for its place: two values of another record.
        const double steps = std::ceil(std::log2(listed + kBatch)) + 2;
        EXPECT_LE(asked, kBatch * (6 + 4 * steps)) << asked << " asks for " << kBatch << " records";
    }
    // The rows are the ones a full Populate makes.
    std::vector<std::u16string> appended = Column0();
    report_->Populate();
    EXPECT_EQ(Column0(), appended);
}

// A record of a batch appended tells its sort and group values a fixed number of times, however
// many rows it is placed among: its place is searched for with its values told once, not at each
// step of the search. The appended rows are in the order a full Populate gives, in either
// direction of the sort.
TEST_F(ReportControlTest, AnAppendedRecordTellsItsOrderOnceForItsPlace) {
    // Counts the asks for its own order values.
    class OrderCounting : public CountingRecord {
    public:
        OrderCounting(int key, int* asked, int* made, int* ordered) : CountingRecord(key, asked, made), ordered_(ordered) {}
        bool DescribeOrder(int itemIndex, const ReportColumn* column, ReportOrderValue& value) const override {
            ++*ordered_;
            return CountingRecord::DescribeOrder(itemIndex, column, value);
        }

    private:
        int* ordered_;
    };
    report_->RemoveAllColumns();
    for (int i = 0; i < 3; ++i) report_->AddColumn(std::make_unique<ReportColumn>(i, u"C", 100));
    report_->SetGroupColumn(report_->GetColumn(1), true);
    constexpr int kBatch = 32;
    int asked = 0, made = 0;
    for (const bool ascending : {true, false}) {
        report_->SetSortColumn(report_->GetColumn(0), ascending);
        for (const int listed : {500, 8000}) {
            SCOPED_TRACE(::testing::Message() << listed << (ascending ? " ascending" : " descending"));
            report_->RemoveAllRecords();
            int others = 0;
            for (int i = 0; i < listed; ++i)
                report_->AddRecord(std::make_unique<OrderCounting>(i * 7 % listed * 2, &asked, &made, &others));
            report_->Populate();
            std::vector<int> ordered(kBatch, 0);
            for (int i = 0; i < kBatch; ++i)
                report_->AddRecord(std::make_unique<OrderCounting>(i * 31 * 2 + 1, &asked, &made, &ordered[static_cast<size_t>(i)]));
            report_->PopulateAppended();
            // Two order columns (the group's, the sort's), told by the batch's own sort, for
            // its place among the order and for its rows' place: three times each.
            EXPECT_LE(*std::max_element(ordered.begin(), ordered.end()), 6);
            std::vector<std::u16string> appended = Column0();
            report_->Populate();
            EXPECT_EQ(Column0(), appended);
        }
    }
}

// A batch that falls together (a reading's, whose records come in the list's order or against
// it) is placed with a few asks a record, however many rows are listed: each record's place is
// looked for from the last one's, not searched for over the whole list. Its places make no item.
TEST_F(ReportControlTest, ABatchThatFallsTogetherIsPlacedInAFewAsksARecord) {
    report_->RemoveAllColumns();
    for (int i = 0; i < 3; ++i) report_->AddColumn(std::make_unique<ReportColumn>(i, u"C", 100));
    constexpr int kBatch = 64;
    int asked = 0, made = 0;
    for (const bool ascending : {true, false}) {
        report_->SetSortColumn(report_->GetColumn(0), ascending);
        std::map<int, int> asks;  // by the rows listed
        for (const int listed : {1000, 16000}) {
            SCOPED_TRACE(::testing::Message() << listed << (ascending ? " ascending" : " descending"));
            report_->RemoveAllRecords();
            for (int i = 0; i < listed; ++i) report_->AddRecord(std::make_unique<CountingRecord>(i * 2, &asked, &made));
            report_->Populate();
            // After every record listed, the batch's own among them in reverse.
            for (int i = kBatch; i-- > 0;) report_->AddRecord(std::make_unique<CountingRecord>(listed * 2 + i, &asked, &made));
            // The record next to the batch has its items made (it was edited, say): the batch's
            // records compared with it make none of their own.
            report_->GetRecord(listed - 1)->GetItem(0);
            asked = made = 0;
            report_->PopulateAppended();
            asks[listed] = asked;
            EXPECT_EQ(made, 0) << "items made for the batch's places";
            std::vector<std::u16string> appended = Column0();
            report_->Populate();
            EXPECT_EQ(Column0(), appended);
        }
        // Searches over the whole list would ask some 8 more a record for 16 times the rows (two
        // searches, each four steps longer).
        EXPECT_LE(asks[16000], asks[1000] + 64) << asks[1000] << " asks at 1,000 rows, " << asks[16000] << " at 16,000";
    }
}

// A reading's batch (PopulateAppended with more to come) has its columns measured from a
// sample of its records; a batch appended otherwise measures every record.
TEST_F(ReportControlTest, AReadingsBatchIsMeasuredFromASampleOfItsRecords) {
    report_->SetAutoColumnSizing(true);
    report_->Populate();
    constexpr int kBatch = 4096;
    int asked = 0, made = 0, next = 0;
    for (const bool reading : {true, false}) {
        SCOPED_TRACE(reading);
        for (int i = 0; i < kBatch; ++i) report_->AddRecord(std::make_unique<CountingRecord>(next++, &asked, &made));
        asked = 0;
        report_->PopulateAppended(reading);
        // Three columns shown: three texts a record measured.
        if (reading) {
            EXPECT_LT(asked, kBatch / 4) << "every record of a reading's batch measured";
        } else {
            EXPECT_GE(asked, 3 * kBatch) << "a batch appended otherwise measured from a sample";
        }
        EXPECT_GT(report_->GetColumn(0)->GetDisplayWidth(), 0);
    }
}

TEST(WheelAccumulator, KeepsFractionsOfANotchUntilWholeStepsAreDue) {
    struct Case {
        std::vector<int> deltas;
        int steps;
        int expected;
    } cases[] = {
        {{120}, 3, 3},  {{-120}, 3, -3}, {{30}, 3, 0},         {{30, 30, 30, 30}, 3, 3},
        {{40, -40}, 3, 0}, {{120}, 1, 1}, {{60, 60, 60}, 1, 1}, {{-240}, 1, -2},
    };
    for (const auto& c : cases) {
        WheelAccumulator acc;
        int total = 0;
        for (int d : c.deltas) total += acc.Take(d, c.steps);
        EXPECT_EQ(total, c.expected) << c.deltas.size() << " deltas, first " << c.deltas[0];
    }
}

}  // namespace
}  // namespace kit
