#include "ecg/data_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <vector>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file.h"
#include "os/regular_file.h"
#include "records/record_info.h"

namespace ecgdata {
namespace {

// The reader speaks before any window exists (the start-up builds it first): what it says
// then is kept until the program's message box takes over.
struct MessageSink {
    std::mutex lock;
    std::function<void(const std::u16string&)> show;
    std::vector<std::u16string> held;
};
MessageSink& Sink() {
    static MessageSink sink;
    return sink;
}

int ErrorCodeOf(int err) {
    switch (err) {
        case ENOENT: case ENOTDIR: return kErrorNotFound;
        case EACCES: case EPERM: case EROFS: return kErrorAccessDenied;
        case EBUSY: case ETXTBSY: case EWOULDBLOCK: return kErrorInUse;
        default: return kErrorGeneric;
    }
}

}  // namespace

uint64_t MappingGranularity() {
    static const uint64_t g = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        // Windows maps at 64 KB boundaries; keep the larger so offsets stay portable.
        const uint64_t p = page > 0 ? static_cast<uint64_t>(page) : 0;
        return p > 0x10000 ? p : uint64_t{0x10000};
    }();
    return g;
}

void SetReaderMessageSink(std::function<void(const std::u16string&)> sink) {
    std::vector<std::u16string> held;
    {
        std::lock_guard guard(Sink().lock);
        Sink().show = sink;
        if (sink) held.swap(Sink().held);
    }
    for (const auto& text : held) sink(text);
}

void ShowReaderMessage(const std::u16string& text) {
    std::function<void(const std::u16string&)> show;
    {
        std::lock_guard guard(Sink().lock);
        if (!Sink().show) {
            Sink().held.push_back(text);
            return;
        }
        show = Sink().show;
    }
    show(text);
}

}  // namespace ecgdata

using namespace ecgdata;

CECGDataReaderBase::~CECGDataReaderBase() {
    Unmap();
    if (fd_ >= 0) ::close(fd_);
    ReleaseRange();
}

void CECGDataReaderBase::SetReservationMode(bool on) {
    if (on == reservationMode_) return;
    if (on) {
        if (!ReserveRange()) {
            ShowReaderMessage(u"Reserve Address Fail!");
            return;
        }
        reservationMode_ = true;
    } else {
        ReleaseRange();
        reservationMode_ = false;
    }
}

