/*
 * Checks the custom ribbon bar, its theme and the status bar panes by building them inside a
 * top-level frame and feeding them synthetic events. The fixture builds a ribbon with two pages,
 * and the tests add status bars, panes or a frame hook to it as they need them. Results are read
 * back from getters, from handlers bound on the frame and its windows, and from pixels drawn into
 * off-screen bitmaps. Paints and layout arrive through the event loop, so a test has to pump it
 * before it reads what the toolkit delivers later.
 */
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/sizer.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <vector>

#include "kit/bitmap_resource.h"
#include "kit/testing/wx_test.h"
#include "os/text.h"
#include "ui/ribbon_bar.h"
#include "ui/status_bar.h"
#include "ui/text_font.h"
#include "window_fixture.h"

namespace ui::wintest {
namespace {

// Counts two virtual calls. Refresh still forwards to the base, so the ribbon repaints as usual,
// whereas ShowContextMenu replaces the base version with a count, so that a test never has to
// answer an open menu.
class CountingRibbon : public CXTPRibbonBarEx {
public:
    using CXTPRibbonBarEx::CXTPRibbonBarEx;
    void Refresh(bool erase, const wxRect* rect) override {
        ++refreshes;
        CXTPRibbonBarEx::Refresh(erase, rect);
    }
    int refreshes = 0, menus = 0;

protected:
    void ShowContextMenu(const wxPoint&) override { ++menus; }
};

// Holds a shown frame with the ribbon at the top and a stretching spacer below it. The ribbon and
// the bars that tests add are children of the frame and go away with it, so a test must not delete
// them itself.
class RibbonFrame : public LanguageWindows {
protected:
    void SetUp() override {
        LanguageWindows::SetUp();
        frame_ = new wxFrame(nullptr, wxID_ANY, "ribbon", wxPoint(0, 0), wxSize(640, 400));
        ribbon_ = new CountingRibbon(frame_);
        // Two pages let a test act on the selected tab (0) and on one that is not selected (1).
        for (const char* name : {"Records", "Record"}) {
            auto* page = new wxRibbonPage(ribbon_, wxID_ANY, name);
            auto* panel = new wxRibbonPanel(page, wxID_ANY, "Panel");
            auto* buttons = new wxRibbonButtonBar(panel);
            buttons->AddButton(wxID_ANY, "Open", wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_OTHER, wxSize(32, 32)));
        }
        // wxRibbonBar lays out pages, panels and buttons in Realize, so the call has to come after
        // the last AddButton.
        ribbon_->Realize();
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(ribbon_, 0, wxEXPAND);
        sizer->AddStretchSpacer();
        frame_->SetSizer(sizer);
        frame_->Show();
        frame_->Layout();
        Pump();
    }
    void TearDown() override {
        // Destroy only queues a top-level window for deletion. The idle pass on the next line
        // carries it out, so the frame is gone before the base fixture is torn down.
        frame_->Destroy();
        wxTheApp->ProcessIdle();
        LanguageWindows::TearDown();
    }
    // Runs the event loop for a number of rounds rather than until a state is reached: the
    // condition counts its own calls and turns true on the 201st.
    static void Pump() {
        int rounds = 0;
        kit::wxtest::PumpUntil([&] { return ++rounds > 200; });
    }
    static wxBitmap Square(const wxColour& c) {
        wxBitmap bmp(16, 16, 24);
        wxMemoryDC dc(bmp);
        dc.SetBackground(wxBrush(c));
        dc.Clear();
        return bmp;
    }
    // Hands a mouse event straight to the window's handler, so its effects can be checked as soon
    // as the call returns. held_ remembers the button between calls: a motion sent after a press
    // reports the left button as down, until a release clears it.
    void Mouse(wxWindow* w, wxEventType type, const wxPoint& at) {
        wxMouseEvent e(type);
        e.SetPosition(at);
        e.SetEventObject(w);
        // Worked out before held_ changes, so a press has to be recognised by its type. A release
        // reports the button as already up.
        e.m_leftDown = type == wxEVT_LEFT_DOWN || (type == wxEVT_MOTION && held_);
        if (type == wxEVT_LEFT_DOWN) held_ = true;
        if (type == wxEVT_LEFT_UP) held_ = false;
        w->GetEventHandler()->ProcessEvent(e);
    }

