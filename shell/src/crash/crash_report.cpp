#include "shell/crash/crash_report.h"

#include <signal.h>

#include <cstring>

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
    Out& Char(char c) {
        if (n_ < cap_) p_[n_] = c;
        ++n_;
        return *this;
    }
    Out& Decimal(int64_t v, int width = 0) {
        char digits[24];
        int count = 0;
        const bool negative = v < 0;
        uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        do digits[count++] = static_cast<char>('0' + u % 10);
        while ((u /= 10) != 0);
        if (negative) Char('-');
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

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

void LocalTime(Out& out, int64_t local) {
    int64_t days = local / 86400, secs = local % 86400;
    if (secs < 0) secs += 86400, --days;
    int64_t y;
    int m, d;
    CivilFromDays(days, y, m, d);
    out.Decimal(y, 4).Char('-').Decimal(m, 2).Char('-').Decimal(d, 2).Char(' ');
    out.Decimal(secs / 3600, 2).Char(':').Decimal(secs / 60 % 60, 2).Char(':').Decimal(secs % 60, 2);
}

}  // namespace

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
    char text[kCrashTextBytes];
    Out o(out, capacity);
    s.version.Get(text);
    o.Text("Version Info=\t").Text(text).Line();
    o.Text("Crush Time=\t");
    LocalTime(o, nowUtc + s.utcOffsetSeconds.load(std::memory_order_relaxed));
    o.Line();
    o.Text("bInAlgAlyState=\t").Decimal(s.analysisFlag.load(std::memory_order_relaxed)).Line();
    o.Text("RecTotalCount=\t").Decimal(s.recordCount.load(std::memory_order_relaxed)).Line();
    o.Text("ViewRecIndex=\t").Decimal(s.recordIndex.load(std::memory_order_relaxed)).Line();
    o.Text("ActiveView=\t");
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
    o.Text("LastError=\t\t").Hex8(static_cast<uint32_t>(lastError)).Text(" ,").Text(message ? message : "").Line();
    return o.Size();
}

}  // namespace shell::crash
