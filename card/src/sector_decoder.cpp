/*
 * Decodes blocks of card sectors into one sample buffer per channel and, where switched on,
 * gathers side bytes, pace marks and event sectors on the way. The caller sets the part's byte
 * offset, from which sector and sample numbers are derived, and the sample index, which decoding
 * only moves forward. A sector failing its check is cleared but still decoded, so later samples
 * keep their place in time. InterleaveChannels then merges the channel buffers, and SavePaceFile
 * stores the marks collected over the blocks.
 */
#include "card/sector_decoder.h"

#include <algorithm>
#include <cstring>

#include "card/event_record_format.h"
#include "card/twelve_bit_packing.h"
#include "cardlib/plexmod.h"
#include "core/debuglog.h"
#include "core/eventlog.h"
#include "core/file.h"
#include "os/bytes.h"

namespace as = card::area_sector;

// Holds pointers into the buffer set, which therefore has to outlive the decoder. crc16 is null
// when the library lacks the entry.
SectorDecoder::SectorDecoder(ChannelBufferSet& buffers, CardReadingContext& ctx)
    : context(ctx),
      interleave(buffers.InterleaveBuffer()),
      interleaveCapacity(buffers.InterleaveCapacity()),
      channelCount(buffers.ChannelCount()),
      channelCapacity(buffers.ChannelCapacity()),
      crc16(plexmod::Bind<plexmod::ord::CardCrc16>()) {
    for (int i = 0; i < channelCount; ++i) channels[i] = buffers.Channel(i);
    // A block flagging every sector as an event then needs no allocation while decoding.
    events.reserve(ChannelBufferSet::kBlockSectors);
}

bool CheckSectorCrc(SectorDecoder& d, uint8_t* sector, uint32_t indexInBlock) {
    d.context.sectorsChecked.fetch_add(1);
    // Unchecked decoding keeps every sector; zeroing them all would throw the data away.
    if (!d.checkOn) return true;
    // The checksum covers the bytes in front of the check word. With checking on and no crc16, no
    // sector can pass.
    if (d.crc16 &&
        d.crc16(sector, as::kCheckWord, as::kCrcInitial) == os::LoadU16(sector + as::kCheckWord))
        return true;
    const bool logIt = d.context.CountFailure();
    // The side byte survives the clearing because DecodeCardSectors still writes one per sector.
    const uint8_t side = sector[as::kSideByte];
    std::memset(sector, 0, as::kSectorSize);
    sector[as::kSideByte] = side;
    d.state = SectorDecoder::kStateCheckFailed;
    const uint32_t position = d.partByteOffset + indexInBlock * as::kSectorSize;
    d.lastFailurePosition = static_cast<int32_t>(position);
    if (logIt) DebugPrintf(u"Check Error!=0x%X\n", position);
    return false;
}

void AddEventSector(SectorDecoder& d, uint32_t indexInBlock) {
    if (!d.eventsOn) return;
    // Numbered from the start of the part: a block starting at sector 10 with index 3 gives 13.
    const uint32_t k = d.partByteOffset / as::kSectorSize + indexInBlock;
    d.events.push_back({k, card::event_record::Check(k, 0)});
}

