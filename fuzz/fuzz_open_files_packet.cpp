// A packet of dropped files from another process: whatever it holds, the names read lie within
// it, and what is accepted is read back the same from a packet built of those names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "shell/ui/open_files_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto names = shell::ParseOpenFilesPacket(std::span<const uint8_t>(data, size));
    if (names && !names->empty()) {
        size_t chars = 0;
        for (const auto& n : *names) chars += n.size();
        if (2 * chars > size) std::abort();
        const auto again = shell::ParseOpenFilesPacket(shell::BuildOpenFilesPacket(*names));
        if (!again || *again != *names) std::abort();
    }
    (void)shell::PathFromCopyData(std::span<const uint8_t>(data, size));
    return 0;
}
