/*
 * Keeps a ribbon panel with a button bar, and a list of controls from which that bar is filled.
 * Adding a control or changing its visibility rebuilds the whole bar, while enabling touches just
 * the buttons on show. A button is usable when both the group's switch and its own flag are on.
 * Index calls follow the order in which controls were added.
 */
#include "shell/ui/ribbon_group.h"

#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>

#include <algorithm>

namespace shell {

RibbonGroup::RibbonGroup(wxRibbonPage* page, uint32_t groupId, const wxString& caption, bool optionButton)
    : groupId_(groupId), optionButton_(optionButton) {
    long style = wxRIBBON_PANEL_NO_AUTO_MINIMISE;
    if (optionButton) style |= wxRIBBON_PANEL_EXT_BUTTON;
    // In wxWidgets a parent window deletes its children, so the page takes the panel and the panel
    // takes the bar.
    panel_ = new wxRibbonPanel(page, static_cast<int>(groupId), caption, wxNullBitmap, wxDefaultPosition,
                               wxDefaultSize, style);
    bar_ = new wxRibbonButtonBar(panel_, wxID_ANY);
    // Drawn once its first control comes.
    panel_->Hide();
}

void RibbonGroup::AddControl(uint32_t id, const wxString& label, const wxString& help, const wxBitmap& image) {
    // A new control starts visible and enabled, yet in a group that is switched off its button
    // comes up disabled, because Rebuild combines both flags.
    controls_.push_back({id, label, help, image, true, true});
    Rebuild();
}

void RibbonGroup::Rebuild() {
    bar_->ClearButtons();
    for (const Control& c : controls_) {
        if (!c.visible) continue;
        // No help text for the toolkit's own tip: the frame's command tips show it.
        bar_->AddButton(static_cast<int>(c.id), c.label, c.image, wxString());
        // The buttons were just made anew and know nothing of earlier enable calls, so their state
        // is applied again from the list.
        bar_->EnableButton(static_cast<int>(c.id), enabled_ && c.enabled);
    }
    bar_->Realize();
    // A group with nothing to show is no frame on its page: the record groups whose commands
    // belong to views this program does not have would otherwise stand there empty.
    const bool shown = std::any_of(controls_.begin(), controls_.end(), [](const Control& c) { return c.visible; });
    auto* page = dynamic_cast<wxRibbonPage*>(panel_->GetParent());
    if (panel_->IsShown() != shown) {
        panel_->Show(shown);
        // A panel that appears or goes changes the room for the others, so the page is laid out
        // again, but not while its parent is hidden.
        if (page && page->GetParent() && page->GetParent()->IsShown()) page->Realize();
    }
    if (page) page->Refresh(false);
}

void RibbonGroup::GetControlTexts(uint32_t id, wxString& label, wxString& help, wxBitmap& image) const {
    const Control* c = Find(id);
    label = c ? c->label : wxString();
    help = c ? c->help : wxString();
    image = c ? c->image : wxBitmap();
}

const RibbonGroup::Control* RibbonGroup::Find(uint32_t id) const {
    // With duplicate ids the first control added wins.
    for (const Control& c : controls_)
        if (c.id == id) return &c;
    return nullptr;
}

uint32_t RibbonGroup::GetControlId(int index) const {
    // An index out of range gives 0 instead of failing.
    return index >= 0 && index < GetControlCount() ? controls_[static_cast<size_t>(index)].id : 0;
}

void RibbonGroup::SetControlVisible(int index, bool visible) {
    if (index < 0 || index >= GetControlCount()) return;
    Control& c = controls_[static_cast<size_t>(index)];
    if (c.visible == visible) return;
    c.visible = visible;
    Rebuild();
}

void RibbonGroup::EnableAll(bool on) {
    enabled_ = on;
    // The controls' own flags stay as they are, so a control disabled by itself is still disabled
    // after the group goes off and on again.
    for (const Control& c : controls_)
        if (c.visible) bar_->EnableButton(static_cast<int>(c.id), on && c.enabled);
}

void RibbonGroup::EnableControl(uint32_t id, bool on) {
    // Goes on after a match, so controls that share an id change together. A hidden one has no
    // button; it takes the flag now and Rebuild applies it when it is shown.
    for (Control& c : controls_) {
        if (c.id != id) continue;
        c.enabled = on;
        if (c.visible) bar_->EnableButton(static_cast<int>(id), enabled_ && on);
    }
}

bool RibbonGroup::IsControlEnabled(uint32_t id) const {
    const Control* c = Find(id);
    // Visibility plays no part: a hidden control can count as enabled.
    return c && enabled_ && c->enabled;
}

bool RibbonGroup::IsControlVisible(uint32_t id) const {
    const Control* c = Find(id);
    return c && c->visible;
}

bool RibbonGroup::HasControl(uint32_t id) const { return Find(id) != nullptr; }

void RibbonGroup::SetOptionButtonShown(bool on) {
    optionButton_ = on;
    long style = panel_->GetWindowStyleFlag();
    style = on ? (style | wxRIBBON_PANEL_EXT_BUTTON) : (style & ~long(wxRIBBON_PANEL_EXT_BUTTON));
    panel_->SetWindowStyleFlag(style);
    panel_->Refresh(false);
}

}  // namespace shell
