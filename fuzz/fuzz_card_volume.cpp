// The card library on a volume image whose first bytes (boot sector, FATs, root directory and
// the first clusters) come from the input. Every entry point either refuses the volume or works
// inside it: the image never grows.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "card_fuzz_drive.h"
#include "cardlib/plexmod_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using fuzzcard::kDrive;
    if (size > 256 * 1024) return 0;
    if (!fuzzcard::ImageCard(data, size)) return 0;

    CardVolume v;
    if (CardOpenVolume(kDrive, &v)) {
        uint32_t fatSize = 0;
        CardGetFatSize(&v, &fatSize);
        std::vector<uint8_t> fat(4096);
        uint32_t length = static_cast<uint32_t>(fat.size());
        CardReadFat(&v, 1, fat.data(), &length, 2);
        uint8_t entry[32];
        CardFindRootEntry(&v, u"hmhltr01.log", entry);
        CardRelocateFirstCluster(&v, u"HMHLTR01.CFG", 2, 1);
        CardCloseVolume(&v);
    }
    FatFingerprint fp;
    CardGetFatFingerprint(kDrive, u"HMHLTR01.SMP", &fp);
    uint8_t record[512];
    CardReadLogRecord(kDrive, record);
    std::vector<uint8_t> log(16384);
    CardReadLogFile(kDrive, log.data());
    uint16_t count = 0;
    CardGetRecordCount(kDrive, &count);
    CardHasAllFiles(kDrive);
    int32_t kind, pacemaker, speed;
    CardReadConfigFile(kDrive, &kind, &pacemaker, &speed, nullptr, nullptr);

    CardPrepareRequest request{kDrive, 0, -1, 0, 0, 0, u"FUZZ", 0, 0};
    CardPrepare(&request);
    CardSetLogState(kDrive, 2);
    CardWriteConfigFile(kDrive, 2, 0, 0);
    int32_t slot;
    uint32_t found;
    CardFindLastRecord(kDrive, &slot, &found, 1);
    request.recreate = 1;
    CardPrepare(&request);

    if (fuzzcard::ImageSize() != fuzzcard::kImageBytes) abort();  // a write landed past the volume
    return 0;
}
