#include "shell/app/program_end.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include "kit/kit_dialog.h"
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

// The modal dialog whose loop runs now: a modal dialog disables every other window while it
// runs, so of several modal dialogs only the innermost is enabled.
wxDialog* InnermostModalDialog() {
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
    else dialog->EndModal(wxID_CANCEL);
}

}  // namespace

void RequestProgramEnd() {
    os::RequestEnd();
    // One loop at a time, innermost first: ending an outer dialog's loop while an inner one
    // runs would end the inner loop instead and leave the outer one running for ever.
    if (wxDialog* dialog = InnermostModalDialog()) {
        Cancel(dialog);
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
