#include "shell/ui/record_search.h"

#include <map>
#include <utility>

#include "os/text.h"
#include "records/record_info.h"
#include "records/record_texts.h"
#include "shell/ui/record_list_columns.h"

namespace shell {

namespace {

// Whether `text` holds `folded` (already lower-cased) with the text's letters folded as
// os::ToLower folds them, a code unit at a time: nothing is copied for it.
bool HoldsFolded(std::u16string_view text, std::u16string_view folded) {
    if (folded.empty()) return true;
    if (folded.size() > text.size()) return false;
    const size_t last = text.size() - folded.size();
    for (size_t i = 0; i <= last; ++i) {
        if (os::ToLowerChar(text[i]) != folded[0]) continue;
        size_t k = 1;
        while (k < folded.size() && os::ToLowerChar(text[i + k]) == folded[k]) ++k;
        if (k == folded.size()) return true;
    }
    return false;
}

// The keyword and how a text is compared with it. A search walks every record of the list on
// the window's thread, so a record's texts are compared where they lie, and the texts made for
// the list (the sex, the channels and length) are made once per value the search meets, not
// once per record.
class KeywordTest {
public:
    explicit KeywordTest(const RecordSearchCriteria& c)
        : caseSensitive_(c.caseSensitive != 0),
          wildcard_(c.keyword.find_first_of(u"?*") != std::u16string::npos),
          keyword_(caseSensitive_ || wildcard_ ? c.keyword : os::ToLower(c.keyword)),
          namesKeptApart_(GetRecordNameOptions().namesKeptApart) {}

    bool Matches(std::u16string_view field) const {
        if (wildcard_) return WildcardMatch(caseSensitive_, field, keyword_);
        if (caseSensitive_) return field.find(keyword_) != std::u16string_view::npos;
        return HoldsFolded(field, keyword_);
    }
    // In the other-information group an empty field never matches, whatever the pattern.
    bool MatchesNonEmpty(std::u16string_view field) const { return !field.empty() && Matches(field); }
    bool MatchesListName(const RecordInfo& r) const {
        // The list's name is the family name alone unless the names are kept apart and there is
        // a given name: only then is a name made.
        if (!namesKeptApart_ || r.givenName.empty()) return Matches(r.familyName);
        return Matches(r.GetListPatientName());
    }
    bool MatchesSex(const RecordInfo& r) const {
        const int i = r.sex == 0 || r.sex == 1 ? r.sex : 2;
        if (sex_[i] < 0) sex_[i] = Matches(GetSexText(r)) ? 1 : 0;
        return sex_[i] == 1;
    }
    bool MatchesChannelsAndDuration(const RecordInfo& r) const {
        // The text shows the channels and the length in whole hours and minutes.
        const std::pair<uint32_t, int64_t> key{r.signal.channelCount, r.GetDurationSeconds(-1, true) / 60};
        const auto [it, fresh] = lengths_.try_emplace(key, false);
        if (fresh) it->second = Matches(r.FormatChannelsAndDuration(-1));
        return it->second;
    }

private:
    bool caseSensitive_;
    bool wildcard_;
    std::u16string keyword_;
    bool namesKeptApart_;
    mutable int sex_[3] = {-1, -1, -1};
    mutable std::map<std::pair<uint32_t, int64_t>, bool> lengths_;
};

bool KeywordTaken(const RecordSearchCriteria& c, const KeywordTest& k, const RecordInfo& r) {
    using namespace record_text;
    if (c.age && k.Matches(r.texts[kAge])) return true;
    if (c.diagnosis && k.Matches(r.texts[kConclusion])) return true;
    if (c.sex && k.MatchesSex(r)) return true;
    if (c.name && k.MatchesListName(r)) return true;
    if (c.patientNumber && k.Matches(r.texts[kPatientNumber])) return true;
    if (c.recordNumber && k.Matches(r.name)) return true;
    if (c.recordInfo && k.MatchesChannelsAndDuration(r)) return true;
    if (c.physician && k.Matches(r.texts[kAnalyst])) return true;
    if (c.recorderModel && k.Matches(r.texts[kRecorderModel])) return true;
    if (c.otherInfo) {
        for (int i : {kRemarks, kBedNumber, kCustom1, kCustom2, kCustom3})
            if (k.MatchesNonEmpty(r.texts[i])) return true;
    }
    return false;
}

}  // namespace

std::vector<int32_t> SearchRecords(const RecordSearchCriteria& c, const std::vector<int32_t>& candidates,
                                   const std::function<const RecordInfo*(int32_t)>& record) {
    std::vector<int32_t> results;
    if (c.keyword.empty()) return results;
    const KeywordTest keyword(c);
    for (int32_t index : candidates) {
        const RecordInfo* r = record(index);
        if (!r) continue;
        const bool pacemaker = IsPacemakerRecord(*r);
        bool take;
        if (c.pacemakerOnly && !pacemaker) take = false;
        else if (c.timeRange) take = c.from <= r->startTime && r->startTime <= c.to;
        else if (c.pacemakerOnly) take = true;
        else take = KeywordTaken(c, keyword, *r);
        if (take) results.push_back(index);
    }
    return results;
}

}  // namespace shell
