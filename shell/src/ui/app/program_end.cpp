#include "shell/app/program_end.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include "kit/kit_dialog.h"
#include "shell/ui/main_frame.h"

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

}  // namespace

void RequestProgramEnd() {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(w);
        if (!dialog || !dialog->IsModal()) continue;
        if (kit::KitDialog* kit = kit::KitDialog::FromWindow(dialog)) kit->EndDialog(kit::KitDialog::IDCANCEL);
        else dialog->EndModal(wxID_CANCEL);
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
