/*
 * Builds an options page from a dialog template in two stages. CreatePage makes an empty window
 * that knows its caption and wanted size, and EnsureInitialized creates the controls later, once,
 * and lets the derived page fill them in OnInitDialog. Derived pages reach their controls by id
 * through the helpers at the end, which tolerate a missing control: setters do nothing, getters
 * return false or an empty text.
 */
#include "shell/ui/options_page.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "kit/dialog_builder.h"
#include "kit/kit_calls.h"
#include "kit/wx_text.h"
#include "shell/ui/options_property_sheet.h"
#include "ui/simple_statics.h"

namespace shell {

// A template that cannot be loaded does not fail this step; the page then has no caption or
// minimum size from it, and EnsureInitialized reports the failure.
bool COptionsPage::CreatePage(wxWindow* parent) {
    kit::DialogTemplate tmpl;
    const bool loaded = kit::LoadDialogTemplate(kit::ResName(static_cast<uint16_t>(templateId_)), tmpl);
    if (loaded) caption_ = tmpl.title;
    if (!kit::ScrolledForm::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   wxTAB_TRAVERSAL | wxBORDER_NONE | wxVSCROLL | wxHSCROLL))
        return false;
    // Until it is built the page asks the sheet for its template's size, in the font it will be
    // built in: a panel without children gives its minimum size as its best.
    if (loaded) {
        // Dialog units are quarters of the base width and eighths of the base height, so 200 units
        // at a base width of 6 are 300 pixels.
        const wxSize base = kit::DialogBaseUnits(kit::TemplateFont(tmpl, {}));
        SetMinSize(kit::DialogUnitsToPixels(0, 0, tmpl.cx, tmpl.cy, base).GetSize());
    }
    return true;
}

bool COptionsPage::EnsureInitialized() {
    if (initialized_) return true;
    kit::DialogTemplate tmpl;
    if (!kit::LoadDialogTemplate(kit::ResName(static_cast<uint16_t>(templateId_)), tmpl)) return false;
    kit::DialogBuildOptions options;
    // The factory and the heading ids are fetched once and owned by the lambda. Headings are
    // tested first, so an id known to both becomes a heading.
    options.factory = [own = Factory(), headings = HeadingIds()](wxWindow* parent, const kit::DialogItem& item,
                                                                  const wxRect& rect) -> wxWindow* {
        if (std::find(headings.begin(), headings.end(), item.id) != headings.end()) {
            // A title may be a resource number instead of text, and the heading stays empty then.
            const bool titled = item.title.present && !item.title.value.IsOrdinal();
            auto* heading = new ui::CSimpleTextStatic();
            heading->Create(parent, kit::WindowIdOf(item.id), rect,
                            titled ? kit::ToWx(item.title.value.text) : wxString());
            return heading;
        }
        return own ? own(parent, item, rect) : nullptr;
    };
    if (!kit::BuildForm(*this, tmpl, options)) return false;
    initialized_ = true;
    // The result is kept, not acted on at once, so that the text fitting and scroll area are
    // completed even when the page reports failure.
    const bool ok = OnInitDialog();
    kit::FitTextsToToolkit(*this);
    // What the page scrolls over: its template and every control it holds.
    wxRect all(wxPoint(0, 0), GetClientSize());
    // The area starts as the client size and only grows. GetRight is the last pixel inside, so a
    // right edge of 299 needs a width of 300.
    for (wxWindow* c : GetChildren())
        if (!c->IsTopLevel()) all.Union(c->GetRect());
    SetVirtualSize(all.GetRight() + 1, all.GetBottom() + 1);
    SetScrollRate(10, 10);
    return ok;
}

std::u16string COptionsPage::Caption() const { return caption_; }

// A page without a sheet gets a shared default setup, so the reference is valid in both cases.
// Callers still have to test the pointers in it.
const OptionsSheetSetup& COptionsPage::Setup() const {
    static const OptionsSheetSetup none;
    return sheet ? sheet->Setup() : none;
}

bool COptionsPage::IsChecked(uint32_t id) const {
    if (auto* c = ItemAs<wxCheckBox>(id)) return c->GetValue();
    if (auto* r = ItemAs<wxRadioButton>(id)) return r->GetValue();
    return false;
}

void COptionsPage::SetChecked(uint32_t id, bool on) {
    if (auto* c = ItemAs<wxCheckBox>(id)) c->SetValue(on);
    else if (auto* r = ItemAs<wxRadioButton>(id)) r->SetValue(on);
}

void COptionsPage::EnableItem(uint32_t id, bool on) {
    if (wxWindow* w = Item(id)) w->Enable(on);
}

void COptionsPage::ShowItem(uint32_t id, bool on) {
    if (wxWindow* w = Item(id)) w->Show(on);
}

// A text control gives its content, any other control its label, which is how the pages read
// captions for their messages.
std::u16string COptionsPage::GetItemText(uint32_t id) const {
    if (auto* t = ItemAs<wxTextCtrl>(id)) return kit::FromWx(t->GetValue());
    if (wxWindow* w = Item(id)) return kit::FromWx(w->GetLabel());
    return {};
}

void COptionsPage::SetItemText(uint32_t id, const std::u16string& text) {
    // ChangeValue sends no text event, unlike SetValue, so handlers do not take this for typing.
    if (auto* t = ItemAs<wxTextCtrl>(id)) t->ChangeValue(kit::ToWx(text));
    else if (wxWindow* w = Item(id)) w->SetLabel(kit::ToWx(text));
}

}  // namespace shell
