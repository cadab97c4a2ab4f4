/*
 * Runs the login window on top of logic_, which is asked about accounts, waits and request codes,
 * while the dialog handles widgets, font and timer. ShowLoginDialog runs it and passes the modal
 * result to AfterLoginDialog. OnInitDialog fills the account box before it binds the events. From
 * then on typing leads through OnAccountChanged to the request code and through UpdateLoginButton
 * to the OK button, which the timer checks again for as long as the account has to wait.
 */
#include "records/ui/login_dialog.h"

#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "kit/wx_text.h"
#include "ui/language.h"
#include "ui/message_box_rules.h"
#include "ui/text_font.h"

namespace {

constexpr uint16_t kLangChinese = 2052;
// How often a waiting account is asked whether its wait is over.
constexpr int kWaitPollMs = 250;

}  // namespace

CLoginDialog::CLoginDialog(CRQExtDBManager& db, wxWindow* parent)
    : ui::CXTPSkinDialog(kTemplateId, parent), logic_(db) {}

// Builds only the reset link and answers nullptr for other items. A title given as an ordinal
// leaves the label empty.
kit::ControlFactory CLoginDialog::Factory() {
    return [this](wxWindow* parent, const kit::DialogItem& item, const wxRect& rect) -> wxWindow* {
        if (item.id != kIdResetLink) return nullptr;
        wxString label;
        if (item.title.present && !item.title.value.IsOrdinal()) label = kit::ToWx(item.title.value.text);
        // No address: a click only reaches the dialog.
        auto* link = new wxHyperlinkCtrl(parent, kIdResetLink, label, wxEmptyString, rect.GetPosition(),
                                         rect.GetSize(), wxHL_ALIGN_RIGHT | wxBORDER_NONE);
        // The handler does not skip the event, so wxWidgets takes the click as handled and does
        // not go on to open a browser.
        link->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent&) { OnResetLink(); });
        return link;
    };
}

bool CLoginDialog::OnInitDialog() {
    ui::CXTPSkinDialog::OnInitDialog();
    // With expand false this never reaches OpenResetPanel, so no reset is opened before the link
    // is clicked.
    LayoutResetPanel(false);

    if (ui::CreateMessageFont(font_, ui::GetCurrentLanguageId() == kLangChinese ? 2 : 0, false)) {
        Window()->SetFont(font_);
        for (wxWindow* child : Window()->GetChildren()) child->SetFont(font_);
    }

    logic_.LoadAccounts();
    if (auto* box = dynamic_cast<wxComboBox*>(Item(kIdAccount))) {
        box->Freeze();
        for (const std::u16string& account : logic_.ListedAccounts()) box->Append(kit::ToWx(account));
        box->Thaw();
        // Cleared before the handler below is bound: SetValue on a combo box sends a text event
        // itself.
        box->SetValue(wxEmptyString);
        // Only typing refreshes the request code; picking from the list does not.
        box->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
            e.Skip();
            OnAccountChanged();
            UpdateLoginButton();
        });
    }
    waitTimer_.SetOwner(Window());
    Window()->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { UpdateLoginButton(); }, waitTimer_.GetId());
    UpdateLoginButton();
    return true;
}


std::u16string CLoginDialog::ItemText(int id) const {
    if (auto* box = dynamic_cast<wxComboBox*>(Item(id))) return kit::FromWx(box->GetValue());
    if (auto* text = dynamic_cast<wxTextCtrl*>(Item(id))) return kit::FromWx(text->GetValue());
    return {};
}

// A message and acceptance are independent: an accepted login may show a text first. A refused one
// keeps the window open and asks at once whether the account has to wait now.
void CLoginDialog::OnOK() {
    LoginDialogLogic::OkResult result = logic_.OnOk(ItemText(kIdAccount), ItemText(kIdPassword));
    if (result.messageId != 0) ShowMessage(result.messageId, kIdsInfoCaption, ui::MB_ICONINFORMATION);
    if (result.accepted) EndDialog(IDOK);
    else UpdateLoginButton();
}

void CLoginDialog::OnDestroy() {
    waitTimer_.Stop();  // its owner, the window, goes now
    ui::CXTPSkinDialog::OnDestroy();
}

void CLoginDialog::UpdateLoginButton() {
    const bool wait = logic_.WaitMicros(ItemText(kIdAccount)) > 0;
    if (wxWindow* ok = Item(IDOK)) ok->Enable(!wait);
    // A running timer is left alone, because Start would restart its interval and quick typing
    // could push the next tick away.
    if (!wait) waitTimer_.Stop();
    else if (!waitTimer_.IsRunning()) waitTimer_.Start(kWaitPollMs);
}

void CLoginDialog::OnResetLink() { LayoutResetPanel(true); }

void CLoginDialog::OnAccountChanged() {
    // A pick from the list sets the text too; the list's own selection event tells them apart.
    auto* box = dynamic_cast<wxComboBox*>(Item(kIdAccount));
    // After a pick the selected string equals the text, so nothing is refreshed. With "anna"
    // selected and the text cut to "ann" they differ, and the code is renewed.
    if (box != nullptr && box->GetSelection() != wxNOT_FOUND &&
        box->GetString(box->GetSelection()) == box->GetValue())
        return;
    ShowResetRequestCode();
}

void CLoginDialog::LayoutResetPanel(bool expand) {
    if (expand != panelShown_) {
        wxWindow* code = Item(kIdRequestCode);
        wxWindow* note = Item(kIdResetNote);
        if (code == nullptr || note == nullptr) return;
        // GetBottom is the last row inside the rectangle, hence the 1. A code box at top 100 and a
        // note ending at 179 give 80: the buttons move and the client area grows by 80, or by -80
        // when folding.
        const int d = note->GetRect().GetBottom() + 1 - code->GetRect().GetTop();
        const int shift = expand ? d : -d;
        for (int id : {kIdRequestCode, kIdResetLabel, kIdResetNote})
            if (wxWindow* w = Item(id)) w->Show(expand);
        for (int id : {IDOK, IDCANCEL})
            if (wxWindow* w = Item(id)) w->Move(w->GetPosition() + wxPoint(0, shift));
        // The client area: before the window is shown its frame size is not known yet.
        const wxSize client = Window()->GetClientSize();
        Window()->SetClientSize(client.x, client.y + shift);
        panelShown_ = expand;
    }
    // Outside the test above, so a click on the link with the panel already open opens the reset
    // in logic_ again and rewrites the code.
    if (expand) {
        logic_.OpenResetPanel();
        ShowResetRequestCode();
    }
}

void CLoginDialog::ShowResetRequestCode() {
    if (auto* code = dynamic_cast<wxTextCtrl*>(Item(kIdRequestCode)))
        code->ChangeValue(kit::ToWx(logic_.RequestCodeFor(ItemText(kIdAccount))));
}

bool ShowLoginDialog(wxWindow* owner, CRQExtDBManager& db) {
    CLoginDialog dialog(db, owner);
    return AfterLoginDialog(db, dialog.DoModal());
}
