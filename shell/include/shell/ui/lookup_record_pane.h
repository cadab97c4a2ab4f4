// The record search pane, docked on the left of the main frame: a keyword, the record
// fields to look in, case and pacemaker options and a time range. Its find button (and
// Enter) hands the choices to the record view.
#pragma once

#include <cstdint>
#include <functional>

#include "kit/date_time_picker.h"
#include "kit/scrolled_form.h"
#include "shell/ui/record_search.h"

class wxCheckBox;

namespace shell {

namespace lookup_id {
inline constexpr uint32_t kTemplate = 142;
inline constexpr int kFindButton = 1000, kKeyword = 1001, kWithinResults = 1012, kFieldGroup = 1011,
                     kName = 1005, kRecordNumber = 1006, kSex = 1007, kAge = 1008, kRecordInfo = 1009,
                     kPhysician = 1010, kPatientNumber = 1014, kDiagnosis = 1015, kOtherInfo = 1016,
                     kRecorderModel = 1023, kCheckAll = 1017, kCheckNone = 1018, kCaseSensitive = 1025,
                     kPacemakerOnly = 1024, kTimeRange = 1013, kFrom = 1019, kTo = 1020, kFromLabel = 1021,
                     kToLabel = 1022;
inline constexpr int kFieldBoxes[10] = {1005, 1006, 1007, 1008, 1009, 1014, 1015, 1016, 1010, 1023};
inline constexpr int kGroupGrowth = 70;
}  // namespace lookup_id

// The template's date-time picker in the pane's format (number 8 of the date table), read
// and set as a time.
class CDateTimePicker : public kit::DateTimePicker {
public:
    CDateTimePicker(wxWindow* parent, int id, const wxRect& rect);
    int64_t GetTime() const;
    void SetTime(int64_t unixTime);
};

// Shorter than its form (the frame at its smallest size), the pane scrolls over it.
class CLookUpRecordPane : public kit::ScrolledForm {
public:
    // `search` gets the criteria (the workspace's record view's SearchRecords).
    explicit CLookUpRecordPane(std::function<void(const RecordSearchCriteria&)> search);
    bool Create(wxWindow* parent);

    void RunSearch();
    void SetFieldChecks(bool on);
    void OnCheckAll();
    void OnCheckNone();
    void OnTimeRange();
    void ApplyColors();
    // Enter runs the search; the browse binding (shortcut slot 11) posts command 132 to
    // `frameWindow`. True when the key was taken.
    bool HandleKey(int keyCode, bool ctrl, bool alt, bool shift);
    void SetFrameWindow(wxWindow* frame) { frameWindow_ = frame; }
    // The keyword field takes the focus.
    void FocusKeyword();

    const RecordSearchCriteria& Criteria() const { return criteria_; }
    CDateTimePicker* FromPicker() const { return from_; }
    CDateTimePicker* ToPicker() const { return to_; }

private:
    bool Checked(int id) const;
    void SetChecked(int id, bool on);

    std::function<void(const RecordSearchCriteria&)> search_;
    RecordSearchCriteria criteria_;
    CDateTimePicker* from_ = nullptr;
    CDateTimePicker* to_ = nullptr;
    bool toChosen_ = false;  // the user set the end of the range
    wxWindow* frameWindow_ = nullptr;
};

}  // namespace shell
