// The record list view: the first of the workspace's two views.
#pragma once

#include <wx/panel.h>

#include "shell/ui/main_frame_services.h"

namespace shell {

class CMireltaView : public wxPanel {
public:
    explicit CMireltaView(IMainFrameServices& frame);
    bool Create(wxWindow* parent);

private:
    IMainFrameServices& frame_;
};

}  // namespace shell
