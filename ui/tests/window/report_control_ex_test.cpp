/*
 * Tests how a report control keeps its top row, left offset and scroll bars in step, and how it
 * paints its frame, counts selections, sizes group rows and takes captions and fonts. The fixture
 * gives rows a fixed height and lends the control two outside scroll bars; with fit_ whole rows
 * visible, the vertical limit is the row count minus fit_. Scrolling comes in through direct
 * calls, scroll messages or wheel events, and the position must stay within that limit. The
 * scrolling cases share one control and run in order, so each sets up the rows it needs.
 */
#include "ui/report_control_ex.h"

#include <wx/settings.h>

#include <functional>
#include <map>

#include "report_fixture.h"
#include "kit/kit_calls.h"
#include "os/text.h"
#include "ui/language.h"
#include "ui/control_msg_helper.h"

namespace ui::wintest {
namespace {

using kit::SB_HORZ;
using kit::SB_VERT;

// Rows 20 pixels high unless a test gives a row a height of its own.
class FixedRows : public CXTPReportPaintManagerEx {
public:
    // Leaves the DC and the width aside, so the expected row counts do not depend on the fonts of
    // the machine.
    int GetRowHeight(wxDC&, const kit::ReportRow& row, int) override {
        auto it = heights.find(row.GetIndex());
        return it == heights.end() ? 20 : it->second;
    }
    // Row index to height in pixels. Entries outlast a refill, so a case that sets one has to
    // clear it for the cases after it.
    std::map<int, int> heights;
};

class ReportControlExTest : public ReportWindows {
protected:
    void SetUp() override {
        ReportWindows::SetUp();
        report_ = new CXTPReportControlEx;
        ASSERT_TRUE(report_->Create(panel_, 1001, wxPoint(10, 10), wxSize(300, 200)));
        auto paint = std::make_unique<FixedRows>();
        // The control takes ownership when the pointer is moved in; paint_ is only borrowed, to
        // change heights later.
        paint_ = paint.get();
        report_->SetPaintManager(std::move(paint));
        vbar_ = new wxScrollBar(panel_, 100, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
        hbar_ = new wxScrollBar(panel_, 100);
        // The first argument picks the direction, 1 for vertical and 0 for horizontal.
        report_->PlaceScrollBars(1, vbar_);
        report_->PlaceScrollBars(0, hbar_);
        for (int i = 0; i < 3; ++i)
            report_->AddColumn(i, u"C" + std::u16string(1, char16_t(u'0' + i)), 150, -1, kit::kAlignLeft, true, -1,
                               true, true);
        report_->SetAutoColumnSizing(false);
        // Whole rows only: an area 190 pixels high would give 9, and the half row below them does
        // not count.
        fit_ = report_->GetRowsRect().height / 20;
        ASSERT_GT(fit_, 3);
    }
    // Replaces all records with the given number of flat ones. Populate then builds the rows from
    // them, and this is where the control has to bring its scroll state in line with the new
    // count.
    void Fill(int rows) {
        report_->RemoveAllRecords();
        for (int i = 0; i < rows; ++i) report_->AddRecord(TextRecord({u"r" + std::u16string(1, char16_t(u'A' + i % 26))}));
        report_->Populate();
    }
    // Packs the message as Win32 does: the code in the low word and the position in the high word
    // of the first parameter, and the bar that sends it in the second. The result is 1 when the
    // control handled the message and 0 when it left it to the default.
    intptr_t SendScroll(unsigned message, int code, int pos, wxScrollBar* bar) {
        return report_->MessageRef().Send(message, uintptr_t(code) | (uintptr_t(pos) << 16),
                                          reinterpret_cast<intptr_t>(bar));
    }
    // A rotation of 120 is one notch, so 30 is a quarter of one. Negative values scroll towards
    // the end of the list.
    void Wheel(int delta) {
        wxMouseEvent e(wxEVT_MOUSEWHEEL);
        e.m_wheelRotation = delta;
        e.m_wheelDelta = 120;
        e.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
        e.SetEventObject(report_);
        report_->ProcessWindowEvent(e);
    }

    CXTPReportControlEx* report_ = nullptr;
    FixedRows* paint_ = nullptr;
    wxScrollBar* vbar_ = nullptr;
    wxScrollBar* hbar_ = nullptr;
    int fit_ = 0;
};

TEST_F(ReportControlExTest, ScrollingEdgeCases) {
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // When nothing overflows, the bar's host window, the bar itself and the control's own flag
    // must agree, and the top row must be back at 0.
    auto barHiddenAndDisabled = [&] {
        EXPECT_FALSE(report_->GetVerticalHost()->IsShown());
        EXPECT_FALSE(vbar_->IsEnabled());
        EXPECT_FALSE(report_->IsVScrollBarShown());
        EXPECT_EQ(report_->GetTopRowIndex(), 0);
    };
    const Case cases[] = {
        {"no rows", [&] { Fill(0); barHiddenAndDisabled(); }},
        {"rows that all fit", [&] {
             // Scrolls a longer list first, so the refill has an old top row to undo. Exactly fit_
             // rows is the largest count that needs no bar.
             Fill(30);
             report_->SetTopRow(10);
             Fill(fit_);
             barHiddenAndDisabled();
         }},
        {"rows that overflow show the bar beside the control", [&] {
             Fill(100);
             EXPECT_TRUE(report_->GetVerticalHost()->IsShown());
             EXPECT_TRUE(vbar_->IsEnabled());
             // The control starts at x = 10 and is 300 wide, so the bar's host begins right at its
             // edge, 310, and has its height of 200.
             EXPECT_EQ(report_->GetVerticalHost()->GetPosition(), wxPoint(310, 10));
             EXPECT_EQ(report_->GetVerticalHost()->GetSize().y, 200);
             EXPECT_EQ(report_->GetScrollLimit(SB_VERT), 100 - fit_);
         }},
        {"shrunk rows move the top row back", [&] {
             // The fit_ + 2 plain rows, the parent and its 97 - fit_ children add up to 100 rows
             // whatever fit_ is.
             Fill(fit_ + 2);
             auto parent = TextRecord({u"parent"});
             for (int i = 0; i < 97 - fit_; ++i) parent->AddChild(TextRecord({u"child"}));
             parent->SetExpanded(true);
             report_->AddRecord(std::move(parent));
             report_->Populate();
             ASSERT_EQ(report_->GetRowCount(), 100);
             report_->SetTopRow(95);
             EXPECT_EQ(report_->GetTopRowIndex(), 100 - fit_);
             // The parent stands after the plain rows, at index fit_ + 2. Collapsing it leaves
             // fit_ + 3 rows, so the highest top row drops to 3 and both the control and the bar
             // have to follow.
             report_->SetRowExpanded(report_->GetRow(fit_ + 2), false);
             EXPECT_EQ(report_->GetTopRowIndex(), 3);
             EXPECT_EQ(vbar_->GetThumbPosition(), 3);
         }},
        {"only the last row taller than the area", [&] {
             // Row 5 does not fit even by itself, so it must be allowed to become the top row;
             // otherwise it could not be brought into view. The height is set before Fill so that
             // Populate already sees it.
             paint_->heights[5] = report_->GetRowsRect().height + 10;
             Fill(6);
             EXPECT_EQ(report_->ComputeMaxTopRow(), 5);
             report_->SetTopRow(99);
             EXPECT_EQ(report_->GetTopRowIndex(), 5);
             paint_->heights.clear();
         }},
        {"wheel notches, fractions and pages", [&] {
             Fill(100);
             report_->SetLinesPerWheelNotch(3);
             report_->SetTopRow(10);
             Wheel(-120);
             EXPECT_EQ(report_->GetTopRowIndex(), 13);
             Wheel(120);
             EXPECT_EQ(report_->GetTopRowIndex(), 10);
             // A quarter notch is worth 0.75 of a row, so nothing moves yet. The fraction is kept:
             // with three more quarters the notch is complete and the top row goes from 10 to 7.
             Wheel(30);
             EXPECT_EQ(report_->GetTopRowIndex(), 10);
             for (int i = 0; i < 3; ++i) Wheel(30);
             EXPECT_EQ(report_->GetTopRowIndex(), 7);
             // -1 stands for a page per notch, so one notch moves by fit_ rows.
             report_->SetLinesPerWheelNotch(-1);
             Wheel(-120);
             EXPECT_EQ(report_->GetTopRowIndex(), 7 + fit_);
         }},
        {"a message from another bar goes to the default", [&] {
             Fill(100);
             auto* other = new wxScrollBar(panel_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
             // The bar pointer in the message decides: the same code from a bar that was not
             // placed on this control must not scroll it.
             EXPECT_EQ(SendScroll(kit::WM_VSCROLL, kit::SB_LINEDOWN, 0, other), 0);
             EXPECT_EQ(report_->GetTopRowIndex(), 0);
             EXPECT_EQ(SendScroll(kit::WM_VSCROLL, kit::SB_LINEDOWN, 0, vbar_), 1);
             EXPECT_EQ(report_->GetTopRowIndex(), 1);
             other->Destroy();
         }},
        {"codes of the vertical bar", [&] {
             Fill(100);
             // Puts the thumb where a user's drag would have left it before the tracking message
             // goes out.
             vbar_->SetThumbPosition(20);
             SendScroll(kit::WM_VSCROLL, kit::SB_THUMBTRACK, 20, vbar_);
             EXPECT_EQ(report_->GetTopRowIndex(), 20);
             SendScroll(kit::WM_VSCROLL, kit::SB_PAGEDOWN, 0, vbar_);
             EXPECT_EQ(report_->GetTopRowIndex(), 20 + fit_);
             SendScroll(kit::WM_VSCROLL, kit::SB_BOTTOM, 0, vbar_);
             EXPECT_EQ(report_->GetTopRowIndex(), 100 - fit_);
             // Already at the limit, so one more line down has to stay there.
             SendScroll(kit::WM_VSCROLL, kit::SB_LINEDOWN, 0, vbar_);
             EXPECT_EQ(report_->GetTopRowIndex(), 100 - fit_);
             SendScroll(kit::WM_VSCROLL, kit::SB_TOP, 0, vbar_);
             EXPECT_EQ(report_->GetTopRowIndex(), 0);
         }},
        {"SetTopRow with the current row changes nothing; -5 gives 0", [&] {
             Fill(100);
             report_->SetTopRow(10);
             // Moves the thumb by itself, away from the top row. If SetTopRow(10) wrote to the bar
             // although the row is unchanged, the thumb would jump back from 40 to 10.
             vbar_->SetThumbPosition(40);
             EXPECT_EQ(report_->SetTopRow(10), 10);
             EXPECT_EQ(vbar_->GetThumbPosition(), 40);
             report_->SetTopRow(-5);
             EXPECT_EQ(report_->GetTopRowIndex(), 0);
             EXPECT_EQ(vbar_->GetThumbPosition(), 0);
         }},
        {"RestoreSelection past the last row selects the last", [&] {
             Fill(30);
             report_->SelectRowAt(12);
             report_->SaveSelection();
             Fill(10);
             // Row 12 is gone after the refill with 10 rows, so the selection falls on the last
             // index, 9, rather than being dropped.
             report_->RestoreSelection();
             EXPECT_EQ(report_->GetFirstSelectedIndex(), 9);
             EXPECT_EQ(report_->GetSelectedRecordCount(), 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST_F(ReportControlExTest, LeftOffsetStopsExactlyAtTheLastPixel) {
    Fill(3);
    // The three columns make 450 pixels; e is the part that does not fit. At offset e the last
    // column pixel stands at the right edge of the rows.
    const int e = report_->GetTotalColumnWidth() - report_->GetRowsRect().width;
    ASSERT_GT(e, 0);
    EXPECT_EQ(report_->GetScrollLimit(SB_HORZ), e);
    EXPECT_TRUE(report_->GetHorizontalHost()->IsShown());

    SendScroll(kit::WM_HSCROLL, kit::SB_THUMBTRACK, report_->GetScrollLimit(SB_HORZ), hbar_);
    EXPECT_EQ(report_->GetLeftOffset(), e);
    EXPECT_EQ(hbar_->GetThumbPosition(), e);

    report_->SetLeftOffset(0);
    // The page steps together go past the end, so the last of them has to be cut to e.
    for (int i = 0; i < 3; ++i) SendScroll(kit::WM_HSCROLL, kit::SB_PAGERIGHT, 0, hbar_);
    EXPECT_EQ(report_->GetLeftOffset(), e);

    report_->SetLeftOffset(0);
    int highest = 0;
    // If a step moves at least one pixel, e steps are enough to reach the end. The highest offset
    // is recorded on the way, so an overshoot that is corrected later still fails.
    for (int i = 0; i < e; ++i) {
        SendScroll(kit::WM_HSCROLL, kit::SB_LINERIGHT, 0, hbar_);
        highest = std::max(highest, report_->GetLeftOffset());
    }
    EXPECT_EQ(highest, e);
    EXPECT_EQ(report_->GetLeftOffset(), e);

    // Widening the control past the columns gives the offset back.
    report_->SetSize(500, 200);
    EXPECT_EQ(report_->GetLeftOffset(), 0);
    EXPECT_FALSE(report_->GetHorizontalHost()->IsShown());
}

TEST_F(ReportControlExTest, FrameColoursOnPixels) {
    Fill(3);
    const uint32_t shadow = Rgb(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    // The border fields keep red in the low byte, unlike the expected pixels: light 0x0000FF is
    // red and appears at the top left as 0xFF0000, while dark goes to the bottom right. kNoColour
    // falls back to the system's shadow colour for its own side only, as the third case shows.
    struct Case {
        uint32_t light, dark;
        uint32_t topLeft, bottomRight;  // 0xRRGGBB
    } cases[] = {
        {CXTPReportControlEx::kNoColour, CXTPReportControlEx::kNoColour, shadow, shadow},
        {0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF},
        {0x00FF00, CXTPReportControlEx::kNoColour, 0x00FF00, shadow},
    };
    for (const auto& c : cases) {
        report_->borderLight = c.light;
        report_->borderDark = c.dark;
        const wxImage img = Render(report_->GetSize(), [&](wxDC& dc) { report_->PaintTo(dc); });
        ASSERT_TRUE(img.IsOk());
        const int w = img.GetWidth(), h = img.GetHeight();
        // Samples the middle of each side, away from the corners where the two colours meet.
        EXPECT_EQ(Pixel(img, 0, h / 2), c.topLeft);
        EXPECT_EQ(Pixel(img, w / 2, 0), c.topLeft);
        EXPECT_EQ(Pixel(img, w - 1, h / 2), c.bottomRight);
        EXPECT_EQ(Pixel(img, w / 2, h - 1), c.bottomRight);
    }
}

// Checks no values; it leaves a picture to look at. Of the 12 records, those with i divisible by 3
// are New (4) and the others Done (8), so grouping by the second column gives two groups, and
// record 4 brings the child rows.
TEST_F(ReportControlExTest, ScreenshotOfAGroupedListWithChildRows) {
    report_->RemoveAllRecords();
    for (int i = 0; i < 12; ++i) {
        auto r = TextRecord({u"Patient " + std::u16string(1, char16_t(u'A' + i)), i % 3 ? u"Done" : u"New",
                             u"H2612" + std::u16string(1, char16_t(u'0' + i % 10))});
        if (i == 4) {
            r->AddChild(TextRecord({u"Patient E_1", u"Done", u"part 1"}));
            r->AddChild(TextRecord({u"Patient E_2", u"Done", u"part 2"}));
            r->SetExpanded(true);
        }
        report_->AddRecord(std::move(r));
    }
    paint_->SetHorizontalGridStyle(kit::kGridSolid);
    report_->SetTreeColumn(report_->GetColumn(0));
    report_->SetTreeIndent(10);
    report_->SetGroupColumn(report_->GetColumn(1), true);
    report_->SetSortColumn(report_->GetColumn(0), false);
    report_->Populate();
    report_->SelectRowAt(3);
    SaveScreenshot(Render(report_->GetSize(), [&](wxDC& dc) { report_->PaintTo(dc); }), "report_control_ex.png");
}

TEST_F(ReportControlExTest, SelectionHelpersCountRecordsAndTopRecords) {
    report_->RemoveAllRecords();
    auto parent = TextRecord({u"p"});
    parent->AddChild(TextRecord({u"p_1"}));
    parent->AddChild(TextRecord({u"p_2"}));
    parent->SetExpanded(true);
    report_->AddRecord(std::move(parent));
    report_->AddRecord(TextRecord({u"q"}));
    report_->SetGroupColumn(report_->GetColumn(0), true);
    report_->Populate();  // group p, p, p_1, p_2, group q, q
    ASSERT_EQ(report_->GetRowCount(), 6);
    EXPECT_EQ(report_->GetFirstSelectedRecord(), nullptr);
    EXPECT_EQ(report_->GetFirstSelectedIndex(), -1);
    // Row 0 is a group row without a record and does not count, so the first selected index is 2.
    // Rows 2 and 3 are p_1 and p_2: two records, but under the single top record p.
    for (int i : {0, 2, 3}) report_->SelectRow(report_->GetRow(i));
    EXPECT_EQ(report_->GetFirstSelectedIndex(), 2);
    EXPECT_EQ(report_->GetSelectedRecordCount(), 2);
    EXPECT_EQ(report_->CountSelectedTopRecords(), 1);
    // Takes the index of a top record, not of a row: record 1 is q, which stands in row 5.
    report_->SelectRecordAt(1);
    EXPECT_EQ(report_->GetFirstSelectedRecord(), report_->GetRecord(1));
    EXPECT_EQ(report_->GetFocusedRow()->GetRecord(), report_->GetRecord(1));
    // An index past the last row clears the selection instead of keeping the old one.
    report_->SelectRowAt(77);
    EXPECT_EQ(report_->GetSelectedRecordCount(), 0);
}

TEST_F(ReportControlExTest, GroupRowsTakeTheirOwnHeight) {
    paint_->heights.clear();
    // A separate paint manager is asked, because the fixture's FixedRows overrides the very method
    // under test.
    CXTPReportPaintManagerEx ex;
    ex.groupRowHeight = ex.GetBaseRowHeight() + 5;
    // Set before Fill, so that Populate makes row 0 a group row and row 1 the record below it.
    report_->SetGroupColumn(report_->GetColumn(0), true);
    Fill(2);
    wxMemoryDC dc;
    EXPECT_EQ(ex.GetRowHeight(dc, *report_->GetRow(0), 100), ex.GetBaseRowHeight() + 5);
    EXPECT_EQ(ex.GetRowHeight(dc, *report_->GetRow(1), 100), ex.GetBaseRowHeight());
}

TEST_F(ReportControlExTest, WithoutPlacedBarsItScrollsWithItsOwnWindowBar) {
    report_->PlaceScrollBars(1, nullptr);
    EXPECT_EQ(vbar_->GetParent(), panel_);  // handed back to its owner's window
    Fill(100);
    // The window's own bar takes the row count as its range and the visible rows as its thumb, so
    // its highest position is again 100 - fit_.
    EXPECT_EQ(report_->GetScrollRange(wxVERTICAL), 100);
    EXPECT_EQ(report_->GetScrollThumb(wxVERTICAL), fit_);
    EXPECT_EQ(report_->GetScrollLimit(SB_VERT), 100 - fit_);
    report_->SetTopRow(30);
    EXPECT_EQ(report_->GetScrollPos(wxVERTICAL), 30);
    EXPECT_FALSE(report_->GetVerticalHost()->IsShown());
    Fill(2);
    // The list was scrolled to row 30, and two rows cannot keep that position.
    EXPECT_EQ(report_->GetTopRowIndex(), 0);
    EXPECT_LE(report_->GetScrollRange(wxVERTICAL), report_->GetScrollThumb(wxVERTICAL));  // nothing to scroll
}

TEST_F(ReportControlExTest, ColumnCaptionByStringIdComesFromTheStringModule) {
    EnsureBuiltinResources();
    const std::u16string expected = kit::LoadFrameworkString(80);
    // Otherwise a string that failed to load would equal an empty caption and the test would pass.
    ASSERT_FALSE(expected.empty());
    // The unsigned 80u picks the overload that takes a string id. The header and the cells are
    // given different alignments here, so a mix-up would show.
    kit::ReportColumn* c = report_->AddColumn(5, 80u, 90, kit::kAlignCenter, kit::kAlignRight, false, -1, false, true);
    EXPECT_EQ(c->GetCaption(), expected);
    EXPECT_EQ(c->GetHeaderAlignment(), kit::kAlignCenter);
    EXPECT_EQ(c->GetAlignment(), kit::kAlignRight);
    EXPECT_FALSE(c->IsSortable());
    kit::ReportColumn* d = report_->AddColumn(6, u"x", 90, -1, kit::kAlignRight, false, -1, true, true);
    EXPECT_EQ(d->GetHeaderAlignment(), kit::kAlignRight);  // -1 follows the cells
}

TEST(ReportMessageFont, GrowsTheHeightAwayFromZeroAndTakesTheMessageFace) {
    // As in a Win32 LOGFONT, the sign of a height only tells how it is measured, so larger means a
    // larger magnitude: -12 becomes -13 and 12 becomes 13. Zero asks for the default height and
    // stays as it is.
    struct Case {
        int32_t height;
        bool larger;
        int32_t expected;
    } cases[] = {{-12, true, -13}, {12, true, 13}, {0, true, 0}, {-12, false, -12}};
    for (const auto& c : cases) {
        LogFont current;
        current.height = c.height;
        current.face = u"Old";
        const LogFont lf = ReportMessageLogFont(current, u"Message Face", c.larger);
        EXPECT_EQ(lf.height, c.expected) << c.height;
        EXPECT_EQ(lf.face, u"Message Face");
    }
}

TEST_F(ReportControlExTest, MessageFontBecomesTextAndCaptionFont) {
    LogFont message;
    GetMessageLogFont(message, false);
    // Read before the new font is set, since the enlarged height is worked out from the report's
    // current text font.
    const int before = LogFontFromFont(report_->GetPaintManager()->GetTextFont()).height;
    SetReportMessageFont(report_, true);
    const wxFont& text = report_->GetPaintManager()->GetTextFont();
    EXPECT_EQ(text.GetFaceName().utf8_string(), os::ToUtf8(message.face));
    // The height is negative here, so one less is one unit larger.
    EXPECT_EQ(LogFontFromFont(text).height, before - 1);
    EXPECT_EQ(report_->GetPaintManager()->GetCaptionFont(), text);
}

}  // namespace
}  // namespace ui::wintest
