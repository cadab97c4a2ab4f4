#include "shell/ui/main_frame.h"

namespace shell {

namespace {
CMainFrame* g_mainFrame = nullptr;
}

CMainFrame::CMainFrame() { g_mainFrame = this; }

CMainFrame::~CMainFrame() {
    if (g_mainFrame == this) g_mainFrame = nullptr;
}

bool CMainFrame::Create() {
    return wxFrame::Create(nullptr, wxID_ANY, wxString(), wxPoint(0, 0), wxSize(1266, 742));
}

CMainFrame* CMainFrame::Get() { return g_mainFrame; }

bool CMainFrame::OnCopyData(uint32_t, const std::string&) { return false; }
void CMainFrame::RestoreAndBringForward() {}

int CMainFrame::OpenRecordView(int index, int) { return index < 0 ? index : -1; }
void CMainFrame::SaveCurrentRecordData(int) {}
void CMainFrame::SetStatusText(const std::u16string&) {}
void CMainFrame::UpdateDiskSpacePanes() {}
void CMainFrame::HideDiskSpacePanes() {}
void CMainFrame::ShowLookUpPane() {}
bool CMainFrame::RunLoginDialog() { return false; }
void CMainFrame::LogRecordEvent(const RecordInfo*, const std::u16string*, int32_t) {}
void CMainFrame::ShowSystemOptions() {}

}  // namespace shell
