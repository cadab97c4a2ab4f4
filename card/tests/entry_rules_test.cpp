/*
 * Tests how a text of entry rules is parsed, applied to a card page and checked against what was
 * entered. ParseEntryRules turns the text into an EntryRules value, ApplyEntryRules writes marks
 * and presets into the fields, and CheckEntryRules returns a result with its kind, control and
 * message. FakeFields takes the place of the page, so each test sets up values in its maps and
 * reads the effects back from them. Where options matter, the same ones go to parsing and to
 * checking.
 */
#include "card/entry_rules.h"

#include "card/patient_page_logic.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "os/format.h"
#include "os/text.h"
#include "ui/date_format_tables.h"
#include "ui/res_string.h"

namespace {

using card::EntryCheckResult;
using card::EntryRuleOptions;
using card::EntryRules;
using Kind = EntryCheckResult::Kind;

// The page's fields as plain maps; every control is visible unless hidden.
class FakeFields : public card::IEntryFields {
public:
    FakeFields() {
        labels = {{45921, u"病人编号"}, {45928, u"病人姓名"}, {45924, u"病人性别"}, {1264, u"备注"},
                  {1263, u"FieldB"}, {45922, u"记录时间"}};
    }
    bool IsVisible(int c) const override { return !hidden.count(c); }
    std::u16string Text(int c) const override { return texts.count(c) ? texts.at(c) : u""; }
    void SetText(int c, std::u16string_view t) override { texts[c] = std::u16string(t); }
    int Selection(int c) const override { return selections.count(c) ? selections.at(c) : card::kSexUnknown; }
    void SetSelection(int c, int i) override { selections[c] = i; }
    OleDate Date(int c) const override { return dates.count(c) ? dates.at(c) : OleDate::Invalid(); }
    std::u16string LabelText(int l) const override { return labels.count(l) ? labels.at(l) : u""; }
    void SetLabelText(int l, std::u16string_view t) override { labels[l] = std::u16string(t); }

    std::set<int> hidden;
    std::map<int, std::u16string> texts, labels;
    std::map<int, int> selections;
    std::map<int, OleDate> dates;
};

// Default options: names in one box, no birth-date mode, no custom field named.
EntryRuleOptions Options() { return {}; }

TEST(EntryRules, RequiredAndPatternFieldsAreMarkedAndChecked) {
    const EntryRules rules = card::ParseEntryRules(u"#(PID)=[0-9]{6};@(REQUIRED)=PID,PNAME", Options());
    ASSERT_EQ(rules.patterns.size(), 1u);
    EXPECT_EQ(rules.patterns[0], std::make_pair(std::u16string(u"[0-9]{6}"), int(card::kCtlPatientNumber)));
    EXPECT_EQ(rules.required, (std::vector<int>{card::kCtlPatientNumber, card::kCtlName}));

    FakeFields f;
    card::ApplyEntryRules(rules, Options(), f);
    // The second call must find the asterisk already there, or the label would become "**".
    card::ApplyEntryRules(rules, Options(), f);  // marks once
    EXPECT_EQ(f.labels[45921], u"*病人编号");
    EXPECT_EQ(f.labels[45928], u"*病人姓名");

    struct Case {
        // An empty number breaks both its rules but is reported as Required, so that check takes
        // precedence. Five and seven digits both fail [0-9]{6}: the pattern has to cover the whole
        // text, not just a part. The expected labels have no asterisk although the page shows one.
        std::u16string number, name;
        Kind kind;
        int control;
        uint32_t stringId;
        std::u16string label;
    } cases[] = {
        {u"", u"Anna", Kind::Required, card::kCtlPatientNumber, 2180, u"病人编号"},
        {u"123456", u"", Kind::Required, card::kCtlName, 2180, u"病人姓名"},
        {u"12345", u"Anna", Kind::Pattern, card::kCtlPatientNumber, 2182, u"病人编号"},
        {u"1234567", u"Anna", Kind::Pattern, card::kCtlPatientNumber, 2182, u"病人编号"},
        {u"123456", u"Anna", Kind::Pass, 0, 0, u""},
    };
    for (const auto& c : cases) {
        f.texts[card::kCtlPatientNumber] = c.number;
        f.texts[card::kCtlName] = c.name;
        const EntryCheckResult r = card::CheckEntryRules(rules, Options(), f, {});
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.control, c.control);
        EXPECT_EQ(r.stringId, c.stringId);
        // A passing result has string id 0 and no message to build.
        if (c.stringId) EXPECT_EQ(r.message, os::Format(ui::LoadResStringCopy(c.stringId), c.label));
    }
}

