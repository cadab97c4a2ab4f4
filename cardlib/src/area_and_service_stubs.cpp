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

uint8_t CardIsImageCard(uint32_t) { return 0; }
uint8_t CardIsRawCard(uint32_t) { return 0; }
uint8_t CardInfoGetState(const uint8_t*, int32_t*) { return 0; }
uint32_t CardInfoGetRecordedLength(const uint8_t*) { return 0; }
uint8_t CardAreaReadInfo(intptr_t, uint8_t*, uint8_t) { return 0; }
uint8_t CardAreaWriteInfo(intptr_t, uint8_t*, uint8_t) { return 0; }
uint8_t CardInfoGetRecorderType(uint32_t, uint16_t*, const uint8_t*) { return 0; }
uint8_t CardInfoSetState(uint8_t*, int32_t) { return 0; }
uint32_t CardAreaGetParameterFlags(intptr_t, uint8_t) { return 0; }
uint8_t CardAreaPrepare(intptr_t, uint8_t*, CardAreaPrepareRequest*, uint8_t) { return 0; }
uint8_t CardAreaWriteDataBlob(intptr_t, const std::string*, uint8_t) { return 0; }
uint8_t CardAreaReadDataBlob(intptr_t, std::string*, uint8_t) { return 0; }
uint8_t CardInfoGetRecordingSettings(const uint8_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
uint8_t CardInfoGetFileVer(const uint8_t*, int32_t*) { return 0; }
uint8_t CardInfoGetCardPv(const uint8_t*, int32_t*) { return 0; }
uint8_t CardInfoGetErrorLog(const uint8_t*, CardErrorEntry*, uint32_t* count) {
    if (count) *count = 0;
    return 0;
}
uint32_t CardInfoHasPacemakerDetection(const uint8_t*) { return 0; }
uint8_t CardAreaUpdateTimeZone(intptr_t, uint8_t) { return 0; }
uint8_t CardBuildTimeZoneRecord(int64_t, uint8_t*) { return 0; }
uint8_t CardIsUserAdmin() { return 0; }

}  // extern "C"
