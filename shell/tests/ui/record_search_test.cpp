// The wildcard matcher and the choice of records by the search criteria.
#include "shell/ui/record_search.h"
#include "records/record_list_entry.h"

#include <gtest/gtest.h>

#include "records/record_info.h"
#include "records/record_texts.h"
#include "shell/ui/record_list_columns.h"

namespace {

// Checks how search criteria choose records, from the wildcard matcher up to the whole search. The
// matcher is tried on a table of texts and patterns. For the search, a fixture builds four
// records, and Run turns them into list entries and hands SearchRecords the candidate indices with
// a lookup for them. Entries are built anew in each Run, so a test may change the records between
// searches. The results are record indices, so the order in which the fixture adds records
// matters.
TEST(WildcardMatch, FollowsTheMatchRules) {
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        bool caseSensitive, match;
    };
    // A pattern has to cover the whole text, "**" acts like "*", and an empty pattern matches only
    // an empty text. Without case sensitivity "ÄBC" still does not match "äbc", whereas the plain
    // keyword search further down does fold such letters.
    const Case cases[] = {
        {u"H0815", u"H*", false, true},      {u"X0815", u"H*", false, false},
        {u"AB123", u"*23", false, true},     {u"AB1234", u"*23", false, false},
        {u"abc", u"a?c", false, true},       {u"ac", u"a?c", false, false},
        {u"abcd", u"a?c", false, false},     {u"xxb", u"**b", false, true},
        {u"b", u"**b", false, true},         {u"abc", u"ABC", false, true},
        {u"abc", u"ABC", true, false},       {u"ÄBC", u"äbc", false, false},
        {u"王小明", u"王*", false, true},     {u"", u"", false, true},
        {u"a", u"", false, false},           {u"", u"*", false, true},
        // A "?" in a segment must not let the search skip a real occurrence or invent one.
        {u"azzb", u"*a?b*", false, false},   {u"xaab", u"*a?b*", false, true},
        {u"aab", u"*a?b", false, true},      {u"aaxbyb", u"*a?b*b", false, true},
        {u"mississippi", u"*pp?ss*", false, false}, {u"mississippi", u"*iss?pp*", false, true},
    };
    // The loop variable must stay a reference: the failure message works out the case number from
    // the element's address in the array.
    for (const Case& c : cases)
        EXPECT_EQ(shell::WildcardMatch(c.caseSensitive, c.text, c.pattern), c.match)
            << "case " << (&c - cases);
    // The start at 0 fails on its third unit, "z" against "b", and the search must go on to "aab"
    // at 4. An empty segment is found at 0, and one longer than the text gives -1.
    EXPECT_EQ(shell::FindWildcardSegment(u"azzbaab", u"a?b"), 4);
    EXPECT_EQ(shell::FindWildcardSegment(u"ab", u"abc"), -1);
    EXPECT_EQ(shell::FindWildcardSegment(u"ab", u""), 0);
}

class RecordSearch : public ::testing::Test {
protected:
    void SetUp() override {
        LoadRecordDisplayStrings();
        auto add = [this](const char16_t* name, const char16_t* family, int sex, int64_t start, bool pacemaker,
                          const char16_t* remarks) {
            RecordInfo r;
            r.Reset(nullptr, 3, 0);
            r.name = name;
            r.familyName = family;
            r.sex = sex;
            r.startTime = start;
            r.option = pacemaker ? 1 : 0;
            r.texts[shell::record_text::kRemarks] = remarks;
            records_.push_back(r);
        };
        // The order of these calls fixes the indices the tests expect: H0001 is 0, H0023 is 1,
        // X0123 is 2 and Z0009 is 3.
        add(u"H0001", u"Wang Li", 0, 1000, false, u"");
        add(u"H0023", u"li Na", 1, 2000, true, u"Follow-up");
        add(u"X0123", u"Zhao", 2, 3000, false, u"");
        // Of the same channels as the others, a day long: a search that took the channels and
        // length of one record for another's would answer for it wrongly.
        add(u"Z0009", u"\u00C4RZTIN \u0416\u0410\u0420", 2, 4000, false, u"");
        // 24 hours at 200 samples a second make 17,280,000 samples, which the search sees as "24 :
        // 00"; the other three records show "00 : 00".
        records_.back().signal.sampleCount = 24u * 3600u * 200u;
        records_.back().signal.samplingRate = 200.0f;
    }
    std::vector<int32_t> Run(const shell::RecordSearchCriteria& c, std::vector<int32_t> candidates = {0, 1, 2, 3}) {
        // What the list keeps of the records.
        std::vector<RecordListEntry> entries(records_.begin(), records_.end());
        // The lookup hands out pointers into the local entries, which live only until Run returns.
        // That suffices because the search returns indices. An index outside the list gives null.
        return shell::SearchRecords(c, candidates, [&entries](int32_t i) -> const RecordListEntry* {
            return i >= 0 && i < static_cast<int32_t>(entries.size()) ? &entries[static_cast<size_t>(i)] : nullptr;
        });
    }
    std::vector<RecordInfo> records_;
};

