// The about box (template 100): the product with its version and build.
#pragma once

#include <wx/font.h>

#include "kit/kit_dialog.h"

namespace shell::app {

class CAboutDlg : public kit::KitDialog {
public:
    static constexpr uint32_t kTemplateId = 100;
    static constexpr int kIdProduct = 1233, kIdNote = 45920;

    explicit CAboutDlg(wxWindow* parent = nullptr) : kit::KitDialog(kTemplateId, parent) {}
    bool OnInitDialog() override;

private:
    wxFont font_;
};

// The application's about command (57664).
inline constexpr int kIdAppAbout = 57664;
void ShowAboutBox(wxWindow* parent);

}  // namespace shell::app
