/*
 * Shows a modal About box whose product line gets the version and build text, in bold, as it
 * opens.
 */
#include "shell/app/about_dialog.h"

#include "kit/wx_text.h"
#include "shell/app/program_version.h"

namespace shell::app {

bool CAboutDlg::OnInitDialog() {
    kit::KitDialog::OnInitDialog();
    if (wxWindow* product = Item(kIdProduct)) {
        product->SetLabel(kit::ToWx(u"Cardovex Station " + std::u16string(kProgramVersion) + u" (Build " +
                                    ProgramBuildText() + u")"));
        // Bold() returns a changed copy, so the label must be given it through SetFont.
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
