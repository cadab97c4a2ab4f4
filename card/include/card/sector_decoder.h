// Decoding of an area card's sample sectors, a whole block at a time and in place: every
// sector is checked (a failed one is zeroed but keeps its side byte, so later positions stay
// right), its samples go to the channel buffers, its side byte to the ".beq" stream, its
// pace marks to the ".pac" stream and its event flag to the event list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "card/area_sector_format.h"
#include "card/channel_buffer_set.h"
#include "card/reading_context.h"
#include "core/memfile.h"

// One event-flagged sector, as stored in the 8-byte event record.
struct EventSectorRecord {
    uint32_t sector = 0;
    uint16_t check = 0;
};

struct SectorDecoder {
    static constexpr int kStateNoError = 6;
    static constexpr int kStateCheckFailed = 3;
    static constexpr uint32_t kSideStreamGrowth = 6144;
    static constexpr uint32_t kPaceStreamGrowth = 102400;

    SectorDecoder(ChannelBufferSet& buffers, CardReadingContext& context);
    SectorDecoder(const SectorDecoder&) = delete;
    SectorDecoder& operator=(const SectorDecoder&) = delete;

    int state = kStateNoError;
    CMemFileExt sideBytes{kSideStreamGrowth};
    CMemFileExt paceMarks{kPaceStreamGrowth};
    std::vector<EventSectorRecord> events;
    CardReadingContext& context;

    bool sideBytesOn = false;
    bool paceMarksOn = false;
    bool eventsOn = false;
    bool motionDataOn = false;
    bool checkOn = false;

    uint32_t sideByteCount = 0;      // side bytes collected in the current part
    int32_t lastFailurePosition = -1;  // byte offset within the part; -1 none
    uint32_t blockSampleIndex = 0;   // next index into the channel buffers
    uint32_t partByteOffset = 0;     // of the block's first sector within the part

    uint16_t* interleave;
    size_t interleaveCapacity;
    uint16_t* channels[ChannelBufferSet::kMaxChannels] = {};
    int channelCount;
    size_t channelCapacity;

    using Crc16Function = uint16_t (*)(const void*, uint32_t, uint16_t);
    Crc16Function crc16;
};

// Decodes n consecutive sectors of one block, in place. Sectors beyond what the channel
// buffers still hold are left alone; the result is the number decoded (n when the block
// fits, as it always does for blocks of the read buffer's size).
uint32_t DecodeCardSectors(SectorDecoder& decoder, card::area_sector::AreaLayout layout,
                           uint8_t* sectors, uint32_t n);
// Counts and checks one sector; a failed one is zeroed except its side byte and logged while
// fewer than 100 sectors of the reading have failed.
bool CheckSectorCrc(SectorDecoder& decoder, uint8_t* sector, uint32_t indexInBlock);
void AddEventSector(SectorDecoder& decoder, uint32_t indexInBlock);
// Writes n time points of the stored channels into the interleave buffer (channel 0 first)
// and gives the number of values written; 0 for a lead value without a layout or a count
// that does not fit.
uint32_t InterleaveChannels(SectorDecoder& decoder, int leadValue, uint32_t n);
// Saves the pace-mark stream as the part's ".pac". True at once when pace marks are off or
// there are none; a failure is logged and gives false, never an exception.
bool SavePaceFile(SectorDecoder& decoder, std::u16string_view path);
