// Checking and unpacking of a card's sample-file sectors, in place, one sector at a time.
// The counters and the check seed come from the reading context; the error state belongs to
// the reading thread and is written to the debug log at the end of each part.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "card/reading_context.h"
#include "card/smp_sector_format.h"

// The thread's last sector error: kind 6 none, 3 check failed, 1 wrong channel number.
struct SmpErrorState {
    static constexpr int kNone = 6;
    static constexpr int kCheckFailed = 3;
    static constexpr int kWrongChannel = 1;
    int kind = kNone;
    uint32_t position = 0;  // byte position from the first byte of the part
};

// What one sector yields besides its samples: the pace marks as frame indices within the
// sector (at most one per frame; Packed3 has six bytes) and the Packed12 extra byte.
struct SmpSectorMarks {
    bool passed = false;
    uint32_t paceCount = 0;
    std::array<uint8_t, card::smp_sector::kWord3.framesPerSector> pace{};
    uint8_t extraByte = 0;
};

// The check word a sector must carry: over its big-endian words 0 .. words-1 (what a
// recorder computes before it writes the sector).
uint16_t SmpSectorCheckWord(const uint8_t* sector, uint32_t words, uint16_t seed);

// Word layouts: sums words 0 .. samples-per-sector-1 of the context and leaves every one of
// them in host order, whatever the result.
bool CheckWordSector(uint8_t* sector, CardReadingContext& context);
// Packed layouts: sums words 0-254 and leaves a good sector untouched.
bool CheckPackedSector(uint8_t* sector, CardReadingContext& context);

// Checks, logs and unpacks one sector. channels[i] receives channel i's frames from
// firstFrame on (three or eight channels by the layout; each must hold firstFrame + frames
// per sector values). sectorPosition is the sector's byte position within the part.
void DecodeSmpSector(uint8_t* sector, card::smp_sector::SmpLayout layout, uint16_t* const* channels,
                     uint32_t firstFrame, uint32_t sectorPosition, CardReadingContext& context,
                     SmpErrorState& errors, SmpSectorMarks& marks);

// A block of n sectors read at once: each decoded in order, its frames from firstFrame +
// sector x frames per sector, its pace marks appended to paceFrames as frame indices counted
// like the channel buffers, and (Packed12) its extra byte into extraBytes[sector] when given.
// blockPosition is the block's byte position within the part.
void DecodeSmpSectors(uint8_t* sectors, uint32_t n, card::smp_sector::SmpLayout layout, uint16_t* const* channels,
                      uint32_t firstFrame, uint32_t blockPosition, CardReadingContext& context, SmpErrorState& errors,
                      std::vector<uint64_t>& paceFrames, uint8_t* extraBytes);
