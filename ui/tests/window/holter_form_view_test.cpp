/*
 * Checks the form view in a real frame, built from a small in-memory dialog template, and the
 * layout helper that resizes a parent's child controls. The view tests follow three things the
 * view shares with the rest of the program: the display filter chain, the colour scheme and the
 * trace and paper colours. Because these live outside the view, a second view meets the filters of
 * the first, and a scheme change reaches a view that already exists. The layout tests pass
 * rectangles straight to the helper and compare the controls' new places.
 */
#include "ui/holter_form_view.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/stattext.h>

#include <memory>
#include <vector>

#include "ecg/filters/display_filter_chain.h"
#include "kit/dialog_builder.h"
#include "kit/testing/wx_test.h"
#include "ui/child_layout.h"
#include "ui/theme.h"

namespace ui {
namespace {

// Builds a form of two static controls, 1001 at y 10 and 1002 at y 40. Sizes are in dialog units,
// so their pixel size depends on the font named here.
kit::DialogTemplate FormTemplate() {
    kit::DialogTemplate t;
    t.style = kit::kDsShellFont;
    t.cx = 200;
    t.cy = 100;
    t.pointSize = 8;
    t.typeface = u"MS Shell Dlg";
    for (uint32_t id : {1001u, 1002u}) {
        kit::DialogItem item;
        item.id = id;
        item.style = kit::WS_VISIBLE;
        item.x = 10;
        item.y = static_cast<int16_t>(id == 1001 ? 10 : 40);
        item.cx = 80;
        item.cy = 20;
        item.windowClass = kit::SzOrOrd::Of(kit::ResName(kit::kClassStatic));
        item.title = kit::SzOrOrd::Of(kit::ResName(u"text"));
        t.items.push_back(item);
    }
    return t;
}

// A panel window that records how it is asked to repaint.
class PanelWindow : public wxWindow {
public:
    explicit PanelWindow(wxWindow* parent) : wxWindow(parent, wxID_ANY) {}
    // Notes the erase flag and then repaints as usual, so the list gives both the number of
    // repaints and their kind, oldest first.
    void Refresh(bool erase, const wxRect* rect) override {
        erases.push_back(erase);
        wxWindow::Refresh(erase, rect);
    }
    std::vector<bool> erases;
};

class FormView : public ::testing::Test {
protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "form", wxPoint(0, 0), wxSize(400, 300));
        frame_->Show();
    }
    void TearDown() override {
        // Destroying a frame only queues it for deletion. The idle pass carries that out, so the
        // frame and the views inside it are gone before the next test starts.
        frame_->Destroy();
        wxTheApp->ProcessIdle();
    }
    // Lets the view paint its background into a small bitmap and reads one pixel well inside it,
    // so the colour can be checked without the screen.
    wxColour PixelOf(CHolterFormView& view) {
        wxBitmap bmp(20, 20, 24);
        wxMemoryDC dc(bmp);
        view.DrawBackground(dc);
        wxColour c;
        dc.GetPixel(5, 5, &c);
        return c;
    }
    wxFrame* frame_ = nullptr;
};

