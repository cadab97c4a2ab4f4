/*
 * Keeps the event log and the kernel error log as UTF-16 lines, low byte first, each made of a
 * local time, a tab, the text and CR LF. Open shortens an over-long file before it publishes the
 * descriptor; WriteEntry, Holds and Close then share that descriptor under the logger's mutex. The
 * free functions ask IsOpen first and report false for a closed log, because WriteEntry returns
 * true even then.
 */
#include "core/eventlog.h"

#include <sys/stat.h>

#include <string>

#include "core/timetext.h"
#include "logfile.h"

constinit CEventLogger EvtLogger;
constinit CEventLogger KernelErrorLogger;

namespace {

// Where the kept part of an over-long log starts: after the first line feed of its last
// `half` bytes, taken as the UTF-16 unit 0x000A at an even file offset (the byte 10 alone
// also occurs inside characters such as U+4E0A); all of them when there is none.
uint64_t KeepPoint(const std::string& tail, uint64_t from) {
    // An odd start is rounded up to keep the units aligned: with from = 101 the first pair tested
    // is at 102, tail indexes 1 and 2.
    for (uint64_t at = from + (from & 1); at + 1 < from + tail.size(); at += 2) {
        const size_t i = static_cast<size_t>(at - from);
        if (tail[i] == '\n' && tail[i + 1] == '\0') return at + 2;
    }
    return from;
}

}  // namespace

CEventLogger::~CEventLogger() {
    Close();
}

bool CEventLogger::Open(const std::filesystem::path& path) {
    // Close locks the mutex itself, so it runs before this method takes the lock.
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > sizeLimit_) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        // A file of 1500 bytes with a limit of 1000 keeps about its last 500, so from is 1000;
        // halving leaves room to grow before the next cut.
        const uint64_t from = size - sizeLimit_ / 2;
        std::string tail;
        if (logfile::PReadAll(fd, tail, size - from, static_cast<off_t>(from)))
            logfile::KeepTail(fd, size, KeepPoint(tail, from));
    }
    std::lock_guard lock(mutex_);
    fd_ = fd;
    return true;
}

bool CEventLogger::IsOpen() const {
    std::lock_guard lock(mutex_);
    return fd_ >= 0;
}

void CEventLogger::Close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool CEventLogger::WriteEntry(std::u16string_view text) {
    std::u16string line = FormatLocalNow(timeFormat_);
    line += u'\t';
    line += text;
    line += u"\r\n";
    std::string bytes;
    bytes.reserve(line.size() * 2);
    for (char16_t c : line) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return true;
    // The descriptor is not in append mode and starts at offset 0 after Open, so without this seek
    // an entry would overwrite the log's beginning.
    if (::lseek(fd_, 0, SEEK_END) >= 0) os::WriteAll(fd_, bytes.data(), bytes.size());
    return true;
}

bool CEventLogger::Holds(std::u16string_view text) const {
    std::lock_guard lock(mutex_);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // An entry that lies before the last sizeLimit_ bytes counts as absent.
    uint64_t from = size > sizeLimit_ ? size - sizeLimit_ : 0;
    from += from & 1;
    std::string bytes;
    if (!logfile::PReadAll(fd_, bytes, size - from, static_cast<off_t>(from))) return false;
    std::u16string log(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < log.size(); ++i)
        log[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    // The tab and the line end make the text match up to the end of an entry: "disk" is not found
    // in an entry "disk full".
    std::u16string entry = u"\t";
    entry += text;
    entry += u"\r\n";
    return log.find(entry) != std::u16string::npos;
}

namespace {

bool PrintTo(CEventLogger& logger, std::u16string_view format,
             std::initializer_list<os::FormatArg> args) {
    if (!logger.IsOpen()) return false;
    logger.WriteEntry(os::FormatList(format, args));
    return true;
}

}  // namespace

bool EvtLogPrintList(std::u16string_view format, std::initializer_list<os::FormatArg> args) {
    return PrintTo(EvtLogger, format, args);
}

bool KernelErrorPrintList(std::u16string_view format, std::initializer_list<os::FormatArg> args) {
    return PrintTo(KernelErrorLogger, format, args);
}

bool EvtLogWrite(std::u16string_view text) {
    if (!EvtLogger.IsOpen()) return false;
    EvtLogger.WriteEntry(text);
    return true;
}

bool EvtLogWriteOnce(std::u16string_view text) {
    if (!EvtLogger.IsOpen()) return false;
    if (!EvtLogger.Holds(text)) EvtLogger.WriteEntry(text);
    return true;
}
