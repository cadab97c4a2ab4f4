// The base of the options pages: a panel of the sheet's list navigator that is filled from
// its dialog template the first time it is shown, with the page's own modified flag. Pages
// that were never shown take no part in Apply. A page given less room than its controls
// need (a sheet kept within a small screen) scrolls over them.
#pragma once

#include "kit/scrolled_form.h"

#include <cstdint>
#include <string>
#include <vector>

#include "kit/dialog_builder.h"
#include "shell/ui/options_sheet.h"

namespace shell {

class CHolterProertySheet;

class COptionsPage : public kit::ScrolledForm {
public:
    explicit COptionsPage(uint32_t templateId) : templateId_(templateId) {}

    // Makes the empty panel; the controls come with EnsureInitialized.
    bool CreatePage(wxWindow* parent);
    // Builds the controls from the template and runs OnInitDialog, once.
    bool EnsureInitialized();
    bool IsInitialized() const { return initialized_; }

    // The caption of the page's template.
    std::u16string Caption() const;
    uint32_t TemplateId() const { return templateId_; }

    // False keeps the sheet open (a check failed).
    virtual bool OnApply() {
        SetModified(false);
        return true;
    }
    virtual void OnCancel() {}

    void SetModified(bool on = true) { modified_ = on; }
    bool IsModified() const { return modified_; }

    // What the sheet hands its pages.
    bool recordOptions = false;
    int mode = 1;
    bool enabled = true;
    // Shown at least once: only such pages take part in Apply.
    bool visited = false;
    CHolterProertySheet* sheet = nullptr;

    wxWindow* Item(uint32_t id) const { return kit::FindControl(*this, id); }
    template <class T>
    T* ItemAs(uint32_t id) const { return dynamic_cast<T*>(Item(id)); }

    // Small helpers over the template's controls.
    bool IsChecked(uint32_t id) const;
    void SetChecked(uint32_t id, bool on);
    void EnableItem(uint32_t id, bool on);
    void ShowItem(uint32_t id, bool on);
    std::u16string GetItemText(uint32_t id) const;
    void SetItemText(uint32_t id, const std::u16string& text);

    const OptionsSheetSetup& Setup() const;

protected:
    virtual bool OnInitDialog() { return true; }
    // The page's own controls for given template ids.
    virtual kit::ControlFactory Factory() { return {}; }
    // The template's section headings, drawn as heading bands.
    virtual std::vector<uint32_t> HeadingIds() const { return {}; }

private:
    uint32_t templateId_;
    bool initialized_ = false;
    bool modified_ = false;
    std::u16string caption_;
};

}  // namespace shell
