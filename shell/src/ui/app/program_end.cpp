#include "shell/app/program_end.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <vector>

#include "kit/kit_dialog.h"
#include "kit/popup_menu.h"
#include "os/end_request.h"
#include "shell/ui/main_frame.h"
#include "ui/app_message_box.h"

namespace shell::app {

namespace {

// Tries again a little later, from whatever loop then runs.
void RetryLater() {
    static wxTimer* retry = [] {
        auto* t = new wxTimer();
        t->Bind(wxEVT_TIMER, [](wxTimerEvent&) { RequestProgramEnd(); });
        return t;
    }();
    retry->StartOnce(50);
}

// Every modal dialog whose ShowModal runs, in the order they began. Registered first, the hook
// is asked last: a test's hook that answers a dialog in its place keeps it from here too, so
// only dialogs that really show are listed.
class ModalDialogs : public wxModalDialogHook {
public:
    // The innermost dialog whose loop runs, also one already ended whose loop has not returned
    // yet (a job's progress window ended by the job, with the end asked in the same pass of
    // events): until it returns, no loop under it may be ended.
    wxDialog* Innermost() const {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it)
            if (wxDialog* d = it->get()) return d;
        return nullptr;
    }

protected:
    int Enter(wxDialog* dialog) override {
        open_.emplace_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it)
            if (it->get() == dialog) {
                open_.erase(std::next(it).base());
                break;
            }
        std::erase_if(open_, [](const wxWeakRef<wxDialog>& d) { return !d; });
    }

private:
    std::vector<wxWeakRef<wxDialog>> open_;
};

ModalDialogs* g_modalDialogs = nullptr;

// The modal dialog whose loop runs now. The watch knows the order; without it (or for a
// dialog it was not told of) a modal dialog disables every other window of the toolkit's list
// while it runs, so of several modal dialogs only the innermost is enabled.
wxDialog* InnermostModalDialog() {
    if (g_modalDialogs)
        if (wxDialog* watched = g_modalDialogs->Innermost()) return watched;
    wxDialog* last = nullptr;
    wxDialog* enabled = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(w);
        if (!dialog || !dialog->IsModal()) continue;
        last = dialog;
        if (dialog->IsEnabled()) enabled = dialog;
    }
    return enabled ? enabled : last;
}

void Cancel(wxDialog* dialog) {
    if (kit::KitDialog* kit = kit::KitDialog::FromWindow(dialog)) kit->EndDialog(kit::KitDialog::IDCANCEL);
    else if (auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(dialog)) box->EndModal(box->AnswerWhileEnding());
    // The desktop's choosers end as their own Cancel button ends them.
    else dialog->EndModal(wxID_CANCEL);
}

}  // namespace

void WatchModalDialogs() {
    if (g_modalDialogs) return;
    g_modalDialogs = new ModalDialogs();
    g_modalDialogs->Register();
}

void RequestProgramEnd() {
    os::RequestEnd();
    // A pop-up menu's loop goes first, as Escape ends it: the windows under it (its owner
    // among them) may be touched by its caller once it returns.
    if (kit::IsPopupMenuShown()) {
        kit::DismissPopupMenu();
        RetryLater();
        return;
    }
    // One loop at a time, innermost first: ending an outer dialog's loop while an inner one
    // runs would end the inner loop instead and leave the outer one running for ever. An inner
    // dialog ended already is waited for until its loop has returned.
    if (wxDialog* dialog = InnermostModalDialog()) {
        if (dialog->IsModal()) Cancel(dialog);
        RetryLater();
        return;
    }
    // The main window closes only from the program's own loop: a modal loop still unwinding
    // belongs to code that will touch its dialog (and the dialog's owner) once it returns.
    if (wxEventLoopBase::GetActive() != wxTheApp->GetMainLoop()) {
        RetryLater();
        return;
    }
    if (CMainFrame* main = CMainFrame::Get()) main->Close();
    else wxTheApp->ExitMainLoop();
}

}  // namespace shell::app
