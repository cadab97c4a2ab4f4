// What the user sees after a crash (template 207): a report was made; restart? OK restarts,
// Cancel does not.
#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>

#include "kit/kit_dialog.h"

namespace shell::app {

class CUnhandledExceptionDlg : public kit::KitDialog {
public:
    static constexpr uint32_t kTemplateId = 207;
    static constexpr int kIdMessage = 45920, kIdQuestion = 45921, kIdIconPlace = 1234;

    explicit CUnhandledExceptionDlg(wxWindow* parent = nullptr) : kit::KitDialog(kTemplateId, parent) {}
    bool OnInitDialog() override;
    // Where the icon is drawn: the hidden static's rectangle (client coordinates).
    const wxRect& IconRect() const { return iconRect_; }

private:
    void OnPaint();

    wxBitmap icon_;
    wxRect iconRect_;
};

}  // namespace shell::app
