// The event logs: one UTF-16LE line per entry, without byte-order mark: the local time as
// "%y-%m-%d %H:%M:%S", a tab, the text, CR LF. A log longer than its limit (524288 bytes) at
// opening is cut to its last half-limit bytes, from the first line feed in them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string_view>

#include "os/format.h"

class CEventLogger {
public:
    static constexpr uint32_t kSizeLimit = 524288;

    constexpr CEventLogger() = default;
    ~CEventLogger();
    CEventLogger(const CEventLogger&) = delete;
    CEventLogger& operator=(const CEventLogger&) = delete;

    // Opens (creating, never truncating) and trims the file; false when it cannot be opened
    // or created. A logger that is open already is closed first.
    bool Open(const std::filesystem::path& path);
    bool IsOpen() const;
    void Close();
    // Writes one entry as one write; entries of several threads never interleave. Nothing is
    // written while the logger is closed. Always true.
    bool WriteEntry(std::u16string_view text);
    // Whether an entry of the open log (of its last kSizeLimit bytes) has the text `text`.
    bool Holds(std::u16string_view text) const;

private:
    mutable std::mutex mutex_;
    int fd_ = -1;
    uint32_t sizeLimit_ = kSizeLimit;
    std::u16string_view timeFormat_ = u"%y-%m-%d %H:%M:%S";
};

// "EvtLog.log": operations such as card hookup, card initialisation, record deletion.
extern CEventLogger EvtLogger;
// "KernelError.log": card and device errors.
extern CEventLogger KernelErrorLogger;

inline constexpr char16_t kEvtLogName[] = u"EvtLog.log";
inline constexpr char16_t kKernelErrorLogName[] = u"KernelError.log";

// When the logger is open, formats (os::Format rules) and writes one entry; the result is
// whether the logger is open.
bool EvtLogPrintList(std::u16string_view format, std::initializer_list<os::FormatArg> args);
bool KernelErrorPrintList(std::u16string_view format, std::initializer_list<os::FormatArg> args);

template <typename... A>
bool EvtLogPrintf(std::u16string_view format, const A&... args) {
    return EvtLogPrintList(format, {os::FormatArg(args)...});
}
template <typename... A>
bool KernelErrorPrintf(std::u16string_view format, const A&... args) {
    return KernelErrorPrintList(format, {os::FormatArg(args)...});
}
// Writes the ready text as one entry of EvtLogger when it is open; whether it is open.
bool EvtLogWrite(std::u16string_view text);
// The same, unless the log holds that entry already (written by this run or an earlier one,
// of this user or another's on this workstation): what waits for someone else is named once.
bool EvtLogWriteOnce(std::u16string_view text);
