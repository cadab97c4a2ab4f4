/*
 * Checks a host window that passes on its scroll bar's events as window messages, and a button
 * that flips its arrow on clicks and glows under the pointer. For the first, a MessageTarget on
 * the panel records every horizontal and vertical scroll message in got_, and the test compares
 * that list after each step. The button is judged by its getters and by one pixel of its rendered
 * picture.
 */
#include <wx/scrolbar.h>

#include <vector>

#include "kit/scroll_codes.h"
#include "report_fixture.h"
#include "ui/control_msg_helper.h"
#include "ui/show_hide_pane_button.h"

namespace ui::wintest {
namespace {

struct Message {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

class ScrollRelayTest : public ReportWindows {
protected:
    void SetUp() override {
        ReportWindows::SetUp();
        target_ = std::make_unique<kit::MessageTarget>(panel_);
        for (uint32_t m : {kit::WM_HSCROLL, kit::WM_VSCROLL})
            target_->On(m, [this, m](uintptr_t w, intptr_t l) {
                got_.push_back({m, w, l});
                return intptr_t(1);
            });
    }
    // The target was made on panel_, so it is released before the base fixture tears its windows
    // down.
    void TearDown() override {
        target_.reset();
        ReportWindows::TearDown();
    }
    // Builds the event by hand. The position comes from the argument and the bar itself is not
    // moved, so the two need not agree.
    static void Scroll(wxScrollBar* bar, wxEventType type, int pos) {
        wxScrollEvent e(type, bar->GetId(), pos, bar->IsVertical() ? wxVERTICAL : wxHORIZONTAL);
        e.SetEventObject(bar);
        bar->ProcessWindowEvent(e);  // reaches the host as the bar's parent
    }

    std::unique_ptr<kit::MessageTarget> target_;
    std::vector<Message> got_;
};

TEST_F(ScrollRelayTest, HostForwardsItsBarsEventsAsWindowMessages) {
    auto* host = new CControlMsgHelper;
    ASSERT_TRUE(host->Create(panel_));
    auto* bar = new wxScrollBar(host, 100, wxPoint(0, 0), wxSize(200, 16));
    bar->SetScrollbar(0, 100, 1000, 100);
    host->SetScrollBar(bar);
    host->SetDirection(0);

    Scroll(bar, wxEVT_SCROLL_THUMBTRACK, 300);  // no target yet
    EXPECT_TRUE(got_.empty());

    host->SetTarget(kit::WindowRef(*target_));
    Scroll(bar, wxEVT_SCROLL_THUMBTRACK, 300);
    Scroll(bar, wxEVT_SCROLL_LINEDOWN, 301);
    // wParam carries the scroll code in its low 16 bits and the position above them, so tracking
    // at 300 gives 300 << 16 plus SB_THUMBTRACK. lParam identifies the bar.
    ASSERT_EQ(got_.size(), 2u);
    EXPECT_EQ(got_[0].message, kit::WM_HSCROLL);
    EXPECT_EQ(got_[0].wParam & 0xFFFF, uintptr_t(kit::SB_THUMBTRACK));
    EXPECT_EQ(got_[0].wParam >> 16, 300u);
    EXPECT_EQ(got_[0].lParam, reinterpret_cast<intptr_t>(bar));
    EXPECT_EQ(got_[1].wParam, uintptr_t(kit::SB_LINEDOWN));  // no position outside thumb moves

    // A vertical host ignores a horizontal bar, and any host ignores bars it does not watch.
    host->SetDirection(1);
    Scroll(bar, wxEVT_SCROLL_LINEUP, 0);
    auto* other = new wxScrollBar(host, 101, wxPoint(0, 20), wxSize(200, 16));
    // With the direction back at 0 the orientation fits again, so what stops this event is that
    // the host watches a different bar.
    host->SetDirection(0);
    Scroll(other, wxEVT_SCROLL_LINEUP, 0);
    EXPECT_EQ(got_.size(), 2u);

    auto* vertical = new wxPanel(panel_);
    // ReParent returns the previous parent, as the Win32 SetParent does.
    EXPECT_EQ(host->ReParent(vertical), panel_);
    EXPECT_EQ(host->GetParent(), vertical);
}

TEST_F(ScrollRelayTest, PaneButtonFlipsOnClicksAndGlowsWhileHovered) {
    auto* button = new CShowHidePaneButton;
    ASSERT_TRUE(button->Create(panel_, 7001, wxPoint(10, 10), wxSize(20, 60)));
    int clicks = 0;
    panel_->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) {
        if (e.GetId() == 7001) ++clicks;
    });
    EXPECT_EQ(button->GetDirection(), CShowHidePaneButton::kRight);
    for (int expected : {CShowHidePaneButton::kLeft, CShowHidePaneButton::kRight}) {
        Mouse(button, wxEVT_LEFT_DOWN, {5, 5});
        Mouse(button, wxEVT_LEFT_UP, {5, 5});
        EXPECT_EQ(button->GetDirection(), expected);
    }
    EXPECT_EQ(clicks, 2);

    const wxSize size = button->GetClientSize();
    // A quarter of the way across and halfway down, where the arrow does not cover the background.
    const wxPoint probe(size.x / 4, size.y / 2);  // glow only, beside the arrow's notch
    auto pixel = [&] {
        const wxImage img = Render(size, [&](wxDC& dc) { button->Render(dc); });
        return Pixel(img, probe.x, probe.y);
    };
    const uint32_t plain = pixel();
    EXPECT_EQ(plain, Rgb(panel_->GetBackgroundColour()));

    Mouse(button, wxEVT_ENTER_WINDOW, {5, 5});
    EXPECT_FALSE(button->IsHovered());  // not before the hover time
    // The hover state is set by a delay that needs the event loop, so it has to be pumped for.
    ASSERT_TRUE(kit::wxtest::PumpUntil([&] { return button->IsHovered(); }));
    const uint32_t glow = pixel();
    // The pixel is 0xRRGGBB: the low byte is blue and the top one red, and blue must lead by more
    // than 20.
    EXPECT_GT(glow & 0xFF, (glow >> 16) + 20) << std::hex << glow;  // bluish
    SaveScreenshot(Render(size, [&](wxDC& dc) { button->Render(dc); }), "pane_button_hovered.png");

    Mouse(button, wxEVT_LEAVE_WINDOW, {-5, 5});
    // Unlike entering, leaving takes effect at once, without pumping, and the pixel returns to
    // exactly its plain value.
    EXPECT_FALSE(button->IsHovered());
    EXPECT_EQ(pixel(), plain);
}

}  // namespace
}  // namespace ui::wintest
