/*
 * Reads per-channel beat data from a mapped file of fixed-size entries, one entry per slot for
 * each beat. Open checks the header and works out the slot layout, which the lookups then rely on.
 * Changes are written back by Flush, which Close and so the destructor also run.
 */
#include "ecg/beat_info_ext_reader.h"

#include <cstring>
#include <sys/mman.h>
#include <sys/time.h>

#include "ecg/ebi_format.h"
#include "os/bytes.h"

CECGBeatInfoExtReader::CECGBeatInfoExtReader() {
    write_ = true;
    Reset();
}

CECGBeatInfoExtReader::~CECGBeatInfoExtReader() { Close(); }

void CECGBeatInfoExtReader::Reset() {
    channelToSlot_.fill(-1);
    slotToChannel_.fill(-1);
    slotCount_ = 0;
    entrySize_ = 16;
    beatCount_ = 0;
    firstEntry_ = nullptr;
    modified_ = false;
    copyMade_ = false;
    format_ = 0;
}

bool CECGBeatInfoExtReader::Open(const std::u16string& path) {
    Reset();
    if (!CECGDataReaderBase::Open(path) || !View()) return false;
    const uint8_t* v = View();
    // A header must be whole, carry the magic, and describe entries that can be counted.
    bool ok = viewSize_ >= ebi::kHeaderSize && os::LoadU32(v) == ebi::kMagic;
    if (ok) {
        format_ = os::LoadU32(v + ebi::kOffVersion) == ebi::kVersion12Lead ? 2 : 1;
        entrySize_ = os::LoadU16(v + ebi::kOffEntrySize);
        if (format_ == 2) {
            for (int c = 0; c < 12; ++c) channelToSlot_[c] = slotToChannel_[c] = c;
            slotCount_ = 12;
        } else {
            // Only channels whose bit is set have a slot, packed in channel order: mask 0x0005
            // gives channel 0 slot 0 and channel 2 slot 1.
            const uint16_t mask = os::LoadU16(v + ebi::kOffChannelMask);
            for (int c = 0; c < 12; ++c) {
                if (!(mask & (1u << c))) continue;
                channelToSlot_[c] = slotCount_;
                slotToChannel_[slotCount_++] = c;
            }
        }
        ok = entrySize_ != 0 && slotCount_ != 0;
    }
    if (!ok) {
        Close();
        return false;
    }
    firstEntry_ = v + ebi::kHeaderSize;
    // With 16-byte entries and 12 slots a beat takes 192 bytes; an incomplete beat at the end is
    // not counted.
    beatCount_ = static_cast<uint32_t>((viewSize_ - ebi::kHeaderSize) / entrySize_ / slotCount_);
    return true;
}

void CECGBeatInfoExtReader::Close() {
    // Flush needs both the view and modified_, so it must run before the base closes and Reset
    // clears the flag.
    Flush();
    CECGDataReaderBase::Close();
    Reset();
}

bool CECGBeatInfoExtReader::Flush() {
    if (!IsOpen() || !View()) return false;
    if (!modified_) return true;
    ::msync(view_, viewSize_, MS_SYNC);
    ::futimes(fd_, nullptr);  // the last-write time tells the record list the file changed
    modified_ = false;
    return true;
}

bool CECGBeatInfoExtReader::GetChannelCode(uint32_t beat, int channel, int& code) const {
    // Callers that ignore the result get 1 on failure.
    code = 1;
    if (format_ != 2 || beat >= beatCount_ || !firstEntry_) return false;
    if (channel < 0 || channel >= 12 || channelToSlot_[channel] < 0) return false;
    const uint64_t at = (static_cast<uint64_t>(beat) * slotCount_ + channelToSlot_[channel]) * entrySize_;
    if (entrySize_ < ebi::kLevelWordOffset + 2) return false;
    const uint16_t word = os::LoadU16(firstEntry_ + at + ebi::kLevelWordOffset);
    // The code is bits 13 and 14 of the word, so it lies in 0 to 3: 0x4000 gives 2.
    code = (word >> 13) & 3;
    return true;
}

int CECGBeatInfoExtReader::GetSlotOfChannel(int channel) const {
    return (channel < 0 || channel >= 12) ? -1 : channelToSlot_[channel];
}

const uint8_t* CECGBeatInfoExtReader::GetEntries() {
    if (!View()) return nullptr;
    // The entries are copied once per opened file. Later calls return the same copy, which does
    // not follow changes made in the mapping afterwards.
    if (!copyMade_) {
        if (viewSize_ <= ebi::kHeaderSize) return nullptr;
        const uint64_t n = viewSize_ - ebi::kHeaderSize;
        if (n > UINT32_MAX) return nullptr;
        copy_.Reserve(static_cast<uint32_t>(n));
        std::memcpy(copy_.Data(), View() + ebi::kHeaderSize, n);
        copyMade_ = true;
    }
    return copy_.Data();
}
