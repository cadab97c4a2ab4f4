#include <algorithm>
#include <cstdint>
#include <vector>

#include "ecg/auto_sample_settings.h"
#include "ecg/beat_info_reader.h"
#include "fuzz_scratch.h"
#include "os/text.h"

// The beat table parser in each of its three file types; whatever it accepts must encode
// and decode to the same record. A small table is then loaded and analysed as a whole, so
// hostile positions, codes and ST words go through the series, ST and statistics.
// The whole-table part runs only where the table's span is in proportion to the input:
// the coarse index and the series grow with the last position, so a few bytes naming a
// position of 2^32 would otherwise make every run fill tables of a day's length. The span
// is that of the type the load reads (2): the legacy types read a header's bytes as
// positions, and those would hold back every table with a header.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t lastPosition = 0;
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
            if (type == 2) lastPosition = std::max<uint64_t>(lastPosition, b.position);
        }
    }
    constexpr uint64_t kSamplesPerInputByte = 1000;
    if (size > 65536 || lastPosition > (uint64_t{size} + 1) * kSamplesPerInputByte) return 0;
    // A new file each time (removed after use): the reader may still map the last one.
    const std::filesystem::path file = fuzz::WriteScratchFile("beats.ebt", data, size);
    if (file.empty()) return 0;
    const std::string name = file.string();
    {
        // One reader for the whole run: a load clears it, and its tables keep their memory,
        // so an input costs what its own beats cost rather than fresh 64 Ki-entry tables.
        static CECGBeatInfoReader r;
        if (r.LoadBeatTable(os::FromUtf8(name), u"", 2, 3, 200.0f)) {
            r.SetStChannels({1, 1, 1});
            AutoSampleSettings collector;
            r.ComputeRangeStatistics(1700000000, &collector);
            float hr = 0;
            r.GetHeartRateAt(5000, 7000, hr);
            int first = 0, last = 0;
            r.FindRange(0, 60000, first, last);
            HrExtremes x;
            r.GetHrExtremes(x);
            r.AnalysePaceMarks();
        }
        // Every load maps the file; the joined parts are taken for every other input only.
        if (size % 2 == 0) {
            r.LoadBeatTables({{os::FromUtf8(name), 0}, {os::FromUtf8(name), 123456}}, 2, 3, 250.0f);
            r.ComputeRangeStatistics(0, nullptr);
        }
    }
    {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
    return 0;
}
