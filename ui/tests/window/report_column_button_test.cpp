/*
 * Tests a button that stands for a hidden report column and is dragged onto the report's header to
 * show it, and separately caption fitting and check-mark items. The fixture builds a report whose
 * third column is hidden and ties the button to that column. Drag tests send press, motion and
 * release to the button, in its own coordinates even when the pointer is over the header. They
 * then look at both sides, the button's drag and capture state and the report's dragged column and
 * drop marker, because a drag that ends must clear all of them.
 */
#include "ui/report_column_button.h"

#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/settings.h>

#include "report_fixture.h"
#include "ui/report_control_ex.h"
#include "ui/report_item_check.h"

namespace ui::wintest {
namespace {

class ColumnButtonTest : public ReportWindows {
protected:
    void SetUp() override {
        ReportWindows::SetUp();
        report_ = new CXTPReportControlEx;
        ASSERT_TRUE(report_->Create(panel_, 1001, wxPoint(10, 60), wxSize(400, 200)));
        // Keeps each column at its 100 pixels; the header positions in the tests, such as x = 130,
        // count on boundaries at 100 and 200.
        report_->SetAutoColumnSizing(false);
        for (int i = 0; i < 3; ++i)
            report_->AddColumn(i, u"Column " + std::u16string(1, char16_t(u'0' + i)), 100, -1, kit::kAlignLeft, true,
                               -1, true, i != 2);
        button_ = new CXTPReportColumnButton;
        ASSERT_TRUE(button_->Create(panel_, 5062, "Column 2", wxPoint(10, 10), wxSize(100, 24)));
        button_->reportControl = report_;
        button_->columnItemIndex = 2;
        hidden_ = report_->FindColumn(2);
    }
    // A point of the report's header (x from the rows' left edge) in the button's coordinates.
    wxPoint HeaderInButton(int x) const {
        const wxRect h = report_->GetHeaderRect();
        // Goes through screen coordinates because the report and the button are siblings on the
        // panel; y is the middle of the header.
        return button_->ScreenToClient(report_->ClientToScreen(wxPoint(h.x + x, h.y + h.height / 2)));
    }
    void NoDragLeft() {
        EXPECT_FALSE(button_->IsDragging());
        EXPECT_FALSE(button_->HasCapture());
        EXPECT_EQ(report_->GetDraggedColumn(), nullptr);
        // -1 is the marker position while no marker is shown.
        EXPECT_EQ(report_->GetDropMarkerX(), -1);
    }

