// An edit that keeps only the characters it is given, up to a length. What cannot be typed
// cannot be pasted or set either: every change of the text is cut back to what is allowed.
#pragma once

#include <wx/textctrl.h>

#include <string>

namespace kit {

class FilteredEdit : public wxTextCtrl {
public:
    FilteredEdit(wxWindow* parent, int id, const wxRect& rect, long style = 0);
    // Empty `allowed` lets every character through; `maxLength` 0 sets no limit.
    void SetFilter(std::u16string allowed, size_t maxLength);
    // The text the filter makes of `text`.
    std::u16string Filtered(const std::u16string& text) const;

protected:
    // The text is cut before any handler of the change sees it.
    bool TryBefore(wxEvent& e) override;

private:
    void OnChar(wxKeyEvent& e);
    std::u16string allowed_;
    size_t maxLength_ = 0;
};

}  // namespace kit