    wxFrame* frame_ = nullptr;
    CountingRibbon* ribbon_ = nullptr;
    bool held_ = false;
};

TEST_F(RibbonFrame, ThemeMetricsReachTheArt) {
    auto* theme = dynamic_cast<CXTPRibbonThemeEx*>(ribbon_->GetArtProvider());
    ASSERT_NE(theme, nullptr);
    // Setting the size does not by itself promise new metrics; RefreshMetrics has to follow before
    // they are read. 14 * 120 / 96 is 17.5, and the expected 17 shows that the fraction is
    // dropped.
    theme->SetThemeFontSize(14);
    theme->RefreshMetrics();
    EXPECT_EQ(theme->Metrics().baseSize, 14);
    EXPECT_EQ(theme->Metrics().fontHeight, 17);  // 14 * 120 / 96
    EXPECT_EQ(theme->GetFont(wxRIBBON_ART_TAB_LABEL_FONT).GetPixelSize().y, 17);
    wxClientDC dc(ribbon_);
    // With no tabs in the list the height can come only from the theme's own row height, plus one
    // pixel.
    wxRibbonPageTabInfoArray none;
    EXPECT_EQ(theme->GetTabCtrlHeight(dc, ribbon_, none), theme->Metrics().tabRowHeight + 1);
    theme->SetSystemFontHeightSwitch(true);
    theme->RefreshMetrics();
    // A LogFont height may be negative, which marks a character height instead of a cell height,
    // so the sign is dropped before the comparison.
    EXPECT_EQ(theme->Metrics().fontHeight, std::abs(LogFontFromFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT)).height));
    // Kept at the system's height, the labels take the system font itself, whatever its face.
    EXPECT_EQ(theme->GetFont(wxRIBBON_ART_TAB_LABEL_FONT), wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));

    auto& colours = theme->TabPaintManager().Colors();
    const wxColour normal = colours.Colour(TabColorSlot::Normal);
    // The slot takes its colour with red in the high byte, so 0x123456 becomes red 0x12, green
    // 0x34, blue 0x56. Setting kNoSlotColour afterwards removes the override and brings back the
    // colour read above.
    colours.SetSlotColour(TabColorSlot::Normal, 0x123456);
    EXPECT_EQ(colours.Colour(TabColorSlot::Normal), wxColour(0x12, 0x34, 0x56));
    colours.SetSlotColour(TabColorSlot::Normal, kNoSlotColour);
    EXPECT_EQ(colours.Colour(TabColorSlot::Normal), normal);
}

// A greyed button's label is drawn lighter than a usable one's, not only its picture.
TEST_F(RibbonFrame, DisabledButtonLabelIsGreyed) {
    auto* theme = dynamic_cast<CXTPRibbonThemeEx*>(ribbon_->GetArtProvider());
    ASSERT_NE(theme, nullptr);
    // A white picture on a white canvas adds no dark pixel, so it cannot hide a difference between
    // the labels.
    const wxBitmap none = Square(*wxWHITE);
    // Draws one large button in the given state and returns the smallest sum of red, green and
    // blue found on the canvas, from 0 for black to 765 for white.
    auto darkest = [&](long state) {
        wxBitmap canvas(120, 80, 24);
        {
            wxMemoryDC dc(canvas);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            theme->DrawButtonBarButton(dc, ribbon_, wxRect(0, 0, 120, 80), wxRIBBON_BUTTON_NORMAL,
                                       state | wxRIBBON_BUTTONBAR_BUTTON_LARGE, "Viewing", none, none);
        }
        // The block above has ended and released the bitmap from its DC, which must happen before
        // the pixels are read.
        const wxImage image = canvas.ConvertToImage();
        int least = 255 * 3;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                least = std::min(least, image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y));
        return least;
    };
    // The margin of 120 is spread over three channels, about 40 levels in each. If the usable
    // label reaches 0, the greyed one has to stay above 120.
    EXPECT_GT(darkest(wxRIBBON_BUTTONBAR_BUTTON_DISABLED), darkest(0) + 120);
}

