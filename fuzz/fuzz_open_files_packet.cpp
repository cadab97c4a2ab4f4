// The open-files packet comes from another process over the instance channel.
#include <cstddef>
#include <cstdint>

#include "os/open_files_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto names = os::ParseOpenFilesPacket({data, size});
    if (names) {
        // What parses must come out the same when written again.
        auto again = os::BuildOpenFilesPacket(*names);
        auto back = os::ParseOpenFilesPacket(again);
        if (!back || *back != *names) __builtin_trap();
    }
    return 0;
}
