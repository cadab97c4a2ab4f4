// The typed confirmation before a card that holds an unread recording is prepared again:
// Yes becomes usable only once "OK" is typed.
#pragma once

#include <wx/bitmap.h>
#include <wx/font.h>

#include "ui/skin_dialog.h"

namespace card::ui {

class CConfirmHookupDlg : public ::ui::CXTPSkinDialog {
public:
    static constexpr uint32_t kTemplate = 243;
    static constexpr int kIdText = 5115, kIdIcon = 1234, kIdQuestion = 45920, kIdHelp = 45921;

    explicit CConfirmHookupDlg(wxWindow* parent = nullptr);
    void OnInitDialogHook() override;
    bool YesEnabled() const;

protected:
    kit::ControlFactory Factory() override;

private:
    void OnTextChanged();
    wxFont font_, boldFont_;
    wxBitmap picture_;
    wxRect iconRect_;
};

}  // namespace card::ui
