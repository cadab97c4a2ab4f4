/*
 * Drives an edge-drag tracker on a real borderless frame with synthetic mouse and key events, and
 * checks the rectangle it keeps, the callback it makes and the size the frame ends with. A drag
 * begins with TrackWindowEdge, is fed through the frame's own event processing, and ends by button
 * release, Escape or deletion of the frame. The last test needs no window and calls AdjustRect
 * directly.
 */
#include "ui/rect_tracker.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "kit/testing/wx_test.h"

namespace ui::wintest {
namespace {

struct Drag {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "tracker", wxPoint(50, 50), wxSize(400, 300), wxBORDER_NONE);
    CRQRectTracker tracker;
    int finished = 0;
    bool changed = false;
    Drag() {
        frame->Show();
        kit::wxtest::PumpUntil([&] { return frame->IsShownOnScreen(); }, 2000);
        tracker.m_nStyle = CRectTracker::hatchedBorder;
        tracker.SetMinimumSize(true, 200, 150);
    }
    ~Drag() { frame->Destroy(); }
    void Start(unsigned hit, wxPoint at) {
        // A failing ASSERT leaves only Start, not the calling test.
        ASSERT_TRUE(tracker.TrackWindowEdge(frame, at.x, at.y, false, hit, nullptr, [this](bool c) {
            ++finished;
            changed = c;
        }));
    }
    void Mouse(wxEventType type, wxPoint at) {
        wxMouseEvent e(type);
        e.SetPosition(at);
        frame->ProcessWindowEvent(e);
    }
};

TEST(RectTracker, CornerDragStopsAtTheOwnMinimum) {
    Drag d;
    const wxSize before = d.frame->GetSize();
    d.Start(HTBOTTOMRIGHT, wxPoint(before.x - 2, before.y - 2));
    ASSERT_TRUE(d.tracker.IsTracking());
    d.Mouse(wxEVT_MOTION, wxPoint(300, 250));  // inwards, still above the minimum
    // The grab point is (398, 298), so the pointer went 98 left and 48 up: 400 - 98 = 302 wide and
    // 300 - 48 = 252 high.
    EXPECT_EQ(d.tracker.m_rect.Width(), 302);
    EXPECT_EQ(d.tracker.LastBand().GetWidth(), 302 - 6);  // 3 pixels in on every side
    d.Mouse(wxEVT_MOTION, wxPoint(20, 10));  // far past it
    EXPECT_EQ(d.tracker.m_rect.Width(), 200);
    EXPECT_EQ(d.tracker.m_rect.Height(), 150);
    d.Mouse(wxEVT_LEFT_UP, wxPoint(20, 10));
    EXPECT_FALSE(d.tracker.IsTracking());
    EXPECT_EQ(d.finished, 1);
    EXPECT_TRUE(d.changed);
    // Events are pumped until the size arrives, since a top-level window's resize need not take
    // effect within the call.
    EXPECT_TRUE(kit::wxtest::PumpUntil([&] { return d.frame->GetSize() == wxSize(200, 150); }, 5000))
        << d.frame->GetSize().x << "x" << d.frame->GetSize().y;
}

TEST(RectTracker, EscapeLeavesTheOldSizeAndOtherCodesAreRefused) {
    Drag d;
    const wxSize before = d.frame->GetSize();
    EXPECT_FALSE(d.tracker.TrackWindowEdge(d.frame, 0, 0, false, 1 /* HTCLIENT */, nullptr));
    d.Start(HTLEFT, wxPoint(1, 100));
    d.Mouse(wxEVT_MOTION, wxPoint(120, 100));
    // The left edge follows the pointer, 120 - 1 = 119; the width left, 400 - 119 = 281, is still
    // above 200.
    EXPECT_EQ(d.tracker.m_rect.left, 119);
    wxKeyEvent other(wxEVT_KEY_DOWN);
    other.m_keyCode = 'A';
    d.frame->ProcessWindowEvent(other);
    EXPECT_TRUE(d.tracker.IsTracking());
    wxKeyEvent escape(wxEVT_KEY_DOWN);
    escape.m_keyCode = WXK_ESCAPE;
    d.frame->ProcessWindowEvent(escape);
    EXPECT_FALSE(d.tracker.IsTracking());
    EXPECT_FALSE(d.changed);
    EXPECT_EQ(d.tracker.m_rect, (CRectTracker::Edges{0, 0, before.x, before.y}));
    // The condition is never true, so this pumps for the whole 50 ms and a late resize would still
    // show.
    kit::wxtest::PumpUntil([] { return false; }, 50);
    EXPECT_EQ(d.frame->GetSize(), before);
}

TEST(RectTracker, WindowGoneDuringTheDragEndsIt) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "gone", wxPoint(0, 0), wxSize(300, 200), wxBORDER_NONE);
    frame->Show();
    CRQRectTracker tracker;
    int heard = 0;
    // Starts as true so that the final check proves the callback wrote false.
    bool changed = true;
    ASSERT_TRUE(tracker.TrackWindowEdge(frame, 1, 1, false, HTTOPLEFT, nullptr, [&](bool c) {
        ++heard;
        changed = c;
    }));
    // Destroy would put off the deletion of a top-level window; delete ends it here.
    delete frame;
    EXPECT_FALSE(tracker.IsTracking());
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(changed);
}

TEST(RectTracker, InvertedDragKeepsTheMinimumOnItsSide) {
    CRQRectTracker t;
    t.SetMinimumSize(true, 50, 40);
    t.m_bAllowInvert = true;
    t.m_rect = {100, 100, 80, 300};  // the right edge dragged past the left one
    t.AdjustRect(CRectTracker::hitRight, t.m_rect);
    // Inverted, the minimum counts leftwards from the fixed edge: 100 - 50 = 50.
    EXPECT_EQ(t.m_rect.right, 50);
    t.m_rect = {100, 100, 300, 300};
    t.AdjustRect(CRectTracker::hitMiddle, t.m_rect);  // moving is never adjusted
    EXPECT_EQ(t.m_rect, (CRectTracker::Edges{100, 100, 300, 300}));
    t.m_sizeMin = {250, 0};  // the framework's minimum applies as well
    t.AdjustRect(CRectTracker::hitLeft, t.m_rect);
    // The width 200 is below 250, so the dragged left edge moves out: 300 - 250 = 50.
    EXPECT_EQ(t.m_rect.left, 50);
}

}  // namespace
}  // namespace ui::wintest
