// The preparation history of an area card: a preparation on an image area whose four history
// header copies come from the input (first part) and whose card-information copies from the
// second part (see card_fuzz_drive.h). The history ring index read from the header decides
// where the old record is written; it must stay inside the ring.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "card_fuzz_drive.h"
#include "cardlib/card_info_format.h"
#include "cardlib/history_format.h"
#include "cardlib/plexmod_api.h"

namespace {

using namespace plexmod;

const uint32_t kHeader = area::AreaSector(history::kHeaderStart, true);
// Up to the last sector a preparation touches: the history ring or the second run of
// card-information copies, whichever ends later.
const off_t kAreaBytes = off_t{std::max(area::AreaSector(history::kRingStart, true) + history::kRingSize,
                                        area::AreaSector(area::kCardInfo.second, true) +
                                            static_cast<uint32_t>(area::kCopiesPerRun))} *
                         512;

void PutRun(int fd, uint32_t sector, std::span<const uint8_t> bytes, size_t sectors) {
    std::vector<uint8_t> run(sectors * 512, 0);
    for (size_t i = 0; i < run.size() && !bytes.empty(); ++i) run[i] = bytes[i % bytes.size()];
    if (pwrite(fd, run.data(), run.size(), off_t{sector} * 512) != static_cast<ssize_t>(run.size())) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("area", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, kAreaBytes) != 0) return 0;
    auto parts = fuzzcard::Parts(data, size, 2);
    PutRun(fd, kHeader, parts[0], history::kHeaderCopies);
    for (uint32_t start : {area::kCardInfo.first, area::kCardInfo.second})
        PutRun(fd, area::AreaSector(start, true), parts[1], area::kCopiesPerRun);

    uint8_t record[512] = {};
    CardAreaPrepareRequest request{7, 0, 0, 0, u"FUZZ", 0, 0};
    CardAreaPrepare(fd, record, &request, 1);
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size != kAreaBytes) abort();  // a write landed past the area
    return 0;
}