TEST_F(RecordSearch, ChoosesRecordsByTheCriteria) {
    using V = std::vector<int32_t>;
    struct Case {
        const char* what;
        shell::RecordSearchCriteria c;
        V expected;
    };
    // Each case starts from fresh criteria and sets only the switches it is about, so no setting
    // leaks from one case into the next.
    auto crit = [](std::u16string keyword, auto set) {
        shell::RecordSearchCriteria c;
        c.keyword = std::move(keyword);
        set(c);
        return c;
    };
    // A keyword with a wildcard must match a whole text, while a plain one may stand anywhere in
    // it: "LI" is found in both "Wang Li" and "li Na". The time range and the pacemaker switch
    // choose without comparing the keyword, yet an empty keyword still finds nothing. Both ends
    // matter in the range 1500 to 3000: it leaves out 1000 and keeps 3000 itself. When both
    // switches are set, a record has to meet both.
    const Case cases[] = {
        {"plain keyword, case folded", crit(u"LI", [](auto& c) { c.name = 1; }), V{0, 1}},
        {"plain keyword, case-sensitive", crit(u"Li", [](auto& c) { c.name = 1; c.caseSensitive = 1; }), V{0}},
        {"wildcard on the record name", crit(u"H*", [](auto& c) { c.recordNumber = 1; }), V{0, 1}},
        {"wildcard must match the whole name", crit(u"*23", [](auto& c) { c.recordNumber = 1; }), V{1, 2}},
        {"unchecked field is not searched", crit(u"H*", [](auto& c) { c.name = 1; }), V{}},
        {"sex text, case-sensitive", crit(u"女", [](auto& c) { c.sex = 1; c.caseSensitive = 1; }), V{1}},
        {"other information skips empty fields", crit(u"*", [](auto& c) { c.otherInfo = 1; }), V{1}},
        {"time range without keyword test",
         crit(u"nothing matches", [](auto& c) { c.timeRange = 1; c.from = 1500; c.to = 3000; }), V{1, 2}},
        {"pacemaker only without keyword test", crit(u"nothing matches", [](auto& c) { c.pacemakerOnly = 1; }), V{1}},
        {"pacemaker with time range", crit(u"x", [](auto& c) { c.pacemakerOnly = 1; c.timeRange = 1; c.to = 1500; }),
         V{}},
        {"letters beyond A to Z fold too", crit(u"\u00E4rztin \u0436\u0430\u0440", [](auto& c) { c.name = 1; }), V{3}},
        {"case folded in other information", crit(u"FOLLOW", [](auto& c) { c.otherInfo = 1; }), V{1}},
        {"channels and length of each record", crit(u"24 : 00", [](auto& c) { c.recordInfo = 1; }), V{3}},
        {"channels and length, the short ones", crit(u"00 : 00", [](auto& c) { c.recordInfo = 1; }), V{0, 1, 2}},
        {"empty keyword finds nothing", crit(u"", [](auto& c) { c.name = 1; c.pacemakerOnly = 1; c.timeRange = 1; c.to = 9999; }),
         V{}},
    };
    for (const Case& k : cases) EXPECT_EQ(Run(k.c), k.expected) << k.what;

    shell::RecordSearchCriteria within;
    within.keyword = u"H*";
    within.recordNumber = 1;
    within.withinResults = 1;
    // An empty candidate list means no records and must not fall back to all of them. With
    // candidates 1 and 2 only H0023 is left, though H0001 would match as well.
    EXPECT_EQ(Run(within, {}), V{}) << "within an empty result";
    EXPECT_EQ(Run(within, {1, 2}), V{1});
}

// The checked texts are searched together: a keyword is found only within one of them, and
// only in a checked one, also where an unchecked text before it holds it too.
TEST_F(RecordSearch, FindsTheKeywordWithinOneCheckedTextOnly) {
    records_[0].texts[shell::record_text::kRemarks] = u"Wang";
    records_[3].texts[shell::record_text::kRemarks] = u"\u0416\u0410\u0420 wang";
    using V = std::vector<int32_t>;
    auto run = [this](std::u16string keyword, auto set) {
        shell::RecordSearchCriteria c;
        c.keyword = std::move(keyword);
        set(c);
        return Run(c);
    };
    // "H0001" and "Wang Li" set end to end would hold "1wang", so a match must not run across the
    // border between two texts.
    EXPECT_EQ(run(u"1wang", [](auto& c) { c.name = 1; c.recordNumber = 1; }), V{}) << "from the record's name into the family name";
    // Record 0 holds the word first in its unchecked family name and then in its remarks. The
    // search has to go on past the first place to reach the one that counts.
    EXPECT_EQ(run(u"wang", [](auto& c) { c.otherInfo = 1; }), (V{0, 3})) << "after the unchecked family name";
    EXPECT_EQ(run(u"wang", [](auto& c) { c.recordNumber = 1; }), V{}) << "in unchecked texts only";
    EXPECT_EQ(run(u"\u0436\u0430\u0440 w", [](auto& c) { c.otherInfo = 1; }), V{3}) << "a text of wide units";
    // The family name of record 3 ends in the three letters and its remarks begin with the fourth,
    // so only a match across the two texts could succeed.
    EXPECT_EQ(run(u"\u0436\u0430\u0440\u0436", [](auto& c) { c.name = 1; c.otherInfo = 1; }), V{})
        << "from a wide family name into the next text";
}

TEST_F(RecordSearch, ComparesTheListsNameAsItIsShown) {
    records_[0].givenName = u"Mei";
    // The name options are shared by the whole process, so they are kept here to be put back
    // below.
    const RecordNameOptions kept = GetRecordNameOptions();
    shell::RecordSearchCriteria c;
    c.name = 1;
    c.keyword = u"li m";  // only the name joined with its given name holds it
    RecordNameOptions apart = kept;
    apart.namesKeptApart = true;
    apart.listNameStyle1 = false;
    SetRecordNameOptions(apart);
    // With these options the compared name runs on from "Wang Li" into "Mei", which gives "li m" a
    // place to match. A failed EXPECT lets the test continue, so the options are put back even
    // then.
    EXPECT_EQ(Run(c), std::vector<int32_t>{0});
    // This also sets up the second check: under the options kept from before, the given name is
    // not part of the compared text.
    SetRecordNameOptions(kept);
    EXPECT_EQ(Run(c), std::vector<int32_t>{}) << "the family name alone";
}

}  // namespace