TEST_F(RibbonFrame, CloseButtonOfATabTellsTheFrame) {
    for (const char16_t* name : {u"IDB_CLOSE_HOT", u"IDB_CLOSE_NORMAL"})
        EXPECT_TRUE(kit::LoadBitmapResource(kit::BuiltinModule(), kit::ResName(name)).IsOk());
    std::vector<std::pair<int, long>> notes;
    // Each note is a pair of the event's code and the index of the page whose button was clicked.
    frame_->Bind(EVT_RIBBON_TAB_NOTIFY, [&](wxCommandEvent& e) { notes.emplace_back(e.GetInt(), e.GetExtraLong()); });
    ribbon_->SetActivePage(size_t(0));
    for (size_t page : {size_t(1), size_t(0)}) {  // another tab's and the selected tab's
        ribbon_->ShowTabCloseButton(page, true);
        const wxRect r = ribbon_->TabCloseButtonRect(page);
        ASSERT_FALSE(r.IsEmpty());
        // The press lands in the middle of the button and the release in its top left corner. Both
        // are inside the rectangle, so together they make a click.
        Mouse(ribbon_, wxEVT_LEFT_DOWN, r.GetPosition() + wxPoint(r.width / 2, r.height / 2));
        EXPECT_EQ(ribbon_->PressedCloseButton(), static_cast<int>(page));
        Mouse(ribbon_, wxEVT_LEFT_UP, r.GetPosition());
        EXPECT_EQ(ribbon_->PressedCloseButton(), -1);
    }
    // One note per click in the order of the loop, page 1 before page 0.
    EXPECT_EQ(notes, (std::vector<std::pair<int, long>>{{-570, 1}, {-570, 0}}));
    EXPECT_EQ(ribbon_->GetActivePage(), 0) << "the click did not switch tabs";
    // The ribbon has pages 0 and 1, so index 5 is out of range and yields an empty rectangle.
    EXPECT_TRUE(ribbon_->TabCloseButtonRect(5).IsEmpty());
}

// Either of two settings is enough for the menu: setup still running, as on a new ribbon, or
// customization allowed. The same click is sent three times and the count goes 1, 1, 2.
TEST_F(RibbonFrame, NoContextMenuOnceSetUp) {
    wxContextMenuEvent click(wxEVT_CONTEXT_MENU, ribbon_->GetId(), ribbon_->ClientToScreen(wxPoint(5, 5)));
    ribbon_->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(ribbon_->menus, 1) << "offered while the ribbon is set up";
    ribbon_->SetSetupRunning(false);
    ribbon_->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(ribbon_->menus, 1);
    ribbon_->AllowCustomization(true);
    ribbon_->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(ribbon_->menus, 2);
}

TEST_F(RibbonFrame, FrameHookFollowsActivation) {
    EnableRibbonFrameTheme(*ribbon_);
    CTQXTPOffice2007FrameHook* hook = ribbon_->FrameHook();
    ASSERT_NE(hook, nullptr);
    EXPECT_TRUE(hook->IsAttached());
    EnableRibbonFrameTheme(*ribbon_);
    EXPECT_EQ(ribbon_->FrameHook(), hook) << "one hook per ribbon";

    // Begins from the inactive state so that the activation below is a change, and clears the
    // count because this step may have refreshed the ribbon too.
    hook->OnNcActivate(false);
    ribbon_->refreshes = 0;
    EXPECT_TRUE(hook->OnNcActivate(true));
    EXPECT_TRUE(hook->LastActive());
    EXPECT_EQ(ribbon_->refreshes, 1);
    hook->OnNcActivate(true);
    EXPECT_EQ(ribbon_->refreshes, 1) << "no change, no repaint";
    // While this is on, a deactivation leaves LastActive true. It has to be switched off again
    // before the hidden frame is tested, or that deactivation would be ignored as well.
    hook->SetStayActive(true);
    hook->OnNcActivate(false);
    EXPECT_TRUE(hook->LastActive());
    hook->SetStayActive(false);

    frame_->Hide();
    hook->OnNcActivate(false);
    EXPECT_FALSE(hook->LastActive()) << "a hidden frame only remembers";
    EXPECT_EQ(ribbon_->refreshes, 1);
    frame_->Show();

    // Refreshing leaves an attached hook attached, but does not attach one again after Detach.
    RefreshRibbonFrameHook(*ribbon_);
    EXPECT_TRUE(hook->IsAttached());
    hook->Detach();
    RefreshRibbonFrameHook(*ribbon_);
    EXPECT_FALSE(hook->IsAttached());
}

TEST_F(RibbonFrame, WarningPaneFillsItsShareInRed) {
    auto* bar = new CXTPStatusBarEx(frame_);
    auto* pane = new CXTPStatusBarProgressPaneEx(bar, 50);
    pane->SetWarningLook(true);
    // Draws the pane with the given range and position and counts the deep red pixels along one
    // row. Of the 104 pixels 100 lie inside the border, so for a range of 0 to 100 the count
    // equals the position: 30 gives 30.
    auto reds = [&](int lower, int upper, int pos) {
        pane->SetRange(lower, upper);
        pane->SetPos(pos);
        wxBitmap bmp(104, 20, 24);
        wxMemoryDC dc(bmp);
        pane->Draw(dc, wxRect(0, 0, 104, 20));
        dc.SelectObject(wxNullBitmap);
        const wxImage image = bmp.ConvertToImage();
        int count = 0;
        for (int x = 0; x < 104; ++x) {
            const int y = 15;  // the lower, deep red half
            // Red may vary from 230 to 255, but green and blue must be zero, which leaves out the
            // lighter half of the fill.
            if (image.GetRed(x, y) >= 230 && image.GetGreen(x, y) == 0 && image.GetBlue(x, y) == 0) ++count;
        }
        return count;
    };
    EXPECT_EQ(reds(0, 100, 30), 30);  // 30 % of the 100-pixel inner width
    EXPECT_EQ(reds(40, 40, 40), 0) << "equal bounds fill nothing";
    pane->SetProgressVisible(false);
    EXPECT_EQ(reds(0, 100, 30), 0);
}

