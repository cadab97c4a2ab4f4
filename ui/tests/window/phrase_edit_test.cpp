#include "ui/phrase_edit.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include "kit/testing/popup_answerer.h"
#include "kit/testing/wx_test.h"

namespace ui::wintest {
namespace {

TEST(PhraseEdit, ChosenPhraseReplacesTheSelectionForGood) {
    ProgramSettings settings;
    settings.commonDiagnoses = {{u"窦性心律", {}}, {u"早搏", {u"偶发室早", u"频发房早"}}};
    settings.diagnosisMenuStale = true;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "edit");
    auto* edit = new CCDGEdit;
    ASSERT_TRUE(edit->Create(frame, 1300, wxRect(0, 0, 300, 80)));
    edit->SetSettings(&settings);
    edit->SetValue("Result: XXX.");
    edit->SetSelection(8, 11);

    kit::wxtest::PopupAnswerer answer;
    std::vector<wxString> offered;
    answer.Then([&](wxMenu& menu) {
        for (wxMenuItem* item : menu.GetMenuItems()) offered.push_back(item->GetItemLabelText());
        auto* sub = menu.GetMenuItems()[1]->GetSubMenu();
        return sub ? sub->GetMenuItems()[1]->GetId() : int(wxID_NONE);
    });
    wxMouseEvent up(wxEVT_RIGHT_UP);
    up.SetPosition(wxPoint(5, 5));
    edit->ProcessWindowEvent(up);
    EXPECT_EQ(answer.Offered(), 1);
    EXPECT_EQ(offered, (std::vector<wxString>{wxString::FromUTF8("窦性心律"), wxString::FromUTF8("早搏")}));
    EXPECT_EQ(edit->GetValue(), wxString::FromUTF8("Result: 频发房早."));
    edit->Undo();
    EXPECT_EQ(edit->GetValue(), wxString::FromUTF8("Result: 频发房早."));

    // The first phrase carries the first command id; an id without a phrase inserts nothing.
    answer.ThenCommand(kFirstDiagnosisCommand);
    edit->SetInsertionPointEnd();
    edit->ProcessWindowEvent(up);
    EXPECT_TRUE(edit->GetValue().EndsWith(wxString::FromUTF8("窦性心律")));
    wxCommandEvent unknown(wxEVT_MENU, 7000);
    const wxString before = edit->GetValue();
    edit->ProcessWindowEvent(unknown);
    EXPECT_EQ(edit->GetValue(), before);
    frame->Destroy();
}

TEST(PhraseEdit, WithoutPhrasesTheEditKeepsItsOwnMenu) {
    ProgramSettings settings;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "edit");
    auto* edit = new CCDGEdit;
    ASSERT_TRUE(edit->Create(frame, 1301, wxRect(0, 0, 300, 80)));
    edit->SetSettings(&settings);
    kit::wxtest::PopupAnswerer answer;
    wxMouseEvent up(wxEVT_RIGHT_UP);
    edit->ProcessWindowEvent(up);
    EXPECT_EQ(answer.Offered(), 0);
    frame->Destroy();
}

}  // namespace
}  // namespace ui::wintest
