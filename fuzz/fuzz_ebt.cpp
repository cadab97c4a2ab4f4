#include <cstdint>
#include <vector>

#include "ecg/beat_info_reader.h"

// The beat table parser in each of its three file types; whatever it accepts must encode
// and decode to the same record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int type = 0; type <= 2; ++type) {
        std::vector<BeatInfoRecord> beats;
        uint32_t kept = 0;
        if (!ParseBeatTable(data, size, type, beats, &kept)) continue;
        for (const auto& b : beats) {
            uint8_t bytes[24];
            EncodeBeatRecord(b, bytes);
            const BeatInfoRecord again = DecodeBeatRecord(bytes, sizeof bytes);
            if (again.position != b.position || again.code != b.code || again.extIndex != b.extIndex)
                __builtin_trap();
        }
    }
    return 0;
}