namespace {

void AppendPaceMark(SectorDecoder& d, uint64_t sample) {
    uint8_t record[8];
    os::StoreU64(record, sample);
    d.paceMarks.Write(record, sizeof record);
}

void CollectPaceMarks(SectorDecoder& d, const as::AreaLayoutInfo& info, const uint8_t* sector,
                      uint64_t base) {
    const uint8_t* pace = sector + info.paceFirst;
    // A pace byte of 0 normally means an empty slot, so a mark on the sector's very first sample
    // needs the flag to be told apart. It is then the only mark taken from the sector.
    if ((sector[as::kFlagByte] & as::kFlagPaceAtStart) && pace[0] == 0) {
        AppendPaceMark(d, base);
        return;
    }
    // Only the one-lead layout has more samples than a byte counts; its high mark says from
    // which pace byte on the values count from sample 256.
    const uint32_t highFrom =
        info.highMarkByte >= 0 && sector[info.highMarkByte] != 0 ? sector[info.highMarkByte] - 1u
                                                                 : info.paceCount;
    // The high mark counts from 1: a value of 3 makes highFrom 2, so the third pace byte and those
    // after it get the 256 added. Without a high mark highFrom equals paceCount and none does.
    for (uint32_t i = 0; i < info.paceCount; ++i)
        if (pace[i] != 0) AppendPaceMark(d, base + pace[i] + (i >= highFrom ? as::kHighMarkBase : 0));
}

// Writes without bounds checks; DecodeCardSectors has already cut the sector count to the room
// left.
void UnpackSamples(SectorDecoder& d, const as::AreaLayoutInfo& info, const uint8_t* sector) {
    const uint32_t c = info.channels;
    uint32_t index = d.blockSampleIndex;
    uint32_t channel = 0;
    auto put = [&](uint16_t value) {
        d.channels[channel][index] = value;
        if (++channel == c) {
            channel = 0;
            ++index;
        }
    };
    // Each three bytes hold two samples, dealt out to the channels in turn. With three channels
    // the first pair fills channels 0 and 1, and the next pair channel 2 and then channel 0 of the
    // following index.
    for (uint32_t b = 0; b < info.sampleBytes; b += 3) {
        uint16_t first, second;
        card::UnpackTwelveBitPair(sector + b, first, second);
        put(first);
        put(second);
    }
    d.blockSampleIndex = index;
}

}  // namespace

// Returns the sectors decoded, which may be fewer than asked. Sectors that fail the check are
// altered in the caller's memory.
uint32_t DecodeCardSectors(SectorDecoder& d, as::AreaLayout layout, uint8_t* sectors, uint32_t n) {
    const as::AreaLayoutInfo& info = as::Info(layout);
    if (static_cast<uint32_t>(d.channelCount) < info.channels) return 0;
    // The comparison keeps the unsigned subtraction from wrapping. With capacity 1000, index 900
    // and 30 samples per sector, the room of 100 allows 3 sectors.
    const size_t room = d.channelCapacity > d.blockSampleIndex ? d.channelCapacity - d.blockSampleIndex : 0;
    n = static_cast<uint32_t>(std::min<size_t>(n, room / info.samplesPerChannel));
    const uint32_t s = info.samplesPerChannel;
    uint64_t base = static_cast<uint64_t>(d.partByteOffset / as::kSectorSize) * s;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* sector = sectors + static_cast<size_t>(i) * as::kSectorSize;
        // Comes before anything else reads the sector. The result is not needed, as a failed
        // sector is decoded in its cleared form.
        CheckSectorCrc(d, sector, i);
        if (d.sideBytesOn) d.sideBytes.Write(sector + as::kSideByte, 1);
        if (d.paceMarksOn) CollectPaceMarks(d, info, sector, base);
        if (d.eventsOn && (sector[as::kFlagByte] & as::kFlagEvent)) AddEventSector(d, i);
        UnpackSamples(d, info, sector);
        base += s;
    }
    if (d.sideBytesOn) d.sideByteCount += n;
    return n;
}

// Returns the values written, not the samples per channel: 2 samples of 3 channels give 6, ordered
// by time and then by channel. 0 means an unknown layout or too small a buffer.
uint32_t InterleaveChannels(SectorDecoder& d, int leadValue, uint32_t n) {
    const auto layout = as::LayoutForLeadValue(leadValue);
    if (!layout) return 0;
    const uint32_t c = as::Info(*layout).channels;
    if (static_cast<uint32_t>(d.channelCount) < c || n > d.channelCapacity ||
        static_cast<size_t>(n) * c > d.interleaveCapacity)
        return 0;
    uint16_t* out = d.interleave;
    if (c == 1) {
        std::memcpy(out, d.channels[0], n * sizeof(uint16_t));
        return n;
    }
    for (uint32_t t = 0; t < n; ++t)
        for (uint32_t ch = 0; ch < c; ++ch) *out++ = d.channels[ch][t];
    return n * c;
}

bool SavePaceFile(SectorDecoder& d, std::u16string_view path) {
    // Nothing to save counts as success, so true does not prove that a file exists.
    if (!d.paceMarksOn || d.paceMarks.GetLength() == 0) return true;
    try {
        // A false result and a CFileException end in the same log entry and return value.
        if (d.paceMarks.SaveFile(path, false, 0)) return true;
    } catch (const CFileException&) {
    }
    KernelErrorPrintf(u"Save Pace File Error!%s", path);
    return false;
}
