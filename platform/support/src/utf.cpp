/*
 * Converts NUL-terminated strings between UTF-16 and UTF-8 in buffers the caller owns, and fails
 * on ill-formed input rather than substituting a character. UTF-8 output is written as it is
 * decoded and blanked on failure; UTF-16 output is measured first and written only if it fits.
 */
#include "utf.h"

namespace morlin_impl {

bool Utf16ToUtf8(const char16_t* text, char* out, size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) return false;
    out[0] = '\0';
    if (text == nullptr) return false;
    size_t n = 0;
    auto put = [&](uint32_t b) {
        // Keeps a byte for the terminator: capacity 4 takes three bytes and refuses the fourth.
        if (n + 1 >= capacity) return false;
        out[n++] = static_cast<char>(b);
        return true;
    };
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // After a final high surrogate this reads the terminator, which fails the range test.
            uint32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF)
                c = 0xFFFFFFFF;
            else {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = 0xFFFFFFFF;
        }
        bool ok;
        if (c == 0xFFFFFFFF)
            ok = false;
        else if (c < 0x80)
            ok = put(c);
        else if (c < 0x800)
            ok = put(0xC0 | (c >> 6)) && put(0x80 | (c & 0x3F));
        else if (c < 0x10000)
            ok = put(0xE0 | (c >> 12)) && put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
        else
            ok = put(0xF0 | (c >> 18)) && put(0x80 | ((c >> 12) & 0x3F)) &&
                 put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
        if (!ok) {
            out[0] = '\0';
            return false;
        }
    }
    out[n] = '\0';
    return true;
}

// Returns the units needed without the terminator; a result of `capacity` or more means nothing
// was written. Zero stands for null, malformed and empty text alike.
size_t Utf8ToUtf16(const char* text, char16_t* out, size_t capacity) noexcept {
    if (text == nullptr) return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t units = 0;
    // First pass measures and validates, second writes: nothing partial is stored.
    for (int pass = 0; pass < 2; ++pass) {
        size_t n = 0;
        for (size_t i = 0; s[i] != 0;) {
            uint32_t c = s[i];
            int extra = c < 0x80             ? 0
                        : (c & 0xE0) == 0xC0 ? 1
                        : (c & 0xF0) == 0xE0 ? 2
                        : (c & 0xF8) == 0xF0 ? 3
                                             : -1;
            if (extra < 0) return 0;
            c &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
            for (int k = 1; k <= extra; ++k) {
                // The terminator is no continuation byte, so a truncated sequence stops here
                // before reading past the end.
                if ((s[i + k] & 0xC0) != 0x80) return 0;
                c = (c << 6) | (s[i + k] & 0x3F);
            }
            static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
            // Overlong forms fall below the minimum for their length: C0 80 decodes to 0, under
            // 0x80.
            if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
            i += static_cast<size_t>(extra) + 1;
            if (c >= 0x10000) {
                if (pass == 1) {
                    out[n] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                    out[n + 1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
                }
                n += 2;
            } else {
                if (pass == 1) out[n] = static_cast<char16_t>(c);
                n += 1;
            }
        }
        units = n;
        // Equality is too small as well: three units need capacity 4.
        if (pass == 0 && (out == nullptr || capacity <= units)) return units;
        if (pass == 1) out[n] = 0;
    }
    return units;
}

}  // namespace morlin_impl
