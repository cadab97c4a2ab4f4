/*
 * A text field that limits which characters it takes and how many. Typed keys are checked one by
 * one in OnChar before they reach the control; text that arrives otherwise, such as a paste, is
 * cut in TryBefore once it is in. Both use allowed_ and maxLength_, where an empty set allows
 * every character and 0 means no length limit.
 */
#include "kit/filtered_edit.h"

#include "kit/wx_text.h"

namespace kit {

FilteredEdit::FilteredEdit(wxWindow* parent, int id, const wxRect& rect, long style)
    : wxTextCtrl(parent, id, wxEmptyString, rect.GetPosition(), rect.GetSize(), style) {
    Bind(wxEVT_CHAR, &FilteredEdit::OnChar, this);
}

void FilteredEdit::SetFilter(std::u16string allowed, size_t maxLength) {
    allowed_ = std::move(allowed);
    maxLength_ = maxLength;
    const std::u16string now = FromWx(GetValue());
    const std::u16string cut = Filtered(now);
    // ChangeValue sends no text event, so tightening the filter does not look like an edit by the
    // user.
    if (cut != now) ChangeValue(ToWx(cut));
}

std::u16string FilteredEdit::Filtered(const std::u16string& text) const {
    std::u16string out;
    for (char16_t c : text) {
        if (maxLength_ && out.size() >= maxLength_) break;
        if (allowed_.empty() || allowed_.find(c) != std::u16string::npos) out.push_back(c);
    }
    return out;
}

void FilteredEdit::OnChar(wxKeyEvent& e) {
    const int key = e.GetUnicodeKey();
    // Control keys (editing, moving, the clipboard) pass; the text handler cuts a paste.
    if (key == WXK_NONE || key < 32 || e.ControlDown() || e.AltDown()) {
        e.Skip();
        return;
    }
    if (!allowed_.empty() && allowed_.find(static_cast<char16_t>(key)) == std::u16string::npos) return;
    long from = 0, to = 0;
    GetSelection(&from, &to);
    // Selected text is about to be replaced, so it does not count: with a limit of 5, a full field
    // with 2 units selected gives 5 - 2 = 3 and the key passes.
    if (maxLength_ && GetValue().length() - size_t(to - from) >= maxLength_) return;
    e.Skip();
}

// Runs ahead of the handlers bound to the field, so by the time they see wxEVT_TEXT the value is
// already cut. Correcting it with ChangeValue raises no further text event, which keeps this from
// calling itself again.
bool FilteredEdit::TryBefore(wxEvent& e) {
    if (e.GetEventType() != wxEVT_TEXT || e.GetEventObject() != this) return wxTextCtrl::TryBefore(e);
    const std::u16string now = FromWx(GetValue());
    const std::u16string cut = Filtered(now);
    if (cut != now) {
        const long at = GetInsertionPoint();
        ChangeValue(ToWx(cut));
        // Setting the value moves the caret, so it is put back, held to the new end: caret 7 in a
        // text cut to 5 lands at 5.
        SetInsertionPoint(std::min<long>(at, long(cut.size())));
    }
    return wxTextCtrl::TryBefore(e);
}

}  // namespace kit