TEST_F(FormView, FiltersAreRegisteredOnceAndSwitchedByNotifications) {
    auto* view = new CHolterFormView(300);
    ASSERT_TRUE(view->Create(frame_, FormTemplate()));
    DisplayFilterChain& chain = GetDisplayFilterChain();
    ASSERT_EQ(chain.Entries().size(), 2u);
    EXPECT_EQ(chain.Entries()[0].id, 0);
    EXPECT_EQ(chain.Entries()[1].id, 1);
    EXPECT_FALSE(chain.Entries()[0].enabled);
    EXPECT_FALSE(chain.Entries()[1].enabled);
    // Taken after the first view has registered its filters; an equal count later shows that the
    // second view did not touch the chain at all.
    const uint32_t changes = chain.GetChangeCount();
    auto* second = new CHolterFormView(300);
    ASSERT_TRUE(second->Create(frame_, FormTemplate()));
    EXPECT_EQ(chain.Entries().size(), 2u) << "a second view adds no filters";
    EXPECT_EQ(chain.GetChangeCount(), changes);

    auto* a = new PanelWindow(view);
    auto* b = new PanelWindow(view);
    EcgDisplayPanel pa, pb;
    view->AddPanel(&pa, a, false, false);
    view->AddPanel(&pb, b, false, false);
    // Code 1619 switches the filter with id 1 and code 1618 the one with id 0. The result is the
    // code itself when switching on and 0 when switching off.
    EXPECT_EQ(view->OnViewNotify(1619, true), 1619);
    EXPECT_TRUE(chain.Entries()[1].enabled);
    EXPECT_EQ(view->OnViewNotify(1619, false), 0);
    EXPECT_FALSE(chain.Entries()[1].enabled);
    // Two switches, on and off, repaint each panel once apiece, without erasing the background
    // first.
    EXPECT_EQ(a->erases, (std::vector<bool>{false, false}));
    EXPECT_EQ(b->erases, (std::vector<bool>{false, false}));
    EXPECT_EQ(view->OnViewNotify(1618, true), 1618);
    EXPECT_TRUE(chain.Entries()[0].enabled);
    view->OnViewNotify(1618, false);
    EXPECT_EQ(view->OnViewNotify(1620, true), 0);
    // Two repaints come from 1619 and two from 1618; 1620 adds none.
    EXPECT_EQ(a->erases.size(), 4u) << "other codes repaint nothing";
}

