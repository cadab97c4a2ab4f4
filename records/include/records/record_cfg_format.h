// Constants and fixed layouts of the record analysis configuration file (".cfg"), shared by
// its reader and writer. See docs/formats/record-cfg.md.
//
// File: 32-bit magic, then four blocks (channel view, display, analysis thresholds,
// analysis parameters), each a 32-bit byte count and the bytes. No trailer, no scrambling.
#pragma once

#include <cstdint>

namespace cfg {

constexpr uint32_t kMagic = 0x7E5A6CD0;

constexpr uint32_t kChannelViewSize = 116;
constexpr uint32_t kLegacyChannelViewSize = 32;
constexpr uint32_t kDisplaySize = 52;
constexpr uint32_t kThresholdsSize = 116;
constexpr uint32_t kParamsSize = 112;
constexpr uint32_t kHrvSize = 80;  // the start of the parameter block

constexpr int kChannels = 12;

// Channel view block.
namespace view {
constexpr uint32_t kGains = 0;        // 12 x 32-bit
constexpr uint32_t kInversion = 48;   // 12 x 8-bit, 0 = not inverted
constexpr uint32_t kVisibility = 60;  // 12 x 8-bit, 1 shown, 2 hidden
constexpr uint32_t kViewByte = 72;
constexpr uint32_t kChannelCount = 76;
constexpr uint32_t kLeadMask = 80;  // 12-lead full-disclosure lead mask
constexpr uint32_t kValue84 = 84;
constexpr uint32_t kValue88 = 88;
constexpr uint32_t kValue92 = 92;
constexpr uint32_t kCheckedMarker = 96;
constexpr uint32_t kValue100 = 100;
constexpr uint8_t kShown = 1;
constexpr uint8_t kHidden = 2;
constexpr uint8_t kDefaultViewByte = 21;
constexpr uint32_t kDefaultLeadMask = 1090;  // 0x442: leads 1, 6 and 10
}  // namespace view

// Legacy three-channel view block (32 bytes).
namespace legacy {
constexpr uint32_t kGains = 0;  // 3 x 32-bit
constexpr uint32_t kInversion = 12;
constexpr uint32_t kVisibility = 15;
constexpr uint32_t kViewByte = 18;
constexpr uint32_t kChannelCount = 20;
constexpr int kChannels = 3;
}  // namespace legacy

// Analysis thresholds: the first byte is the pacemaker flag.
constexpr uint32_t kPaceFlagOffset = 0;

}  // namespace cfg
