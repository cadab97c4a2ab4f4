// The user's entry rules for the acquisition patient page: presets, required fields,
// patterns, weight and height fields, a question when the record date was left alone and a
// finish mode, from one short rule text of the settings. The page's fields are reached
// through IEntryFields, so the rules work the same on a window and on a test fake.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/ole_date.h"

namespace card {

// Controls of the patient page that rules and page logic address.
enum PageControl : int {
    kCtlPatientNumber = 1014,
    kCtlBedNumber = 1015,
    kCtlRecordTime = 1019,
    kCtlRemarks = 1028,
    kCtlMedication = 1029,
    kCtlDoctor = 1039,
    kCtlStandard = 1041,
    kCtlName = 1042,
    kCtlFirstName = 1043,
    kCtlAge = 1044,
    kCtlLastName = 1045,
    kCtlBirthDate = 1051,
    kCtlSex = 1201,
    kCtlAgeUnit = 1205,
    kCtlRecorder = 1208,
};
// Custom fields A to J.
inline constexpr std::array<int, 10> kCustomFieldControls = {1016, 1017, 1020, 1021, 1022,
                                                             1027, 1023, 1024, 1025, 1026};
inline constexpr int kSexUnknown = 2;

enum FinishMode : int { kFinishNone = 0, kFinishAnalyse = 1, kFinishAnalyseView = 2 };

// What of the page's set-up the rules depend on.
struct EntryRuleOptions {
    bool twoBoxNames = false;
    bool birthDateMode = false;
    std::array<std::u16string, 10> customFieldNames;  // RecFieldA..J
};

struct EntryRules {
    std::map<std::u16string, int> presets;  // value text -> control
    std::vector<int> required;
    std::vector<std::pair<std::u16string, int>> patterns;
    int finishMode = kFinishNone;
    int weightField = -1, heightField = -1;  // custom field index
    std::u16string recDateQuestion;
};

// The rule text cut into lines (semicolons, CR and LF outside quotes end a line).
std::vector<std::u16string> SplitRuleLines(std::u16string_view text);
// Trims, strips one pair of enclosing quotes and, with `escapes`, reads \" \\ \n \r \t.
// False (out empty) when nothing remains.
bool UnquoteRuleValue(bool escapes, std::u16string_view value, std::u16string& out);
// The control a field name addresses (case-insensitive), 0 for none; `customIndex` gets
// 0..9 for CF1..CF10, else -1.
int FindFieldControl(std::u16string_view name, const EntryRuleOptions& options, int* customIndex = nullptr);
EntryRules ParseEntryRules(std::u16string_view text, const EntryRuleOptions& options);
// The label id of a control of the page, 0 for none.
int GetFieldLabelId(int control, bool birthDateMode);

// The page's fields as the rules see them. Kinds follow the control: the sex list works on
// its selection, the two pickers on dates, every other control on its text.
class IEntryFields {
public:
    virtual ~IEntryFields() = default;
    virtual bool IsVisible(int control) const = 0;
    virtual std::u16string Text(int control) const = 0;
    virtual void SetText(int control, std::u16string_view text) = 0;
    virtual int Selection(int control) const = 0;
    virtual void SetSelection(int control, int index) = 0;
    // Invalid when the picker holds no date.
    virtual OleDate Date(int control) const = 0;
    virtual std::u16string LabelText(int labelId) const = 0;
    virtual void SetLabelText(int labelId, std::u16string_view text) = 0;
};

// Presets on visible controls, then a "*" before the labels of required and pattern fields.
void ApplyEntryRules(const EntryRules& rules, const EntryRuleOptions& options, IEntryFields& fields);

// The record-date state the checks need.
struct RecordDateState {
    bool startFromRecorder = false;
    OleDate initialRecordTime;  // what the record-time picker showed when the page opened
};

// The outcome of the checks on Next. Every failure names its control and carries the text of
// the box to show (caption 2009); a question is asked by the page, which stays unless the
// answer is Yes.
struct EntryCheckResult {
    enum class Kind { Pass, Required, Pattern, BadPattern, AskRecDate } kind = Kind::Pass;
    int control = 0;
    uint32_t stringId = 0;  // 2180, 2182; 0 for a pattern error or the question
    std::u16string message;
    bool Passed() const { return kind == Kind::Pass; }
};
inline constexpr uint32_t kCaptionInformation = 2009;

EntryCheckResult CheckEntryRules(const EntryRules& rules, const EntryRuleOptions& options,
                                 const IEntryFields& fields, const RecordDateState& date);

}  // namespace card
