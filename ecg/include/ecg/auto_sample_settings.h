// Automatic-sample categories: per category how many ECG samples the user wants, the order
// in which the chosen samples are listed, and the candidates one statistics pass collected.
// Its own small target (ecg_autosample, no dependencies) so that the settings can own one.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr int kAutoSampleCategoryCount = 18;

namespace autosample {
enum Category : int {
    kPvcSingle = 0, kPvcPair, kPvcBigeminy, kPvcTrigeminy, kPvcVt,
    kApbSingle, kApbPair, kApbBigeminy, kApbTrigeminy, kApbSvta,
    kPause, kBradycardia, kTachycardia, kStElevation, kStDepression,
    kMaxHr, kMinHr, kLongestRr,
};
constexpr int kModeByTime = 1;
constexpr int kModeByCategory = 2;
constexpr uint32_t kMaxLimit = 100;
}  // namespace autosample

// Index 0..17 of a configuration name ("AS_PVC_Single" ...), -2 for an unknown name.
int AutoSampleIndexFromName(std::u16string_view name);
bool AutoSampleNameFromIndex(int index, std::u16string& name);

struct AutoSampleCandidate {
    int32_t category = 0;
    int32_t time = 0;   // ms from the record start
    int32_t index = 0;  // beat index of a pause, channel of an ST category
    float value = 0.0f; // ST level of categories 13 and 14
};

class AutoSampleSettings {
public:
    AutoSampleSettings();

    void SetDefaults(bool zeroAll);
    bool SetLimit(int index, uint32_t value);
    bool GetLimit(int index, uint32_t& value) const;
    uint32_t Limit(int index) const;
    bool SetMode(int mode);
    int Mode() const { return mode_; }
    bool CopyLimits(uint32_t* out, uint32_t& count) const;
    uint32_t MaxLimit() const { return maxLimit_; }

    void ResetCollection();
    bool AddCandidate(const AutoSampleCandidate& candidate);
    bool AddCandidate(int category, int32_t time) { return AddCandidate({category, time, 0, 0.0f}); }
    void FinishCollection();
    const std::vector<AutoSampleCandidate>& Candidates() const { return candidates_; }
    uint32_t TakenCount(int category) const;

private:
    std::array<uint32_t, kAutoSampleCategoryCount> limits_{};
    std::array<uint32_t, kAutoSampleCategoryCount> taken_{};
    uint32_t maxLimit_ = autosample::kMaxLimit;
    std::vector<AutoSampleCandidate> candidates_;
    std::map<int32_t, size_t> byTime_;
    int mode_ = autosample::kModeByCategory;
};
