// A record's display and analysis settings, kept in its ".cfg" file: the channel view, the
// display options, the analysis thresholds and the analysis parameters (beginning with the
// heart-rate-variability settings). The blocks are kept as their stored bytes; their meaning
// belongs to the display and the analysis.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "records/record_cfg_format.h"

struct RecordAnalysisConfig {
    std::u16string path;
    std::array<uint8_t, cfg::kChannelViewSize> channelView{};
    std::array<uint8_t, cfg::kDisplaySize> display{};
    std::array<uint8_t, cfg::kThresholdsSize> thresholds{};  // AnalysisThresholds
    std::array<uint8_t, cfg::kParamsSize> params{};          // HrvSettings first
    bool changed = false;  // the stored form should be written again

    bool PaceFlag() const { return thresholds[cfg::kPaceFlagOffset] != 0; }
};

// The display defaults of the program settings that records take.
struct RecordConfigDefaults {
    std::array<int32_t, 3> threeChannelGains = {100, 100, 100};
    std::array<uint8_t, 3> threeChannelInversion = {0, 0, 0};
    uint32_t std12LeadMask = cfg::view::kDefaultLeadMask;
    uint32_t otherFlags = 2;  // bit 0x2: no pace-file check
};
RecordConfigDefaults GetRecordConfigDefaults();
void SetRecordConfigDefaults(const RecordConfigDefaults& defaults);

using ChannelViewBlock = std::array<uint8_t, cfg::kChannelViewSize>;

void ResetChannelViewConfig(ChannelViewBlock& block);
// The legacy three-channel block's defaults in the first 32 bytes (the rest zero).
void ResetThreeChannelViewConfig(ChannelViewBlock& block);
void InitDisplayOptions(std::array<uint8_t, cfg::kDisplaySize>& block);
void InitAnalysisThresholds(std::array<uint8_t, cfg::kThresholdsSize>& block);
// Fills the first 80 bytes of the parameter block.
void InitHrvSettings(std::array<uint8_t, cfg::kParamsSize>& block);
void InitAnalysisParams(std::array<uint8_t, cfg::kParamsSize>& block);

void InitRecordAnalysisConfig(RecordAnalysisConfig& config);
void CopyRecordAnalysisConfig(RecordAnalysisConfig& destination, const RecordAnalysisConfig& source);

// Loads `path`; false only when the file cannot be opened (the config keeps its blocks, but
// takes the path). Short, long and legacy blocks are completed from the defaults and mark
// the config changed; another magic reads as all defaults.
bool LoadRecordAnalysisConfig(RecordAnalysisConfig& config, std::u16string_view path,
                              bool checkPaceFile);
// Writes the layout above (through a temporary file). True when written.
bool SaveRecordAnalysisConfig(const RecordAnalysisConfig& config, std::u16string_view path);

// Repairs a channel view block read with `length` stored bytes; true when it changed.
bool ValidateChannelViewConfig(ChannelViewBlock& block, uint32_t length);
// The pacemaker flag follows PaceFileExists(path without its extension); true when it changed.
bool UpdatePaceFlag(std::u16string_view path, RecordAnalysisConfig& config);
// base + ".pac" or base + "_1.pac" exists.
bool PaceFileExists(std::u16string_view base);

void SetDefaultChannelGains(ChannelViewBlock& block);
void SetChannelVisibilityFromDefaults(ChannelViewBlock& block);
// Visibility of channel i: shown when bit i of the mask is set, else hidden.
void SetChannelVisibility(ChannelViewBlock& block, uint32_t mask);
