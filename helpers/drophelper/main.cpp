#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drophelper/drop_helper.h"

namespace {

bool g_wxStarted = false;

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// The helper has no window of its own: the toolkit starts only when a box must be shown.
// Without a display the message goes to the standard error stream.
void Box(const std::string& text, const std::string& caption) {
    if (!g_wxStarted && HasDisplay()) {
        static int argc = 1;
        static char name[] = "Quillet";
        static char* argv[] = {name, nullptr};
        wxApp::SetInstance(new wxApp);
        g_wxStarted = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
    }
    if (g_wxStarted) {
        wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption),
                     wxOK | (caption == "Error" ? wxICON_ERROR : wxICON_INFORMATION));
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    drophelper::SystemDropServices services(&Box);
    const int code = drophelper::RunDropHelper(args, drophelper::MainProgramPath(), services);
    if (g_wxStarted) {
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    return code;
}