    CXTPReportControlEx* report_ = nullptr;
    CXTPReportColumnButton* button_ = nullptr;
    kit::ReportColumn* hidden_ = nullptr;
};

TEST_F(ColumnButtonTest, AClickOrATwoPixelMoveStartsNoDrag) {
    Mouse(button_, wxEVT_LEFT_DOWN, {5, 5});
    Mouse(button_, wxEVT_LEFT_UP, {5, 5});
    NoDragLeft();
    Mouse(button_, wxEVT_LEFT_DOWN, {5, 5});
    // One pixel along each axis is still too short to turn the press into a drag.
    Mouse(button_, wxEVT_MOTION, {6, 6});
    EXPECT_FALSE(button_->IsDragging());
    Mouse(button_, wxEVT_LEFT_UP, {6, 6});
    NoDragLeft();
    EXPECT_FALSE(hidden_->IsVisible());
}

TEST_F(ColumnButtonTest, EscapeOrALostCaptureCancelsAndLeavesNoMarker) {
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        Mouse(button_, wxEVT_LEFT_DOWN, {5, 5});
        Mouse(button_, wxEVT_MOTION, HeaderInButton(130));
        ASSERT_TRUE(button_->IsDragging());
        EXPECT_EQ(report_->GetDraggedColumn(), hidden_);
        // x = 130 lies in the second column, which spans 100 to 199, and the marker stands at the
        // boundary before it.
        EXPECT_EQ(report_->GetDropMarkerX(), report_->GetRowsRect().x + 100);
        if (way == 0) {
            Key(button_, WXK_ESCAPE);
        } else {
            wxMouseCaptureLostEvent lost(button_->GetId());
            button_->ProcessWindowEvent(lost);
        }
        NoDragLeft();
        // The user still lets go of the mouse button after a cancel, and that release must not
        // count as a drop.
        Mouse(button_, wxEVT_LEFT_UP, HeaderInButton(130));
        EXPECT_FALSE(hidden_->IsVisible());
    }
}

TEST_F(ColumnButtonTest, ADropShowsTheColumnWhereTheMarkerWas) {
    Mouse(button_, wxEVT_LEFT_DOWN, {5, 5});
    // On the panel this is (50, 50), below the button, which ends at y = 34, and above the report,
    // which begins at y = 60.
    Mouse(button_, wxEVT_MOTION, {40, 40});  // outside both the button and the header
    EXPECT_EQ(report_->GetDropMarkerX(), -1);
    Mouse(button_, wxEVT_MOTION, HeaderInButton(130));
    Mouse(button_, wxEVT_LEFT_UP, HeaderInButton(130));
    NoDragLeft();
    EXPECT_TRUE(hidden_->IsVisible());
    // The marker stood between the first and second columns, so the shown column becomes the
    // second; the total width grows from 200 to 300.
    EXPECT_EQ(report_->GetColumnIndex(hidden_), 1);
    EXPECT_EQ(report_->GetTotalColumnWidth(), 300);
}

TEST_F(ColumnButtonTest, WithoutAControlOrColumnAPressDoesNothing) {
    // No column has item index 9, so the button has nothing to drag although its report is set.
    button_->columnItemIndex = 9;
    Mouse(button_, wxEVT_LEFT_DOWN, {5, 5});
    Mouse(button_, wxEVT_MOTION, HeaderInButton(130));
    EXPECT_EQ(report_->GetDropMarkerX(), -1);
    Mouse(button_, wxEVT_LEFT_UP, HeaderInButton(130));
    NoDragLeft();

    kit::ReportControl* none = nullptr;
    // With no direct control the button looks through the holder, a pointer to a variable that is
    // null as well at this point.
    button_->reportControl = nullptr;
    button_->reportControlHolder = &none;
    Mouse(button_, wxEVT_LEFT_DOWN, {5, 5});
    EXPECT_FALSE(button_->HasCapture());
    none = report_;  // the holder is read at every use
    EXPECT_EQ(button_->GetReportControl(), report_);
}

TEST_F(ColumnButtonTest, AQuitRequestDuringADragReachesTheLoopAndTeardownEndsTheDrag) {
    wxGUIEventLoop loop;
    bool ran = false;
    // Queued before Run, so the press and the drag happen inside the running loop and are still in
    // progress when the exit is requested.
    button_->CallAfter([&] {
        Mouse(button_, wxEVT_LEFT_DOWN, {5, 5});
        Mouse(button_, wxEVT_MOTION, HeaderInButton(130));
        ran = button_->IsDragging();
        loop.ScheduleExit(7);
    });
    EXPECT_EQ(loop.Run(), 7);
    EXPECT_TRUE(ran);
    // Destroy deletes a child window at once, so button_ dangles from here on and only the report
    // can be asked.
    button_->Destroy();
    EXPECT_EQ(report_->GetDraggedColumn(), nullptr);
    EXPECT_EQ(report_->GetDropMarkerX(), -1);
}

TEST_F(ColumnButtonTest, DisabledLooks) {
    button_->SetLabel("MMMM");
    button_->Disable();
    const wxSize size = button_->GetClientSize();
    auto render = [&] { return Render(size, [&](wxDC& dc) { button_->Render(dc); }); };

    const wxImage grey = render();
    // One pixel in the exact text colour is enough; antialiasing blends the edges of the strokes,
    // so the other text pixels may differ.
    bool greyText = false;
    for (int y = 0; y < size.y && !greyText; ++y)
        for (int x = 0; x < size.x && !greyText; ++x) greyText = Pixel(grey, x, y) == 0xA1A192;
    EXPECT_TRUE(greyText);
    EXPECT_EQ(Pixel(grey, 0, size.y / 2), 0xC0C0C0u);  // frame
    auto near = [](uint32_t rgb, uint32_t grey) {  // all channels within 4 of a grey level
        for (int shift : {0, 8, 16})
            if (std::abs(int((rgb >> shift) & 0xFF) - int(grey)) > 4) return false;
        return true;
    };
    // Row 1 and row size.y - 2 lie just inside the one-pixel frame. The tolerance accepts 246 to
    // 254 in each channel for 0xFA, as the gradient may already have moved a little from its end
    // colour.
    EXPECT_TRUE(near(Pixel(grey, 3, 1), 0xFA)) << std::hex << Pixel(grey, 3, 1);  // gradient ends
    EXPECT_TRUE(near(Pixel(grey, 3, size.y - 2), 0xD1)) << std::hex << Pixel(grey, 3, size.y - 2);

    button_->disabledWindowLook = true;
    const wxImage window = render();
    const uint32_t windowColour = Rgb(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    // This look has no gradient, so both ends must match the system's window colour exactly.
    EXPECT_EQ(Pixel(window, 3, 1), windowColour);
    EXPECT_EQ(Pixel(window, 3, size.y - 2), windowColour);
    SaveScreenshot(grey, "column_button_grey.png");
}

// A caption a little too wide for its button is drawn smaller, whole; a much longer one ends
// in dots in the smallest size.
TEST(ColumnButtonCaption, ShrinksToFitBeforeItEndsInDots) {
    wxBitmap canvas(10, 10, 24);
    wxMemoryDC dc(canvas);
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    const wxString caption = "Record Information";
    dc.SetFont(font);
    const int full = dc.GetTextExtent(caption).x;
    struct Case {
        int width;
        bool smaller, whole;
    } cases[] = {{full, false, true}, {full * 9 / 10, true, true}, {full / 2, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const auto [f, text] = FitButtonCaption(dc, font, caption, c.width);
        // Compared in fractional points, so a reduction of less than one point counts too.
        EXPECT_EQ(f.GetFractionalPointSize() < font.GetFractionalPointSize(), c.smaller);
        EXPECT_EQ(text == caption, c.whole);
        dc.SetFont(f);
        // Measured with the returned font: whatever was shrunk or cut, the result has to fit the
        // width.
        EXPECT_LE(dc.GetTextExtent(text).x, c.width);
    }
}

TEST(ReportItemCheck, GlyphPlacementByIconAlignment) {
    const wxRect cell(0, 0, 20, 20);
    const wxSize glyph(13, 13);
    // GetRight is inclusive, so the full 20-pixel cell ends at 19. A left glyph covers 2 to 14 and
    // the text starts at 15; a right one starts at 5 and the text ends at 4; a centred one leaves
    // the text rectangle as it was. Bottom alignment gives y = 20 - 13 = 7.
    struct Case {
        uint32_t align;
        wxRect expected;
        int textLeft, textRight;
    } cases[] = {
        {kit::kIconCenter, {3, 2, 13, 13}, 0, 19},
        {kit::kIconRight, {5, 2, 15, 13}, 0, 4},
        {0, {2, 2, 13, 13}, 15, 19},
        {kit::kIconTop, {2, 0, 13, 13}, 15, 19},
        {kit::kIconBottom, {2, 7, 13, 13}, 15, 19},
        {kit::kIconCenter | kit::kIconTop, {3, 2, 13, 13}, 0, 19},  // top and bottom only for the left glyph
    };
    for (const auto& c : cases) {
        // PlaceGlyph narrows this rectangle in place, so each case starts again from the whole
        // cell.
        wxRect text = cell;
        EXPECT_EQ(CXTPReportItemCheck::PlaceGlyph(cell, glyph, c.align, text), c.expected) << std::hex << c.align;
        EXPECT_EQ(text.GetLeft(), c.textLeft) << std::hex << c.align;
        EXPECT_EQ(text.GetRight(), c.textRight) << std::hex << c.align;
    }
}

TEST(ReportItemCheck, ComparesByCheckedStateWhateverTheOtherItem) {
    CXTPReportItemCheck on(true), off(false);
    kit::ReportRecordItemText text(u"zzz");
    EXPECT_GT(on.Compare(nullptr, &off), 0);
    EXPECT_LT(off.Compare(nullptr, &on), 0);
    EXPECT_EQ(on.Compare(nullptr, &on), 0);
    EXPECT_GT(on.Compare(nullptr, &text), 0);  // an unchecked item of another kind
    EXPECT_EQ(off.Compare(nullptr, &text), 0);
    text.SetChecked(true);
    EXPECT_EQ(on.Compare(nullptr, &text), 0);
    // A missing item sorts below a checked one.
    EXPECT_EQ(on.Compare(nullptr, nullptr), 1);
}

TEST_F(ColumnButtonTest, CheckColumnSortsUncheckedFirstAndFramesItsGlyph) {
    report_->RemoveAllColumns();
    kit::ReportColumn* check = report_->AddColumn(0, u"", 20, -1, kit::kAlignLeft, false, -1, true, true);
    check->SetIconAlignment(kit::kIconCenter);
    report_->AddColumn(1, u"Name", 100, -1, kit::kAlignLeft, false, -1, true, true);
    const bool states[] = {true, false, true, false};
    for (int i = 0; i < 4; ++i) {
        auto r = std::make_unique<kit::ReportRecord>();
        r->AddItem(std::make_unique<CXTPReportItemCheck>(states[i]));
        r->AddItem(std::make_unique<kit::ReportRecordItemText>(u"n" + std::u16string(1, char16_t(u'0' + i))));
        report_->AddRecord(std::move(r));
    }
    report_->SetSortColumn(check, true);
    report_->Populate();
    std::u16string order;
    for (int i = 0; i < report_->GetRowCount(); ++i) order += report_->GetRow(i)->GetRecord()->GetItem(1)->GetCaption(nullptr);
    // Records 1 and 3 are unchecked and come first; records with equal states keep the order in
    // which they were added.
    EXPECT_EQ(order, u"n1n3n0n2");

    report_->AllowEdit(true);
    const wxImage img = Render(report_->GetSize(), [&](wxDC& dc) { report_->PaintTo(dc); });
    const wxRect glyph = report_->GetRow(0)->GetRecord()->GetItem(0)->CheckGlyphRect();
    ASSERT_FALSE(glyph.IsEmpty());
    const wxRect cell = report_->GetCellRect(report_->GetRow(0), check);
    // The rule for centred glyphs with integer halves: a 20-pixel cell and a 13-pixel glyph would
    // give 10 - 6 - 1 = 3.
    EXPECT_EQ(glyph.x - cell.x, cell.width / 2 - glyph.width / 2 - 1);
    // Two opposite corners in the frame colour show that the frame reaches the ends of the
    // reported rectangle.
    EXPECT_EQ(Pixel(img, glyph.x, glyph.y), 0x1C5180u);
    EXPECT_EQ(Pixel(img, glyph.GetRight(), glyph.GetBottom()), 0x1C5180u);
}

}  // namespace
}  // namespace ui::wintest
