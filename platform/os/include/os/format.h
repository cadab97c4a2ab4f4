// printf-style formatting with the Windows wide-printf meaning of the conversions:
// %s and %S take any string argument, %c a character, %d/%i/%u/%x/%X/%o integers (32 bits
// unless "ll", "I64" or "z" asks for 64), %f/%e/%g/%a doubles, %p pointers, %% itself.
// Arguments are typed, so a mismatch cannot read garbage; a missing argument formats as
// 0 or an empty text. Numbers never depend on the C locale ("%.2f" always uses a dot).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace os {

struct FormatArg {
    enum class Kind { Int, UInt, Double, Text16, Text8, Pointer } kind;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::u16string_view s16;
    std::string_view s8;
    const void* p = nullptr;
    bool wide = false;  // the integer argument had 64 bits

    template <typename T>
        requires std::is_integral_v<T>
    FormatArg(T v) {  // NOLINT(google-explicit-constructor)
        wide = sizeof(T) == 8;
        if constexpr (std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t> ||
                      std::is_same_v<T, wchar_t> || std::is_same_v<T, bool>) {
            kind = Kind::UInt;
            u = static_cast<uint64_t>(v);
        } else if constexpr (std::is_signed_v<T>) {
            kind = Kind::Int;
            i = static_cast<int64_t>(v);
        } else {
            kind = Kind::UInt;
            u = static_cast<uint64_t>(v);
        }
    }
    template <typename T>
        requires std::is_enum_v<T>
    FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    FormatArg(double v) : kind(Kind::Double), d(v) {}
    FormatArg(float v) : kind(Kind::Double), d(v) {}
    FormatArg(const char16_t* v) : kind(Kind::Text16), s16(v ? v : u"") {}
    FormatArg(const std::u16string& v) : kind(Kind::Text16), s16(v) {}
    FormatArg(std::u16string_view v) : kind(Kind::Text16), s16(v) {}
    FormatArg(const char* v) : kind(Kind::Text8), s8(v ? v : "") {}
    FormatArg(const std::string& v) : kind(Kind::Text8), s8(v) {}
    FormatArg(std::string_view v) : kind(Kind::Text8), s8(v) {}
    FormatArg(const void* v) : kind(Kind::Pointer), p(v) {}
};

std::u16string FormatList(std::u16string_view format, std::initializer_list<FormatArg> args);
std::string FormatListA(std::string_view format, std::initializer_list<FormatArg> args);

template <typename... A>
std::u16string Format(std::u16string_view format, const A&... args) {
    return FormatList(format, {FormatArg(args)...});
}
// The same on narrow (UTF-8) text; narrow string arguments are copied as they are.
template <typename... A>
std::string FormatA(std::string_view format, const A&... args) {
    return FormatListA(format, {FormatArg(args)...});
}

// How many conversions a format takes and of which kind, for checking translated format
// strings against the built-in ones: one letter per conversion ('d' integers, 'f' floating,
// 's' strings, 'c' characters, 'p' pointers, '*' a width or precision argument).
std::string FormatSignature(std::u16string_view format);

}  // namespace os
