#include "kit/screen_fit.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "kit/testing/wx_test.h"

namespace {

// A dialog of controls at fixed places, `height` pixels tall, its OK and Cancel at the bottom.
struct TallDialog {
    explicit TallDialog(int height) {
        dialog = new wxDialog(nullptr, wxID_ANY, "tall");
        dialog->SetClientSize(400, height);
        field = new wxTextCtrl(dialog, 10, "", wxPoint(10, 10), wxSize(200, 24));
        last = new wxStaticText(dialog, 11, "last", wxPoint(10, height - 70), wxSize(200, 20));
        ok = new wxButton(dialog, wxID_OK, "OK", wxPoint(220, height - 36), wxSize(80, 26));
        cancel = new wxButton(dialog, wxID_CANCEL, "Cancel", wxPoint(310, height - 36), wxSize(80, 26));
    }
    ~TallDialog() { dialog->Destroy(); }
    wxDialog* dialog;
    wxWindow *field, *last, *ok, *cancel;
};

// Taller than the screen's free area: the controls above the buttons scroll in a page, the
// buttons stay in the dialog's client area, and all of it lies within the free area.
TEST(ScreenFit, ADialogTallerThanTheScreenScrollsItsPageAndKeepsItsButtons) {
    const wxRect area = kit::ScreenWorkArea(nullptr);
    TallDialog d(area.height + 400);
    wxWindow* page = kit::FitDialogToScreen(*d.dialog);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(d.field->GetParent(), page);
    EXPECT_EQ(d.last->GetParent(), page);
    EXPECT_EQ(d.ok->GetParent(), d.dialog);
    const wxRect client(wxPoint(0, 0), d.dialog->GetClientSize());
    for (wxWindow* b : {d.ok, d.cancel}) EXPECT_TRUE(client.Contains(b->GetRect())) << b->GetLabel();
    EXPECT_LE(d.dialog->GetClientSize().y, kit::LargestClientSize(*d.dialog).y);
    EXPECT_TRUE(client.Contains(page->GetRect()));
    EXPECT_LT(page->GetRect().GetBottom(), d.ok->GetPosition().y);
    // The page reaches the last control when scrolled to its end.
    auto* scrolled = dynamic_cast<wxScrollHelperBase*>(page);
    ASSERT_NE(scrolled, nullptr);
    scrolled->Scroll(0, 100000);
    const wxRect shown(wxPoint(0, 0), page->GetClientSize());
    EXPECT_TRUE(shown.Contains(d.last->GetRect())) << d.last->GetPosition().y << " in " << shown.height;
    EXPECT_EQ(page->FindWindow(10), d.field) << "controls are still found by their ids";
}

TEST(ScreenFit, ADialogThatFitsStaysAsItIs) {
    TallDialog d(300);
    EXPECT_EQ(kit::FitDialogToScreen(*d.dialog), nullptr);
    EXPECT_EQ(d.dialog->GetClientSize(), wxSize(400, 300));
    EXPECT_EQ(d.field->GetParent(), d.dialog);
}

// Widened, the controls of the right half move with the right edge and those across the
// middle widen; the screen's free area bounds it, and a page made for a tall dialog widens
// with what it holds.
TEST(ScreenFit, AWidenedDialogMovesItsRightHalfAndWidensWhatCrossesItsMiddle) {
    TallDialog d(300);
    const wxRect field = d.field->GetRect(), ok = d.ok->GetRect();
    EXPECT_EQ(kit::WidenDialog(*d.dialog, 50), 50);
    EXPECT_EQ(d.dialog->GetClientSize(), wxSize(450, 300));
    EXPECT_EQ(d.field->GetRect(), wxRect(field.x, field.y, field.width + 50, field.height)) << "across the middle";
    EXPECT_EQ(d.ok->GetRect(), wxRect(ok.x + 50, ok.y, ok.width, ok.height)) << "in the right half";
    const int room = kit::LargestClientSize(*d.dialog).x;
    EXPECT_EQ(kit::WidenDialog(*d.dialog, 100000), room - 450);
    EXPECT_EQ(d.dialog->GetClientSize().x, room);
    EXPECT_EQ(kit::WidenDialog(*d.dialog, 10), 0);

    TallDialog tall(kit::ScreenWorkArea(nullptr).height + 400);
    wxWindow* page = kit::FitDialogToScreen(*tall.dialog);
    ASSERT_NE(page, nullptr);
    const wxSize pageSize = page->GetSize();
    const wxRect inPage = tall.field->GetRect();
    ASSERT_EQ(kit::WidenDialog(*tall.dialog, 30), 30);
    EXPECT_EQ(page->GetSize().x, pageSize.x + 30);
    EXPECT_EQ(tall.field->GetSize().x, inPage.width + 30);
}

}  // namespace
