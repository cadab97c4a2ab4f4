/*
 * Provides edit controls that restrict what can be typed and turn their text into values on
 * demand. Unwanted keys are stopped in the character event, before they reach the text. The GDT
 * edit also filters the whole text after each change, while the port and address controls leave
 * the final check to the parser called when their value is read. Setters use ChangeValue, which
 * sends no text event, so values set by code are not reported as user edits.
 */
#include "shell/ui/options_edits.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "kit/wx_text.h"
#include "shell/ui/options_rules.h"

namespace shell {

bool CGdtTextEdit::Create(wxWindow* parent, wxWindowID id, const wxRect& rect, size_t maxLength) {
    if (!wxTextCtrl::Create(parent, id, wxString(), rect.GetPosition(), rect.GetSize())) return false;
    maxLength_ = maxLength;
    Bind(wxEVT_CHAR, &CGdtTextEdit::OnChar, this);
    Bind(wxEVT_TEXT, &CGdtTextEdit::OnText, this);
    return true;
}

void CGdtTextEdit::OnChar(wxKeyEvent& e) {
    const int c = e.GetUnicodeKey();
    // Keys without a character, such as the arrows, and codes below 0x20, such as Backspace (8),
    // must pass or the field could not be edited.
    if (c != WXK_NONE && c >= 0x20 && !IsGdtTextChar(static_cast<char16_t>(c))) return;  // swallowed
    e.Skip();
}

// Pasted text goes through the same filter as typed text.
void CGdtTextEdit::OnText(wxCommandEvent& e) {
    if (filtering_) return;
    const std::u16string text = kit::FromWx(GetValue());
    const std::u16string clean = FilterGdtText(text, maxLength_);
    if (clean != text) {
        filtering_ = true;
        const long pos = GetInsertionPoint();
        ChangeValue(kit::ToWx(clean));
        // The filter may have shortened the text, so the caret is held inside it: with the caret
        // at 10 and 8 characters left, it goes to 8.
        SetInsertionPoint(std::min<long>(pos, static_cast<long>(clean.size())));
        filtering_ = false;
    }
    // Passes the event on to the page, which by now reads the filtered text.
    e.Skip();
}

bool CPortEdit::Create(wxWindow* parent, wxWindowID id, const wxRect& rect) {
    if (!wxTextCtrl::Create(parent, id, wxString(), rect.GetPosition(), rect.GetSize())) return false;
    // Five digits are needed for 65535 but also admit 99999, which a uint16_t cannot hold, so the
    // range is left to ParsePortText.
    SetMaxLength(5);
    Bind(wxEVT_CHAR, &CPortEdit::OnChar, this);
    return true;
}

void CPortEdit::OnChar(wxKeyEvent& e) {
    const int c = e.GetUnicodeKey();
    if (c != WXK_NONE && c >= 0x20 && (c < '0' || c > '9')) return;
    e.Skip();
}

std::optional<uint16_t> CPortEdit::Value() const { return ParsePortText(kit::FromWx(GetValue())); }

void CPortEdit::SetPort(uint16_t port) { ChangeValue(wxString::Format("%u", unsigned(port))); }

bool CIpAddressCtrl::Create(wxWindow* parent, wxWindowID id, const wxRect& rect) {
    if (!wxPanel::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_SUNKEN | wxTAB_TRAVERSAL)) return false;
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (int i = 0; i < 4; ++i) {
        if (i) row->Add(new wxStaticText(this, wxID_ANY, "."), 0, wxALIGN_CENTER_VERTICAL);
        fields_[i] = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                    wxBORDER_NONE | wxTE_CENTER);
        // Three digits still admit 999, so Address must be ready for a field that does not fit.
        fields_[i]->SetMaxLength(3);
        // A small minimum width lets the sizer share the row equally among the four fields, even
        // in a narrow rectangle.
        fields_[i]->SetMinSize(wxSize(8, -1));
        fields_[i]->Bind(wxEVT_CHAR, [](wxKeyEvent& e) {
            const int c = e.GetUnicodeKey();
            if (c != WXK_NONE && c >= 0x20 && (c < '0' || c > '9')) return;
            e.Skip();
        });
        // The field's own event is not skipped and ends here. A new one carrying the panel's id
        // goes up instead, so the page sees a single control.
        fields_[i]->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            wxCommandEvent changed(wxEVT_TEXT, GetId());
            changed.SetEventObject(this);
            ProcessWindowEvent(changed);
        });
        row->Add(fields_[i], 1, wxEXPAND);
    }
    SetSizer(row);
    Layout();
    return true;
}

std::optional<uint32_t> CIpAddressCtrl::Address() const {
    std::array<std::u16string, 4> texts;
    for (int i = 0; i < 4; ++i) texts[i] = kit::FromWx(fields_[i]->GetValue());
    return ParseAddressFields(texts);
}

void CIpAddressCtrl::SetAddress(uint32_t address) {
    const auto texts = AddressFields(address);
    for (int i = 0; i < 4; ++i) fields_[i]->ChangeValue(kit::ToWx(texts[i]));
}

void CIpAddressCtrl::Clear() {
    for (auto* f : fields_) f->ChangeValue(wxString());
}

// The null check allows for fields that do not exist yet. The result is that of the panel itself,
// not of the fields.
bool CIpAddressCtrl::Enable(bool enable) {
    for (auto* f : fields_)
        if (f) f->Enable(enable);
    return wxPanel::Enable(enable);
}

}  // namespace shell
