#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ecg/beat_info_reader.h"
#include "ecg/ebt_format.h"
#include "fuzz_scratch.h"
#include "os/bytes.h"
#include "os/text.h"

// Pace marks against a small paced beat table: the assignment walks both lists, so every
// spike position (negative, repeated, out of order, past the last beat) must stay inside them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CECGBeatInfoReader* reader = [] {
        auto* r = new CECGBeatInfoReader;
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
        const std::filesystem::path table = fuzz::WriteScratchFile("paced.ebt", bytes.data(), bytes.size());
        if (table.empty()) return r;
        r->LoadBeatTable(os::FromUtf8(table.string()), u"", 2, 3, 200.0f);
        std::error_code ec;
        std::filesystem::remove(table, ec);
        return r;
    }();
    const std::filesystem::path file = fuzz::WriteScratchFile("marks.pac", data, size);
    if (file.empty()) return 0;
    reader->LoadPaceMarkFile(os::FromUtf8(file.string()), 1);
    {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
    return 0;
}
