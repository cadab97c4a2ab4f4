// Sector access to the raw card information area through the caller's handle, the CRC-16 of
// area records, and the vote over redundant copies.
#pragma once

#include <cstdint>
#include <span>

#include "control_header.h"

namespace plexmod {

// Reads one 512-byte sector of an area, by sector number.
class ISectorSource {
public:
    virtual ~ISectorSource() = default;
    virtual bool ReadSector(uint32_t sector, uint8_t* out512) = 0;
};

// The caller's handle (a whole card, or the image file): sector s at byte s x 512.
class HandleSectors final : public ISectorSource {
public:
    explicit HandleSectors(intptr_t handle) : handle_(handle) {}
    bool Valid() const { return handle_ >= 0; }
    bool ReadSector(uint32_t sector, uint8_t* out512) override;
    bool ReadRun(uint32_t sector, uint8_t* out, size_t bytes);
    // Writes `bytes` from `sector` on and flushes; reports nothing.
    bool WriteRun(uint32_t sector, const uint8_t* data, size_t bytes);

private:
    intptr_t handle_;
};

uint16_t AreaCrc(const uint8_t* record512);
bool AreaCrcValid(const uint8_t* record512);
void SetAreaCrc(uint8_t* record512);

// Votes over the copies at `sectors`. A copy that cannot be read (event 1) or whose own CRC-16
// is wrong has no vote; among the others the first copy with the most equal copies wins. No
// two agreeing copies: event 32 and false. A winner that not all copies agree with: event 33.
bool VoteCopies(ISectorSource& source, std::span<const uint32_t> sectors, uint8_t* out512);

}  // namespace plexmod
