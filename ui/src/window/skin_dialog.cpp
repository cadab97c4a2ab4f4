#include "ui/skin_dialog.h"

#include <wx/anybutton.h>
#include <wx/checkbox.h>
#include <wx/ctrlsub.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ui/api_hooks.h"
#include "ui/app_message_box.h"
#include "ui/res_string.h"
#include "ui/theme.h"

namespace ui {

namespace {
std::function<uint32_t(int)>& ThemeColorSource() {
    static std::function<uint32_t(int)> source = [](int) { return 0xFFE2EFFFu; };
    return source;
}

// Static texts, check boxes and radio buttons show the dialog's colour behind them; edit
// controls keep their own background. The toolkit draws check boxes, radio buttons and
// buttons over their parent already, and a colour of their own would replace the theme's
// drawing of their marks (a checked radio button would lose its dot).
void PaintBackground(wxWindow& dlg, const wxColour& colour) {
    dlg.SetBackgroundColour(colour);
    for (wxWindow* child : dlg.GetChildren())
        if (!dynamic_cast<wxTextCtrl*>(child) && !dynamic_cast<wxControlWithItems*>(child) &&
            !dynamic_cast<wxAnyButton*>(child) && !dynamic_cast<wxCheckBox*>(child) && !dynamic_cast<wxRadioButton*>(child))
            child->SetBackgroundColour(colour);
    dlg.Refresh();
}
}  // namespace

uint32_t ArgbToColorref(uint32_t argb) { return ColorrefFromArgb(argb); }

wxColour ColourFromArgb(uint32_t argb) { return wxColour((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

CXTPSkinDialog::CXTPSkinDialog(uint32_t templateId, wxWindow* parent) : KitDialog(templateId, parent) {}

int CXTPSkinDialog::DoModal() {
    DialogFontThreadScope registered;
    return KitDialog::DoModal();
}

bool CXTPSkinDialog::OnInitDialog() {
    KitDialog::OnInitDialog();
    OnInitDialogHook();
    // Dialogs this one creates later keep their template font unless they register.
    UnregisterDialogFontThread();
    if (!brush_) brush_ = std::make_unique<wxColour>(ColourFromArgb(background_));
    PaintBackground(*Window(), *brush_);
    return true;
}

void CXTPSkinDialog::OnDestroy() { KitDialog::OnDestroy(); }

int CXTPSkinDialog::ShowMessage(uint32_t textId, uint32_t captionId, uint32_t type) {
    return AppMessageBox(Window(), LoadResStringCopy(textId), LoadResStringCopy(captionId), type);
}

CXTPRibbonDialog::CXTPRibbonDialog(wxWindow* parent) : KitDialog(148, parent) {}

void CXTPRibbonDialog::SetThemeColorSource(std::function<uint32_t(int)> source) {
    ThemeColorSource() = std::move(source);
}

bool CXTPRibbonDialog::OnInitDialog() {
    KitDialog::OnInitDialog();
    const uint32_t argb = ThemeColorSource()(1);
    colorref_ = ArgbToColorref(argb);
    PaintBackground(*Window(), ColourFromArgb(argb));
    return true;
}

}  // namespace ui