// A text for a field the bar has no room for (the stretching field of a frame narrower than
// its fixed fields, a hidden pane of width 0) is kept without asking the toolkit to redraw a
// rectangle narrower than nothing, which it reports on the standard error.
TEST_F(RibbonFrame, TextOfAFieldWithoutRoomIsKeptWithoutAnInvalidRedraw) {
    auto* bar = new CXTPStatusBarEx(frame_);
    frame_->SetStatusBar(bar);
    bar->SetFieldsCount(4);
    // The fixed fields want 800 pixels in a frame 640 wide, so the stretching field 2 is left with
    // about -160. Field 0 has no width from the start.
    const int widths[] = {0, 400, -1, 400};
    bar->SetStatusWidths(4, widths);
    frame_->Layout();
    Pump();
    // Sends out what is still buffered, so that earlier output does not end up in the log.
    std::fflush(stderr);
    // The process id in the name keeps test processes running side by side from sharing a log.
    const std::filesystem::path log = std::filesystem::temp_directory_path() / ("status_" + std::to_string(::getpid()));
    // Keeps a copy of descriptor 2, which is then pointed at the log. Redirecting the descriptor
    // also catches libraries that write to it without going through the C++ streams.
    const int saved = ::dup(2);
    FILE* out = std::fopen(log.c_str(), "w");
    ASSERT_NE(out, nullptr);
    ::dup2(::fileno(out), 2);
    bar->SetStatusText("a menu's help", 2);
    bar->SetStatusText("hidden", 0);
    // A redraw asked for above is carried out by the loop, so the redirection has to last through
    // this pump and the flush after it.
    Pump();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(out);
    std::ifstream in(log);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(log);
    EXPECT_EQ(said, "");
    EXPECT_EQ(bar->GetStatusText(2), "a menu's help");
    EXPECT_EQ(bar->GetStatusText(0), "hidden");
}

// A new text is shown with the frame's next paint: setting it paints nothing then, neither the
// bar nor a window of the frame that waits to be painted (the record list, with a count of the
// records chosen set after each batch a reading brings).
TEST_F(RibbonFrame, AStatusTextPaintsNothingOfTheFrameAtOnce) {
    auto* bar = new CXTPStatusBarEx(frame_);
    frame_->SetStatusBar(bar);
    bar->SetFieldsCount(2);
    const int widths[] = {-1, 200};
    bar->SetStatusWidths(2, widths);
    auto* list = new wxWindow(frame_, wxID_ANY);
    frame_->GetSizer()->Add(list, 1, wxEXPAND);
    frame_->Layout();
    // Lets the paints caused by building the frame pass before the counters exist.
    Pump();
    int listPaints = 0, barPaints = 0;
    list->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        // A wxWidgets paint handler has to create a wxPaintDC even if it draws nothing; otherwise
        // the area may stay marked as needing a paint.
        wxPaintDC dc(list);
        ++listPaints;
    });
    bar->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++barPaints;
        // Passes the event on, so that the bar still does its own painting.
        e.Skip();
    });
    // Leaves a paint of the list pending. If setting the text forced the frame to update at once,
    // listPaints would show it.
    list->Refresh();
    bar->SetStatusText("1 of 2,048 records selected", 0);
    EXPECT_EQ(listPaints, 0);
    EXPECT_EQ(barPaints, 0);
    EXPECT_EQ(bar->GetStatusText(0), "1 of 2,048 records selected");
    kit::wxtest::PumpUntil([&] { return listPaints > 0 && barPaints > 0; });
    EXPECT_GT(barPaints, 0) << "the text is painted once the loop paints";
}

