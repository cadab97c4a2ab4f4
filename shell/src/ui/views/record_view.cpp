#include "shell/ui/record_view.h"

namespace shell {

CMireltaView::CMireltaView(IMainFrameServices& frame) : frame_(frame) {}

bool CMireltaView::Create(wxWindow* parent) { return wxPanel::Create(parent, wxID_ANY); }

}  // namespace shell
