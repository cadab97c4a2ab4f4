/*
 * Formats printf-style strings over a typed argument list, giving UTF-16 text, UTF-8 text or a
 * signature of the arguments a format takes. The entry points all go through Run, which copies
 * literal text, reads each conversion into a Spec and takes arguments in order from an ArgCursor.
 * Numbers are built as ASCII and widened by Pad; text goes through PadText. A missing argument, or
 * one whose kind does not fit, reads as zero or empty text, so a mismatched format cannot read
 * past the list.
 */
#include "os/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "os/text.h"

namespace os {
namespace {

// One parsed conversion, from '%' to its letter. A width or precision of -1 means none was given,
// which differs from 0: "%.0d" prints nothing for zero, while "%d" prints "0".
struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = -1;
    int precision = -1;
    bool wide = false;   // ll, I64, j, z, t
    bool narrow = false; // h, hh
    char conv = 0;
};

// Hands out arguments in order, then null, which the As... helpers turn into zero or empty text.
// Pointers from Next point into args_ and last only as long as the cursor.
class ArgCursor {
public:
    explicit ArgCursor(std::initializer_list<FormatArg> args) : args_(args.begin(), args.end()) {}
    const FormatArg* Next() { return pos_ < args_.size() ? &args_[pos_++] : nullptr; }

private:
    std::vector<FormatArg> args_;
    size_t pos_ = 0;
};

// Goes by the stored kind, not the conversion letter: a double under "%d" is truncated toward
// zero. An unsigned value keeps its bits, so FormatInteger can cast it back for 'u' or 'x'.
int64_t AsInt(const FormatArg* a) {
    if (!a) return 0;
    switch (a->kind) {
        case FormatArg::Kind::Int: return a->i;
        case FormatArg::Kind::UInt: return static_cast<int64_t>(a->u);
        case FormatArg::Kind::Double: return static_cast<int64_t>(a->d);
        case FormatArg::Kind::Pointer: return static_cast<int64_t>(reinterpret_cast<uintptr_t>(a->p));
        default: return 0;
    }
}

double AsDouble(const FormatArg* a) {
    if (!a) return 0;
    switch (a->kind) {
        case FormatArg::Kind::Double: return a->d;
        case FormatArg::Kind::Int: return static_cast<double>(a->i);
        case FormatArg::Kind::UInt: return static_cast<double>(a->u);
        default: return 0;
    }
}

std::u16string AsText(const FormatArg* a) {
    if (!a) return {};
    if (a->kind == FormatArg::Kind::Text16) return std::u16string(a->s16);
    if (a->kind == FormatArg::Kind::Text8) return FromUtf8(a->s8);
    return {};
}

// The sign a non-negative number shows: '+' or ' ' when the flags ask for one, else none.
char SignChar(const Spec& s) { return s.plus ? '+' : s.space ? ' ' : '\0'; }

// Widens the body to s.width and never shortens it. Left alignment wins over the zero flag. Bytes
// equal characters here, since the number formatters pass ASCII only.
std::string Pad(std::string body, const Spec& s, bool numeric) {
    if (s.width < 0 || static_cast<int>(body.size()) >= s.width) return body;
    const size_t fill = static_cast<size_t>(s.width) - body.size();
    if (s.left) return body + std::string(fill, ' ');
    if (s.zero && numeric) {
        // Zeros go after the sign and a "0x" prefix.
        size_t at = 0;
        // With "%+05d" and 42 the body is "+42", fill is 2 and at is 1, giving "+0042"; "%#010x"
        // of 255 splits after "0x" and gives "0x000000ff".
        if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) at = 1;
        if (body.size() >= at + 2 && body[at] == '0' && (body[at + 1] == 'x' || body[at + 1] == 'X'))
            at += 2;
        return body.substr(0, at) + std::string(fill, '0') + body.substr(at);
    }
    return std::string(fill, ' ') + body;
}

std::string FormatInteger(const Spec& s, const FormatArg* a) {
    const int64_t raw = AsInt(a);
    const bool wide = s.wide;  // as on Windows, a 64-bit argument needs "ll" or "I64"
    std::string digits;
    std::string sign;
    if (s.conv == 'd' || s.conv == 'i') {
        // Without a wide modifier only the low 32 bits count: 5000000000 under "%d" prints
        // 705032704. The sign comes from the cut value, not from the 64-bit one.
        int64_t v = wide ? raw : static_cast<int32_t>(static_cast<uint32_t>(raw));
        if (s.narrow) v = static_cast<int16_t>(v);
        // Negating in unsigned arithmetic also holds for the smallest int64_t, whose magnitude has
        // no signed counterpart.
        const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, mag);
        digits.assign(buf, r.ptr);
        if (const char c = v < 0 ? '-' : SignChar(s)) sign.push_back(c);
    } else {
        uint64_t v = wide ? static_cast<uint64_t>(raw) : static_cast<uint32_t>(raw);
        if (s.narrow) v = static_cast<uint16_t>(v);
        const int base = s.conv == 'o' ? 8 : (s.conv == 'x' || s.conv == 'X') ? 16 : 10;
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v, base);
        digits.assign(buf, r.ptr);
        if (s.conv == 'X')
            for (auto& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The hex prefix goes into sign and stays outside the digits, so precision counts digits
        // only: "%#.4x" of 255 gives "0x00ff". The octal zero is itself a digit and does count.
        if (s.alt && v != 0) {
            if (s.conv == 'x') sign = "0x";
            if (s.conv == 'X') sign = "0X";
            if (s.conv == 'o') digits = "0" + digits;
        }
    }
    if (s.precision >= 0) {
        if (s.precision == 0 && digits == "0") digits.clear();
        if (static_cast<int>(digits.size()) < s.precision)
            digits = std::string(s.precision - digits.size(), '0') + digits;
    }
    Spec pad = s;
    // A precision switches the zero flag off, as in C: "%06.3d" of 5 gives three spaces and "005".
    if (s.precision >= 0) pad.zero = false;
    return Pad(sign + digits, pad, true);
}

