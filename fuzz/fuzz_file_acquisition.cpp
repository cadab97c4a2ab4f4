#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "card/acquisition_engine.h"
#include "card/smp_sector_decoder.h"
#include "card/smp_sector_format.h"
#include "../card/tests/memory_sector_source.h"
#include "fuzz_acquisition_support.h"
#include "fuzz_scratch.h"

// A card with files' sample file read into a record's parts. Byte 0: bits 0-1 layout, bit 2
// 100 Hz, bit 3 baseline filter, bit 4 notch, bit 5 pace marks, bit 6 parts of a few
// seconds, bit 7 seal every sector with a valid check word; byte 1 the check seed; byte 2
// the read size in sectors. The rest is the sample file. Whatever the bytes, every part's
// ".dat" holds exactly its samples of the kept channels.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace ss = card::smp_sector;
    if (size < 3 || size > 3 + 512 * 96) return 0;
    const std::filesystem::path& folder = fuzz::Scratch();
    if (folder.empty()) return 0;
    const uint8_t mode = data[0];
    static constexpr int kChannels[4] = {3, 2, 12, 12};
    static constexpr int kFormats[4] = {0, 3, 0, 33};
    const int pick = mode & 3;
    const uint16_t seed = data[1];
    std::vector<uint8_t> file(data + 3, data + size);
    const auto layout = *ss::ChooseLayout(kChannels[pick], kFormats[pick]);
    const auto& info = ss::Info(layout);
    if (mode & 0x80)
        for (size_t at = 0; at + 512 <= file.size(); at += 512) {
            const bool words = layout == ss::SmpLayout::Word3 || layout == ss::SmpLayout::Word12;
            const uint16_t check = SmpSectorCheckWord(&file[at], words ? info.samplesPerSector : ss::kPackedCheckWords, seed);
            file[at + 510] = static_cast<uint8_t>(check);
            file[at + 511] = static_cast<uint8_t>(check >> 8);
        }

    card::FileAcquisitionJob job;
    job.recordChannels = kChannels[pick];
    job.formatCode = kFormats[pick];
    job.checkSeed = seed;
    job.rate = (mode & 4) ? 100 : 200;
    job.baseline = mode & 8;
    job.notch = (mode & 0x10) ? 1 : 0;
    job.paceMarks = mode & 0x20;
    job.blockSectors = 1 + data[2] % 32;
    card::ReadingPlanInput in;
    card::FileCardPlanInput(job.recordChannels, job.formatCode, in);
    in.rate = job.rate;
    in.recordedSectors = static_cast<int64_t>((file.size() + 511) / 512);
    fuzz::ShortParts(mode, in);
    job.plan = card::PlanReading(in);
    fuzz::NameParts(job, folder, u'F');

    acqtest::MemorySource source(file);
    fuzz::QuietReport report;
    card::ReadStateWord word;
    CardReadingContext context;
    card::AcquisitionOutcome out;
    card::RunFileAcquisition(job, source, report, word, context, out);
    const uint64_t kept = job.recordChannels == 12 ? 8 : uint64_t(job.recordChannels);
    fuzz::CheckPartsAndClear(out, kept, folder);
    return 0;
}
