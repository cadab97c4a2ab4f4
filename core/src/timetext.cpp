#include "core/timetext.h"

#include <vector>

#include "os/clock.h"
#include "os/text.h"

std::u16string FormatTimeText(std::u16string_view format, const std::tm& time) {
    if (format.empty()) return {};
    const std::string narrow = os::ToUtf8(format);
    // A leading space keeps an empty result apart from a buffer that was too small.
    const std::string spaced = " " + narrow;
    for (size_t size = 64 + narrow.size() * 4; size <= 65536; size *= 4) {
        std::vector<char> buffer(size);
        const size_t n = std::strftime(buffer.data(), buffer.size(), spaced.c_str(), &time);
        if (n > 0) return os::FromUtf8(std::string_view(buffer.data() + 1, n - 1));
    }
    return {};
}

std::u16string FormatLocalNow(std::u16string_view format) {
    return FormatTimeText(format, os::LocalTime(os::NowUnix()));
}
