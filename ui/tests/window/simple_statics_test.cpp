#include "ui/simple_statics.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "kit/testing/wx_test.h"
#include "os/text.h"

#include <cstring>

namespace ui::wintest {
namespace {

template <class Control>
wxImage Render(Control& c) {
    const wxSize size = c.GetClientSize();
    wxBitmap bmp(size.x, size.y);
    wxMemoryDC dc(bmp);
    c.Draw(dc);
    dc.SelectObject(wxNullBitmap);
    return bmp.ConvertToImage();
}

uint32_t Rgb(const wxImage& img, int x, int y) {
    return (uint32_t(img.GetRed(x, y)) << 16) | (uint32_t(img.GetGreen(x, y)) << 8) | img.GetBlue(x, y);
}

// Rows and columns that hold a pixel other than `back`: {first row, last row, first column}.
struct Ink {
    int top = -1, bottom = -1, left = -1;
};
Ink FindInk(const wxImage& img, uint32_t back, int inset) {
    Ink ink;
    for (int y = inset; y < img.GetHeight() - inset; ++y)
        for (int x = inset; x < img.GetWidth() - inset; ++x)
            if (Rgb(img, x, y) != back) {
                if (ink.top < 0) ink.top = y;
                ink.bottom = y;
                if (ink.left < 0 || x < ink.left) ink.left = x;
            }
    return ink;
}

struct Frame {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "statics");
    Frame() { frame->SetBackgroundColour(wxColour(0xE2, 0xEF, 0xFF)); }
    ~Frame() { frame->Destroy(); }
};

TEST(SimpleTextStatic, HeadingBandAndTextTakenOnce) {
    Frame f;
    auto* heading = new CSimpleTextStatic;
    ASSERT_TRUE(heading->Create(f.frame, 1100, wxRect(0, 0, 200, 22), "GDT"));
    ASSERT_NE(heading->Font(), nullptr);
    EXPECT_EQ(heading->Font()->GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_FLOAT_EQ(heading->GetFontSize(), 9.0f);
    EXPECT_EQ(heading->GetFontFamilyName(), os::FromUtf8(GetDefaultGdipFont()->GetFaceName().utf8_string()));

    const wxImage img = Render(*heading);
    EXPECT_EQ(Rgb(img, 0, 0), 0xC5C5C5u);
    EXPECT_EQ(Rgb(img, 199, 21), 0xC5C5C5u);
    EXPECT_EQ(Rgb(img, 1, 1), 0xDDE7EEu);
    const Ink ink = FindInk(img, 0xDDE7EE, 1);
    EXPECT_GE(ink.left, 6);
    EXPECT_LE(ink.left, 8);

    heading->SetLabel("Changed");  // read only when the control was made
    EXPECT_EQ(memcmp(Render(*heading).GetData(), img.GetData(), size_t(img.GetWidth()) * img.GetHeight() * 3), 0);
}

TEST(SimpleStatic, CentresBlocksAndReadsTheTextAgain) {
    Frame f;
    auto* label = new CSimpleStatic;
    const int line = f.frame->GetCharHeight();
    ASSERT_TRUE(label->Create(f.frame, 1101, wxRect(0, 0, 160, 3 * line), "First\nSecond"));
    const uint32_t back = 0xE2EFFF;
    const wxImage first = Render(*label);
    const Ink two = FindInk(first, back, 0);
    EXPECT_EQ(label->MeasureCount(), 1);
    // The block of two lines sits in the middle: as much room above as below.
    EXPECT_NEAR(two.top, 3 * line - 1 - two.bottom, line / 2 + 1);
    EXPECT_GT(two.top, line / 3);
    label->SetLabel("First\nThird");  // read again at every drawing
    EXPECT_NE(memcmp(Render(*label).GetData(), first.GetData(), size_t(first.GetWidth()) * first.GetHeight() * 3), 0);

    label->SetFormat(kit::DT_VCENTER | kit::DT_SINGLELINE | kit::DT_CENTER);
    label->SetLabel("One");
    const Ink one = FindInk(Render(*label), back, 0);
    EXPECT_EQ(label->MeasureCount(), 2);  // no measuring for a single line
    EXPECT_GE(one.top, line);             // DrawText alone centred it in the middle third
    EXPECT_GT(one.left, 20);
}

// A parent left to the theme paints a background that its GetBackgroundColour() does not
// report: the label draws only its text over it, as the toolkit's labels beside it do.
TEST(SimpleStatic, LeavesAThemedParentsBackgroundAsItIs) {
    Frame f;
    auto* page = new wxPanel(f.frame);
    auto* label = new CSimpleStatic;
    ASSERT_TRUE(label->Create(page, 1102, wxRect(0, 0, 120, 24), "Standard"));
    const uint32_t behind = 0x123456;
    wxBitmap bmp(120, 24);
    {
        wxMemoryDC dc(bmp);
        dc.SetBackground(wxBrush(wxColour(0x12, 0x34, 0x56)));
        dc.Clear();
        label->Draw(dc);
    }
    const wxImage img = bmp.ConvertToImage();
    EXPECT_EQ(Rgb(img, 119, 0), behind);
    EXPECT_EQ(Rgb(img, 0, 23), behind);
    EXPECT_GE(FindInk(img, behind, 0).top, 0) << "the text is drawn";
}

}  // namespace
}  // namespace ui::wintest
