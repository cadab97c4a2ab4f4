#include "shell/app/about_dialog.h"

#include "os/text.h"
#include "shell/app/program_version.h"

namespace shell::app {

namespace {
wxString Wx(const std::u16string& text) { return wxString::FromUTF8(os::ToUtf8(text)); }
}  // namespace

bool CAboutDlg::OnInitDialog() {
    kit::KitDialog::OnInitDialog();
    if (wxWindow* product = Item(kIdProduct)) {
        product->SetLabel(Wx(u"Cardovex Station " + std::u16string(kProgramVersion) + u" (Build " +
                             ProgramBuildText() + u")"));
        font_ = product->GetFont().Bold();
        product->SetFont(font_);
    }
    return true;
}

void ShowAboutBox(wxWindow* parent) {
    CAboutDlg dialog(parent);
    dialog.DoModal();
}

}  // namespace shell::app
