/*
 * Keeps which records are offered for choosing and which of them are chosen. Candidates are
 * indexes into a record list; entries are the rows on show, each an index with its chosen flag.
 * Setting a time range rebuilds the entries from the candidates, which drops earlier choices, and
 * the range also filters candidates added later. Counts, chosen indexes and the status text are
 * taken from the entries alone.
 */
#include "records/db/record_choice.h"

#include <boost/format.hpp>

#include "os/text.h"
#include "records/db/holter_record_manager.h"
#include "ui/res_string.h"

namespace {

constexpr uint32_t kStrChoiceStatus = 322;

}  // namespace

void RecordChoice::ShowAllCandidates(bool chosen) {
    ranged_ = false;
    entries.clear();
    entries.reserve(candidates.size());
    for (int32_t index : candidates) entries.push_back({index, chosen});
}

void RecordChoice::ApplyTimeRange(int64_t from, int64_t to) {
    entries.clear();
    ranged_ = true;
    from_ = from;
    to_ = to;
    for (int32_t index : candidates)
        if (InTimeRange(index)) entries.push_back({index, false});
}

bool RecordChoice::InTimeRange(int32_t index) const {
    const RecordListEntry* record = list_ ? list_->GetEntry(index) : nullptr;
    if (!record) return false;
    const int64_t start = record->StartTime();
    // Both ends are exclusive: for 100 to 200, starts of 101 and 199 pass, 100 and 200 do not.
    return start > from_ && start < to_;
}

bool RecordChoice::ClearTimeRange() {
    ranged_ = false;
    // Equal sizes mean the range hid nothing, so the entries keep their choices.
    if (entries.size() == candidates.size()) return false;
    ShowAllCandidates(false);
    return true;
}

// Takes the indexes from `from` up to but not including `to`; the result counts only those that
// got an entry.
size_t RecordChoice::AddCandidates(int32_t from, int32_t to) {
    const size_t before = entries.size();
    for (int32_t index = from; index < to; ++index) {
        candidates.push_back(index);
        if (!ranged_ || InTimeRange(index)) entries.push_back({index, false});
    }
    return entries.size() - before;
}

bool RecordChoice::IsShown(size_t entry) const {
    return list_ && entry < entries.size() && list_->GetEntry(entries[entry].index) != nullptr;
}

void RecordChoice::Apply(size_t entry, Op op) {
    if (entry >= entries.size()) return;
    bool& chosen = entries[entry].chosen;
    chosen = op == Op::Choose ? true : op == Op::Unchoose ? false : !chosen;
}

size_t RecordChoice::ChosenCount() const {
    size_t n = 0;
    for (const auto& e : entries) n += e.chosen ? 1 : 0;
    return n;
}

std::vector<int32_t> RecordChoice::ChosenIndexes() const {
    std::vector<int32_t> out;
    for (const auto& e : entries)
        if (e.chosen) out.push_back(e.index);
    return out;
}

std::u16string RecordChoice::StatusText() const {
    return FormatPositional(ui::LoadResStringCopy(kStrChoiceStatus),
                            {os::FromUtf8(std::to_string(entries.size())), os::FromUtf8(std::to_string(ChosenCount()))});
}

// Too few or too many arguments also raise format_error, and the format then comes back unfilled.
std::u16string FormatPositional(const std::u16string& format, const std::vector<std::u16string>& args) {
    try {
        boost::wformat f(os::ToWide(format));
        for (const auto& a : args) f % os::ToWide(a);
        return os::FromWide(f.str());
    } catch (const boost::io::format_error&) {
        return format;
    }
}