bool CECGDataReaderBase::ReserveRange() {
    ReleaseRange();
    void* p = ::mmap(nullptr, kReserveSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    reserveBase_ = p;
    reserveSize_ = kReserveSize;
    return true;
}

void CECGDataReaderBase::ReleaseRange() {
    if (reserveBase_ && reserveSize_) ::munmap(reserveBase_, reserveSize_);
    reserveBase_ = nullptr;
    reserveSize_ = 0;
}

bool CECGDataReaderBase::MapAt(void* base, uint64_t offset, uint64_t size) {
    if (size == 0) return false;
    const int prot = PROT_READ | (write_ ? PROT_WRITE : 0);
    int flags = MAP_SHARED;
    // Over our own reservation the placement is exact and atomic: the mapping replaces the
    // reserved pages, and whatever lies behind it stays reserved.
    if (base) flags |= MAP_FIXED;
    void* p = ::mmap(base, size, prot, flags, fd_, static_cast<off_t>(offset));
    if (p == MAP_FAILED) return false;
    view_ = p;
    viewSize_ = size;
    return true;
}

void CECGDataReaderBase::Unmap() {
    if (view_) ::munmap(view_, viewSize_);
    view_ = nullptr;
    viewSize_ = 0;
}

void CECGDataReaderBase::MapView(void* base) {
    const uint64_t size = fileSize_ < kReserveSize ? fileSize_ : kReserveSize;
    if (!MapAt(base, 0, size)) viewSize_ = 0;
}

bool CECGDataReaderBase::Open(const std::u16string& path) {
    lastError_ = 0;
    Close();
    // A FIFO or a device named as the data file is refused without waiting on it.
    const int fd = os::OpenRegularFile(ToPath(path), (write_ ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        lastError_ = ErrorCodeOf(errno);
        fileSize_ = 0;
        return false;
    }
    // A writer holding the file exclusively makes it "in use", as a sharing violation would.
    struct stat st {};
    if (::flock(fd, (exclusive_ ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        lastError_ = kErrorInUse;
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        lastError_ = kErrorGeneric;
    }
    if (lastError_ != 0) {
        ::close(fd);
        fileSize_ = 0;
        return false;
    }
    fd_ = fd;
    fileSize_ = static_cast<uint64_t>(st.st_size);
    PrepareView();
    void* base = nullptr;
    if (reservationMode_ && reserveBase_) {
        if (fileSize_ <= reserveSize_) {
            base = reserveBase_;  // the view replaces the front of the reserved range
        } else {
            ReleaseRange();       // too large for the range: placed wherever it fits
        }
    }
    MapView(base);
    if (base && !view_) {
        // A failed fixed mapping may have disturbed the range: take a fresh one.
        reserveBase_ = nullptr;
        reserveSize_ = 0;
        ::munmap(base, kReserveSize);
        ReserveRange();
    }
    if (reservationMode_ && base && view_) ReserveRest();
    return view_ != nullptr;
}

void CECGDataReaderBase::ReserveRest() {
    // The view took the front of the range; what lies behind it is still reserved.
    const long page = ::sysconf(_SC_PAGESIZE);
    const uint64_t p = page > 0 ? static_cast<uint64_t>(page) : 4096;
    const uint64_t used = (viewSize_ + p - 1) / p * p;
    auto* front = static_cast<uint8_t*>(view_);
    if (used < kReserveSize) {
        reserveBase_ = front + used;
        reserveSize_ = kReserveSize - used;
    } else {
        reserveBase_ = nullptr;
        reserveSize_ = 0;
    }
}

void CECGDataReaderBase::Close() {
    Unmap();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    ReleaseRange();
    if (reservationMode_ && !ReserveRange()) reservationMode_ = false;
}

CECGDataReader::CECGDataReader(bool reserve) {
    if (reserve) SetReservationMode(true);
}

CECGDataReader::~CECGDataReader() = default;

void CECGDataReader::PrepareView() {
    windowMode_ = false;
    windowOffset_ = 0;
    wholeFileMapped_ = false;
}

void CECGDataReader::MapView(void* base) {
    // Whole file first; the 64 MB window only when the address space has no room for it.
    if (MapAt(base, 0, fileSize_)) {
        wholeFileMapped_ = true;
        return;
    }
    if (base || fileSize_ <= kWindowSize) return;
    windowMode_ = true;
    const uint64_t g = MappingGranularity();
    windowOffset_ = windowOffset_ / g * g;
    uint64_t size = kWindowSize;
    if (windowOffset_ + size > fileSize_) size = fileSize_ - windowOffset_;
    if (!MapAt(nullptr, windowOffset_, size)) viewSize_ = 0;
}

void CECGDataReader::Close() {
    CECGDataReaderBase::Close();
    windowOffset_ = 0;
    windowMode_ = false;
    wholeFileMapped_ = false;
}

CECGDataReader& GetECGDataReader() {
    static CECGDataReader reader(true);
    return reader;
}

bool ReleaseLoaderReservation(const LoaderHandover& handover) {
    if (handover.address == 0 || handover.processId != static_cast<uint32_t>(::getpid())) return false;
    void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(handover.address));
    if (::munmap(p, kReserveSize) == 0) return true;
    ShowReaderMessage(u"Free VirtualMemory Fail!");
    return false;
}

void DataLayout::Reset() {
    byteCount_ = 0;
    format_ = 0;
    dataOffset_ = 0;
    channels_ = 0;
    bits_ = 8;
    sampleCount_ = 0;
}

void DataLayout::Set(int64_t byteCount, int32_t format, int32_t dataOffset, int32_t channels,
                     int32_t bits) {
    byteCount_ = byteCount;
    format_ = format;
    dataOffset_ = dataOffset;
    channels_ = channels;
    bits_ = bits;
    sampleCount_ = ComputeSampleCount(byteCount, format, channels, bits);
}

void DataLayout::SetFromSignalInfo(int64_t byteCount, const RecordSignalInfo& info, int32_t dataOffset) {
    // Values that do not fit the layout's fields give a layout without a sample count.
    auto narrow = [](uint32_t v) { return v > 0x7FFFFFFFu ? int32_t{-1} : static_cast<int32_t>(v); };
    Set(byteCount, narrow(info.leadSetFormat), dataOffset, narrow(info.channelCount), narrow(info.bitsPerSample));
}

int64_t DataLayout::ComputeSampleCount(int64_t byteCount, int32_t format, int32_t channels,
                                       int32_t bits) {
    if (byteCount < 0) return -1;
    if (format == 0) {
        if (channels <= 0) return -1;
        if (bits == 8) return byteCount / channels;
        if (bits == 12 || bits == 16) return byteCount / channels / 2;
        return -1;
    }
    if (format == 1) {
        if (bits <= 0 || bits > 32) return -1;
        const int bytesPerValue = (bits + 7) / 8;
        return byteCount / 8 / bytesPerValue;
    }
    return -1;
}