TEST(EntryRules, ParsingCases) {
    EntryRuleOptions twoBoxes;
    twoBoxes.twoBoxNames = true;
    EntryRuleOptions fieldBNamed;
    // Index 1 is the field the rules call CF2; giving it a name takes it away from @(WEIGHT).
    fieldBNamed.customFieldNames[1] = u"Zimmer";
    struct Case {
        const char* what;
        std::u16string text;
        EntryRuleOptions options;
        // Keyed by the value, with the control as the mapped part. Two presets with the same value
        // therefore share one entry: "$(PID)=7;$(PBED)=7" leaves only the bed number.
        std::map<std::u16string, int> presets;
        std::vector<int> required;
        std::vector<std::pair<std::u16string, int>> patterns;
        // Field indexes count from 0, so CF2 becomes 1 and CF10 becomes 9, while -1 means no
        // field, as for CF11. The finish mode is 0 without a rule, 1 for ANALYSE and 2 for
        // analyse_view, in either case of letters.
        int weight = -1, height = -1, finish = 0;
        std::u16string question;
    } cases[] = {
        {"no semicolon: one rule", u"#(PID)=[0-9]{6};@(REQUIRED)=PID,PNAME@(NO_SEMICOLON)", Options(), {}, {},
         {{u"[0-9]{6};@(REQUIRED)=PID,PNAME", card::kCtlPatientNumber}}},
        {"escapes in presets, none in patterns", u"$(NOTE)=\"a\\nb\"\n#(note)=\"\\d+\\\"\"", Options(),
         {{u"a\nb", card::kCtlRemarks}}, {}, {{u"\\d+\\\"", card::kCtlRemarks}}},
        {"a semicolon inside quotes stays in the line", u"$(NOTE)=\"a;b\";$(PBED)=3", Options(),
         {{u"a\nb", card::kCtlRemarks}, {u"3", card::kCtlBedNumber}}},
        {"a blank after a comma names nothing", u"@(REQUIRED)=PNAME, PID,,pid", Options(), {},
         {card::kCtlName, card::kCtlPatientNumber}},
        {"two-box names", u"@(required)=PNAME", twoBoxes, {}, {card::kCtlFirstName}},
        {"the later preset of one value wins", u"$(PID)=7;$(PBED)=7", Options(), {{u"7", card::kCtlBedNumber}}},
        {"lines without a name or a value", u"=x;abc;$(PID)=;$(PID)=\"\";$(PID) =1;$(XYZ)=1", Options()},
        {"birth date only in birth-date mode", u"@(REQUIRED)=PDOB", Options()},
        {"weight and height on unnamed fields", u"@(WEIGHT)=CF2;@(HEIGHT)=cf10", Options(), {}, {}, {}, 1, 9},
        {"weight on a named field", u"@(WEIGHT)=CF2;@(HEIGHT)=CF11", fieldBNamed, {}, {}, {}, -1, -1},
        {"finish modes", u"@(FINISH)=analyse_view", Options(), {}, {}, {}, -1, -1, 2},
        {"an unknown finish keeps the last", u"@(FINISH)=ANALYSE;@(FINISH)=NOW", Options(), {}, {}, {}, -1, -1, 1},
        {"record-date question", u"@(REC_DATE)=\"Is $(REC_DATE) right?\"", Options(), {}, {}, {}, -1, -1, 0,
         u"Is $(REC_DATE) right?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Semicolons and line breaks separate rules, unless @(NO_SEMICOLON) is present, which is
        // itself removed from the text. A semicolon inside quotes does not end a rule; in the
        // preset it arrives as a line break, so "a;b" is expected as a, newline, b. Presets have
        // their escapes resolved, whereas patterns keep every backslash for the regular
        // expression.
        const EntryRules r = card::ParseEntryRules(c.text, c.options);
        EXPECT_EQ(r.presets, c.presets);
        EXPECT_EQ(r.required, c.required);
        EXPECT_EQ(r.patterns, c.patterns);
        EXPECT_EQ(r.weightField, c.weight);
        EXPECT_EQ(r.heightField, c.height);
        EXPECT_EQ(r.finishMode, c.finish);
        EXPECT_EQ(r.recDateQuestion, c.question);
    }
}

TEST(EntryRules, WeightAndHeightFieldsAreShownWithTheirLabels) {
    const EntryRules rules = card::ParseEntryRules(u"@(WEIGHT)=CF2;@(HEIGHT)=CF5", Options());
    FakeFields f;
    card::LabelWeightHeightFields(rules, f);
    // CF2 is the field with label 1263 and CF5 the one with label 5138; the weight and height
    // texts replace what stood there, "FieldB" in the first case.
    EXPECT_EQ(f.labels[1263], ui::LoadResStringCopy(240));
    EXPECT_EQ(f.labels[5138], ui::LoadResStringCopy(239));
    // No custom names are passed, so these two fields are shown only because the rules use them.
    const auto shown = card::ShownCustomFields({}, rules);
    EXPECT_TRUE(shown[1] && shown[4]);
}

TEST(EntryRules, UnquoteRuleValue) {
    // Outer blanks and one pair of quotes go, and a value left empty is a failure. With escapes
    // on, an unknown one such as \q and a backslash at the end stay as written, and a doubled
    // backslash becomes one, so the n behind it stays a letter.
    struct Case {
        bool escapes;
        std::u16string in;
        bool ok;
        std::u16string out;
    } cases[] = {
        {true, u"  \"x y\"  ", true, u"x y"}, {true, u"\"\"", false, u""},      {true, u"\"a\"", true, u"a"},
        {true, u"   ", false, u""},           {true, u"a\\qb\\", true, u"a\\qb\\"}, {true, u"\\\\n", true, u"\\n"},
        {true, u"\\t\\r\\\"", true, u"\t\r\""}, {false, u"\"\\d\\n\"", true, u"\\d\\n"}, {true, u"\"", false, u""},
    };
    for (const auto& c : cases) {
        // Starts non-empty so that the failing cases prove the output is cleared, not left alone.
        std::u16string out = u"stale";
        EXPECT_EQ(card::UnquoteRuleValue(c.escapes, c.in, out), c.ok);
        EXPECT_EQ(out, c.out);
    }
}

TEST(EntryRules, PresetsFillVisibleFieldsAndTheSexByIndex) {
    FakeFields f;
    f.hidden.insert(card::kCtlBedNumber);
    card::ApplyEntryRules(card::ParseEntryRules(u"$(GENDER)=1;$(NOTE)=hi;$(PBED)=4", Options()), Options(), f);
    EXPECT_EQ(f.selections[card::kCtlSex], 1);
    EXPECT_EQ(f.texts[card::kCtlRemarks], u"hi");
    // Asked with count, because operator[] would create the entry whose absence is being checked.
    EXPECT_FALSE(f.texts.count(card::kCtlBedNumber));

    FakeFields g;
    g.selections[card::kCtlSex] = 0;
    // 7 is no index of a sex, so the selection made before stays at 0 instead of being cleared.
    card::ApplyEntryRules(card::ParseEntryRules(u"$(GENDER)=7", Options()), Options(), g);
    EXPECT_EQ(g.selections[card::kCtlSex], 0);
}

TEST(EntryRules, RequiredKindsHiddenFieldsAndRecordDate) {
    // The time the page was opened with. A record date of 9:00 on the same day still counts as
    // unchanged, so only the day is compared; 2 March counts as changed.
    const OleDate opened = OleDate::FromParts(2026, 3, 1, 8, 0, 0);
    struct Case {
        const char* what;
        std::u16string rules;
        bool fromRecorder;
        OleDate shown;
        Kind kind;
        int control;
    } cases[] = {
        {"sex left unknown", u"@(REQUIRED)=GENDER", false, opened, Kind::Required, card::kCtlSex},
        {"record date left alone", u"@(REQUIRED)=REC_TIME", false, OleDate::FromParts(2026, 3, 1, 9, 0, 0),
         Kind::Required, card::kCtlRecordTime},
        {"record date from the recorder", u"@(REQUIRED)=REC_TIME", true, opened, Kind::Pass, 0},
        {"record date changed", u"@(REQUIRED)=REC_TIME", false, OleDate::FromParts(2026, 3, 2), Kind::Pass, 0},
        {"a hidden empty custom field", u"@(REQUIRED)=CF2", false, opened, Kind::Required, 1017},
        {"a pattern on a hidden field is not checked", u"#(CF2)=x+", false, opened, Kind::Pass, 0},
        {"question on an unchanged date", u"@(REC_DATE)=ok?", false, opened, Kind::AskRecDate, card::kCtlRecordTime},
        {"no question after a change", u"@(REC_DATE)=ok?", false, OleDate::FromParts(2026, 3, 2), Kind::Pass, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFields f;
        // 1017 is the control of CF2 and is hidden in every row. A required rule still applies to
        // it, while a pattern on it is skipped.
        f.hidden.insert(1017);
        f.dates[card::kCtlRecordTime] = c.shown;
        // The last argument carries whether the date came from the recorder and the date first
        // shown. If it came from the recorder, an unchanged date satisfies the required rule.
        const auto r = card::CheckEntryRules(card::ParseEntryRules(c.rules, Options()), Options(), f,
                                             {c.fromRecorder, opened});
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.control, c.control);
    }
}

TEST(EntryRules, RecordDateQuestionShowsThePickersDate) {
    const OleDate opened = OleDate::FromParts(2026, 3, 1, 8, 0, 0);
    ASSERT_TRUE(ui::SelectDateFormatTable(4));  // format 15: "%d.%m.%y"
    FakeFields f;
    f.dates[card::kCtlRecordTime] = opened;
    // The placeholder occurs twice to show that each one is replaced, and the escaped n must come
    // out as a line break in the message.
    const auto r = card::CheckEntryRules(card::ParseEntryRules(u"@(REC_DATE)=\"$(REC_DATE)?\\n$(REC_DATE)\"", Options()),
                                         Options(), f, {false, opened});
    // The date format table is shared by the process, so it is put back before the ASSERT, which
    // would leave the test at once on failure.
    ui::SelectDateFormatTable(0);
    ASSERT_EQ(r.kind, Kind::AskRecDate);
    EXPECT_EQ(r.message, u"01.03.26?\n01.03.26");
}

TEST(EntryRules, BirthDateRequiredInBirthDateMode) {
    // No date is set, so the birth date reads as invalid, which counts as not filled in. Without
    // birth-date mode the parser drops PDOB and nothing would be required.
    FakeFields f;
    const auto r = card::CheckEntryRules(card::ParseEntryRules(u"@(REQUIRED)=PDOB", {false, true, {}}),
                                         {false, true, {}}, f, {});
    ASSERT_EQ(r.kind, Kind::Required);
    EXPECT_EQ(r.control, card::kCtlBirthDate);
}

TEST(EntryRules, BadPatternsAreReportedNotThrown) {
    FakeFields f;
    // Forty letters with no c at the end make the last pattern, with its nested repetitions, very
    // costly for a backtracking matcher.
    f.texts[card::kCtlPatientNumber] = std::u16string(40, u'a');
    for (const char16_t* pattern : {u"[", u"(a", u"a{2,1}", u"(a*)*(b*)*(a*)*(b*)*c"}) {
        SCOPED_TRACE(testing::PrintToString(os::ToUtf8(pattern)));
        const EntryRules rules = card::ParseEntryRules(std::u16string(u"#(PID)=") + pattern, Options());
        EntryCheckResult r;
        ASSERT_NO_THROW(r = card::CheckEntryRules(rules, Options(), f, {}));
        // Either kind of failure is accepted here: a pattern that cannot be compiled or evaluated,
        // or one that does not match. Passing is ruled out, because the text fits none of them.
        EXPECT_NE(r.kind, Kind::Pass);
        if (r.kind == Kind::BadPattern) EXPECT_FALSE(r.message.empty());
    }
    // The unclosed bracket is checked once more by itself, since the loop would also accept
    // Kind::Pattern and does not look at the control.
    const auto r = card::CheckEntryRules(card::ParseEntryRules(u"#(PID)=[", Options()), Options(), f, {});
    EXPECT_EQ(r.kind, Kind::BadPattern);
    EXPECT_EQ(r.control, card::kCtlPatientNumber);
}

}  // namespace
