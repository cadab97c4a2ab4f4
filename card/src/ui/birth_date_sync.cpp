/*
 * Keeps a birth date picker and the age and unit controls in step. A change in the picker or a
 * call to Apply goes through Sync, which works out the age against the record time and writes it
 * back. state_ remembers what was last synchronised and whether the picker shows a date or looks
 * blank. Attach must come first, since it supplies the controls.
 */
#include "card/ui/birth_date_sync.h"

#include "card/ui/card_window_services.h"
#include "kit/date_time_picker.h"
#include "ui/res_string.h"

namespace card::ui {

namespace {
constexpr int kBirthDateFormat = 5;
kit::DateTimePicker* Picker(wxWindow* w) { return dynamic_cast<kit::DateTimePicker*>(w); }
}  // namespace

// wxDateTime counts months from 0 and OleDate from 1, so January goes from 0 to 1 here and back in
// ToWxDateTime.
OleDate ToOleDate(const wxDateTime& t) {
    return t.IsValid() ? OleDate::FromParts(t.GetYear(), t.GetMonth() + 1, t.GetDay(), t.GetHour(), t.GetMinute(),
                                            t.GetSecond())
                       : OleDate::Invalid();
}

wxDateTime ToWxDateTime(const OleDate& d) {
    if (!d.IsValid()) return {};
    return wxDateTime(wxDateTime::wxDateTime_t(d.Day()), wxDateTime::Month(d.Month() - 1), d.Year(),
                      wxDateTime::wxDateTime_t(d.Hour()), wxDateTime::wxDateTime_t(d.Minute()),
                      wxDateTime::wxDateTime_t(d.Second()));
}

void BirthDateSync::Attach(wxWindow* picker, wxWindow* age, wxWindow* unit, std::function<OleDate()> recordTime) {
    picker_ = picker;
    age_ = age;
    unit_ = unit;
    recordTime_ = std::move(recordTime);
    // Attaching again starts from a blank state, whatever was synchronised before.
    state_ = {};
    if (auto* p = Picker(picker_)) {
        p->SetValue(wxDateTime());
        ShowFormat();
        p->Bind(kit::EVT_KIT_DATETIME_CHANGED, [this](wxCommandEvent& e) {
            OnPickerChanged();
            e.Skip();
        });
    }
}

OleDate BirthDateSync::PickerDate() const {
    auto* p = Picker(picker_);
    return p ? ToOleDate(p->GetValue()) : OleDate::Invalid();
}

void BirthDateSync::ShowFormat() {
    // A format of one space makes the picker look empty while no date is to be shown.
    if (auto* p = Picker(picker_))
        p->SetFormat(state_.pickerShowsDate ? ::ui::GetDateTimeFormatString(kBirthDateFormat) : u" ");
}

bool BirthDateSync::Sync(const OleDate& date) {
    std::u16string age = WindowText(age_);
    // No selection reads as -1 and is treated as the first unit.
    int unit = std::max(Selection(unit_), 0);
    // Noted before SyncAgeFromBirthDate, which is given state_ and may change it.
    const bool wasBlank = !state_.pickerShowsDate;
    if (!SyncAgeFromBirthDate(state_, date, recordTime_ ? recordTime_() : OleDate::Now(), age, unit)) return false;
    if (wasBlank && state_.picker.IsValid())
        if (auto* p = Picker(picker_)) p->SetValue(ToWxDateTime(state_.picker));
    SetWindowText(age_, age);
    SetSelection(unit_, unit);
    return true;
}

void BirthDateSync::OnPickerChanged() {
    const OleDate date = PickerDate();
    if (date.IsValid()) Sync(date);
    // The picker is read again because Sync may have put another date into it.
    if (UpdateBirthDatePickerFormat(state_, PickerDate())) ShowFormat();
}

void BirthDateSync::Apply(const OleDate& date) {
    // An invalid date changes nothing, so the age already on the page stays.
    if (!date.IsValid()) return;
    if (UpdateBirthDatePickerFormat(state_, date)) ShowFormat();
    if (Sync(date))
        if (auto* p = Picker(picker_)) p->SetValue(ToWxDateTime(date));
}

}  // namespace card::ui
