// The control header with its repair step, the backup file with its vote and the log file with
// its slot search, on a card folder whose "HMHLTR01.CEC", "HMBACK01.BAK" and "HMHLTR01.LOG"
// come from the input (three parts, see card_fuzz_drive.h).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "card_fuzz_drive.h"
#include "cardlib/plexmod_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using fuzzcard::kDrive;
    auto parts = fuzzcard::Parts(data, size, 3);
    if (fuzzcard::FolderCard({"HMHLTR01.CEC", "HMBACK01.BAK", "HMHLTR01.LOG"}, parts).empty()) return 0;

    CardLoadControlHeader(kDrive);
    CardValidateControlHeader(kDrive);
    uint16_t count;
    CardGetRecordCount(kDrive, &count);
    uint8_t twelve;
    CardIsTwelveLeadCard(kDrive, &twelve);
    int32_t current, previous, value;
    CardGetLogSlots(kDrive, &current, &previous);
    uint8_t record[512];
    CardReadLogRecord(kDrive, record);
    CardGetRecordedLength(kDrive);
    CardGetLogState(kDrive, &value);
    CardGetLogCardPv(kDrive, &value);
    CardGetLogFileVer(kDrive, &value);
    CardErrorEntry errors[16];
    uint32_t errorCount = 16;
    CardGetErrorLog(kDrive, errors, &errorCount);
    uint32_t channels, perSector, perChannel;
    CardGetCardSectorLayout(kDrive, &channels, &perSector, &perChannel);

    // The search on the raw images, in both modes, then on the card with its rewrite.
    std::vector<uint8_t> log(16384, 0), header(512, 0);
    std::copy_n(parts[2].begin(), std::min<size_t>(parts[2].size(), log.size()), log.begin());
    std::copy_n(parts[0].begin(), std::min<size_t>(parts[0].size(), header.size()), header.begin());
    int32_t slot;
    uint32_t length;
    for (uint8_t mode : {0, 1}) {
        LogSearchCriteria criteria{mode ? 1u : 60u, mode, 200.0f};
        auto copy = header;
        CardSearchLogSlots(&criteria, log.data(), copy.data(), &slot, &length, 1);
    }
    CardFindRecord(kDrive, 1, &slot, &length, 1);
    CardSetLogState(kDrive, 2);
    return 0;
}