std::string FormatFloating(const Spec& s, const FormatArg* a) {
    const double v = AsDouble(a);
    std::string sign;
    // signbit rather than v < 0, so that negative zero keeps its minus.
    if (const char c = std::signbit(v) ? '-' : SignChar(s)) sign.push_back(c);
    const double mag = std::fabs(v);
    std::string body;
    const bool upper = s.conv == 'F' || s.conv == 'E' || s.conv == 'G' || s.conv == 'A';
    if (std::isnan(v) || std::isinf(v)) {
        body = std::isnan(v) ? "nan" : "inf";
        if (std::isnan(v)) {
            sign.clear();
            if (const char c = SignChar(s)) sign.push_back(c);
        }
    } else {
        const int prec = s.precision < 0 ? 6 : s.precision;
        char buf[512];
        std::to_chars_result r{};
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(s.conv)));
        if (lower == 'f') {
            r = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::fixed, prec);
        } else if (lower == 'e') {
            r = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific, prec);
        } else if (lower == 'a') {
            // to_chars writes hex without "0x", which is added below; with no precision it gives
            // the shortest exact digits instead of the default six.
            r = s.precision < 0 ? std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::hex)
                                : std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::hex, prec);
        } else {
            r = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::general,
                              prec == 0 ? 1 : prec);
        }
        if (r.ec != std::errc()) {
            // Values too long for the buffer (huge %f): fall back to the C library.
            std::vector<char> big(400 + static_cast<size_t>(prec));
            std::snprintf(big.data(), big.size(), "%.*f", prec, mag);
            body = big.data();
        } else {
            body.assign(buf, r.ptr);
        }
        if (lower == 'a') body = "0x" + body;
        // '#' keeps the decimal point even with no digits after it: "%#.0f" of 3 gives "3." and
        // "%#.0e" gives "3.e+00", so the point goes before the exponent.
        if (s.alt && body.find('.') == std::string::npos && lower != 'a') {
            const size_t e = body.find_first_of("eE");
            body.insert(e == std::string::npos ? body.size() : e, 1, '.');
        }
    }
    if (upper)
        for (auto& c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Spec pad = s;
    if (std::isnan(v) || std::isinf(v)) pad.zero = false;
    return Pad(sign + body, pad, true);
}

// Precision cuts first, then width pads the shortened text: "%5.2s" of "abc" gives three spaces
// and "ab". The zero flag has no effect here.
std::u16string PadText(std::u16string text, const Spec& s) {
    if (s.precision >= 0 && text.size() > static_cast<size_t>(s.precision))
        text = std::u16string(TruncateUnits(text, static_cast<size_t>(s.precision)));
    if (s.width >= 0 && text.size() < static_cast<size_t>(s.width)) {
        const std::u16string fill(static_cast<size_t>(s.width) - text.size(), u' ');
        text = s.left ? text + fill : fill + text;
    }
    return text;
}

