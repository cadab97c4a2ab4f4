// The reader of the open record's sample file ".dat": the file is mapped, not read. On start
// the reader reserves an address range so that a data file can be placed in one piece; the
// file is mapped over the start of that range, the rest of the range stays reserved.
// On this 64-bit system a file larger than the range is still mapped whole when the address
// space allows; 64 MB windows remain only as the fallback when it does not.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/stream.h"

namespace ecgdata {
constexpr uint64_t kReserveSize = 0x24400000;  // 608,174,080 bytes
constexpr uint64_t kWindowSize = 0x4000000;    // 64 MB
// Error codes of a failed open, as the record context tells them apart.
constexpr int kErrorNotFound = 2;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorGeneric = 31;
constexpr int kErrorInUse = 32;

// The larger of the page size and the allocation granularity; 0x10000 when unknown.
uint64_t MappingGranularity();
// Shown to the user when the address range cannot be reserved or released. The program
// installs its message box once it can show one; what is said before any sink is set (or
// after it was cleared) is held and handed to the next sink, in order.
void SetReaderMessageSink(std::function<void(const std::u16string&)> sink);
void ShowReaderMessage(const std::u16string& text);
}  // namespace ecgdata

class CECGDataReaderBase {
public:
    CECGDataReaderBase() = default;
    virtual ~CECGDataReaderBase();
    CECGDataReaderBase(const CECGDataReaderBase&) = delete;
    CECGDataReaderBase& operator=(const CECGDataReaderBase&) = delete;

    virtual void MapView(void* base);
    virtual void PrepareView() {}
    virtual bool Open(const std::u16string& path);
    virtual void Close();

    void SetReservationMode(bool on);
    bool ReservationMode() const { return reservationMode_; }
    int GetLastError() const { return lastError_; }
    bool IsOpen() const { return fd_ >= 0; }
    const uint8_t* View() const { return static_cast<const uint8_t*>(view_); }
    uint8_t* MutableView() { return static_cast<uint8_t*>(view_); }
    uint64_t ViewSize() const { return viewSize_; }
    uint64_t GetFileSize() const { return fileSize_; }
    const void* ReservedBase() const { return reserveBase_; }
    uint64_t ReservedSize() const { return reserveSize_; }

protected:
    bool ReserveRange();
    void ReleaseRange();
    void ReserveRest();
    // Maps [offset, offset+size) of the file at `base` (over our own reservation) or
    // anywhere; false leaves no view.
    bool MapAt(void* base, uint64_t offset, uint64_t size);
    void Unmap();

    int fd_ = -1;
    void* view_ = nullptr;
    uint64_t viewSize_ = 0;
    uint64_t fileSize_ = 0;
    bool write_ = false;
    bool reservationMode_ = false;
    bool exclusive_ = false;
    void* reserveBase_ = nullptr;
    uint64_t reserveSize_ = 0;
    int lastError_ = 0;
};

class CECGDataReader : public CECGDataReaderBase {
public:
    explicit CECGDataReader(bool reserve);
    ~CECGDataReader() override;

    void MapView(void* base) override;
    void PrepareView() override;
    void Close() override;

    uint64_t WindowOffset() const { return windowOffset_; }
    bool WindowMode() const { return windowMode_; }
    bool WholeFileMapped() const { return wholeFileMapped_; }

private:
    uint64_t windowOffset_ = 0;
    bool windowMode_ = false;
    bool wholeFileMapped_ = false;
};

// The one reader of the open record's samples, built on first use (the start-up sequence
// builds it right after releasing the launcher's reservation).
CECGDataReader& GetECGDataReader();

// What the launcher recorded in its hand-over file: the address it reserved in this process
// and the process id it was for (both 0 when there was no hand-over).
struct LoaderHandover {
    uint64_t address = 0;
    uint32_t processId = 0;
};
// Frees the launcher's reservation when it was made for this process. True when something
// was freed; "Free VirtualMemory Fail!" is shown when it cannot be freed.
bool ReleaseLoaderReservation(const LoaderHandover& handover);

class DisplayFilterChain;
struct RecordSignalInfo;

// The sample layout of a ".dat": frames of one value per stored channel, no header.
class DataLayout {
public:
    DataLayout() { Reset(); }
    void Reset();
    void Set(int64_t byteCount, int32_t format, int32_t dataOffset, int32_t channels, int32_t bits);
    // Format, channel count and bits from the record's signal description.
    void SetFromSignalInfo(int64_t byteCount, const RecordSignalInfo& info, int32_t dataOffset);
    // Samples per channel; -1 for a layout without a defined count.
    int64_t SampleCount() const { return sampleCount_; }
    static int64_t ComputeSampleCount(int64_t byteCount, int32_t format, int32_t channels,
                                      int32_t bits);

    int64_t ByteCount() const { return byteCount_; }
    int32_t Format() const { return format_; }
    int32_t DataOffset() const { return dataOffset_; }
    int32_t ChannelCount() const { return channels_; }
    int32_t BitsPerSample() const { return bits_; }
    HeapBuffer& SampleBuffer() { return buffer_; }
    DisplayFilterChain* FilterChain() const { return chain_; }
    void SetFilterChain(DisplayFilterChain* chain) { chain_ = chain; }

private:
    int64_t byteCount_ = 0;
    int32_t format_ = 0;
    int32_t dataOffset_ = 0;
    int32_t channels_ = 0;
    int32_t bits_ = 8;
    int64_t sampleCount_ = 0;
    HeapBuffer buffer_;
    DisplayFilterChain* chain_ = nullptr;
};

// The layout the display panels draw through; every record open resets it.
DataLayout& GetDisplayDataLayout();
