#include "shell/ui/record_search.h"

namespace shell {

namespace {

char16_t Fold(char16_t c, bool caseSensitive) {
    return !caseSensitive && c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

// Backtracking to the last "*" only: each "*" may grow its run by one character at a time,
// which is a complete search because a later "*" can absorb whatever an earlier one could.
bool WildcardMatch(bool caseSensitive, std::u16string_view text, std::u16string_view pattern) {
    size_t t = 0, p = 0;
    size_t starP = std::u16string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            while (p < pattern.size() && pattern[p] == u'*') ++p;
            starP = p;
            starT = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || Fold(pattern[p], caseSensitive) == Fold(text[t], caseSensitive))) {
            ++p;
            ++t;
        } else if (starP != std::u16string_view::npos) {
            p = starP;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

int FindWildcardSegment(std::u16string_view text, std::u16string_view segment) {
    if (segment.empty()) return 0;
    if (segment.size() > text.size()) return -1;
    for (size_t start = 0; start + segment.size() <= text.size(); ++start) {
        size_t i = 0;
        while (i < segment.size() && (segment[i] == u'?' || segment[i] == text[start + i])) ++i;
        if (i == segment.size()) return static_cast<int>(start);
    }
    return -1;
}

}  // namespace shell
