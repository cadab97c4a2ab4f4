/*
 * Turns rule text into an EntryRules and applies it to an entry page reached through IEntryFields.
 * ParseEntryRules splits the text into lines and sorts them into presets, patterns, required
 * fields and a few single settings; ApplyEntryRules then writes presets and stars into the page,
 * and CheckEntryRules only reads the page and reports the first rule that fails. Nothing is kept
 * between calls, so the caller passes the rules and options each time. The options should be the
 * same throughout, since birthDateMode decides both which control a name means and which label
 * belongs to it.
 */
#include "card/entry_rules.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <ctime>
#include <exception>

#include "core/timetext.h"
#include "os/format.h"
#include "os/text.h"
#include "ui/res_string.h"

namespace card {
namespace {

constexpr std::u16string_view kNoSemicolon = u"@(NO_SEMICOLON)";
constexpr std::u16string_view kRecDateToken = u"$(REC_DATE)";
constexpr uint32_t kStrFieldEmpty = 2180;
constexpr uint32_t kStrFieldFormat = 2182;
constexpr uint32_t kStrUnnamedField = 2190;
constexpr uint32_t kStrWeight = 240;
constexpr uint32_t kStrHeight = 239;
constexpr int32_t kRecDateFormat = 15;

void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
    // An empty search text would be found at every position and the loop would not end.
    if (from.empty()) return;
    // The search resumes behind the inserted text, so a replacement that itself contains `from` is
    // not expanded again.
    for (size_t pos = text.find(from); pos != std::u16string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

std::u16string_view StripChars(std::u16string_view s, std::u16string_view chars) {
    const size_t b = s.find_first_not_of(chars);
    if (b == std::u16string_view::npos) return {};
    const size_t e = s.find_last_not_of(chars);
    return s.substr(b, e - b + 1);
}

// CF1..CF10 as 0..9, else -1.
int CustomFieldIndex(std::u16string_view name) {
    if (name.size() < 3 || !os::StartsWithNoCase(name, u"CF")) return -1;
    int n = 0;
    for (char16_t c : name.substr(2)) {
        if (c < u'0' || c > u'9') return -1;
        n = n * 10 + (c - u'0');
        // Stopping here keeps a long run of digits from overflowing n. "CF10" gives 1, then 10,
        // and returns 9; "CF11" stops at 11.
        if (n > 10) return -1;
    }
    // The length check above makes name[2] valid. Refusing a leading zero leaves one spelling for
    // each field: "CF1" is accepted, "CF01" is not.
    return n >= 1 && n <= 10 && name[2] != u'0' ? n - 1 : -1;
}

// Weight or height may only use a custom field that has no name of its own in the options; a named
// one, or a value that is no custom field, gives -1.
int WeightOrHeightField(std::u16string_view value, const EntryRuleOptions& options) {
    const int index = CustomFieldIndex(os::Trim(value));
    return index >= 0 && options.customFieldNames[index].empty() ? index : -1;
}

// Takes off the leading stars that ApplyEntryRules puts before a label, so that messages show the
// bare field name. A control without a label gets the text for an unnamed field.
std::u16string LabelWithoutMarks(const IEntryFields& fields, int control, bool birthDateMode) {
    const int label = GetFieldLabelId(control, birthDateMode);
    if (label == 0) return os::Format(ui::LoadResStringCopy(kStrUnnamedField), u"");
    std::u16string text = fields.LabelText(label);
    text.erase(0, text.find_first_not_of(u'*') == std::u16string::npos ? text.size() : text.find_first_not_of(u'*'));
    return text;
}

// An invalid date equals nothing, not even another invalid one, so callers need no validity check
// of their own.
bool SameDay(const OleDate& a, const OleDate& b) {
    return a.IsValid() && b.IsValid() && a.Year() == b.Year() && a.Month() == b.Month() && a.Day() == b.Day();
}

// What counts as empty depends on the control: the sex is empty while it is set to unknown, and
// the record time while it still shows the day it began with, unless the start came from the
// recorder. A changed time of day alone does not fill it.
bool RequiredFieldEmpty(const IEntryFields& fields, int control, const RecordDateState& date) {
    switch (control) {
        case kCtlSex: return fields.Selection(control) == kSexUnknown;
        case kCtlBirthDate: return !fields.Date(control).IsValid();
        case kCtlRecordTime:
            return !date.startFromRecorder && SameDay(fields.Date(control), date.initialRecordTime);
        default: return fields.Text(control).empty();
    }
}

std::u16string FormatDate(const OleDate& d, std::u16string_view format) {
    std::tm tm{};
    tm.tm_year = d.Year() - 1900;
    tm.tm_mon = d.Month() - 1;
    tm.tm_mday = d.Day();
    tm.tm_hour = d.Hour();
    tm.tm_min = d.Minute();
    tm.tm_sec = d.Second();
    // Day 0 is that Saturday: (0 + 7 + 6) % 7 = 6, which is Saturday in tm_wday, and day 1 gives
    // 0, Sunday. Adding 7 keeps the remainder positive for earlier dates: day -1 gives 12 % 7 = 5,
    // Friday.
    tm.tm_wday = static_cast<int>(((d.DayNumber() % 7) + 7 + 6) % 7);  // 1899-12-30 was a Saturday
    return FormatTimeText(format, tm);
}

}  // namespace

// A semicolon ends a rule just as a line break does, unless the no-semicolon marker stands
// anywhere in the text; the marker is then removed and semicolons stay part of the values. CR LF
// yields an extra empty line, which ParseEntryRules skips for want of an equals sign.
std::vector<std::u16string> SplitRuleLines(std::u16string_view input) {
    std::vector<std::u16string> lines;
    if (input.empty()) return lines;
    std::u16string text(input);
    if (text.find(kNoSemicolon) != std::u16string::npos) ReplaceAll(text, kNoSemicolon, u"");
    else std::replace(text.begin(), text.end(), u';', u'\n');
    std::replace(text.begin(), text.end(), u'\r', u'\n');

    bool quoted = false;
    std::u16string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A line break between quotes belongs to the value, so the quote state is tracked here. A
        // quote behind a backslash is text and leaves the state as it was.
        if (c == u'"' && (i == 0 || text[i - 1] != u'\\')) quoted = !quoted;
        if (c == u'\n' && !quoted) {
            lines.push_back(std::move(line));
            // A moved-from string has no specified content, so it is emptied before the next line
            // is collected.
            line.clear();
            continue;
        }
        line.push_back(c);
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// Returns false when no text is left, and the caller then drops the rule. Escapes are resolved for
// presets and the date question but not for patterns, whose backslashes belong to the regular
// expression.
bool UnquoteRuleValue(bool escapes, std::u16string_view value, std::u16string& out) {
    out.clear();
    std::u16string_view v = os::Trim(value);
    if (v.empty()) return false;
    if (v.front() == u'"' && v.back() == u'"') {
        // Below three characters there is nothing between the quotes; a lone quote, being both
        // front and back, also ends here.
        if (v.size() < 3) return false;
        v = v.substr(1, v.size() - 2);
    }
    if (!escapes) {
        out = v;
        return !out.empty();
    }
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != u'\\' || i + 1 >= v.size()) {
            out.push_back(v[i]);
            continue;
        }
        switch (v[i + 1]) {
            case u'"': out.push_back(u'"'); break;
            case u'\\': out.push_back(u'\\'); break;
            case u'n': out.push_back(u'\n'); break;
            case u'r': out.push_back(u'\r'); break;
            case u't': out.push_back(u'\t'); break;
            // This continue skips the extra step below, so only the backslash is consumed: "\d"
            // comes out unchanged as two characters.
            default: out.push_back(u'\\'); continue;  // the next character is read as it is
        }
        ++i;
    }
    return !out.empty();
}

// Returns 0 for an unknown name, which callers take as "no such field". PNAME and PDOB depend on
// the options, and PDOB has no control outside birthDateMode. customIndex is set to 0..9 for
// CF1..CF10 and to -1 for the rest.
int FindFieldControl(std::u16string_view name, const EntryRuleOptions& options, int* customIndex) {
    if (customIndex) *customIndex = -1;
    struct Entry {
        std::u16string_view name;
        int control;
    };
    static constexpr Entry kTable[] = {
        {u"NOTE", kCtlRemarks},     {u"PID", kCtlPatientNumber}, {u"RECORDER", kCtlRecorder},
        {u"MEDICATE", kCtlMedication}, {u"PBED", kCtlBedNumber}, {u"PAGE", kCtlAge},
        {u"GENDER", kCtlSex},       {u"REC_TIME", kCtlRecordTime}, {u"ADOC", kCtlDoctor},
    };
    if (os::EqualsNoCase(name, u"PNAME")) return options.twoBoxNames ? kCtlFirstName : kCtlName;
    if (os::EqualsNoCase(name, u"PDOB")) return options.birthDateMode ? kCtlBirthDate : 0;
    for (const auto& e : kTable)
        if (os::EqualsNoCase(name, e.name)) return e.control;
    const int index = CustomFieldIndex(name);
    if (index < 0) return 0;
    if (customIndex) *customIndex = index;
    return kCustomFieldControls[index];
}

EntryRules ParseEntryRules(std::u16string_view text, const EntryRuleOptions& options) {
    EntryRules rules;
    for (const std::u16string& line : SplitRuleLines(text)) {
        // Only the first equals sign splits the line, so a value or pattern may contain more of
        // them. The first character then selects the kind of rule, and a line starting with
        // anything but $, # or @ is ignored.
        const size_t eq = line.find(u'=');
        if (eq == std::u16string::npos || eq == 0) continue;
        const std::u16string_view namePart = std::u16string_view(line).substr(0, eq);
        const std::u16string_view value = std::u16string_view(line).substr(eq + 1);
        std::u16string unquoted;
        switch (namePart.front()) {
            case u'$': {
                const int control = FindFieldControl(StripChars(namePart, u"$()"), options);
                if (control != 0 && UnquoteRuleValue(true, value, unquoted)) rules.presets[unquoted] = control;
                break;
            }
            case u'#': {
                const int control = FindFieldControl(StripChars(namePart, u"#()"), options);
                if (control != 0 && UnquoteRuleValue(false, value, unquoted)) rules.patterns.emplace_back(unquoted, control);
                break;
            }
            case u'@': {
                const std::u16string_view name = StripChars(namePart, u"@()");
                if (os::EqualsNoCase(name, u"REQUIRED")) {
                    size_t start = 0;
                    while (start <= value.size()) {
                        // The last piece has no comma, so its end is clamped to the size, which
                        // also ends the loop. "PID,PNAME" has size 9: the pieces end at 3 and 9,
                        // and start becomes 4, then 10. Empty pieces and unknown names are passed
                        // over.
                        const size_t comma = std::min(value.find(u',', start), value.size());
                        const std::u16string_view piece = value.substr(start, comma - start);
                        if (!piece.empty())
                            if (const int control = FindFieldControl(piece, options)) rules.required.push_back(control);
                        start = comma + 1;
                    }
                } else if (os::EqualsNoCase(name, u"FINISH")) {
                    const std::u16string_view v = os::Trim(value);
                    if (os::EqualsNoCase(v, u"ANALYSE")) rules.finishMode = kFinishAnalyse;
                    else if (os::EqualsNoCase(v, u"ANALYSE_VIEW")) rules.finishMode = kFinishAnalyseView;
                } else if (os::EqualsNoCase(name, u"WEIGHT")) {
                    rules.weightField = WeightOrHeightField(value, options);
                } else if (os::EqualsNoCase(name, u"HEIGHT")) {
                    rules.heightField = WeightOrHeightField(value, options);
                } else if (os::EqualsNoCase(name, u"REC_DATE")) {
                    if (UnquoteRuleValue(true, value, unquoted)) rules.recDateQuestion = unquoted;
                }
                break;
            }
            default: break;
        }
    }
    return rules;
}

// Returns 0 for a control without a label; callers must test for it before using the id. Controls
// 1042 and 1043 share a label, so a star for either shows for both.
int GetFieldLabelId(int control, bool birthDateMode) {
    switch (control) {
        case 1014: return 45921;
        case 1015: return 45929;
        case 1016: return 1262;
        case 1017: return 1263;
        case 1019: return 45922;
        case 1020: return 5136;
        case 1021: return 5137;
        case 1022: return 5138;
        case 1023: return 1266;
        case 1024: return 1267;
        case 1025: return 1268;
        case 1026: return 1269;
        case 1027: return 1265;
        case 1028: return 1264;
        case 1029: return 1279;
        case 1039: return 45926;
        case 1042:
        case 1043: return 45928;
        case 1044: return 45925;
        case 1051: return birthDateMode ? 45931 : 0;
        case 1201: return 45924;
        case 1208: return 45923;
        default: return 0;
    }
}

void ApplyEntryRules(const EntryRules& rules, const EntryRuleOptions& options, IEntryFields& fields) {
    for (const auto& [value, control] : rules.presets) {
        if (!fields.IsVisible(control)) continue;
        if (control == kCtlSex) {
            // The preset must be a number from 0 to kSexUnknown; otherwise the selection stays as
            // it is.
            int32_t index = -1;
            if (os::ScanOne(value, index) && index >= 0 && index <= kSexUnknown) fields.SetSelection(control, index);
        } else {
            fields.SetText(control, value);
        }
    }
    auto mark = [&](int control) {
        const int label = GetFieldLabelId(control, options.birthDateMode);
        if (label == 0) return;
        const std::u16string text = fields.LabelText(label);
        // A label that already starts with a star gets no second one, so a field that is both
        // required and has a pattern, or a repeated call, shows one star.
        if (text.empty() || text.front() != u'*') fields.SetLabelText(label, u"*" + text);
    };
    for (int control : rules.required) mark(control);
    for (const auto& p : rules.patterns) mark(p.second);
}

// Stops at the first failure: required fields come first, then patterns, and the record date
// question only once these have passed.
EntryCheckResult CheckEntryRules(const EntryRules& rules, const EntryRuleOptions& options,
                                 const IEntryFields& fields, const RecordDateState& date) {
    EntryCheckResult result;
    for (int control : rules.required) {
        if (!RequiredFieldEmpty(fields, control, date)) continue;
        result.kind = EntryCheckResult::Kind::Required;
        result.control = control;
        result.stringId = kStrFieldEmpty;
        result.message = os::Format(ui::LoadResStringCopy(kStrFieldEmpty),
                                    LabelWithoutMarks(fields, control, options.birthDateMode));
        return result;
    }
    for (const auto& [pattern, control] : rules.patterns) {
        if (!fields.IsVisible(control)) continue;
        bool matched = false;
        try {
            const boost::wregex re(os::ToWide(pattern));
            // The whole text must match, so "[0-9]{3}" refuses "1234". An empty field is tested
            // too, and "[0-9]+" refuses it even when the field is not required.
            matched = boost::regex_match(os::ToWide(fields.Text(control)), re);
        } catch (const std::exception& e) {
            // A pattern that does not compile, or that runs past the engine's limits, keeps the
            // page with the engine's own description until the rule text is corrected.
            result.kind = EntryCheckResult::Kind::BadPattern;
            result.control = control;
            result.message = os::FromUtf8(e.what());
            return result;
        }
        if (matched) continue;
        result.kind = EntryCheckResult::Kind::Pattern;
        result.control = control;
        result.stringId = kStrFieldFormat;
        result.message = os::Format(ui::LoadResStringCopy(kStrFieldFormat),
                                    LabelWithoutMarks(fields, control, options.birthDateMode));
        return result;
    }
    // Asked only while the page still shows the initial day and the start did not come from the
    // recorder. The message is the rule's own text with the shown date put in for the token, so no
    // stringId is set.
    if (!rules.recDateQuestion.empty() && !date.startFromRecorder) {
        const OleDate shown = fields.Date(kCtlRecordTime);
        if (SameDay(shown, date.initialRecordTime)) {
            result.kind = EntryCheckResult::Kind::AskRecDate;
            result.control = kCtlRecordTime;
            result.message = rules.recDateQuestion;
            ReplaceAll(result.message, kRecDateToken, FormatDate(shown, ui::GetDateTimeFormatString(kRecDateFormat)));
        }
    }
    return result;
}

}  // namespace card
