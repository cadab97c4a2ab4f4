/*
 * Presents a byte window of a raw card device as a file. Callers see offsets counted from
 * windowStart_, while devicePosition_ holds the absolute offset on the device and is what reads,
 * writes and seeks move. AttachCardReader has to succeed before the reader is used: it gives the
 * reader its own duplicate of the session's descriptor and then sets the window. Failures in the
 * file calls are thrown as CFileException, while attaching reports them as false.
 */
#include "card/card_area_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "card/card_session.h"
#include "os/raw_device.h"
#include "os/text.h"

namespace card {
namespace {

[[noreturn]] void Throw(int code, std::u16string_view name, CFileException::Cause cause = CFileException::badSeek) {
    throw CFileException(cause, os::ToUtf8(name), code);
}

}  // namespace

CHCDACardReader::~CHCDACardReader() { Close(); }

void CHCDACardReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

uint64_t CHCDACardReader::GetPosition() const {
    const auto pos = static_cast<int64_t>(devicePosition_);
    // The position may equal windowEnd_, because a read up to the end leaves it exactly there.
    if (fd_ < 0 || pos < windowStart_ || pos > windowEnd_) Throw(fd_ < 0 ? EBADF : kErrorInvalidParameter, u"ZIZE_GetPosition");
    return static_cast<uint64_t>(pos - windowStart_);
}

uint64_t CHCDACardReader::Seek(int64_t offset, int origin) {
    int64_t target;
    switch (origin) {
        case begin: target = windowStart_ + offset; break;
        case current: target = static_cast<int64_t>(devicePosition_) + offset; break;
        case end: target = windowEnd_ + offset; break;
        default: Throw(kErrorInvalidParameter, u"ZIZE_Seek");
    }
    // Alignment is tested on the absolute device offset, not on the offset within the window. A
    // refused target throws before devicePosition_ is changed, so the old position stays valid.
    if (fd_ < 0 || target % static_cast<int64_t>(kWindowSectorSize) != 0 || target < windowStart_ || target > windowEnd_)
        Throw(kErrorInvalidParameter, u"ZIZE_Seek");
    devicePosition_ = static_cast<uint64_t>(target);
    return static_cast<uint64_t>(target - windowStart_);
}

void CHCDACardReader::SetLength(uint64_t) { throw CNotSupportedException(); }

uint64_t CHCDACardReader::GetLength() const { return static_cast<uint64_t>(windowEnd_ - windowStart_); }

uint32_t CHCDACardReader::Read(void* buffer, uint32_t count) {
    if (count % kWindowSectorSize != 0) Throw(kErrorInvalidParameter, u"ZIZE_Read");
    if (fd_ < 0) Throw(EBADF, fileName_, CFileException::genericException);
    const uint64_t end = static_cast<uint64_t>(windowEnd_);
    // At the window's end a read gives 0, like the end of a file. A write at the same place throws
    // diskFull instead.
    if (devicePosition_ >= end) return 0;
    // With 1024 bytes left in the window, a count of 4096 becomes 1024, so the result must be
    // checked by the caller.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, end - devicePosition_));
    auto dev = os::RawDevice::Attach(fd_);
    // Cleared so that an old errno is not reported for this read; if the failure sets none, EIO is
    // thrown.
    errno = 0;
    if (!dev || !dev->Read(devicePosition_, buffer, n))
        Throw(errno ? errno : EIO, fileName_, CFileException::hardIO);
    devicePosition_ += n;
    return n;
}

void CHCDACardReader::Write(const void* buffer, uint32_t count) {
    if (count % kWindowSectorSize != 0) Throw(kErrorInvalidParameter, u"ZIZE_Write");
    if (fd_ < 0) Throw(EBADF, fileName_, CFileException::genericException);
    const uint64_t end = static_cast<uint64_t>(windowEnd_);
    if (devicePosition_ >= end) Throw(kErrorDiskFull, fileName_, CFileException::diskFull);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, end - devicePosition_));
    auto dev = os::RawDevice::Attach(fd_);
    errno = 0;
    if (!dev || !dev->Write(devicePosition_, buffer, n)) Throw(errno ? errno : EIO, fileName_, CFileException::hardIO);
    devicePosition_ += n;
}

bool DuplicateCardHandle(CardSession& session, CHCDACardReader& reader) {
    // Closing first releases an earlier descriptor and leaves the reader closed if a check below
    // fails.
    reader.Close();
    if (!session.HasDrive() || !session.IsAreaCard() || !session.HasValidHandle()) return false;
    // The duplicate lets the reader close its descriptor without closing the session's, and
    // close-on-exec keeps it out of programs started later.
    const int fd = ::fcntl(session.DeviceHandle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return false;
    reader.fd_ = fd;
    reader.image_ = session.ImageFlag() != 0;
    return true;
}

bool AttachCardReader(CHCDACardReader& reader, CardSession& session) {
    if (!DuplicateCardHandle(session, reader)) {
        reader.Close();
        return false;
    }
    // image_ was set by the duplication above, so the window can only be chosen after it.
    reader.windowStart_ = static_cast<int64_t>(reader.image_ ? kImageWindowStart : kWholeCardWindowStart);
    reader.windowEnd_ = static_cast<int64_t>(reader.image_ ? kImageWindowEnd : kWholeCardWindowEnd);
    reader.devicePosition_ = static_cast<uint64_t>(reader.windowStart_);
    return true;
}

}  // namespace card
