/*
 * Checks the edit control that offers ready-made phrases on a right click and puts the chosen one
 * into its text. Phrases come from a settings object handed to the edit; a phrase with
 * alternatives opens a submenu, and one without is a command itself. One test sends the mouse
 * event directly, another clicks through the X server to see that GTK's own menu stays shut, and
 * the last has no phrases to offer. Queued answers choose from the menu in the user's place.
 */
#include "ui/phrase_edit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <chrono>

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
    // "Result: " is 8 characters long, so 8 to 11 covers exactly the XXX and leaves the full stop.
    edit->SetSelection(8, 11);

    kit::wxtest::PopupAnswerer answer;
    std::vector<wxString> offered;
    answer.Then([&](wxMenu& menu) {
        for (wxMenuItem* item : menu.GetMenuItems()) offered.push_back(item->GetItemLabelText());
        // The second phrase has two alternatives and so a submenu; its item at index 1 is the text
        // expected below.
        auto* sub = menu.GetMenuItems()[1]->GetSubMenu();
        return sub ? sub->GetMenuItems()[1]->GetId() : int(wxID_NONE);
    });
    wxMouseEvent up(wxEVT_RIGHT_UP);
    up.SetPosition(wxPoint(5, 5));
    edit->ProcessWindowEvent(up);
    EXPECT_EQ(answer.Offered(), 1);
    EXPECT_EQ(offered, (std::vector<wxString>{wxString::FromUTF8("窦性心律"), wxString::FromUTF8("早搏")}));
    EXPECT_EQ(edit->GetValue(), wxString::FromUTF8("Result: 频发房早."));
    // The replacement cannot be undone: the value stays the same after Undo.
    edit->Undo();
    EXPECT_EQ(edit->GetValue(), wxString::FromUTF8("Result: 频发房早."));

    // The first phrase carries the first command id; an id without a phrase inserts nothing.
    answer.ThenCommand(kFirstDiagnosisCommand);
    // With nothing selected, the phrase goes in at the caret, here the end of the text.
    edit->SetInsertionPointEnd();
    edit->ProcessWindowEvent(up);
    EXPECT_TRUE(edit->GetValue().EndsWith(wxString::FromUTF8("窦性心律")));
    wxCommandEvent unknown(wxEVT_MENU, 7000);
    const wxString before = edit->GetValue();
    edit->ProcessWindowEvent(unknown);
    EXPECT_EQ(edit->GetValue(), before);
    frame->Destroy();
}

template <typename Fn>
Fn Gtk(const char* name) {
    // Searches the libraries already loaded into the process and gives null for an unknown name.
    // The caller's Fn must match the real C signature, since nothing checks the cast.
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

// The toolkit's own menu of the edit, while it shows: its text view's attached menu.
void* ShownToolkitMenu(wxTextCtrl* edit) {
    auto child = Gtk<void* (*)(void*)>("gtk_bin_get_child");
    auto menus = Gtk<void* (*)(void*)>("gtk_menu_get_for_attach_widget");
    auto nth = Gtk<void* (*)(void*, unsigned)>("g_list_nth_data");
    auto length = Gtk<unsigned (*)(void*)>("g_list_length");
    auto visible = Gtk<int (*)(void*)>("gtk_widget_get_visible");
    // A function that is not found counts as "no menu shown".
    if (!child || !menus || !nth || !length || !visible) return nullptr;
    void* view = child(edit->GetHandle());  // a multi-line edit: a text view in a scrolled window
    void* list = view ? menus(view) : nullptr;
    // The list belongs to the widget, so it is only read here and not freed.
    for (unsigned i = 0; list && i < length(list); ++i)
        if (void* menu = nth(list, i); visible(menu)) return menu;
    return nullptr;
}

// A real right click (press and release through the X server) shows the phrase menu alone:
// the toolkit's Cut/Copy menu, which it opens on the press, stays closed.
TEST(PhraseEdit, RightClickOffersThePhrasesAlone) {
    ProgramSettings settings;
    settings.commonDiagnoses = {{u"Sinus rhythm", {}}};
    settings.diagnosisMenuStale = true;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "edit", wxPoint(0, 0), wxSize(400, 200));
    auto* edit = new CCDGEdit;
    ASSERT_TRUE(edit->Create(frame, 1302, wxRect(10, 10, 300, 80)));
    edit->SetSettings(&settings);
    frame->Show();
    kit::wxtest::PumpUntil([&] { return edit->IsShownOnScreen(); });

    kit::wxtest::PopupAnswerer answer;
    answer.ThenCommand(kFirstDiagnosisCommand);
    wxUIActionSimulator input;
    // Real input lands wherever the pointer is, so the edit must be on screen first, and the point
    // is turned from client to screen coordinates.
    input.MouseMove(edit->ClientToScreen(wxPoint(40, 30)));
    input.MouseClick(wxMOUSE_BTN_RIGHT);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends on the menu or after ten seconds, whichever comes first; the checks further down tell
    // which it was.
    kit::wxtest::PumpUntil([&] { return answer.Offered() > 0 || std::chrono::steady_clock::now() > deadline; });
    // The toolkit asks the clipboard before it shows its menu: time for that answer.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    kit::wxtest::PumpUntil([&] { return ShownToolkitMenu(edit) || std::chrono::steady_clock::now() > settle; });
    void* toolkitMenu = ShownToolkitMenu(edit);
    // Closes a menu that did open before the check reports it, as the test runs on after a failed
    // EXPECT and destroys the frame.
    if (auto popdown = Gtk<void (*)(void*)>("gtk_menu_popdown"); toolkitMenu && popdown) popdown(toolkitMenu);
    EXPECT_EQ(toolkitMenu, nullptr) << "the toolkit's own menu opened over the phrases";
    EXPECT_EQ(answer.Offered(), 1);
    EXPECT_EQ(edit->GetValue(), "Sinus rhythm");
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
    // With an empty phrase list the edit puts up no pop-up of its own for the click.
    EXPECT_EQ(answer.Offered(), 0);
    frame->Destroy();
}

}  // namespace
}  // namespace ui::wintest
