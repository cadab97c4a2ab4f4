// One group of the main frame's ribbon: a panel with a row of buttons, whose controls the
// stored group states may hide and the record state may disable. The toolkit's button row
// cannot hide a button, so it is filled again from the visible controls on every change.
#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

#include <cstdint>
#include <vector>

#include "settings/ribbon_groups.h"

class wxRibbonPage;
class wxRibbonPanel;
class wxRibbonButtonBar;

namespace shell {

class RibbonGroup : public IRibbonGroup {
public:
    RibbonGroup(wxRibbonPage* page, uint32_t groupId, const wxString& caption, bool optionButton = false);

    void AddControl(uint32_t id, const wxString& label, const wxString& help, const wxBitmap& image);
    void Rebuild();

    int GetControlCount() const override { return static_cast<int>(controls_.size()); }
    uint32_t GetControlId(int index) const override;
    void SetControlVisible(int index, bool visible) override;

    void EnableAll(bool on);
    void EnableControl(uint32_t id, bool on);
    bool IsControlEnabled(uint32_t id) const;
    bool IsControlVisible(uint32_t id) const;
    bool HasControl(uint32_t id) const;
    void SetOptionButtonShown(bool on);
    bool OptionButtonShown() const { return optionButton_; }
    bool Enabled() const { return enabled_; }
    uint32_t GroupId() const { return groupId_; }
    wxRibbonPanel* Panel() const { return panel_; }
    wxRibbonButtonBar* ButtonBar() const { return bar_; }
    // The label, description and picture a control was added with (empty for none).
    void GetControlTexts(uint32_t id, wxString& label, wxString& help, wxBitmap& image) const;

private:
    struct Control {
        uint32_t id = 0;
        wxString label, help;
        wxBitmap image;
        bool visible = true;
        bool enabled = true;
    };
    const Control* Find(uint32_t id) const;

    uint32_t groupId_;
    wxRibbonPanel* panel_;
    wxRibbonButtonBar* bar_;
    std::vector<Control> controls_;
    bool enabled_ = true;
    bool optionButton_ = false;
};

}  // namespace shell