// Walks the format once; i marks the start of the next literal run and j moves through the current
// conversion. Flags, width, precision, length and letter are read in that fixed order. A '*' takes
// its argument before the value does. sig gets one character for each argument wanted: "%-*d %s"
// gives "*ds".
template <typename Ch>
std::u16string Run(std::basic_string_view<Ch> fmt, std::initializer_list<FormatArg> list,
                   std::string* sigOut = nullptr) {
    ArgCursor args(list);
    std::u16string out;
    std::string sig;
    size_t i = 0;
    auto flushLiteral = [&](size_t from, size_t to) {
        if constexpr (std::is_same_v<Ch, char16_t>)
            out.append(fmt.substr(from, to - from));
        else
            out += FromUtf8(std::string_view(fmt.data() + from, to - from));
    };
    while (i < fmt.size()) {
        size_t pct = i;
        while (pct < fmt.size() && fmt[pct] != Ch('%')) ++pct;
        flushLiteral(i, pct);
        if (pct >= fmt.size()) break;
        size_t j = pct + 1;
        if (j < fmt.size() && fmt[j] == Ch('%')) {
            out.push_back(u'%');
            i = j + 1;
            continue;
        }
        Spec s;
        for (; j < fmt.size(); ++j) {
            const auto c = fmt[j];
            if (c == Ch('-')) s.left = true;
            else if (c == Ch('+')) s.plus = true;
            else if (c == Ch(' ')) s.space = true;
            else if (c == Ch('#')) s.alt = true;
            else if (c == Ch('0')) s.zero = true;
            else break;
        }
        if (j < fmt.size() && fmt[j] == Ch('*')) {
            sig += '*';
            const int w = static_cast<int>(AsInt(args.Next()));
            if (w < 0) {
                s.left = true;
                s.width = -w;
            } else {
                s.width = w;
            }
            ++j;
        } else {
            // The number is capped at 100000 after each digit, so a long run of digits can neither
            // overflow int nor ask for a huge pad.
            int w = -1;
            while (j < fmt.size() && fmt[j] >= Ch('0') && fmt[j] <= Ch('9'))
                w = (w < 0 ? 0 : w) * 10 + (fmt[j++] - Ch('0')), w = std::min(w, 100000);
            s.width = w;
        }
        if (j < fmt.size() && fmt[j] == Ch('.')) {
            ++j;
            if (j < fmt.size() && fmt[j] == Ch('*')) {
                sig += '*';
                const int p = static_cast<int>(AsInt(args.Next()));
                s.precision = p < 0 ? -1 : p;
                ++j;
            } else {
                int p = 0;
                while (j < fmt.size() && fmt[j] >= Ch('0') && fmt[j] <= Ch('9'))
                    p = std::min(p * 10 + (fmt[j++] - Ch('0')), 100000);
                s.precision = p;
            }
        }
        // Length modifiers: Windows' I64/I32/I as well as the C ones.
        for (bool more = true; more && j < fmt.size();) {
            const auto c = fmt[j];
            if (c == Ch('l')) {
                // A single 'l' does not widen: as on Windows, long is 32 bits, so "%ld" prints the
                // low 32.
                if (j + 1 < fmt.size() && fmt[j + 1] == Ch('l')) s.wide = true, ++j;
                ++j;
            } else if (c == Ch('h')) {
                s.narrow = true;
                ++j;
            } else if (c == Ch('j') || c == Ch('z') || c == Ch('t') || c == Ch('L') || c == Ch('w')) {
                if (c != Ch('L') && c != Ch('w')) s.wide = true;
                ++j;
            } else if (c == Ch('I')) {
                // A bare 'I' is the pointer-sized form and counts as 64-bit; I32 leaves the
                // default 32-bit width.
                if (j + 2 < fmt.size() && fmt[j + 1] == Ch('6') && fmt[j + 2] == Ch('4'))
                    s.wide = true, j += 3;
                else if (j + 2 < fmt.size() && fmt[j + 1] == Ch('3') && fmt[j + 2] == Ch('2'))
                    j += 3;
                else
                    s.wide = true, ++j;
            } else {
                more = false;
            }
        }
        if (j >= fmt.size()) {
            flushLiteral(pct, fmt.size());
            break;
        }
        s.conv = static_cast<char>(fmt[j]);
        switch (s.conv) {
            case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
                sig += 'd';
                out += FromUtf8(FormatInteger(s, args.Next()));
                break;
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
                sig += 'f';
                out += FromUtf8(FormatFloating(s, args.Next()));
                break;
            case 's': case 'S':
                sig += 's';
                out += PadText(AsText(args.Next()), s);
                break;
            case 'c': case 'C': {
                sig += 'c';
                const auto v = static_cast<uint32_t>(AsInt(args.Next()));
                std::u16string ch;
                // Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is
                // 0xF600, giving 0xD83D and 0xDE00.
                if (v >= 0x10000 && v <= 0x10FFFF) {
                    ch.push_back(static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10)));
                    ch.push_back(static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF)));
                } else {
                    ch.push_back(static_cast<char16_t>(v));
                }
                Spec t = s;
                // Without this reset a precision would cut the character, and "%.0c" would print
                // nothing.
                t.precision = -1;
                out += PadText(ch, t);
                break;
            }
            case 'p': {
                sig += 'p';
                const FormatArg* a = args.Next();
                const auto v = static_cast<uint64_t>(AsInt(a));
                char buf[32];
                std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(v));
                out += PadText(FromUtf8(buf), s);
                break;
            }
            default:
                // Unknown conversion: copied as it stands, consuming nothing.
                flushLiteral(pct, j + 1);
                break;
        }
        i = j + 1;
    }
    if (sigOut) *sigOut = sig;
    return out;
}

}  // namespace

std::u16string FormatList(std::u16string_view format, std::initializer_list<FormatArg> args) {
    return Run<char16_t>(format, args);
}

std::string FormatListA(std::string_view format, std::initializer_list<FormatArg> args) {
    return ToUtf8(Run<char>(format, args));
}

// Runs the format with no arguments and keeps only sig, so the signature follows the same parsing
// as real formatting. A '*' reads 0 here, which does not change the letters.
std::string FormatSignature(std::u16string_view format) {
    std::string sig;
    Run<char16_t>(format, {}, &sig);
    return sig;
}

}  // namespace os
