// Functions of the card information area, the area blob, history and time zone, and the
// card-monitor service. They are bound in the table already and, until they are built, fail
// with their failure value; callers treat them as a card or service that is not there.
#include "cardlib/plexmod_api.h"

extern "C" {

uint8_t CardServiceCreate(const char16_t*, const char16_t*, const char16_t*) { return 0; }
uint8_t CardServiceStart(const char16_t*) { return 0; }
uint8_t CardServiceStop(const char16_t*) { return 0; }
uint8_t CardServiceDelete(const char16_t*) { return 0; }
uint8_t CardServiceQueryState(const char16_t*, uint32_t* state) {
    if (state) *state = 0xFFFFFF;
    return 0;
}
uint8_t CardNotifyMonitor(uint8_t) { return 0; }

}  // extern "C"
