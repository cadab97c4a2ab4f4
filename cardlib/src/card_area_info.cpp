// The card-information record of an area card: read by vote, written in its two runs of four
// copies, prepared for a new recording; and the option flags of the parameter record.
#include <algorithm>
#include <cstring>

#include "area_history.h"
#include "area_io.h"
#include "cardlib/card_info_format.h"
#include "cardlib/plexmod_api.h"
#include "library_state.h"
#include "os/bytes.h"
#include "os/clock.h"
#include "os/text.h"
#include "os/time_zone.h"

namespace plexmod {
namespace {

// The CRC set here matches the otherwise empty record; any field stored afterwards makes it stale
// until SetAreaCrc runs again.
void MakeFresh(uint8_t* r) {
    std::memset(r, 0, cardinfo::kSize);
    os::StoreU32(r + cardinfo::kTagOffset, cardinfo::kTag);
    SetAreaCrc(r);
}

// `out` becomes a fresh, valid record first, and the vote works in a separate buffer. On every
// failure the caller therefore holds an empty record and never a half-accepted one.
bool ReadInfo(intptr_t handle, uint8_t* out, bool image) {
    MakeFresh(out);
    HandleSectors source(handle);
    if (!source.Valid()) return false;
    Record r{};
    auto sectors = area::CopySectors(area::kCardInfo, image);
    if (!VoteCopies(source, sectors, r.data())) return false;
    if (os::LoadU32(r.data() + cardinfo::kTagOffset) != cardinfo::kTag || !AreaCrcValid(r.data())) return false;
    std::memcpy(out, r.data(), cardinfo::kSize);
    return true;
}

bool WriteRunReported(HandleSectors& target, uint32_t sector, const uint8_t* data, size_t bytes) {
    if (target.WriteRun(sector, data, bytes)) return true;
    ReportEvent(kEventSectorWrite, &sector, nullptr);
    return false;
}

// Stamps the tag and CRC into the caller's own record, so accessors may change fields freely
// before this call.
bool WriteInfo(intptr_t handle, uint8_t* record, bool image) {
    os::StoreU32(record + cardinfo::kTagOffset, cardinfo::kTag);
    SetAreaCrc(record);
    HandleSectors target(handle);
    if (!target.Valid()) return false;
    uint8_t run[area::kCopiesPerRun * area::kSectorSize];
    for (size_t i = 0; i < area::kCopiesPerRun; ++i) std::memcpy(run + i * area::kSectorSize, record, area::kSectorSize);
    bool first = WriteRunReported(target, area::AreaSector(area::kCardInfo.first, image), run, sizeof run);
    // The second run is attempted even when the first failed, so that one intact group of copies
    // may still reach the card. Success needs both.
    bool second = WriteRunReported(target, area::AreaSector(area::kCardInfo.second, image), run, sizeof run);
    return first && second;
}

// `record` is input and output: it brings the previous record, which is saved before MakeFresh
// clears it, and leaves as the new one. The previous contents come from the caller's memory and
// are not read from the card here.
bool Prepare(intptr_t handle, uint8_t* record, CardAreaPrepareRequest& req, bool image) {
    Record old{};
    std::memcpy(old.data(), record, cardinfo::kSize);
    const uint16_t oldCount = os::LoadU16(old.data() + cardinfo::kPrepareCount);

    MakeFresh(record);
    os::StoreU64(record + cardinfo::kPrepareTime, static_cast<uint64_t>(os::NowUnix()));
    record[cardinfo::kLengthCode] = req.kind == 8   ? cardinfo::kLength48h
                                    : req.kind == 9 ? cardinfo::kLength168h
                                                    : cardinfo::kLength24h;
    // Modes 0 to 2 are stored as they are; anything higher becomes kPacemakerOther.
    record[cardinfo::kPacemaker] =
        req.pacemakerMode <= 2 ? static_cast<uint8_t>(req.pacemakerMode) : cardinfo::kPacemakerOther;
    // The count continues from the previous record and wraps in 16 bits, so 65535 is followed by
    // 0.
    os::StoreU16(record + cardinfo::kPrepareCount, static_cast<uint16_t>(oldCount + 1));
    os::StoreU32(record + cardinfo::kCardValue, 0xFFFFFFFFu);
    record[cardinfo::kState] = req.state <= 2 ? static_cast<uint8_t>(req.state) : 0;
    os::StoreU32(record + cardinfo::kLongRecording, req.longRecordingValue);
    os::StoreU32(record + cardinfo::kField436, cardinfo::kField436Value);
    if (auto tz = os::TimeZone().Rules()) {
        // The flag tells a real offset of 0 from an unknown one: without rules both the bit and
        // the byte stay 0.
        os::StoreU32(record + cardinfo::kFlags, os::LoadU32(record + cardinfo::kFlags) | cardinfo::kFlagTimeZoneValid);
        // The offset is kept in steps of six minutes: a bias of 60 gives 10, and -330 gives -55,
        // stored as the byte 201.
        record[cardinfo::kTimeZone] = static_cast<uint8_t>(static_cast<int8_t>(tz->biasMinutes * 60 / 360));
    }
    os::StoreU32(record + cardinfo::kNumber, req.number);
    if (req.patientId) {
        // One unit is held back so that the text always ends in a zero unit, left there by
        // MakeFresh.
        auto id = os::TruncateUnits(req.patientId, cardinfo::kPatientIdUnits - 1);
        for (size_t i = 0; i < id.size(); ++i) os::StoreU16(record + cardinfo::kPatientId + 2 * i, id[i]);
    }
    // The new record goes first. If it fails, nothing is appended to the history, though `record`
    // in memory has already changed.
    if (!WriteInfo(handle, record, image)) return false;
    AppendHistory(handle, old.data(), req.resultFlags, image);  // its outcome is in the flags
    return true;
}

}  // namespace
}  // namespace plexmod

using namespace plexmod;

extern "C" uint8_t CardAreaReadInfo(intptr_t handle, uint8_t* record, uint8_t image) {
    return Guard<uint8_t>(0, [&]() -> uint8_t { return record && ReadInfo(handle, record, image != 0) ? 1 : 0; });
}

extern "C" uint8_t CardAreaWriteInfo(intptr_t handle, uint8_t* record, uint8_t image) {
    return Guard<uint8_t>(0, [&]() -> uint8_t { return record && WriteInfo(handle, record, image != 0) ? 1 : 0; });
}

// Returns 0 both for a record with no flags set and for one that could not be read or agreed on.
extern "C" uint32_t CardAreaGetParameterFlags(intptr_t handle, uint8_t image) {
    return Guard<uint32_t>(0, [&]() -> uint32_t {
        HandleSectors source(handle);
        if (!source.Valid()) return 0;
        Record r{};
        if (!VoteCopies(source, area::CopySectors(area::kParameter, image != 0), r.data()) || !AreaCrcValid(r.data()))
            return 0;
        return os::LoadU32(r.data() + area::kParameterFlags);
    });
}

extern "C" uint8_t CardAreaPrepare(intptr_t handle, uint8_t* record, CardAreaPrepareRequest* request, uint8_t image) {
    return Guard<uint8_t>(0, [&]() -> uint8_t {
        if (handle < 0 || !record || !request) return 0;
        return Prepare(handle, record, *request, image != 0) ? 1 : 0;
    });
}
