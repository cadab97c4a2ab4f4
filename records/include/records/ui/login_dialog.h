// The login window (template 132): account box, password, the "forgot the password" link
// with its reset panel, log in and cancel. What it decides is LoginDialogLogic's.
#pragma once

#include <wx/font.h>
#include <wx/timer.h>

#include <string>
#include <string_view>

#include "records/accounts/login_logic.h"
#include "ui/skin_dialog.h"

class CLoginDialog : public ui::CXTPSkinDialog {
public:
    static constexpr uint32_t kTemplateId = 132;
    static constexpr int kIdAccount = 5143, kIdPassword = 5115, kIdResetLink = 5142, kIdRequestCode = 5144,
                         kIdResetNote = 5145, kIdResetLabel = 45922;

    explicit CLoginDialog(CRQExtDBManager& db = CRQExtDBManager::GetInstance(), wxWindow* parent = nullptr);

    bool OnInitDialog() override;
    // The login button.
    void OnOK() override;
    void OnBnClickedOk() { OnOK(); }
    // The link: opens the reset panel.
    void OnResetLink();
    // The account text was edited (not picked from the list).
    void OnAccountChanged();
    // Shows or hides the reset panel, moving the buttons and the dialog's bottom edge.
    void LayoutResetPanel(bool expand);
    bool ResetPanelShown() const { return panelShown_; }
    const RQExtUserInfo* FindAccountIndex(std::u16string_view account) const { return logic_.FindAccount(account); }
    void ShowResetRequestCode();
    // The login button is off while the typed account must wait after failed attempts; a
    // timer turns it on again when the wait is over, so the window never blocks.
    void UpdateLoginButton();

    LoginDialogLogic& Logic() { return logic_; }
    // The control of a template id (also of the labels whose ids the toolkit cannot take).

protected:
    kit::ControlFactory Factory() override;
    void OnDestroy() override;

private:
    std::u16string ItemText(int id) const;

    LoginDialogLogic logic_;
    // The template shows the panel.
    bool panelShown_ = true;
    wxFont font_;
    wxTimer waitTimer_;
};

// The main frame's login: runs the dialog and then AfterLoginDialog. False when the user
// cancelled; the caller then ends the program through its normal shut-down.
bool ShowLoginDialog(wxWindow* owner, CRQExtDBManager& db = CRQExtDBManager::GetInstance());
