#include "kit/scrolled_form.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <vector>

#include "kit/testing/wx_test.h"

namespace {

// The form scrolls in steps of 10 pixels: children start where some step puts them at -1,
// the place a plain move takes for "keep the old one". Each keeps its place in the form
// through every step down and back.
TEST(ScrolledForm, EveryChildFollowsEachStepAndComesBack) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "form", wxPoint(0, 0), wxSize(300, 200));
    auto* form = new kit::ScrolledForm(frame, wxID_ANY, wxDefaultPosition, wxSize(280, 180), wxVSCROLL);
    const std::vector<int> tops = {0, 9, 19, 29, 45, 120};
    std::vector<wxWindow*> children;
    for (int y : tops) children.push_back(new wxTextCtrl(form, wxID_ANY, "", wxPoint(10, y), wxSize(100, 20)));
    form->SetVirtualSize(280, 600);
    form->SetScrollRate(0, 10);
    frame->Show();
    kit::wxtest::PumpUntil([&] { return form->IsShownOnScreen(); });

    for (int step : {1, 2, 3, 2, 0}) {
        form->Scroll(0, step);
        kit::wxtest::PumpUntil([&] { return form->GetViewStart().y == step; });
        for (size_t i = 0; i < tops.size(); ++i)
            EXPECT_EQ(children[i]->GetPosition().y, tops[i] - 10 * step) << "child at " << tops[i] << ", step " << step;
    }
    frame->Destroy();
}

}  // namespace