TEST_F(FormView, BackgroundIsBlackUntilAColourSchemeIsApplied) {
    auto* view = new CHolterFormView(300);
    ASSERT_TRUE(view->Create(frame_, FormTemplate()));
    EXPECT_EQ(view->BackgroundMode(), kBackgroundFormColour);
    EXPECT_EQ(PixelOf(*view), *wxBLACK);
    // What the screen shows: the view's own erase handler paints it.
    view->SetSize(0, 0, 300, 200);
    view->Refresh();
    int rounds = 0;
    // The condition is a plain counter that turns true on its 201st call: it gives pending paint
    // events time to run rather than waiting for a certain state.
    kit::wxtest::PumpUntil([&] { return ++rounds > 200; });
    view->Update();
    const std::string shot = ::testing::TempDir() + "/form_view_black.png";
    ASSERT_TRUE(kit::wxtest::SaveWindowPng(view, shot));
    wxImage screen(shot, wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(screen.IsOk());
    const int x = screen.GetWidth() - 5, y = screen.GetHeight() - 5;  // clear of the controls
    EXPECT_EQ(wxColour(screen.GetRed(x, y), screen.GetGreen(x, y), screen.GetBlue(x, y)), *wxBLACK);
    SetDefaultThemeColors();
    // The scheme is set globally and nothing is called on the view, yet its next paint uses the
    // new colour.
    SetDisplayColorScheme(kColorSchemeDark);
    EXPECT_EQ(GetDisplayColorScheme(), kColorSchemeDark);
    EXPECT_EQ(GetEcgTraceColors().scheme, kColorSchemeDark);
    EXPECT_EQ(PixelOf(*view), wxColour(0xC1, 0xD9, 0xF1)) << "theme colour 33";
    view->SetBackgroundMode(kBackgroundWorkspace);
    EXPECT_NE(PixelOf(*view), wxColour(0xC1, 0xD9, 0xF1));
    // The scheme outlives the view, so the test does not leave the dark one to those that follow.
    SetDisplayColorScheme(kColorSchemeLight);
}

TEST_F(FormView, MarkedPanelsGetTheStandardLookAndGlobalColours) {
    // Adds its panels in the constructor, before the window exists, so Create has to deal with
    // panels already registered. The third argument asks for the standard look, the fourth for the
    // global colours.
    struct View : CHolterFormView {
        View() : CHolterFormView(300) {
            AddPanel(&standard, nullptr, true, false);
            AddPanel(&global, nullptr, false, true);
        }
        EcgDisplayPanel standard, global;
    };
    auto* view = new View;
    ASSERT_TRUE(view->Create(frame_, FormTemplate()));
    EXPECT_EQ(view->standard.textSize, 11.0f);
    EXPECT_EQ(view->standard.displayFlags, kPanelStandardLookFlag);
    // The two marks are independent: the standard look sets no colours, and the global colours
    // leave the text size at 0.
    EXPECT_EQ(view->standard.traceColors, nullptr);
    EXPECT_EQ(view->global.textSize, 0.0f);
    EXPECT_EQ(view->global.traceColors, &GetEcgTraceColors());
    EXPECT_EQ(view->global.paperColors, &GetEcgPaperColors());
    EXPECT_EQ(kit::TemplateFaceOf(*view), u"MS Shell Dlg") << "the form keeps its template's face";
    EXPECT_NE(view->FindWindow(1002), nullptr);
}

TEST_F(FormView, ChildLayoutStretchesControlsWithTheParent) {
    auto* parent = new wxPanel(frame_, wxID_ANY, wxPoint(0, 0), wxSize(300, 200));
    auto* one = new wxStaticText(parent, 1001, "one", wxPoint(10, 10), wxSize(100, 50), wxST_NO_AUTORESIZE);
    auto* two = new wxStaticText(parent, 1002, "two", wxPoint(20, 100), wxSize(60, 40), wxST_NO_AUTORESIZE);
    ChildLayout layout;
    ASSERT_TRUE(layout.AddControl(1001, {}));
    ASSERT_TRUE(layout.AddControl(1002, {2, 3, 4, 5}));
    ASSERT_TRUE(layout.AddControl(1003, {}));  // no such child: kept, never placed
    layout.Attach(parent);
    ASSERT_TRUE(layout.IsAttached());
    // The panel itself is never resized below. Relayout works from the rectangle it is given, and
    // the changes are all made relative to this one.
    const wxRect start = parent->GetRect();

    wxRect grown = start;
    grown.width += 30;
    grown.height -= 10;
    layout.Relayout(grown);
    // Position stays and size takes the parent's change: 100+30 by 50-10 gives 130x40, and 60+30
    // by 40-10 gives 90x30. The four numbers given for 1002 do not alter this.
    EXPECT_EQ(one->GetRect(), wxRect(10, 10, 130, 40));
    EXPECT_EQ(two->GetRect(), wxRect(20, 100, 90, 30));
    EXPECT_EQ(layout.ChangeBits(), ChildLayout::kRightMoved | ChildLayout::kBottomMoved);

    // A move without a size change places nothing.
    one->SetSize(0, 0, 5, 5);
    // All edges move but the size stays equal, so the 5x5 rectangle set by hand above must
    // survive.
    wxRect moved = grown;
    moved.Offset(40, 25);
    layout.Relayout(moved);
    EXPECT_EQ(one->GetRect(), wxRect(0, 0, 5, 5));

    // Shrunk below the margins, a control gets size 0, never a negative one.
    wxRect tiny = moved;
    tiny.width -= 200;
    tiny.height -= 200;
    layout.Relayout(tiny);
    // From 90x30, taking off 200 each way would give -110 and -170; both are held at 0.
    EXPECT_EQ(two->GetSize(), wxSize(0, 0));

    while (layout.Count() < ChildLayout::kMaxEntries) ASSERT_TRUE(layout.AddControl(2000, {}));
    // The loop above fills the table with the same id over and over: repeated ids and ids without
    // a child all count towards the limit.
    EXPECT_FALSE(layout.AddControl(2001, {})) << "the 257th entry is refused";
    // Detaching also empties the table, so controls have to be added again before another use.
    layout.Attach(nullptr);
    EXPECT_EQ(layout.Count(), 0u);
}

TEST_F(FormView, ChildLayoutOfAParentWithoutSize) {
    auto* parent = new wxPanel(frame_, wxID_ANY, wxPoint(0, 0), wxSize(0, 0));
    auto* one = new wxStaticText(parent, 1001, "one", wxPoint(0, 0), wxSize(10, 10), wxST_NO_AUTORESIZE);
    ChildLayout layout;
    layout.AddControl(1001, {});
    layout.Attach(parent);
    wxRect bigger = parent->GetRect();
    bigger.width += 20;
    layout.Relayout(bigger);
    // Growth is added as a difference and not scaled, so a parent that starts at 0 works: 10+20
    // gives 30.
    EXPECT_EQ(one->GetSize().x, 30);
}

}  // namespace
}  // namespace ui
