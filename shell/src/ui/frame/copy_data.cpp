#include "shell/ui/copy_data.h"

namespace shell {

std::optional<std::u16string> PathFromCopyData(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return std::nullopt;
    std::u16string path(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < path.size(); ++i) path[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    // A sender that counted its terminator, or anything after a NUL, names no file.
    const size_t nul = path.find(u'\0');
    if (nul != std::u16string::npos) path.resize(nul);
    return path;
}

}  // namespace shell
