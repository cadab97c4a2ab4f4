// The readers of the raw card information area (blob, card-information record, parameter
// flags, history header) on an area whose voted copies come from the input; and the
// time-zone rule readers. A preparation then runs over the same area, so the history header
// from the input is voted on, read and advanced.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "cardlib/area_blob_format.h"
#include "cardlib/card_info_format.h"
#include "cardlib/history_format.h"
#include "cardlib/plexmod_api.h"
#include "os/time_zone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace plexmod;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    os::ParsePosixTimeZone(text);
    os::ZoneFileRule({data, size});

    int fd = memfd_create("area", MFD_CLOEXEC);
    if (fd < 0) return 0;
    const uint32_t base = area::kImageBase;
    if (ftruncate(fd, off_t{0x62004} * 512) != 0) {
        close(fd);
        return 0;
    }
    // The input is the first run of every record (raw blob places and info copies); copies
    // after the first sector of each run take the bytes that follow.
    auto put = [&](uint32_t rawSector) {
        if (size) (void)!pwrite(fd, data, size, off_t{rawSector - base} * 512);
    };
    for (uint32_t place : blob::kPlaces) put(place);
    put(area::kCardInfo.first);
    put(area::kCardInfo.second);
    put(area::kParameter.first);
    put(history::kHeaderStart);

    std::string blobOut;
    CardAreaReadDataBlob(fd, &blobOut, 1);
    uint8_t info[512];
    CardAreaReadInfo(fd, info, 1);
    CardAreaGetParameterFlags(fd, 1);
    CardAreaPrepareRequest request{7, 1, 0, 0, u"FUZZ01", 1, 0};
    CardAreaPrepare(fd, info, &request, 1);
    close(fd);
    return 0;
}
