/*
 * Checks a combo box that replaces the combos of a dialog template and draws its own items. An
 * item whose style already fits becomes the control at once; another is first shown as a plain
 * window, which RecreateOwnerDrawn later swaps for the control, keeping id, extended style and
 * position. The other tests choose an entry through the popup list and find the text inset by
 * scanning drawn pixels.
 */
#include "ui/tq_combo_box.h"

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/settings.h>

#include "kit/dialog_builder.h"
#include "kit/testing/wx_test.h"

namespace {

using ui::CTQComboBox;

constexpr uint32_t kChild = 0x50000000;  // WS_CHILD | WS_VISIBLE

kit::DialogItem ComboItem(uint32_t id, uint32_t style, uint32_t exStyle, int16_t y) {
    kit::DialogItem item;
    item.id = id;
    item.style = kChild | style;
    item.exStyle = exStyle;
    item.x = 10;
    item.y = y;
    item.cx = 100;
    item.cy = 60;
    item.windowClass = kit::SzOrOrd::Of(kit::ResName(kit::kClassComboBox));
    return item;
}

TEST(TQComboBox, TemplateCombosBecomeOwnerDrawnOnce) {
    kit::DialogTemplate tmpl;
    tmpl.style = 0x80C80000;
    tmpl.cx = 200;
    tmpl.cy = 100;
    // The style 0x213 is type 3 plus the bits 0x210, and such an item is ready at once. The second
    // item has the type alone and must show the extra bits after it has been recreated.
    tmpl.items = {ComboItem(1001, 0x213, 0, 10), ComboItem(1002, 0x3, 0x200, 40)};
    auto* ready = new CTQComboBox(true);
    auto* plain = new CTQComboBox(true);
    kit::DialogBuildOptions options;
    options.factory = [&](wxWindow* parent, const kit::DialogItem& item, const wxRect& r) -> wxWindow* {
        // The returned window is the one placed in the dialog: the control itself for 1001, its
        // plain window for 1002.
        return (item.id == 1001 ? ready : plain)->SubclassTemplateItem(parent, item, r);
    };
    wxDialog dlg;
    ASSERT_TRUE(kit::BuildDialog(dlg, nullptr, tmpl, options));

    EXPECT_EQ(kit::FindControl(dlg, 1001), ready);
    EXPECT_TRUE(ready->PartsSetUp());
    EXPECT_TRUE(ready->RecreateDone());
    EXPECT_EQ(ready->ComboType(), 3);
    // The work is already done for this control, so the call must leave the same window in place.
    ready->RecreateOwnerDrawn();
    EXPECT_EQ(kit::FindControl(dlg, 1001), ready);

    wxWindow* before = kit::FindControl(dlg, 1002);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before, plain->PlainWindow());
    EXPECT_EQ(dynamic_cast<CTQComboBox*>(before), nullptr);
    // Copied now, because the plain window is replaced below and must not be used after that.
    const wxRect place = before->GetRect();
    wxFont font = dlg.GetFont();
    // Changed after the dialog was built, so 15 points on the new control shows that the font is
    // settled when it is recreated.
    font.SetPointSize(15);
    dlg.SetFont(font);
    plain->RecreateOwnerDrawn();
    EXPECT_EQ(kit::FindControl(dlg, 1002), plain);
    EXPECT_EQ(plain->PlainWindow(), nullptr);
    EXPECT_EQ(plain->GetId(), 1002);
    EXPECT_EQ(plain->ExStyle(), 0x200u);
    EXPECT_EQ(plain->Style() & 0x213u, 0x213u);
    EXPECT_EQ(plain->GetFont().GetPointSize(), 15);
    EXPECT_EQ(plain->GetPosition(), place.GetPosition());
    plain->RecreateOwnerDrawn();  // once only
    EXPECT_EQ(kit::FindControl(dlg, 1002), plain);
    dlg.Destroy();
}

TEST(TQComboBox, ListReleaseCopiesTheChoiceIntoADropDown) {
    wxDialog dlg(nullptr, wxID_ANY, "combo");
    auto* dropDown = new CTQComboBox(true);
    auto* dropList = new CTQComboBox(true);
    ASSERT_TRUE(dropDown->SubclassTemplateItem(&dlg, ComboItem(1004, 0x212, 0, 10), wxRect(0, 0, 150, 80)));
    ASSERT_TRUE(dropList->SubclassTemplateItem(&dlg, ComboItem(1005, 0x213, 0, 40), wxRect(0, 40, 150, 80)));
    for (CTQComboBox* c : {dropDown, dropList}) {
        ASSERT_TRUE(c->PartsSetUp());
        c->Append("first");
        c->Append("second");
        auto* list = dynamic_cast<ui::CTQCBListBox*>(c->GetPopupControl());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Owner(), c);
        // Selects the second row directly; OnListButtonUp then stands for the mouse release that
        // completes the choice.
        list->SetSelection(1);
        EXPECT_TRUE(c->OnListButtonUp());
    }
    EXPECT_EQ(dropDown->GetValue(), "second");
}

// The first column, left to right, with a pixel other than the background of the list.
int FirstTextColumn(const wxImage& img, const wxColour& back) {
    // Columns form the outer loop, so the first differing pixel found is also the leftmost one. If
    // nothing differs, the result is -1.
    for (int x = 0; x < img.GetWidth(); ++x)
        for (int y = 0; y < img.GetHeight(); ++y)
            if (img.GetRed(x, y) != back.Red() || img.GetGreen(x, y) != back.Green() || img.GetBlue(x, y) != back.Blue())
                return x;
    return -1;
}

TEST(TQComboBox, TextInsetsFollowTheFieldWidth) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "combo");
    auto* combo = new CTQComboBox(true);
    ASSERT_TRUE(combo->Create(CTQComboBox::CBS_DROPDOWNLIST, wxRect(0, 0, 240, 24), frame, 1003));
    combo->Append("HHHH");
    frame->Show();
    // Resizes the control by the amount its field is off from 200. A field of 215, for example,
    // gives 240 + 200 - 215 = 225, which is 15 less. The -1 keeps the height.
    combo->SetSize(240 + 200 - combo->FieldRect().width, -1);
    kit::wxtest::PumpUntil([&] { return combo->GetTextRect().width == 200; }, 5000);
    const wxRect field = combo->GetTextRect();
    ASSERT_EQ(field.width, 200);
    const wxColour back = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);

    auto draw = [&] {
        wxBitmap bmp(field.GetRight() + 20, 20);
        wxMemoryDC dc(bmp);
        // Red makes gaps visible: a part of the row that DrawItemContent failed to fill would
        // count as text.
        dc.SetBackground(*wxRED_BRUSH);
        dc.Clear();
        combo->DrawItemContent(dc, wxRect(0, 0, bmp.GetWidth(), 20), 0, false, false);
        dc.SelectObject(wxNullBitmap);
        return bmp.ConvertToImage();
    };
    combo->SetTextOffsetPercent(10, 0);
    const int start = FirstTextColumn(draw(), back);
    // 10 percent of the 200-pixel field is 20 pixels, measured from the field's left edge.
    EXPECT_GE(start, field.x + 20);
    EXPECT_LE(start, field.x + 23);  // the glyph's own side bearing
    combo->SetTextOffsetPercent(150, 0);  // ignored: the 10 percent stay
    EXPECT_EQ(FirstTextColumn(draw(), back), start);
    combo->SetTextOffsetPercent(60, 60);  // no width left: filled, no text
    EXPECT_EQ(FirstTextColumn(draw(), back), -1);
    frame->Destroy();
}

}  // namespace
