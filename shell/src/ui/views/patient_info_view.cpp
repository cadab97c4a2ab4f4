#include "shell/ui/patient_info_view.h"

namespace shell {

CPatientInfoView::CPatientInfoView(IMainFrameServices& frame) : frame_(frame) {}

bool CPatientInfoView::Create(wxWindow* parent) { return wxPanel::Create(parent, wxID_ANY); }

}  // namespace shell