TEST_F(RibbonFrame, ChannelButtonSendsItsCommandOnlyWhenReleasedInside) {
    auto* bar = new CXTPStatusBarEx(frame_);
    frame_->SetStatusBar(bar);
    bar->SetFieldsCount(3);
    const int widths[] = {-1, 120, 120};
    bar->SetStatusWidths(3, widths);
    auto* progress = new CXTPStatusBarProgressPaneEx(bar, 50);
    progress->SetWarningLook(true);
    progress->SetPos(60);
    bar->SetPaneWindow(1, progress);
    // The pane asks this function for a picture by command. Even commands get green and odd ones
    // blue, so neighbouring buttons can be told apart in the screenshot.
    auto* pane = new CXTPStatusBarButtonListPane(bar, [](int command, bool) {
        return Square(command % 2 ? *wxBLUE : *wxGREEN);
    });
    ASSERT_TRUE(AddChannelDisplayButtons(*pane));
    // Command 1600 already belongs to the first channel button, so a second button with it is
    // refused and the count stays at four.
    EXPECT_FALSE(pane->AddButton(u"again", 1600));
    bar->SetPaneWindow(2, pane);
    frame_->Layout();
    ASSERT_EQ(pane->Buttons().size(), 4u);
    EXPECT_EQ(pane->Buttons()[0].text, u"3通道显示");
    EXPECT_EQ(pane->Buttons()[3].command, 1603);
    EXPECT_EQ(pane->PaneWidth(), 4 * 18);
    // The field leaves room for every button inside its borders.
    EXPECT_GE(pane->GetClientSize().x, 4 * 18);
    EXPECT_LE(pane->GetClientSize().x, 4 * 18 + 8);
    wxBitmap canvas(120, 20, 24);
    {
        wxMemoryDC dc(canvas);
        // Drawing directly on a canvas lets drawnWidth be checked below without waiting for a
        // paint event.
        pane->Draw(dc, wxRect(wxPoint(0, 0), pane->GetClientSize()));
    }
    for (const auto& b : pane->Buttons()) EXPECT_EQ(b.drawnWidth, 18) << b.command;

    std::vector<int> commands;
    frame_->Bind(wxEVT_MENU, [&](wxCommandEvent& e) { commands.push_back(e.GetId()); });
    const wxRect first = pane->ButtonRect(0);
    const wxPoint inside = first.GetPosition() + wxPoint(5, 5);
    // Outside the first button, yet still over the pane: with buttons 18 pixels wide, offset 17 +
    // 40 = 57 falls in the fourth, which spans 54 to 71. Releasing there must send neither
    // button's command.
    const wxPoint outside(first.GetRight() + 40, first.y + 5);
    Mouse(pane, wxEVT_LEFT_DOWN, inside);
    EXPECT_TRUE(pane->Buttons()[0].pressed);
    Mouse(pane, wxEVT_MOTION, outside);
    EXPECT_FALSE(pane->Buttons()[0].pressed);
    Mouse(pane, wxEVT_LEFT_UP, outside);
    EXPECT_TRUE(commands.empty()) << "released outside: nothing";

    // Leaving the button with the mouse held and coming back presses it again, so this release
    // does send the command, and sends it once.
    Mouse(pane, wxEVT_LEFT_DOWN, inside);
    Mouse(pane, wxEVT_MOTION, outside);
    Mouse(pane, wxEVT_MOTION, inside);
    EXPECT_TRUE(pane->Buttons()[0].pressed);
    Mouse(pane, wxEVT_LEFT_UP, inside);
    EXPECT_EQ(commands, std::vector<int>{1600});
    // A pane that kept the capture would go on receiving mouse input meant for other windows.
    EXPECT_FALSE(pane->HasCapture());

    pane->EnableButton(1601, false);
    // A disabled button keeps its rectangle but is no longer hit, so a point inside it gives -1.
    EXPECT_EQ(pane->HitTest(pane->ButtonRect(1).GetPosition() + wxPoint(2, 2)), -1);

    // From here on the test prepares a screenshot. Nothing is expected of the saved file: if
    // saving fails, the path is simply not printed.
    ribbon_->ShowTabCloseButton(1, true);
    // The screen shows the frame once its panes have been painted.
    bool painted = false;
    progress->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        painted = true;
        e.Skip();
    });
    frame_->Raise();
    frame_->Layout();
    frame_->Refresh();
    kit::wxtest::PumpUntil([&] { return painted; });
    Pump();
    const std::filesystem::path dir = HW_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    const auto shot = dir / "ribbon_status_bar.png";
    if (kit::wxtest::SaveWindowPng(frame_, shot.string())) std::cout << "screenshot: " << shot.string() << "\n";
}

}  // namespace
}  // namespace ui::wintest
