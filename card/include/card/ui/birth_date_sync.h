// Birth-date mode of the hookup dialog and the patient page: the birth-date picker, the age
// text and its unit kept in step, relative to the record time; the picker shows a blank until
// it holds a date.
#pragma once

#include <wx/window.h>

#include <functional>

#include "card/patient_page_logic.h"

namespace card::ui {

class BirthDateSync {
public:
    // `recordTime` gives the record time the age is counted to.
    void Attach(wxWindow* picker, wxWindow* age, wxWindow* unit, std::function<OleDate()> recordTime);
    // A birth date from elsewhere (a GDT request).
    void Apply(const OleDate& date);
    // What the picker holds, invalid for none.
    OleDate PickerDate() const;

private:
    void OnPickerChanged();
    void ShowFormat();
    bool Sync(const OleDate& date);

    wxWindow *picker_ = nullptr, *age_ = nullptr, *unit_ = nullptr;
    std::function<OleDate()> recordTime_;
    BirthDateState state_;
};

// Conversions between the picker's time and the record's dates.
OleDate ToOleDate(const wxDateTime& t);
wxDateTime ToWxDateTime(const OleDate& d);

}  // namespace card::ui
