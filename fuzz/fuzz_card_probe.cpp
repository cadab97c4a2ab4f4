// The probe that recognises an image card by the record voted on in its "ZIZE.BIN", read
// through a card folder: the input is the first run of copies at both places (sectors after
// the first take the bytes that follow). Then the accessors of a card-information record (the
// input's first 512 bytes).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "card_fuzz_drive.h"
#include "cardlib/card_info_format.h"
#include "cardlib/plexmod_api.h"
#include "library_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace plexmod;
    using fuzzcard::kDrive;
    if (size > area::kCopiesPerRun * area::kSectorSize) return 0;
    // Without the right to raw disks the probe goes straight to the file, as for a user.
    SetUserIsAdminForTesting(false);
    const std::string folder = fuzzcard::FolderCard({}, {});
    if (folder.empty()) return 0;
    const int fd = open((folder + "/" + area::kImageFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    const uint32_t last = area::AreaSector(area::kProbeZize.second, true) + area::kCopiesPerRun;
    bool ok = ftruncate(fd, off_t{last} * area::kSectorSize) == 0;
    for (uint32_t start : {area::kProbeZize.first, area::kProbeZize.second})
        ok = ok && (!size || pwrite(fd, data, size, off_t{area::AreaSector(start, true)} * area::kSectorSize) ==
                                 static_cast<ssize_t>(size));
    close(fd);
    if (!ok) return 0;
    CardIsImageCard(kDrive);

    uint8_t record[512] = {};
    if (size) std::memcpy(record, data, size < sizeof record ? size : sizeof record);
    int32_t state, kind, pacemaker, speed, value;
    uint16_t type;
    CardInfoGetState(record, &state);
    CardInfoGetRecordedLength(record);
    CardInfoGetRecorderType(0, &type, record);
    CardInfoGetRecordingSettings(record, &kind, &pacemaker, &speed, nullptr, nullptr);
    CardInfoGetFileVer(record, &value);
    CardInfoGetCardPv(record, &value);
    CardErrorEntry errors[16];
    uint32_t count = 16;
    CardInfoGetErrorLog(record, errors, &count);
    CardInfoHasPacemakerDetection(record);
    return 0;
}
