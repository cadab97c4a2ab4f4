#include "shell/ui/record_search.h"

#include "os/text.h"
#include "records/record_info.h"
#include "records/record_texts.h"
#include "shell/ui/record_list_columns.h"

namespace shell {

namespace {

class KeywordTest {
public:
    KeywordTest(const RecordSearchCriteria& c)
        : caseSensitive_(c.caseSensitive != 0),
          wildcard_(c.keyword.find_first_of(u"?*") != std::u16string::npos),
          keyword_(caseSensitive_ || wildcard_ ? c.keyword : os::ToLower(c.keyword)) {}

    bool Matches(const std::u16string& field) const {
        if (wildcard_) return WildcardMatch(caseSensitive_, field, keyword_);
        if (caseSensitive_) return field.find(keyword_) != std::u16string::npos;
        return os::ToLower(field).find(keyword_) != std::u16string::npos;
    }
    // In the other-information group an empty field never matches, whatever the pattern.
    bool MatchesNonEmpty(const std::u16string& field) const { return !field.empty() && Matches(field); }

private:
    bool caseSensitive_;
    bool wildcard_;
    std::u16string keyword_;
};

bool KeywordTaken(const RecordSearchCriteria& c, const KeywordTest& k, const RecordInfo& r) {
    using namespace record_text;
    if (c.age && k.Matches(r.texts[kAge])) return true;
    if (c.diagnosis && k.Matches(r.texts[kConclusion])) return true;
    if (c.sex && k.Matches(GetSexText(r))) return true;
    if (c.name && k.Matches(r.GetListPatientName())) return true;
    if (c.patientNumber && k.Matches(r.texts[kPatientNumber])) return true;
    if (c.recordNumber && k.Matches(r.name)) return true;
    if (c.recordInfo && k.Matches(r.FormatChannelsAndDuration(-1))) return true;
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
