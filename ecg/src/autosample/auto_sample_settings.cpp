/*
 * Keeps a limit for each category of automatically picked samples and collects candidates against
 * those limits. Limits and mode are set first; then ResetCollection empties the last run,
 * AddCandidate accepts or refuses one find at a time, and FinishCollection sorts what was
 * accepted. byTime_ maps a time to a position in candidates_, so the two must change together.
 */
#include "ecg/auto_sample_settings.h"

#include <algorithm>

namespace {

struct CategoryRow {
    const char16_t* name;
    uint32_t defaultLimit;
};

// The row number is the category index that limits_, taken_ and both name functions share, so
// moving a row changes what an index means.
constexpr CategoryRow kCategories[kAutoSampleCategoryCount] = {
    {u"AS_PVC_Single", 2}, {u"AS_PVC_Pair", 2},   {u"AS_PVC_BG", 1},    {u"AS_PVC_TG", 1},
    {u"AS_PVC_VT", 2},     {u"AS_APB_Single", 1}, {u"AS_APB_Pair", 1},  {u"AS_APB_BG", 1},
    {u"AS_APB_TG", 1},     {u"AS_APB_SVTA", 1},   {u"AS_Pause", 1},     {u"AS_BR", 0},
    {u"AS_Tach", 0},       {u"AS_ST_Elev", 0},    {u"AS_ST_Deps", 0},   {u"AS_MaxHR", 1},
    {u"AS_MinHR", 1},      {u"AS_LRRI", 0},
};

// Categories 15-17 are single on/off findings.
bool IsSingle(int category) { return category >= autosample::kMaxHr; }

// The keys are views of string literals, which live as long as the program, so the map owns no
// text.
const std::map<std::u16string_view, int>& NameMap() {
    static const std::map<std::u16string_view, int> map = [] {
        std::map<std::u16string_view, int> m;
        for (int i = 0; i < kAutoSampleCategoryCount; ++i) m.emplace(kCategories[i].name, i);
        return m;
    }();
    return map;
}

}  // namespace

int AutoSampleIndexFromName(std::u16string_view name) {
    const auto& m = NameMap();
    auto it = m.find(name);
    return it == m.end() ? -2 : it->second;
}

bool AutoSampleNameFromIndex(int index, std::u16string& name) {
    name.clear();
    if (index < 0 || index >= kAutoSampleCategoryCount) return false;
    name = kCategories[index].name;
    return true;
}

AutoSampleSettings::AutoSampleSettings() { SetDefaults(false); }

void AutoSampleSettings::SetDefaults(bool zeroAll) {
    for (int i = 0; i < kAutoSampleCategoryCount; ++i) limits_[static_cast<size_t>(i)] = zeroAll ? 0 : kCategories[i].defaultLimit;
    mode_ = autosample::kModeByCategory;
}

// The range check comes before the on/off folding: for category 15 a value of 3 becomes 1, but a
// value above maxLimit_ is refused there too.
bool AutoSampleSettings::SetLimit(int index, uint32_t value) {
    if (index < 0 || index >= kAutoSampleCategoryCount || value > maxLimit_) return false;
    limits_[static_cast<size_t>(index)] = IsSingle(index) ? (value != 0 ? 1u : 0u) : value;
    return true;
}

bool AutoSampleSettings::GetLimit(int index, uint32_t& value) const {
    value = 0;
    if (index < 0 || index >= kAutoSampleCategoryCount) return false;
    value = limits_[static_cast<size_t>(index)];
    return true;
}

uint32_t AutoSampleSettings::Limit(int index) const {
    uint32_t v = 0;
    GetLimit(index, v);
    return v;
}

bool AutoSampleSettings::SetMode(int mode) {
    if (mode != autosample::kModeByTime && mode != autosample::kModeByCategory) return false;
    mode_ = mode;
    return true;
}

bool AutoSampleSettings::CopyLimits(uint32_t* out, uint32_t& count) const {
    if (!out || count == 0) return false;
    // On entry count is the room in out, on return the number copied: 30 becomes 18, while 5 stays
    // 5.
    count = std::min<uint32_t>(count, kAutoSampleCategoryCount);
    std::copy(limits_.begin(), limits_.begin() + count, out);
    return true;
}

void AutoSampleSettings::ResetCollection() {
    candidates_.clear();
    byTime_.clear();
    taken_.fill(0);
}

uint32_t AutoSampleSettings::TakenCount(int category) const {
    if (category < 0 || category >= kAutoSampleCategoryCount) return 0;
    return taken_[static_cast<size_t>(category)];
}

bool AutoSampleSettings::AddCandidate(const AutoSampleCandidate& c) {
    if (c.category < 0 || c.category >= kAutoSampleCategoryCount) return false;
    const auto k = static_cast<size_t>(c.category);
    // The single findings are collected whatever their limit: the limit decides only
    // whether their event is printed.
    if (IsSingle(c.category) ? taken_[k] != 0 : taken_[k] >= limits_[k]) return false;
    // One sample per time: the first category to claim it wins, and a refused duplicate uses up
    // none of its category's limit.
    if (byTime_.count(c.time)) return false;
    byTime_.emplace(c.time, candidates_.size());
    candidates_.push_back(c);
    ++taken_[k];
    return true;
}

void AutoSampleSettings::FinishCollection() {
    if (mode_ == autosample::kModeByTime) {
        std::stable_sort(candidates_.begin(), candidates_.end(),
                         [](const AutoSampleCandidate& a, const AutoSampleCandidate& b) { return a.time < b.time; });
    } else if (mode_ == autosample::kModeByCategory) {
        // Moves the single findings to the front: with 18 categories, 15, 16 and 17 rank as -3, -2
        // and -1, ahead of category 0. The stable sort keeps the order of acceptance within a
        // category.
        auto rank = [](int32_t c) { return c >= autosample::kMaxHr ? c - kAutoSampleCategoryCount : c; };
        std::stable_sort(candidates_.begin(), candidates_.end(),
                         [&](const AutoSampleCandidate& a, const AutoSampleCandidate& b) {
                             return rank(a.category) < rank(b.category);
                         });
    } else {
        return;
    }
    // Sorting moved the candidates, so the positions stored by AddCandidate no longer hold and are
    // built again.
    byTime_.clear();
    for (size_t i = 0; i < candidates_.size(); ++i) byTime_[candidates_[i].time] = i;
}
