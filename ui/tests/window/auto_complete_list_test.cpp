/*
 * Drives the suggestion list of a text field in a real, shown frame: placement, selection, mouse
 * handling, resizing and attaching. Field builds the windows and records the list's notices
 * together with the text that could be read when each arrived. The tests call the mouse handlers
 * directly and pump the event loop only where something has to arrive later, so a notice sent at
 * once can be told from a posted one by looking at `seen` before pumping.
 */
#include "ui/auto_complete_list.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <chrono>
#include <memory>
#include <vector>

#include "kit/testing/wx_test.h"
#include "ui/tq_combo_box.h"

namespace ui::wintest {
namespace {

// Letters start again after 26 entries, so texts are distinct only up to "Entry Z"; the tests here
// use 25 at most.
std::vector<std::u16string> Entries(int n) {
    std::vector<std::u16string> items;
    for (int i = 0; i < n; ++i) items.push_back(u"Entry " + std::u16string(1, char16_t(u'A' + i % 26)));
    return items;
}

// Members are initialised in the order written, so `frame` must stay ahead of `edit` and `target`,
// which are built on it.
struct Field {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "suggest", wxPoint(100, 100), wxSize(400, 300));
    wxTextCtrl* edit = new wxTextCtrl(frame, 1400, "", wxPoint(10, 10), wxSize(200, 24));
    CAutoCompleteListBox* list = new CAutoCompleteListBox;
    std::unique_ptr<kit::MessageTarget> target = std::make_unique<kit::MessageTarget>(frame);
    std::vector<std::pair<uintptr_t, std::u16string>> seen;  // wParam and the text read then

