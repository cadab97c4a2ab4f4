/*
 * Holds the services shared by the card windows and small helpers that read and write controls
 * without knowing their exact type. Each helper tests the type at run time, so a null or
 * unsuitable control gives an empty or negative answer or is left alone. ListComboAdapter offers
 * list box style calls on top of the same helpers.
 */
#include "card/ui/card_window_services.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/ctrlsub.h>
#include <wx/imagbmp.h>
#include <wx/mstream.h>
#include <wx/odcombo.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "kit/res_module.h"
#include "kit/res_templates.h"
#include "kit/wx_text.h"

namespace card::ui {

namespace {
CardWindowServices& Services() {
    // Created on first use, so it does not depend on the order in which other static objects are
    // built.
    static CardWindowServices services;
    return services;
}
}  // namespace

wxBitmap IconBitmap(uint16_t id, int size) {
    const auto ico = kit::IcoFileFromModule(kit::BuiltinModule(), kit::ResName(id));
    if (!ico) return {};
    // Loading needs the ICO handler, which is added only if nobody has registered it yet.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO)) wxImage::AddHandler(new wxICOHandler);
    wxMemoryInputStream in(ico->data(), ico->size());
    wxImage image;
    if (!image.LoadFile(in, wxBITMAP_TYPE_ICO)) return {};
    if (image.GetWidth() != size) image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
    return wxBitmap(image);
}

// Copies the structure, but settings is a plain pointer in it, so the settings object must live as
// long as windows use it.
void SetCardWindowServices(const CardWindowServices& services) { Services() = services; }
const CardWindowServices& GetCardWindowServices() { return Services(); }

void ListComboAdapter::SetRedraw(bool on) {
    if (!combo_) return;
    // Freeze and Thaw are counted by wxWidgets, so every call with false needs one with true.
    if (on) combo_->Thaw();
    else combo_->Freeze();
}

void ListComboAdapter::ResetContent() {
    if (auto* items = dynamic_cast<wxItemContainer*>(combo_)) items->Clear();
}

int ListComboAdapter::AddString(const std::u16string& text) {
    auto* items = dynamic_cast<wxItemContainer*>(combo_);
    return items ? items->Append(kit::ToWx(text)) : -1;
}

int ListComboAdapter::FindStringExact(int start, const std::u16string& text) const {
    auto* items = dynamic_cast<const wxItemContainerImmutable*>(combo_);
    if (!items) return -1;
    const wxString want = kit::ToWx(text);
    // The search begins after start and does not wrap round: -1 begins at entry 0, and 2 begins at
    // entry 3. Upper and lower case count as equal.
    for (unsigned i = unsigned(std::max(start + 1, 0)); i < items->GetCount(); ++i)
        if (items->GetString(i).IsSameAs(want, false)) return int(i);
    return -1;
}

void ListComboAdapter::SetCurSel(int index) { SetSelection(combo_, index); }
int ListComboAdapter::GetCurSel() const { return Selection(combo_); }

std::u16string WindowText(const wxWindow* w) {
    if (!w) return {};
    // Text entries are tested first, so an editable combo box returns what was typed even if it
    // matches no entry. A plain choice returns its selected entry, and anything else its label.
    if (auto* e = dynamic_cast<const wxTextEntry*>(w)) return kit::FromWx(e->GetValue());
    if (auto* c = dynamic_cast<const wxChoice*>(w)) return kit::FromWx(c->GetStringSelection());
    return kit::FromWx(w->GetLabel());
}

void SetWindowText(wxWindow* w, const std::u16string& text) {
    if (!w) return;
    // ChangeValue sends no text event, unlike SetValue, so filling a page does not look like
    // typing.
    if (auto* e = dynamic_cast<wxTextEntry*>(w)) e->ChangeValue(kit::ToWx(text));
    else w->SetLabel(kit::ToWx(text));
}

int Selection(const wxWindow* w) {
    if (auto* items = dynamic_cast<const wxItemContainerImmutable*>(w)) return items->GetSelection();
    return -1;
}

void SetSelection(wxWindow* w, int index) {
    auto* items = dynamic_cast<wxItemContainerImmutable*>(w);
    if (!items) return;
    // Any index outside the list clears the selection: with five entries, both -1 and 5 leave
    // nothing selected.
    if (index >= 0 && unsigned(index) < items->GetCount()) items->SetSelection(index);
    else items->SetSelection(wxNOT_FOUND);
}

bool IsChecked(const wxWindow* w) {
    if (auto* r = dynamic_cast<const wxRadioButton*>(w)) return r->GetValue();
    if (auto* c = dynamic_cast<const wxCheckBox*>(w)) return c->GetValue();
    // A control that is neither a radio button nor a check box counts as not checked.
    return false;
}

void SetChecked(wxWindow* w, bool on) {
    if (auto* r = dynamic_cast<wxRadioButton*>(w)) r->SetValue(on);
    else if (auto* c = dynamic_cast<wxCheckBox*>(w)) c->SetValue(on);
}

}  // namespace card::ui
