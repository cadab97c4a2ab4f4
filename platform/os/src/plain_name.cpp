/*
 * Accepts a name only if it can stand as a single path component, under either slash convention.
 */
#include "os/plain_name.h"

namespace os {

namespace {

template <typename Char>
bool IsPlain(std::basic_string_view<Char> name) {
    if (name.empty()) return false;
    // Refuses "." and ".."; "..." is longer than 2 and passes.
    if (name.size() <= 2 && name.find_first_not_of(Char('.')) == std::basic_string_view<Char>::npos) return false;
    for (Char c : name)
        if (c == Char('/') || c == Char('\\') || c == Char(0)) return false;
    return true;
}

}  // namespace

bool IsPlainName(std::u16string_view name) { return IsPlain(name); }
bool IsPlainName(std::string_view name) { return IsPlain(name); }

}  // namespace os
