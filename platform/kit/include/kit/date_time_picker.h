// The date-time picker of dialog templates: a text in a format of the window system's
// picker tokens (yyyy, yy, MM, M, dd, d, HH, H, hh, h, mm, m, ss, s, tt and 'quoted'
// literals) and, with the show-none style, a check box that says whether it holds a date.
// The blank format " " shows nothing although a date may be held. The user edits the text;
// a text that parses in the format becomes the value when Enter is pressed or the field is
// left, and each change of the value sends EVT_KIT_DATETIME_CHANGED.
#pragma once

#include <wx/checkbox.h>
#include <wx/datetime.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <string>

namespace kit {

wxDECLARE_EVENT(EVT_KIT_DATETIME_CHANGED, wxCommandEvent);

// Picker styles of the template.
inline constexpr uint32_t DTS_UPDOWN = 0x1, DTS_SHOWNONE = 0x2, DTS_LONGDATEFORMAT = 0x4, DTS_TIMEFORMAT = 0x9;

// The picker's format as a strftime format for wxDateTime; empty for an empty format.
std::string PickerFormatToStrftime(const std::u16string& format);

class DateTimePicker : public wxPanel {
public:
    DateTimePicker(wxWindow* parent, int id, const wxRect& rect, uint32_t style);

    void SetFormat(const std::u16string& format);
    const std::u16string& Format() const { return format_; }
    bool ShowsNone() const { return noneBox_ != nullptr; }
    // An invalid time clears the date (only a show-none picker can be without one).
    void SetValue(const wxDateTime& time);
    // Invalid while the picker holds no date.
    wxDateTime GetValue() const;
    std::u16string DisplayText() const;
    // What the user does: a text typed into the field and committed, or the check box.
    bool CommitText(const std::u16string& text);
    void SetChecked(bool on);

private:
    void ShowValue();
    void Notify();
    wxCheckBox* noneBox_ = nullptr;
    wxTextCtrl* text_ = nullptr;
    std::u16string format_;
    wxDateTime value_;
    bool checked_ = true;
};

}  // namespace kit
