// An area card's sample window read into a record's parts, as the acquisition reads it from
// the card's whole-disk device. Byte 0: bits 0-1 the lead value (1, 3, 12), bit 2 100 Hz,
// bit 3 baseline filter, bit 4 notch, bit 5 pace marks, bit 6 parts of a few seconds, bit 7
// seal every sector with a valid check word; byte 1 the read size in sectors; byte 2 bit 0
// motion data, bit 1 an event file from the card record that follows. Then the 512-byte card
// information record and the sample sectors. Whatever the bytes, every part's ".dat" holds
// exactly its samples.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "../card/tests/memory_sector_source.h"
#include "card/acquisition_engine.h"
#include "card/area_sector_format.h"
#include "cardlib/plexmod.h"
#include "fuzz_acquisition_support.h"
#include "fuzz_scratch.h"
#include "os/bytes.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace as = card::area_sector;
    if (size < 3 + 512 || size > 3 + 512 + 512 * 96) return 0;
    const std::filesystem::path& folder = fuzz::Scratch();
    if (folder.empty()) return 0;
    const uint8_t mode = data[0];
    static constexpr int kLeads[4] = {1, 3, 12, 3};
    const int lead = kLeads[mode & 3];
    const std::vector<uint8_t> cardInfo(data + 3, data + 3 + 512);
    std::vector<uint8_t> sectors(data + 3 + 512, data + size);
    if (mode & 0x80) {
        static const auto crc = plexmod::Bind<plexmod::ord::CardCrc16>();
        for (size_t at = 0; at + 512 <= sectors.size(); at += 512)
            os::StoreU16(&sectors[at + as::kCheckWord], crc(&sectors[at], as::kCheckWord, as::kCrcInitial));
    }

    card::AreaAcquisitionJob job;
    job.leadValue = lead;
    job.rate = (mode & 4) ? 100 : 200;
    job.baseline = mode & 8;
    job.notch = (mode & 0x10) ? 1 : 0;
    job.paceMarks = mode & 0x20;
    job.motionData = data[2] & 1;
    if (data[2] & 2) job.cardInfo = cardInfo.data();
    job.blockSectors = 1 + data[1] % 32;
    const auto& info = as::Info(*as::LayoutForLeadValue(lead));
    card::ReadingPlanInput in;
    in.rate = job.rate;
    in.channels = info.channels;
    in.samplesPerSector = info.SamplesPerSector();
    in.twelveLead = lead == 12;
    in.recordedSectors = static_cast<int64_t>((sectors.size() + 511) / 512);
    fuzz::ShortParts(mode, in);
    job.plan = card::PlanReading(in);
    fuzz::NameParts(job, folder, u'A');

    acqtest::MemorySource source(sectors);
    fuzz::QuietReport report;
    card::ReadStateWord word;
    CardReadingContext context;
    card::AcquisitionOutcome out;
    card::RunAreaAcquisition(job, source, report, word, context, out);
    fuzz::CheckPartsAndClear(out, info.channels, folder);
    return 0;
}
