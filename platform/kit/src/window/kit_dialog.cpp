#include "kit/kit_dialog.h"

#include <wx/combo.h>

#include "kit/dialog_builder.h"
#include "kit/kit_calls.h"
#include "kit/screen_fit.h"

namespace kit {

namespace {

// Whether `w` (the window with the keyboard) is a drop-down whose list is open, or lies in
// one: the keys the list takes (Escape closes it) are the list's, not the dialog's.
bool InOpenDropDown(wxWindow* w, const wxWindow* dialog) {
    for (; w && w != dialog; w = w->GetParent())
        if (auto* combo = dynamic_cast<wxComboCtrl*>(w); combo && combo->IsPopupShown()) return true;
    return false;
}

}  // namespace

bool KitDialogWindow::Show(bool show) {
    if (IsModal()) {
        if (!show) {
            if (!hiddenWhileModal_) hiddenWhileModal_ = std::make_unique<wxWindowDisabler>(this);
            return wxTopLevelWindow::Show(false);
        }
        hiddenWhileModal_.reset();
    }
    return wxDialog::Show(show);
}

void KitDialogWindow::EndModal(int result) {
    hiddenWhileModal_.reset();
    wxDialog::EndModal(result);
}

KitDialog::KitDialog(uint32_t templateId, wxWindow* parent) : templateId_(templateId), parent_(parent) {}

KitDialog::~KitDialog() { DestroyWindow(); }

bool KitDialog::BuildWindow(KitDialogWindow& w) {
    DialogTemplate tmpl;
    ModuleHandle module = nullptr;
    if (!LoadDialogTemplate(ResName(static_cast<uint16_t>(templateId_)), tmpl, &module)) return false;
    const ControlFactory factory = Factory();
    DialogBuildOptions options;
    options.factory = factory;
    if (!KitCreateDialogIndirect(module, &tmpl, parent_, &w, &options)) return false;
    ApplyDialogInit(w, LoadDialogInit(ResName(static_cast<uint16_t>(templateId_))));
    return true;
}

bool KitDialog::CreateWindow() {
    if (window_) return true;
    auto* w = new KitDialogWindow(this);
    if (!BuildWindow(*w)) {
        delete w;
        return false;
    }
    window_ = w;
    placed_ = w->GetPosition();
    messages_ = std::make_unique<MessageTarget>(window_);
    RegisterMessages(*messages_);
    Bind();
    return true;
}

void KitDialog::Bind() {
    // Tools outside the program (a window inspector, the tests' driver) tell dialogs apart by it.
    window_->SetName(wxString::Format("dialog-%u", templateId_));
    window_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == IDOK) OnOK();
        else if (e.GetId() == IDCANCEL) OnCancel();
        else OnCommand(e.GetId());
    });
    window_->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE && !InOpenDropDown(wxWindow::FindFocus(), window_)) OnCancel();
        else e.Skip();
    });
    window_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (e.CanVeto() && !window_->CloseEnabled()) {
            e.Veto();
            return;
        }
        OnCancel();
    });
}

int KitDialog::DoModal() {
    endResult_ = IDCANCEL;
    if (!CreateWindow()) return -1;
    if (!OnInitDialog()) return -1;
    // Ended while it was being set up: there is nothing left to show.
    if (!window_) return endResult_;
    FitTextsToToolkit(*window_);
    Place();
    modal_ = true;
    const int result = window_->ShowModal();
    modal_ = false;
    DestroyWindow();
    return result;
}

bool KitDialog::Create() {
    if (!CreateWindow()) return false;
    OnInitDialog();
    if (!window_) return false;
    FitTextsToToolkit(*window_);
    Place();
    window_->Show();
    return true;
}

void KitDialog::DestroyWindow() {
    if (!window_) return;
    OnDestroy();
    messages_.reset();
    KitDialogWindow* w = window_;
    window_ = nullptr;
    page_ = nullptr;
    // The toolkit deletes the window later. Until then nothing that still reaches it (a call
    // queued for it, a late event, a look-up by window) may touch this object, which may be
    // gone by then or be the next dialog built at the same address.
    w->Disown();
    w->SetEvtHandlerEnabled(false);
    w->Destroy();
}

bool KitDialog::OnInitDialog() { return true; }
void KitDialog::OnOK() { EndDialog(IDOK); }
void KitDialog::OnCancel() { EndDialog(IDCANCEL); }

void KitDialog::EndDialog(int result) {
    if (!window_) return;
    if (modal_) {
        // The modal loop may still be winding down after an earlier end (or after the
        // toolkit ended it because the window was hidden): DoModal takes the window down
        // once the loop has returned. Destroying it here would free it under the loop.
        if (window_->IsModal()) {
            endResult_ = result;
            window_->EndModal(result);
        }
        return;
    }
    endResult_ = result;
    DestroyWindow();
}

wxWindow* KitDialog::Item(int id) const {
    return window_ ? FindControl(*window_, static_cast<uint32_t>(id)) : nullptr;
}

void KitDialog::Place() {
    page_ = FitDialogToScreen(*window_);
    // Centred again for the size its set-up gave it, unless the set-up placed it itself.
    if (!page_ && window_->GetPosition() == placed_) CentreWithinScreen(*window_);
}

wxWindow* KitDialog::PageArea() const { return page_ ? page_ : window_; }

WindowRef KitDialog::Ref() const { return messages_ ? WindowRef(*messages_) : WindowRef(); }

KitDialog* KitDialog::FromWindow(wxWindow* window) {
    auto* w = dynamic_cast<KitDialogWindow*>(window);
    return w ? w->Owner() : nullptr;
}

}  // namespace kit
