/*
 * Implements a date and time field from a text box and, with DTS_SHOWNONE, a check box that stands
 * for "no date". The state is value_, checked_ and format_; ShowValue renders it into the text box
 * after a change. Edits by the user pass through CommitText or SetChecked, which also send
 * EVT_KIT_DATETIME_CHANGED, while SetValue and SetFormat change the display silently.
 */
#include "kit/date_time_picker.h"

#include <algorithm>

#include "kit/wx_text.h"
#include "os/text.h"

namespace kit {

wxDEFINE_EVENT(EVT_KIT_DATETIME_CHANGED, wxCommandEvent);

namespace {
std::u16string DefaultFormat(uint32_t style) {
    // DTS_TIMEFORMAT has more than one bit, so all of them must match, not just one.
    if ((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) return u"HH:mm:ss";
    if (style & DTS_LONGDATEFORMAT) return u"yyyy'-'MM'-'dd";
    return u"yyyy'-'MM'-'dd";
}
}  // namespace

// Translates a picker format by runs of equal letters: "yyyy'-'MM" becomes "%Y-%m" and "h:mm tt"
// becomes "%I:%M %p".
std::string PickerFormatToStrftime(const std::u16string& format) {
    std::string out;
    size_t i = 0;
    while (i < format.size()) {
        const char16_t c = format[i];
        if (c == u'\'') {
            // A quote that is never closed takes the rest of the format as literal text.
            const size_t end = format.find(u'\'', i + 1);
            const std::u16string lit = format.substr(i + 1, end == std::u16string::npos ? end : end - i - 1);
            for (char ch : os::ToUtf8(lit)) {
                // A literal percent sign is doubled, or strftime would read it as the start of a
                // field.
                if (ch == '%') out += '%';
                out += ch;
            }
            i = end == std::u16string::npos ? format.size() : end + 1;
            continue;
        }
        size_t run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        switch (c) {
            case u'y': out += run >= 3 ? "%Y" : "%y"; break;
            case u'M': out += run >= 3 ? "%b" : "%m"; break;
            case u'd': out += run >= 3 ? "%a" : "%d"; break;
            case u'H': out += "%H"; break;
            case u'h': out += "%I"; break;
            case u'm': out += "%M"; break;
            case u's': out += "%S"; break;
            case u't': out += "%p"; break;
            default:
                for (size_t k = 0; k < run; ++k) {
                    if (c == u'%') out += '%';
                    out += os::ToUtf8(std::u16string(1, c));
                }
        }
        i += run;
    }
    return out;
}

DateTimePicker::DateTimePicker(wxWindow* parent, int id, const wxRect& rect, uint32_t style)
    : wxPanel(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE), format_(DefaultFormat(style)),
      value_(wxDateTime::Now()) {
    int x = 0;
    if (style & DTS_SHOWNONE) {
        noneBox_ = new wxCheckBox(this, wxID_ANY, wxEmptyString);
        // The box keeps the least size the toolkit's theme gives its mark.
        const wxSize best = noneBox_->GetBestSize();
        const wxSize box(std::max(rect.height, best.x), std::max(rect.height, best.y));
        // Centred on the row: a mark 24 high in a rect 20 high starts at -2.
        noneBox_->SetSize(0, (rect.height - box.y) / 2, box.x, box.y);
        noneBox_->SetValue(true);
        noneBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SetChecked(noneBox_->GetValue()); });
        x = box.x;
    }
    text_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(x, 0), wxSize(rect.width - x, rect.height),
                           wxTE_PROCESS_ENTER);
    auto commit = [this] { CommitText(FromWx(text_->GetValue())); };
    text_->Bind(wxEVT_TEXT_ENTER, [commit](wxCommandEvent&) { commit(); });
    text_->Bind(wxEVT_KILL_FOCUS, [commit](wxFocusEvent& e) {
        // Losing the focus commits like Enter does; Skip then lets the toolkit finish its own
        // focus handling.
        commit();
        e.Skip();
    });
    ShowValue();
}

void DateTimePicker::SetFormat(const std::u16string& format) {
    if (format.empty()) return;  // no format keeps the one shown
    format_ = format;
    ShowValue();
}

void DateTimePicker::SetValue(const wxDateTime& time) {
    // An invalid time clears the check but leaves value_, so checking the box again brings the
    // last date back. Without a check box it changes nothing.
    if (!time.IsValid() && noneBox_) {
        checked_ = false;
        noneBox_->SetValue(false);
    } else if (time.IsValid()) {
        value_ = time;
        checked_ = true;
        if (noneBox_) noneBox_->SetValue(true);
    }
    ShowValue();
}

wxDateTime DateTimePicker::GetValue() const { return checked_ ? value_ : wxDateTime(); }

std::u16string DateTimePicker::DisplayText() const {
    // The format of one space shows a blank field whether or not a date is set.
    if (!checked_ || format_ == u" ") return format_ == u" " ? u" " : u"";
    return FromWx(value_.Format(PickerFormatToStrftime(format_)));
}

bool DateTimePicker::CommitText(const std::u16string& text) {
    // Leaving the field untouched, or after Enter has already committed it, must not report a
    // change.
    if (text == DisplayText()) return false;
    const std::string fmt = PickerFormatToStrftime(format_ == u" " ? DefaultFormat(0) : format_);
    wxDateTime parsed = value_;
    wxString::const_iterator end;
    const wxString wtext = ToWx(text);
    // value_ fills the fields the format lacks, so typing "07:30" under HH:mm keeps the day. Text
    // left over, as in "07:30x", refuses the whole entry.
    if (!parsed.ParseFormat(wtext, fmt, value_, &end) || end != wtext.end()) {
        ShowValue();  // a text that is no date of the format is not taken
        return false;
    }
    value_ = parsed;
    checked_ = true;
    if (noneBox_) noneBox_->SetValue(true);
    ShowValue();
    Notify();
    return true;
}

void DateTimePicker::SetChecked(bool on) {
    // After a click the box already differs from checked_, so the click passes; a call that
    // changes nothing sends no event.
    if (!noneBox_ || on == checked_) return;
    checked_ = on;
    noneBox_->SetValue(on);
    ShowValue();
    Notify();
}

void DateTimePicker::ShowValue() {
    // ChangeValue, unlike SetValue, sends no text event.
    text_->ChangeValue(ToWx(DisplayText()));
    text_->Enable(checked_);
}

void DateTimePicker::Notify() {
    // Handled before this returns, so callers update the state first and a handler's GetValue sees
    // the new date.
    wxCommandEvent e(EVT_KIT_DATETIME_CHANGED, GetId());
    e.SetEventObject(this);
    ProcessWindowEvent(e);
}

}  // namespace kit
