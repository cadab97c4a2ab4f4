// Recording onto a prepared card image, as a recorder would: the samples go where the
// recorder writes them and the card's records say what was recorded.
#pragma once

#include <filesystem>
#include <optional>

#include "cardgen/recording.h"

namespace cardgen {

struct AreaRecordingOptions {
    int leadValue = 3;
    SectorFaults faults;
    bool motionFlag = false;  // the information record's "motion data present" bit
    bool keepSamples = true;  // the truth keeps the samples (a full card's are hundreds of MB)
};

// Writes the sample sectors into the window of a whole-card image (raw or image card) and
// updates its card-information record in all copies: recorded length, state 1, sample rate,
// lead value, format '0', event count, battery bytes and the motion flag. The ground truth,
// or nullopt when the card has no readable record, the recording does not fit the window or
// the image cannot be written.
std::optional<GroundTruth> RecordAreaCard(const std::filesystem::path& wholeCard, const SyntheticEcg& ecg,
                                          const AreaRecordingOptions& options = {});

// Whether the program hooked the card with files up (its log record for the next recording
// carries the record tag): a recorder records only onto such a card, and a card recorded
// without it reads back with a failed control header and a start time the card never had.
bool FileCardHookedUp(const std::filesystem::path& volumeImage);

struct FileRecordingOptions {
    int channels = 3;             // the record's channel count: 1 to 3, or 12
    int formatCode = 0;           // the LOG format code: 3 packs 3 channels, 33 packs 12
    SectorFaults faults;          // stopAfter makes the sample file end short of the recording
    bool sectorBytes = false;     // Packed12 extra bytes are the ".beq" (LOG flag 0x4)
    bool motionBeq = false;       // the motion status bytes are the ".beq" (LOG flag 0x8)
};

// The longest recording, in whole seconds up to a week, of the ECG's sample rate, motion rate
// and events that fits the prepared card-with-files volume image: its sample, motion and event
// files may take the clusters they hold now and every free one. Nullopt when the image is no
// prepared card of this kind or the options name no layout.
std::optional<uint32_t> FileCardRoomSeconds(const std::filesystem::path& volumeImage, const SyntheticEcg& ecg,
                                            const FileRecordingOptions& options = {});

struct FileCardRecording {
    GroundTruth samples;          // the sample file (its events are the event file's)
    GroundTruth motion;           // three axes and the status bytes; empty without motion
    uint16_t seed = 0;            // the control header's record count
    uint32_t recordedSectors = 0; // what the LOG record says was recorded
};

// Writes the sample file (HMHLTR01.SMP, 02 or 03, whichever the card holds), "HMHLTR01.XLD"
// and "HMMISC01.USD" into a prepared card-with-files volume image and updates the current LOG
// record: recorded length (three copies), state 1, rate, format code, battery bytes, motion
// sectors and rate, event count and the file flags. Nullopt when the image is no prepared
// card of this kind or cannot be written.
std::optional<FileCardRecording> RecordFileCard(const std::filesystem::path& volumeImage, const SyntheticEcg& ecg,
                                                const FileRecordingOptions& options = {});

}  // namespace cardgen
