#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "ecg/beat_info_reader.h"
#include "ecg/ebt_format.h"
#include "os/bytes.h"
#include "os/text.h"

// Pace marks against a small paced beat table: the assignment walks both lists, so every
// spike position (negative, repeated, out of order, past the last beat) must stay inside them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CECGBeatInfoReader* reader = [] {
        auto* r = new CECGBeatInfoReader;
        char name[] = "/tmp/fuzz_pac_ebt_XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) return r;
        ::close(fd);
        std::vector<uint8_t> bytes(ebt::kHeaderSize + 6 * ebt::kRecordSize);
        os::StoreU32(bytes.data(), ebt::kMagic);
        os::StoreU32(bytes.data() + 8, ebt::kRecordSize);
        const uint8_t codes[] = {56, 5, 68, 69, 68, 179};
        for (int i = 0; i < 6; ++i) {
            BeatInfoRecord b;
            b.position = static_cast<uint32_t>(200 * i + 100);
            b.code = codes[i];
            EncodeBeatRecord(b, bytes.data() + ebt::kHeaderSize + i * ebt::kRecordSize);
        }
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        r->LoadBeatTable(os::FromUtf8(name), u"", 2, 3, 200.0f);
        ::unlink(name);
        return r;
    }();
    char name[] = "/tmp/fuzz_pac_XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(fd, data + done, size - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    ::close(fd);
    reader->LoadPaceMarkFile(os::FromUtf8(name), 1);
    ::unlink(name);
    return 0;
}
