#include "records/db/record_choice.h"

#include <boost/format.hpp>

#include "os/text.h"
#include "records/db/holter_record_manager.h"
#include "ui/res_string.h"

namespace {

constexpr uint32_t kStrChoiceStatus = 322;

}  // namespace

void RecordChoice::ShowAllCandidates(bool chosen) {
    entries.clear();
    entries.reserve(candidates.size());
    for (int32_t index : candidates) entries.push_back({index, chosen});
}

void RecordChoice::ApplyTimeRange(int64_t from, int64_t to) {
    entries.clear();
    if (to < from || !list_) return;
    for (int32_t index : candidates) {
        const RecordInfo* record = list_->GetRecord(index);
        if (!record) continue;
        const int64_t start = record->GetStartTime();
        if (start > from && start < to) entries.push_back({index, false});
    }
}

bool RecordChoice::ClearTimeRange() {
    if (entries.size() == candidates.size()) return false;
    ShowAllCandidates(false);
    return true;
}

bool RecordChoice::IsShown(size_t entry) const {
    return list_ && entry < entries.size() && list_->GetRecord(entries[entry].index) != nullptr;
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

std::u16string FormatPositional(const std::u16string& format, const std::vector<std::u16string>& args) {
    try {
        boost::wformat f(os::ToWide(format));
        for (const auto& a : args) f % os::ToWide(a);
        return os::FromWide(f.str());
    } catch (const boost::io::format_error&) {
        return format;
    }
}
