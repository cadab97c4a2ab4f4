#include "shell/ui/record_search.h"

#include <map>
#include <utility>

#include "os/text.h"
#include "records/record_list_entry.h"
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

using Slot = RecordListEntry::Slot;

Slot TextSlot(int text) { return static_cast<Slot>(RecordListEntry::kText1 + text); }

// The keyword and how it is compared. Without case or wildcards (a search as most are made) the
// folded keyword is looked for in the texts the list keeps folded, all the checked ones in one
// pass over the entry's block (AnyTextHolds): nothing of a record is folded, copied or
// formatted for it. Texts that only a few values make (the sex, the channels and length) are
// compared once per value a search meets.
class KeywordTest {
public:
    explicit KeywordTest(const RecordSearchCriteria& c)
        : caseSensitive_(c.caseSensitive != 0),
          wildcard_(c.keyword.find_first_of(u"?*") != std::u16string::npos),
          keyword_(caseSensitive_ || wildcard_ ? c.keyword : os::ToLower(c.keyword)),
          needle_(keyword_),
          namesKeptApart_(GetRecordNameOptions().namesKeptApart),
          slots_(CheckedTexts(c, namesKeptApart_)) {}

    bool Folded() const { return !caseSensitive_ && !wildcard_; }
    // The name is compared as the list shows it, joined with the given name, apart from the
    // other texts.
    bool NamesJoined() const { return namesKeptApart_; }

    // Folded: whether a checked text holds the keyword (the joined name aside).
    bool AnyTextHolds(const RecordListEntry& r) const { return r.AnyKeptHolds(needle_, slots_); }

    bool Matches(std::u16string_view field) const {
        if (wildcard_) return WildcardMatch(caseSensitive_, field, keyword_);
        if (caseSensitive_) return field.find(keyword_) != std::u16string_view::npos;
        return HoldsFolded(field, keyword_);
    }
    // A text of the entry, as the record writes it.
    bool Matches(const RecordListEntry& r, Slot slot) const { return Matches(r.Text(slot)); }
    // In the other-information group an empty field never matches, whatever the pattern.
    bool MatchesNonEmpty(const RecordListEntry& r, Slot slot) const {
        return !r.Kept(slot).empty() && Matches(r, slot);
    }
    bool MatchesListName(const RecordListEntry& r) const {
        if (!Folded()) return Matches(r.ListPatientName());
        // The name is the family name alone unless there is a given name; only then is it
        // joined (the entry keeps both folded).
        if (r.Kept(RecordListEntry::kGivenName).empty())
            return r.Kept(RecordListEntry::kFamilyName).Find(needle_) != EntryText::npos;
        return r.FoldedListPatientName().find(keyword_) != std::u16string::npos;
    }
    bool MatchesSex(const RecordListEntry& r) const {
        const int i = r.Sex() == 0 || r.Sex() == 1 ? r.Sex() : 2;
        if (sex_[i] < 0) sex_[i] = Matches(GetSexText(r.Sex())) ? 1 : 0;
        return sex_[i] == 1;
    }
    bool MatchesChannelsAndDuration(const RecordListEntry& r) const {
        // The text holds the channels and the length in hours and minutes.
        const std::pair<uint32_t, int64_t> key{r.ChannelCount(), r.GetDurationSeconds(-1, true) / 60};
        const auto [it, fresh] = lengths_.try_emplace(key, false);
        if (fresh) it->second = Matches(r.FormatChannelsAndDuration(-1));
        return it->second;
    }

private:
    // The kept texts the criteria check (an empty one never holds a keyword, as the other
    // information group wants).
    static uint32_t CheckedTexts(const RecordSearchCriteria& c, bool namesKeptApart) {
        using namespace record_text;
        uint32_t slots = 0;
        const auto add = [&slots](Slot slot) { slots |= 1u << slot; };
        if (c.age) add(TextSlot(kAge));
        if (c.diagnosis) add(TextSlot(kConclusion));
        if (c.name && !namesKeptApart) add(RecordListEntry::kFamilyName);
        if (c.patientNumber) add(TextSlot(kPatientNumber));
        if (c.recordNumber) add(RecordListEntry::kName);
        if (c.physician) add(TextSlot(kAnalyst));
        if (c.recorderModel) add(TextSlot(kRecorderModel));
        if (c.otherInfo)
            for (int i : {kRemarks, kBedNumber, kCustom1, kCustom2, kCustom3}) add(TextSlot(i));
        return slots;
    }

    bool caseSensitive_;
    bool wildcard_;
    std::u16string keyword_;
    EntryNeedle needle_;
    bool namesKeptApart_;
    uint32_t slots_;
    mutable int sex_[3] = {-1, -1, -1};
    mutable std::map<std::pair<uint32_t, int64_t>, bool> lengths_;
};

bool KeywordTaken(const RecordSearchCriteria& c, const KeywordTest& k, const RecordListEntry& r) {
    using namespace record_text;
    if (k.Folded()) {
        if (k.AnyTextHolds(r)) return true;
        if (c.sex && k.MatchesSex(r)) return true;
        if (c.name && k.NamesJoined() && k.MatchesListName(r)) return true;
        return c.recordInfo && k.MatchesChannelsAndDuration(r);
    }
    if (c.age && k.Matches(r, TextSlot(kAge))) return true;
    if (c.diagnosis && k.Matches(r, TextSlot(kConclusion))) return true;
    if (c.sex && k.MatchesSex(r)) return true;
    if (c.name && k.MatchesListName(r)) return true;
    if (c.patientNumber && k.Matches(r, TextSlot(kPatientNumber))) return true;
    if (c.recordNumber && k.Matches(r, RecordListEntry::kName)) return true;
    if (c.recordInfo && k.MatchesChannelsAndDuration(r)) return true;
    if (c.physician && k.Matches(r, TextSlot(kAnalyst))) return true;
    if (c.recorderModel && k.Matches(r, TextSlot(kRecorderModel))) return true;
    if (c.otherInfo) {
        for (int i : {kRemarks, kBedNumber, kCustom1, kCustom2, kCustom3})
            if (k.MatchesNonEmpty(r, TextSlot(i))) return true;
    }
    return false;
}

}  // namespace

std::vector<int32_t> SearchRecords(const RecordSearchCriteria& c, const std::vector<int32_t>& candidates,
                                   const std::function<const RecordListEntry*(int32_t)>& record) {
    std::vector<int32_t> results;
    if (c.keyword.empty()) return results;
    const KeywordTest keyword(c);
    for (int32_t index : candidates) {
        const RecordListEntry* r = record(index);
        if (!r) continue;
        const bool pacemaker = IsPacemakerRecord(*r);
        bool take;
        if (c.pacemakerOnly && !pacemaker) take = false;
        else if (c.timeRange) take = c.from <= r->StartTime() && r->StartTime() <= c.to;
        else if (c.pacemakerOnly) take = true;
        else take = KeywordTaken(c, keyword, *r);
        if (take) results.push_back(index);
    }
    return results;
}

}  // namespace shell
