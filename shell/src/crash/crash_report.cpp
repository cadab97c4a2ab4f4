/*
 * Turns the recorded program state into a text report and writes it next to a crash dump.
 * WriteCrashReport derives the path with PathBesideDump, has FormatCrashReport fill a fixed buffer
 * through Out, and writes that buffer with plain system calls, because its caller is a signal
 * handler. ExceptionCodeFor stands apart: it maps a signal to a Windows exception code, which the
 * caller must store in the state before formatting for it to appear in the report.
 */
#include "shell/crash/crash_report.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/civil_time.h"

namespace shell::crash {
namespace {

// Appends to a fixed buffer; everything past the capacity is dropped.
class Out {
public:
    Out(char* p, size_t cap) : p_(p), cap_(cap) {}
    Out& Text(const char* s) {
        while (*s) Char(*s++);
        return *this;
    }
    // n_ keeps counting past the capacity while the bytes are dropped, so Size has to clamp it. No
    // terminator is added; callers go by Size.
    Out& Char(char c) {
        if (n_ < cap_) p_[n_] = c;
        ++n_;
        return *this;
    }
    Out& Decimal(int64_t v, int width = 0) {
        char digits[24];
        int count = 0;
        const bool negative = v < 0;
        // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive
        // value does not fit the signed type.
        uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        do digits[count++] = static_cast<char>('0' + u % 10);
        while ((u /= 10) != 0);
        if (negative) Char('-');
        // Zeros come after the sign and the width counts digits only: -5 with width 2 prints -05,
        // and 2024 with width 2 prints whole.
        for (int i = count; i < width; ++i) Char('0');
        while (count) Char(digits[--count]);
        return *this;
    }
    Out& Hex8(uint32_t v) {
        Text("0x");
        for (int shift = 28; shift >= 0; shift -= 4) Char("0123456789ABCDEF"[(v >> shift) & 0xF]);
        return *this;
    }
    Out& Line() { return Text("\r\n"); }
    size_t Size() const { return n_ < cap_ ? n_ : cap_; }

private:
    char* p_;
    size_t cap_;
    size_t n_ = 0;
};

// A name from a table of (value, name), else the number.
struct Named {
    int32_t value;
    const char* name;
};
template <size_t N>
void NameOrNumber(Out& out, int32_t value, const Named (&table)[N]) {
    for (const Named& n : table)
        if (n.value == value) {
            out.Text(n.name);
            return;
        }
    out.Decimal(value);
}

// Takes seconds already shifted by the zone offset, which avoids localtime; that function may take
// locks and read zone files, which a signal handler cannot risk.
void LocalTime(Out& out, int64_t local) {
    const os::CivilTime c = os::CivilFromUnix(local);
    out.Decimal(c.year, 4).Char('-').Decimal(c.month, 2).Char('-').Decimal(c.day, 2).Char(' ');
    out.Decimal(c.hour, 2).Char(':').Decimal(c.minute, 2).Char(':').Decimal(c.second, 2);
}

}  // namespace

// siCode matters for SIGFPE alone and stackGuardFault for SIGSEGV alone. A signal without a
// mapping gives 0.
uint32_t ExceptionCodeFor(int signal, int siCode, bool stackGuardFault) {
    switch (signal) {
        case SIGSEGV: return stackGuardFault ? kStackOverflowCode : 0xC0000005;  // access violation
        case SIGBUS: return 0xC0000006;                                           // in-page error
        case SIGILL: return 0xC000001D;                                           // illegal instruction
        case SIGTRAP: return 0x80000003;                                          // breakpoint
        case SIGABRT: return 0x40000015;                                          // fatal application exit
        case SIGFPE:
            switch (siCode) {
                case FPE_INTDIV: return 0xC0000094;
                case FPE_INTOVF: return 0xC0000095;
                case FPE_FLTDIV: return 0xC000008E;
                case FPE_FLTOVF: return 0xC0000091;
                case FPE_FLTUND: return 0xC0000093;
                case FPE_FLTRES: return 0xC000008F;
                default: return 0xC0000090;  // invalid operation
            }
        default: return 0;
    }
}

size_t FormatCrashReport(const CrashState& s, int64_t nowUtc, int lastError, char* out, size_t capacity) {
    static constexpr Named kViews[] = {{1, "AV_None"}, {2, "AV_HolterManager"}, {3, "AV_PatientInfo"}};
    static constexpr Named kTabs[] = {{-1, "TI_INVALIDATE"}, {0, "TI_RECORDMANGER"}, {1, "TI_VIEWRECORD"}};
    static constexpr Named kStates[] = {{0, "VS_VIEWRECORD"}, {1, "VS_LOOKUPRECORD"}};
    // Shared by the three text fields in turn, so each Get must be followed by its output before
    // the next one.
    char text[kCrashTextBytes];
    Out o(out, capacity);
    s.version.Get(text);
    o.Text("Version Info=\t").Text(text).Line();
    o.Text("Crush Time=\t");
    // The offset is read from the state rather than worked out here. Each field is loaded on its
    // own, so the report can mix values from either side of an update.
    LocalTime(o, nowUtc + s.utcOffsetSeconds.load(std::memory_order_relaxed));
    o.Line();
    o.Text("bInAlgAlyState=\t").Decimal(s.analysisFlag.load(std::memory_order_relaxed)).Line();
    o.Text("RecTotalCount=\t").Decimal(s.recordCount.load(std::memory_order_relaxed)).Line();
    o.Text("ViewRecIndex=\t").Decimal(s.recordIndex.load(std::memory_order_relaxed)).Line();
    o.Text("ActiveView=\t");
    // A value outside the table is still reported: 2 prints AV_HolterManager, 7 prints 7.
    NameOrNumber(o, s.activeView.load(std::memory_order_relaxed), kViews);
    o.Line().Text("TabIndex=\t");
    NameOrNumber(o, s.currentTab.load(std::memory_order_relaxed), kTabs);
    o.Line().Text("ViewState=\t");
    NameOrNumber(o, s.viewState.load(std::memory_order_relaxed), kStates);
    o.Line().Text("ExceptCode=\t").Hex8(s.exceptionCode.load(std::memory_order_relaxed)).Line();
    s.recordName.Get(text);
    o.Text("RecordName=\t").Text(text).Line();
    s.faultingModule.Get(text);
    o.Text("CrushThreadModule=\t").Text(text).Line();
    // strerrordesc_np reads a constant table: no locale, no allocation.
    const char* message = strerrordesc_np(lastError);
    // An error of 2 gives 0x00000002 ,No such file or directory; an unknown number leaves the text
    // after the comma empty.
    o.Text("LastError=\t\t").Hex8(static_cast<uint32_t>(lastError)).Text(" ,").Text(message ? message : "").Line();
    return o.Size();
}

bool PathBesideDump(const char* dumpPath, const char* extension, char* out, size_t capacity) {
    // Searches back for the last dot but stops at a slash, so a dot in a folder name is left
    // alone: /d/a.b/x.dmp and /d/a.b/x both give /d/a.b/x.Log.
    size_t stem = std::strlen(dumpPath);
    for (size_t i = stem; i > 0; --i) {
        if (dumpPath[i - 1] == '/') break;
        if (dumpPath[i - 1] == '.') {
            stem = i - 1;
            break;
        }
    }
    const size_t ext = std::strlen(extension);
    if (stem + ext + 1 > capacity) return false;
    std::memcpy(out, dumpPath, stem);
    std::memcpy(out + stem, extension, ext + 1);
    return true;
}

bool WriteCrashReport(const CrashState& state, const char* dumpPath, int64_t nowUtc, int lastError,
                      char* reportPath, size_t capacity) {
    char path[4096];
    if (!PathBesideDump(dumpPath, ".Log", path, sizeof path)) return false;
    // O_TRUNC replaces an earlier report of the same name, and O_NOFOLLOW makes the open fail if
    // the last path component is a symbolic link.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    static char text[8192];  // the handler runs once; no stack to spare on an overflowed one
    const size_t n = FormatCrashReport(state, nowUtc, lastError, text, sizeof text);
    size_t done = 0;
    // A write may take only part of the text or be interrupted, so the loop resumes at done and
    // gives up on any other error.
    while (done < n) {
        const ssize_t r = ::write(fd, text + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    ::close(fd);
    if (done != n) return false;
    // reportPath is filled only after the whole text was written, so a false return leaves it as
    // it was, though a partial file may remain.
    const size_t len = std::strlen(path);
    if (len + 1 > capacity) return false;
    std::memcpy(reportPath, path, len + 1);
    return true;
}

}  // namespace shell::crash
