// The beat extension file ".ebi": per-beat, per-channel measurements beside the beat table.
// Only read; a missing or damaged file leaves the reader closed and the analysis works
// without it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/stream.h"
#include "ecg/data_reader.h"

class CECGBeatInfoExtReader : public CECGDataReaderBase {
public:
    CECGBeatInfoExtReader();
    ~CECGBeatInfoExtReader() override;

    bool Open(const std::u16string& path) override;
    void Close() override;
    void Reset();
    bool Flush();

    // Bits 13-14 of the level word (format 2 only); `code` is 1 when there is none.
    bool GetChannelCode(uint32_t beat, int channel, int& code) const;
    int GetSlotCount() const { return IsOpen() ? slotCount_ : 0; }
    int GetSlotOfChannel(int channel) const;
    // A private copy of the entries after the header, made on first use.
    const uint8_t* GetEntries();

    int Format() const { return format_; }
    uint32_t EntrySize() const { return entrySize_; }
    uint32_t BeatCount() const { return beatCount_; }
    uint64_t GetFileSize() const { return fileSize_; }
    const uint8_t* FirstEntry() const { return firstEntry_; }

private:
    std::array<int, 12> channelToSlot_{};
    std::array<int, 12> slotToChannel_{};
    int slotCount_ = 0;
    uint32_t entrySize_ = 16;
    uint32_t beatCount_ = 0;
    const uint8_t* firstEntry_ = nullptr;
    bool modified_ = false;
    bool copyMade_ = false;
    int format_ = 0;
    HeapBuffer copy_;
};
