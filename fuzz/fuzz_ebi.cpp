#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ecg/beat_info_ext_reader.h"
#include "os/text.h"

// The extension file is mapped, so the bytes go through a file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char name[] = "/tmp/fuzz_ebi_XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(fd, data + done, size - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    ::close(fd);
    {
        CECGBeatInfoExtReader r;
        if (r.Open(os::FromUtf8(name))) {
            const uint32_t beats = r.BeatCount();
            for (int ch = -1; ch <= 12; ++ch) {
                int code = 0;
                (void)r.GetSlotOfChannel(ch);
                if (beats > 0) (void)r.GetChannelCode(beats - 1, ch, code);
                (void)r.GetChannelCode(beats, ch, code);
            }
            const uint8_t* entries = r.GetEntries();
            const int slots = r.GetSlotCount();
            // Every entry the header promises lies inside the copy.
            if (entries && beats > 0 && slots > 0) {
                volatile uint8_t last = entries[(static_cast<uint64_t>(beats) * slots) * r.EntrySize() - 1];
                (void)last;
            }
        }
    }
    ::unlink(name);
    return 0;
}
