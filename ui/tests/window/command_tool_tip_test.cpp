/*
 * Checks how tip text is broken into lines and when the tip of a ribbon button appears and goes.
 * The wrapping test uses a made-up character width, so its expected lines can be counted by hand.
 * The second test builds a real ribbon, attaches the tip with a callback that supplies its
 * content, moves the pointer onto the button and pumps events until the tip shows.
 */
#include "ui/command_tool_tip.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>

#include <wx/uiaction.h>

#include <chrono>
#include <limits>

#include "kit/testing/wx_test.h"

namespace ui {
namespace {

// Every character 10 pixels wide.
int Measure(const wxString& s) { return static_cast<int>(s.length()) * 10; }

TEST(CommandToolTip, TextWrapsAtBlanksAndBetweenCharactersOfTextsWithout) {
    // At 10 pixels a character, a width of 130 holds 13. "Find records" takes 12 and " by" would
    // make 15, so the line ends at the blank, which is dropped. A width of 40 holds four
    // characters, hence "abcd", "efgh", "ij".
    struct Case {
        const char* what;
        wxString text;
        int width;
        std::vector<wxString> lines;
    } cases[] = {
        {"fits", "Find records", 200, {"Find records"}},
        {"breaks at the blank", "Find records by keyword", 130, {"Find records", "by keyword"}},
        {"a word longer than the line breaks inside", "abcdefghij", 40, {"abcd", "efgh", "ij"}},
        {"Chinese breaks between characters", wxString::FromUTF8("根据关键字查找记录"), 40,
         {wxString::FromUTF8("根据关键"), wxString::FromUTF8("字查找记"), wxString::FromUTF8("录")}},
        {"line breaks are kept", "one\ntwo", 200, {"one", "two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<wxString> lines = WrapTipText(c.text, c.width, Measure);
        EXPECT_EQ(lines, c.lines);
        // The lower limit of 10 is one character: a line can't get narrower than that, whatever
        // width is asked for.
        for (const wxString& l : lines) EXPECT_LE(Measure(l), std::max(c.width, 10));
    }
}

// The tip shows only after the pointer rested on a button for the delay, at most 180 pixels
// wide, and goes when the pointer leaves.
TEST(CommandToolTip, ShowsAfterTheDelayNarrowAndGoesOnLeaving) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "tips", wxPoint(0, 0), wxSize(500, 300));
    auto* ribbon = new wxRibbonBar(frame, wxID_ANY);
    auto* page = new wxRibbonPage(ribbon, wxID_ANY, "Page");
    auto* panel = new wxRibbonPanel(page, wxID_ANY, "Group");
    auto* bar = new wxRibbonButtonBar(panel);
    wxBitmap picture(32, 32, 24);
    bar->AddButton(133, "Find", picture);
    // Realize lays the buttons out; the rectangle asked for further down depends on it.
    ribbon->Realize();
    frame->Show();
    kit::wxtest::PumpUntil([&] { return bar->IsShownOnScreen(); });

    CCommandToolTip tips;
    int asked = 0;
    // Counting the calls shows that the content is fetched once for a showing, though the tip may
    // see two pointer moves.
    tips.Attach(bar, [&](int id) {
        ++asked;
        CommandTipContent c;
        c.image = picture;
        c.title = "Find records";
        c.description = "Looks for records by keyword, in the fields chosen, within a time range when one is set.";
        EXPECT_EQ(id, 133);
        return c;
    });
    const wxRect button = bar->GetItemRect(133);
    ASSERT_FALSE(button.IsEmpty());
    // The delay runs from the pointer's first move onto the button, the real one or the one
    // sent below, whichever the tip sees first.
    const auto start = std::chrono::steady_clock::now();
    // The tip asks the pointer's place on the screen: the pointer goes onto the button.
    wxUIActionSimulator().MouseMove(bar->ClientToScreen(button.GetPosition() + wxPoint(5, 5)));
    // Passed directly to the bar's handler, so the test does not depend on when the window system
    // delivers the simulated move.
    wxMouseEvent move(wxEVT_MOTION);
    move.SetPosition(button.GetPosition() + wxPoint(5, 5));
    move.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(move);
    // No events have been pumped since the move, so a tip here could only come from showing it
    // without the delay.
    EXPECT_EQ(tips.ShownTip(), nullptr) << "not at once";
    const auto deadline = start + std::chrono::seconds(5);
    // The five-second deadline is the real limit; the count is set to the maximum so that it never
    // ends the wait first.
    kit::wxtest::PumpUntil([&] { return tips.ShownTip() != nullptr || std::chrono::steady_clock::now() > deadline; },
                           std::numeric_limits<int>::max());
    ASSERT_NE(tips.ShownTip(), nullptr);
    // `start` was taken before either move, so the time measured can't be shorter than the delay
    // the tip really kept.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(CCommandToolTip::kInitialDelayMs));
    EXPECT_LE(tips.ShownTip()->GetSize().x, CCommandToolTip::kMaxWidth);
    // 32 is the height of the picture; a taller tip means the text needs more room than the
    // picture beside it.
    EXPECT_GT(tips.ShownTip()->GetSize().y, 32) << "the description wraps below the title";
    EXPECT_EQ(asked, 1);

    // The tip must be gone as soon as the handler returns, with no pumping in between.
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    leave.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(leave);
    EXPECT_EQ(tips.ShownTip(), nullptr);
    frame->Destroy();
}

}  // namespace
}  // namespace ui
