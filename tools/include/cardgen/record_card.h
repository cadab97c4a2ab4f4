// Recording onto a prepared card image, as a recorder would: the samples go where the
// recorder writes them and the card's records say what was recorded.
#pragma once

#include <filesystem>
#include <optional>

#include "cardgen/recording.h"

namespace cardgen {

// Byte offset of an area card's sample window in a whole-card image. The image card's
// "ZIZE.BIN" starts at raw sector 0x1CE000, so its window (from 0x18400000 in the file) lies
// at the same raw place as a raw card's.
inline constexpr uint64_t kAreaWindowOffset = 0x52000000;
inline constexpr uint64_t kAreaWindowBytes = 0x26C00000;

struct AreaRecordingOptions {
    int leadValue = 3;
    SectorFaults faults;
    bool motionFlag = false;  // the information record's "motion data present" bit
};

// Writes the sample sectors into the window of a whole-card image (raw or image card) and
// updates its card-information record in all copies: recorded length, state 1, sample rate,
// lead value, format '0', event count, battery bytes and the motion flag. The ground truth,
// or nullopt when the card has no readable record, the recording does not fit the window or
// the image cannot be written.
std::optional<GroundTruth> RecordAreaCard(const std::filesystem::path& wholeCard, const SyntheticEcg& ecg,
                                          const AreaRecordingOptions& options = {});

}  // namespace cardgen
