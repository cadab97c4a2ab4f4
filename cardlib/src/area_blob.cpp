// The data blob of an area card: the same header and data at four places; the header is
// voted on, the data taken from the first place whose CRC-16 matches the header's.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "area_io.h"
#include "cardlib/area_blob_format.h"
#include "cardlib/card_info_format.h"
#include "cardlib/plexmod_api.h"
#include "library_state.h"
#include "os/bytes.h"
#include "os/clock.h"

namespace plexmod {
namespace {

// The sectors between two places bound a blob's run.
constexpr uint32_t kPlaceSectors = 0x201;

bool WriteBlob(intptr_t handle, const std::string& data, bool image) {
    HandleSectors area(handle);
    if (!area.Valid() || data.size() >= blob::kLengthLimit) return false;
    const auto length = static_cast<uint32_t>(data.size());
    std::vector<uint8_t> run(blob::RunBytes(length), 0);
    uint8_t* h = run.data();
    os::StoreU32(h + blob::kTagOffset, blob::kTag);
    os::StoreU32(h + blob::kHeaderSizeOff, blob::kHeaderSize);
    os::StoreU32(h + blob::kLength, length);
    os::StoreU16(h + blob::kDataCrc, CardCrc16(data.data(), length, area::kCrcInitial));
    os::StoreU64(h + blob::kWriteTime, static_cast<uint64_t>(os::NowUnix()));
    SetAreaCrc(h);
    std::memcpy(run.data() + blob::kHeaderSize, data.data(), length);
    // Every place is tried: one bad place must not leave the others without the new data.
    bool all = true;
    for (uint32_t place : blob::kPlaces) {
        uint32_t s = area::AreaSector(place, image);
        if (!area.WriteRun(s, run.data(), run.size())) {
            ReportEvent(kEventBlobWrite, &s, nullptr);
            all = false;
        }
    }
    return all;
}

bool ReadBlob(intptr_t handle, std::string& data, bool image) {
    data.clear();
    HandleSectors area(handle);
    if (!area.Valid()) return false;
    std::array<uint32_t, blob::kPlaces.size()> places{};
    for (size_t i = 0; i < places.size(); ++i) places[i] = area::AreaSector(blob::kPlaces[i], image);
    Record h{};
    if (!VoteCopies(area, places, h.data()) || os::LoadU32(h.data() + blob::kTagOffset) != blob::kTag ||
        !AreaCrcValid(h.data()))
        return false;
    const uint32_t headerSize = os::LoadU32(h.data() + blob::kHeaderSizeOff);
    const uint32_t length = os::LoadU32(h.data() + blob::kLength);
    const uint16_t crc = os::LoadU16(h.data() + blob::kDataCrc);
    // A header that passed its CRC may still come from another writer: its sizes must keep
    // the data inside the place before anything is read.
    const uint32_t dataSectors = (length + 511) / 512;
    if (length >= blob::kLengthLimit || headerSize == 0 || headerSize % 512 ||
        headerSize / 512 + dataSectors > kPlaceSectors)
        return false;
    std::string buffer(size_t{dataSectors} * 512, '\0');
    for (uint32_t place : places) {
        uint32_t first = place + headerSize / 512;
        if (!area.ReadRun(first, reinterpret_cast<uint8_t*>(buffer.data()), buffer.size())) {
            ReportEvent(kEventSectorsRead, &first, nullptr);
            continue;
        }
        data.assign(buffer.data(), length);
        if (CardCrc16(data.data(), length, area::kCrcInitial) == crc) return true;
    }
    return false;
}

}  // namespace
}  // namespace plexmod

using namespace plexmod;

extern "C" uint8_t CardAreaWriteDataBlob(intptr_t handle, const std::string* data, uint8_t image) {
    return Guard<uint8_t>(0, [&]() -> uint8_t { return data && WriteBlob(handle, *data, image != 0) ? 1 : 0; });
}

extern "C" uint8_t CardAreaReadDataBlob(intptr_t handle, std::string* data, uint8_t image) {
    return Guard<uint8_t>(0, [&]() -> uint8_t { return data && ReadBlob(handle, *data, image != 0) ? 1 : 0; });
}
