// The program's application object.
#include <wx/app.h>

#include "shell/ui/main_frame.h"

class CMireltaApp : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new shell::CMainFrame();
        if (!frame->Create()) return false;
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP(CMireltaApp);
