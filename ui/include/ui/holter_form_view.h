// The base of the main window's two form views: a child window filled from a form template,
// painting its background (the kit's workspace or the form colour of the display colour
// scheme), listing the ECG display panels it hosts, and passing the switch notifications of
// the two display filters to the process-wide filter chain.
#pragma once

#include <cstdint>
#include <vector>

#include "ecg/display_panel.h"
#include "kit/res_templates.h"
#include "kit/scrolled_form.h"

namespace ui {

// The first pane of a frame (the window the form views are laid out against).
inline constexpr uint32_t kFirstPaneId = 0xE900;
inline constexpr int kBackgroundWorkspace = 0, kBackgroundFormColour = 1;

// The form background (ARGB): black until a display colour scheme is applied.
uint32_t GetFormBackgroundColor();
// Switches the ECG colour sets to scheme 2 (light) or 3 (dark); the form background becomes
// theme colour 33; the scheme is remembered.
void SetDisplayColorScheme(int32_t scheme);
int32_t GetDisplayColorScheme();

class CHolterFormView : public kit::ScrolledForm {
public:
    struct PanelEntry {
        EcgDisplayPanel* panel = nullptr;
        wxWindow* window = nullptr;  // what is repainted; may be null
        bool standardLook = false;
        bool globalColours = false;
    };

    // The first view of the process registers the two display filters, both off.
    explicit CHolterFormView(uint32_t templateId);

    // Creates the window as a child of parent from the template `templateId` (taken the
    // framework's way, so the language layer chooses it); false when it cannot be loaded.
    bool Create(wxWindow* parent);
    // The same from a template the caller holds.
    bool Create(wxWindow* parent, const kit::DialogTemplate& tmpl);

    // A view smaller than its template scrolls over it (a view whose controls follow its size
    // does not call this).
    void ScrollOverTemplate();

    void AddPanel(EcgDisplayPanel* panel, wxWindow* window, bool standardLook, bool globalColours);
    const std::vector<PanelEntry>& Panels() const { return panels_; }
    int BackgroundMode() const { return backgroundMode_; }
    void SetBackgroundMode(int mode) { backgroundMode_ = mode; }
    uint32_t TemplateId() const { return templateId_; }

    // Draws the background; answers true (the background is erased).
    virtual bool OnEraseBackground(wxDC& dc);
    // Called on every size change; the base does nothing.
    virtual void OnLayout() {}
    virtual void DrawBackground(wxDC& dc);
    // 1618 / 1619 switch the baseline / EMG display filter by `on` and repaint the panels
    // without erasing; the answer is the code when on, else 0. Other codes answer 0.
    virtual int OnViewNotify(int code, bool on);

protected:
    // Gives the listed panels their standard look and colour sets; runs once the window is
    // made from its template.
    virtual void PreSubclassWindow();

private:
    uint32_t templateId_;
    wxSize templateSize_;
    int backgroundMode_ = kBackgroundFormColour;
    std::vector<PanelEntry> panels_;
};

}  // namespace ui
