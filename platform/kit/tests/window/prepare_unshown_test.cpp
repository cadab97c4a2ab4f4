#include "kit/prepare_unshown.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "kit/testing/wx_test.h"

namespace {

// A hidden pane of a shown frame, controls of several kinds in it (one with scroll bars of the
// toolkit's own, one in a nested panel): every widget is built, the pane stays off the screen
// and keeps what it held, and its first showing finds everything ready.
TEST(PrepareUnshown, BuildsEveryWidgetOfAHiddenPaneAndShowsNothing) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "pane", wxPoint(0, 0), wxSize(400, 300));
    auto* pane = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(300, 250));
    pane->Hide();
    auto* box = new wxCheckBox(pane, wxID_ANY, "Name", wxPoint(10, 10));
    box->SetValue(true);
    new wxTextCtrl(pane, wxID_ANY, "notes", wxPoint(10, 40), wxSize(200, 80), wxTE_MULTILINE);
    auto* inner = new wxPanel(pane, wxID_ANY, wxPoint(10, 130), wxSize(200, 60));
    new wxButton(inner, wxID_ANY, "Find", wxPoint(5, 5));
    frame->Show();
    kit::wxtest::PumpUntil([&] { return frame->IsShownOnScreen(); });

    const kit::wxtest::WidgetCounts before = kit::wxtest::CountWidgets(*pane);
    ASSERT_GT(before.widgets, 6);  // the toolkit's own parts counted too
    ASSERT_LT(before.realized, before.widgets) << "nothing left for the preparation to do";

    kit::PrepareUnshown(*pane);
    const kit::wxtest::WidgetCounts after = kit::wxtest::CountWidgets(*pane);
    EXPECT_EQ(after.realized, after.widgets);
    EXPECT_EQ(after.mapped, 0);
    EXPECT_FALSE(pane->IsShown());
    EXPECT_TRUE(box->GetValue());

    pane->Show();
    kit::wxtest::PumpUntil([&] { return pane->IsShownOnScreen(); });
    EXPECT_GT(kit::wxtest::CountWidgets(*pane).mapped, 0);
    frame->Destroy();
}

}  // namespace
