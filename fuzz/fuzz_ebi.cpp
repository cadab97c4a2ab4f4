/*
 * Opens the input as a beat extension file and asks for channels -1 to 12 at the last beat and at
 * the index one past it, then reads the final entry byte to show that the table is as long as its
 * counts say.
 */
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ecg/beat_info_ext_reader.h"
#include "fuzz_scratch.h"
#include "os/text.h"

// The extension file is mapped, so the bytes go through a file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = fuzz::WriteScratchFile("beats.ebi", data, size);
    if (file.empty()) return 0;
    const std::string name = file.string();
    {
        CECGBeatInfoExtReader r;
        if (r.Open(os::FromUtf8(name))) {
            const uint32_t beats = r.BeatCount();
            for (int ch = -1; ch <= 12; ++ch) {
                int code = 0;
                (void)r.GetSlotOfChannel(ch);
                // With no beats, beats - 1 would wrap to the largest uint32_t.
                if (beats > 0) (void)r.GetChannelCode(beats - 1, ch, code);
                (void)r.GetChannelCode(beats, ch, code);
            }
            const uint8_t* entries = r.GetEntries();
            const int slots = r.GetSlotCount();
            // Every entry the header promises lies inside the copy.
            if (entries && beats > 0 && slots > 0) {
                // The product is taken in 64 bits so large counts don't wrap; 10 beats, 3 slots
                // and 2-byte entries read byte 59.
                volatile uint8_t last = entries[(static_cast<uint64_t>(beats) * slots) * r.EntrySize() - 1];
                (void)last;
            }
        }
    }
    {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
    return 0;
}
