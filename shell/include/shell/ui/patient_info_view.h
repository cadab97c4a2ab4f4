// The patient information view: the second of the workspace's two views.
#pragma once

#include <wx/panel.h>

#include "shell/ui/main_frame_services.h"

namespace shell {

class CPatientInfoView : public wxPanel {
public:
    explicit CPatientInfoView(IMainFrameServices& frame);
    bool Create(wxWindow* parent);

private:
    IMainFrameServices& frame_;
};

}  // namespace shell
