// The dialog bases. CXTPSkinDialog: the light background painted by the dialog, transparent
// texts on it, the UI font for its template (the calling thread is registered for the
// dialog-creation detour between DoModal and OnInitDialog) and message boxes by string id.
// CXTPRibbonDialog: a background in a theme colour, no font registration.
#pragma once

#include <cstdint>
#include <functional>

#include "kit/kit_dialog.h"

namespace ui {

// ARGB 0xAARRGGBB to the window system's COLORREF 0x00BBGGRR.
uint32_t ArgbToColorref(uint32_t argb);
wxColour ColourFromArgb(uint32_t argb);

class CXTPSkinDialog : public kit::KitDialog {
public:
    explicit CXTPSkinDialog(uint32_t templateId, wxWindow* parent = nullptr);

    int DoModal() override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    // Called by OnInitDialog right after the framework's initialisation.
    virtual void OnInitDialogHook() {}

    int ShowMessage(uint32_t textId, uint32_t captionId, uint32_t type);
    uint32_t BackgroundArgb() const { return background_; }
    // The brush colour, made on the first OnInitDialog and kept with the object.
    const wxColour* BackgroundBrush() const { return brush_.get(); }

private:
    uint32_t background_ = 0xFFE2EFFF;
    std::unique_ptr<wxColour> brush_;
};

class CXTPRibbonDialog : public kit::KitDialog {
public:
    explicit CXTPRibbonDialog(wxWindow* parent = nullptr);
    bool OnInitDialog() override;
    uint32_t BackgroundColorref() const { return colorref_; }

    // Where the theme colour TQC_DlgLightBkgnd (index 1, ARGB) comes from; the theme layer
    // sets it. The default is the dialogs' light background.
    static void SetThemeColorSource(std::function<uint32_t(int)> source);

private:
    uint32_t colorref_ = 0;
};

}  // namespace ui
