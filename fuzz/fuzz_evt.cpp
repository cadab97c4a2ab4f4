#include <cstdint>

#include "ecg/event_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EventList list;
    if (list.ParseBytes(data, size, true)) {
        // Whatever was read must survive the checks of adding it again.
        EventList copy;
        for (const auto& e : list.Events()) copy.AddEvent(e, false, true);
    }
    return 0;
}