    Field() {
        frame->Show();
        // The list is placed by the field's position on the screen, so the frame has to be really
        // visible first.
        kit::wxtest::PumpUntil([&] { return frame->IsShownOnScreen(); }, 2000);
        EXPECT_TRUE(list->AttachEdit(edit));
        // The second value carries the list's address. Its text is read inside the handler,
        // because a notice delivered after the list closed finds no choice any more.
        target->On(kit::kMsg1153, [this](uintptr_t w, intptr_t l) -> intptr_t {
            auto* from = reinterpret_cast<CAutoCompleteListBox*>(l);
            seen.emplace_back(w, from->SelectedText());
            return 0;
        });
        list->notify = kit::WindowRef(*target);
    }
    ~Field() {
        // The handler writes to `seen`, which as the later member would be destroyed before
        // `target`; resetting the target first ends the handler while everything it uses still
        // exists.
        target.reset();
        frame->Destroy();
    }
    void Open(int n) {
        list->SetItems(Entries(n));
        list->ShowAllItems();
    }
    // The middle of row r in the list's own coordinates: with rows 20 high, row 2 gives y = 50.
    // The scroll position is not added, so this holds only while the first entry is at the top.
    wxPoint Row(int r) const { return {20, r * list->RowHeight() + list->RowHeight() / 2}; }
};

TEST(AutoCompleteList, OpensUpToTenRowsBelowTheField) {
    Field f;
    f.Open(25);
    ASSERT_TRUE(f.list->IsShown());
    const int h = f.list->RowHeight();
    const wxRect field = f.edit->GetScreenRect();
    // GetBottom is the last pixel row inside the field, so one more puts the list directly under
    // it without gap or overlap.
    EXPECT_EQ(f.list->GetScreenRect().GetTopLeft(), wxPoint(field.x, field.GetBottom() + 1));
    EXPECT_EQ(f.list->GetSize().x, field.width);
    // 25 entries are cut to ten rows plus 2 pixels and need the scroll bar; three entries further
    // down give three rows plus the same 2 pixels.
    EXPECT_EQ(f.list->GetSize().y, 10 * h + 2);
    EXPECT_TRUE(f.list->ScrollBarShown());
    EXPECT_EQ(f.list->GetCurSel(), 0);

    f.Open(3);
    EXPECT_EQ(f.list->GetSize().y, 3 * h + 2);
    EXPECT_FALSE(f.list->ScrollBarShown());

    f.list->SetItems({});
    f.list->ShowAllItems();  // nothing to show: closed
    EXPECT_FALSE(f.list->IsShown());
}

TEST(AutoCompleteList, MovingTheWindowBelowClosesIt) {
    Field f;
    f.Open(5);
    EXPECT_TRUE(f.list->Timer().IsRunning());
    EXPECT_EQ(f.list->Timer().GetInterval(), CAutoCompleteListBox::kTimerPeriod);
    f.frame->Move(f.frame->GetPosition() + wxPoint(30, 20));
    // The clock ends the wait after three seconds if the list stays open, so a failure shows in
    // the checks below and not as a hang. The huge last argument only keeps PumpUntil from giving
    // up earlier.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    kit::wxtest::PumpUntil([&] { return !f.list->IsShown() || std::chrono::steady_clock::now() > until; }, 10000000);
    EXPECT_FALSE(f.list->IsShown());
    EXPECT_FALSE(f.list->Timer().IsRunning());
}

TEST(AutoCompleteList, HoverPostsAndClickSendsThenCloses) {
    Field f;
    f.Open(5);
    f.list->OnMouseMove(f.Row(2));
    EXPECT_TRUE(f.seen.empty());  // posted
    kit::wxtest::PumpUntil([&] { return !f.seen.empty(); }, 1000);
    ASSERT_EQ(f.seen.size(), 1u);
    // The first value is the kind of notice, not the row: 2 for a moved highlight, 1 for a click.
    // Here both happen to equal the row numbers, but the last notice of this test still carries 2
    // although the click moved the highlight to row 1.
    EXPECT_EQ(f.seen[0], (std::pair<uintptr_t, std::u16string>{2, u"Entry C"}));
    f.list->OnMouseMove(f.Row(2));  // same row: nothing new
    f.list->OnLeftDown(f.Row(1));
    // The click arrives at once, while the choice can still be read, and then the list closes.
    ASSERT_GE(f.seen.size(), 2u);
    EXPECT_EQ(f.seen.back(), (std::pair<uintptr_t, std::u16string>{1, u"Entry B"}));
    EXPECT_FALSE(f.list->IsShown());
    EXPECT_EQ(f.list->GetCurSel(), -1);

    // The click also moved the highlight; that notice comes after the list closed and reads no
    // choice.
    const size_t before = f.seen.size();
    kit::wxtest::PumpUntil([&] { return f.seen.size() > before; }, 1000);
    ASSERT_EQ(f.seen.size(), before + 1);
    EXPECT_EQ(f.seen.back(), (std::pair<uintptr_t, std::u16string>{2, u""}));
}

TEST(AutoCompleteList, UserSizeIsKeptAndFreeAreaClicksKeepItOpen) {
    Field f;
    f.Open(3);
    const wxSize opened = f.list->GetSize();
    // Three pixels in from the lower right corner, which must count as part of the grip.
    const wxPoint grip(opened.x - 3, opened.y - 3);
    ASSERT_TRUE(f.list->BeginGripDrag(grip));
    // Motion and release are handed straight to the list, so no real pointer is needed. The size
    // must grow by exactly the distance from the grip point, 40 by 60.
    wxMouseEvent drag(wxEVT_MOTION);
    drag.SetPosition(grip + wxPoint(40, 60));
    f.list->ProcessWindowEvent(drag);
    wxMouseEvent up(wxEVT_LEFT_UP);
    f.list->ProcessWindowEvent(up);
    const wxSize resized = f.list->GetSize();
    EXPECT_EQ(resized, opened + wxSize(40, 60));

    f.list->HidePopup();
    f.Open(3);
    // Three entries alone would give the smaller opening size again; the size set by dragging
    // wins, even after closing and refilling.
    EXPECT_EQ(f.list->GetSize(), resized);
    // The 60 pixels gained by dragging leave a free area under the third row. A click there is
    // inside the list but on no entry, so it neither closes the list nor sends a notice.
    f.list->OnLeftDown(wxPoint(20, 3 * f.list->RowHeight() + 10));  // below the last row
    EXPECT_TRUE(f.list->IsShown());
    EXPECT_TRUE(f.seen.empty());
    f.list->OnLeftDown(wxPoint(-5, 5));  // outside: closes
    EXPECT_FALSE(f.list->IsShown());
}

TEST(AutoCompleteList, SelectionPastTheRowsMeansNone) {
    Field f;
    f.Open(4);
    EXPECT_TRUE(f.list->SetCurSel(2));
    EXPECT_EQ(f.list->SelectedText(), u"Entry C");
    // With four entries the rows are 0 to 3. The index equal to the count is the one way here to
    // clear the highlight; 5 and -1 are refused.
    EXPECT_TRUE(f.list->SetCurSel(4));  // accepted, highlights nothing
    EXPECT_EQ(f.list->GetCurSel(), -1);
    EXPECT_EQ(f.list->SelectedText(), u"");
    EXPECT_FALSE(f.list->SetCurSel(5));
    EXPECT_FALSE(f.list->SetCurSel(-1));

    // Scrolling a far row into view makes it the last visible one.
    f.Open(25);
    EXPECT_TRUE(f.list->SetCurSel(20));
    // With ten rows to a page, row 20 in last place puts row 11 at the top: 20 - 10 + 1.
    EXPECT_EQ(f.list->TopIndex(), 20 - f.list->RowsPerPage() + 1);
}

TEST(AutoCompleteList, AttachRefusesWhatItCannotServe) {
    Field f;
    CAutoCompleteListBox other;
    EXPECT_FALSE(other.AttachEdit(nullptr));
    EXPECT_FALSE(other.AttachComboBox(nullptr));
    EXPECT_TRUE(f.list->AttachEdit(f.edit));  // the same field again

    // Both combo boxes get the frame as parent, so they go with it when Field destroys it.
    auto* dropDown = new CTQComboBox(true);
    ASSERT_TRUE(dropDown->Create(CTQComboBox::CBS_DROPDOWN, wxRect(10, 50, 150, 24), f.frame, 1401));
    auto* dropList = new CTQComboBox(true);
    ASSERT_TRUE(dropList->Create(CTQComboBox::CBS_DROPDOWNLIST, wxRect(10, 90, 150, 24), f.frame, 1402));
    EXPECT_TRUE(f.list->AttachComboBox(dropDown));
    // The list now serves the combo box's text control in place of the plain field it was attached
    // to before.
    EXPECT_EQ(f.list->Edit(), dropDown->GetTextCtrl());
    EXPECT_FALSE(f.list->AttachComboBox(dropList));  // no edit part
}

}  // namespace
}  // namespace ui::wintest
