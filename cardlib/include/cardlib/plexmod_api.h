// The card library's functions. Inside libPlexmod.so they are not exported by name: a caller
// binds them by ordinal through the table (plexmod.h). A drive argument holds the drive letter
// as a UTF-16 unit in its low 16 bits; boolean results are one byte, 1 = success.
#pragma once

#include "cardlib/plexmod_types.h"

extern "C" {

// Volume access
uint8_t CardGetFatSize(const CardVolume* volume, uint32_t* size);
uint8_t CardReadFat(const CardVolume* volume, uint32_t copy, void* buffer, uint32_t* length, uint32_t offset);
// Fills the geometry that the calls taking a const CardVolume work from, so it has to come first.
// An opened volume holds a descriptor until CardCloseVolume.
uint8_t CardOpenVolume(uint32_t drive, CardVolume* volume);
uint32_t CardCloseVolume(CardVolume* volume);
uint8_t CardCrc8(const void* bytes, uint32_t length);
uint8_t CardFindRootEntry(const CardVolume* volume, const char16_t* name, uint8_t* entry32);
uint8_t CardGetFatFingerprint(uint32_t drive, const char16_t* name, FatFingerprint* out);
uint32_t CardEnumDrives(char16_t* letters, uint32_t capacity);
uint8_t CardRelocateFirstCluster(const CardVolume* volume, const char16_t* name, uint16_t start, uint16_t n);
uint8_t CardGetPhysicalDriveNumber(uint32_t drive, int32_t* number);

// Log file
uint32_t CardGetRecordedLength(uint32_t drive);
uint8_t CardSetLogState(uint32_t drive, int32_t state);
uint8_t CardGetLogState(uint32_t drive, int32_t* state);
uint8_t CardGetErrorLog(uint32_t drive, CardErrorEntry* list, uint32_t* count);
uint8_t CardGetLogCardPv(uint32_t drive, int32_t* value);
uint8_t CardGetSectorLayout(uint8_t twelveLead, int32_t type, uint32_t* channels, uint32_t* samplesPerSector,
                            uint32_t* samplesPerChannel);
uint8_t CardGetLogFileVer(uint32_t drive, int32_t* value);
uint8_t CardGetCardSectorLayout(uint32_t drive, uint32_t* channels, uint32_t* samplesPerSector,
                                uint32_t* samplesPerChannel);
uint8_t CardReadLogRecord(uint32_t drive, uint8_t* record512);
uint8_t CardReadLogFile(uint32_t drive, uint8_t* image16384);
// The low 5 bits of the control header's counter name the current slot: a counter of 37 gives 37 &
// 31 = 5, and slot 5 starts at byte 2560 of the log file.
uint8_t CardGetLogSlots(uint32_t drive, int32_t* current, int32_t* previous);
uint8_t CardFindLastRecord(uint32_t drive, int32_t* slot, uint32_t* length, uint8_t rewrite);
uint8_t CardFindRecord(uint32_t drive, uint32_t minimum, int32_t* slot, uint32_t* length, uint8_t rewrite);
// Works on a log image already in memory instead of a drive. The unit of criteria->minimum depends
// on its mode, sectors when non-zero and seconds when zero; defaultRate stands in for a record
// without a sample rate.
uint8_t CardSearchLogSlots(const LogSearchCriteria* criteria, const uint8_t* logImage, uint8_t* header512,
                           int32_t* slot, uint32_t* length, uint8_t rewind);

// Configuration, parameter and message files
uint8_t CardGetParameterFileByte(uint32_t drive);
// Kinds 0..6 each have their own pair of LENGTH and LEAD, so the pair identifies the kind: kind 3
// is 1 and '3', kind 4 is 2 and '3'.
uint8_t CardWriteConfigFile(uint32_t drive, int32_t kind, int32_t pacemaker, int32_t speedCode);
// The std::string crosses the library boundary despite the C linkage, so caller and library must
// be built with the same C++ standard library ABI.
uint8_t CardFormatConfigText(std::string* text, int32_t kind, int32_t pacemaker, int32_t speedCode);
uint8_t CardReadConfigFile(uint32_t drive, int32_t* kind, int32_t* pacemaker, int32_t* speedCode,
                           int32_t* leadCount, int32_t* hours);
// Callers must be ready for null: param::SampleFileName has a name only for types 0, 1, 2, 3, 32
// and 33.
const char16_t* CardGetSampleFileName(uint32_t drive);
uint8_t CardGetParameterField48(uint32_t drive, int32_t* value);
uint32_t CardGetParameterFlags(uint32_t drive);
uint8_t CardGetRecorderType(uint32_t drive, uint16_t* type);
uint8_t CardHasAllFiles(uint32_t drive);
uint8_t CardReadMessageText(uint32_t drive, std::string* text);

// Control file, preparation and backup
uint8_t CardPrepareFromValues(uint32_t drive, int32_t state, int32_t cardValue, uint32_t controlValue,
                              uint32_t flags, uint8_t recreate);
// The count is 16 bits wide and wraps, so 65535 is followed by 0 and a small value does not prove
// a little-used card.
uint8_t CardGetRecordCount(uint32_t drive, uint16_t* count);
uint8_t CardIsTwelveLeadCard(uint32_t drive, uint8_t* twelveLead);
uint32_t CardIsTwelveLeadTag(uint32_t value);
uint8_t CardPrepare(CardPrepareRequest* request);
uint8_t CardValidateControlHeader(uint32_t drive);
uint8_t* CardSetHeaderCheckBytes(uint8_t* header512);
uint32_t CardLoadControlHeader(uint32_t drive);

// Card-monitor service
uint8_t CardServiceCreate(const char16_t* name, const char16_t* displayName, const char16_t* description);
uint8_t CardServiceStart(const char16_t* name);
uint8_t CardServiceStop(const char16_t* name);
uint8_t CardServiceDelete(const char16_t* name);
uint8_t CardServiceQueryState(const char16_t* name, uint32_t* state);
uint8_t CardNotifyMonitor(uint8_t sessionEnds);

// Card information area, blob, history and time zone
uint8_t CardIsImageCard(uint32_t drive);
uint8_t CardIsRawCard(uint32_t drive);
uint16_t CardCrc16(const void* bytes, uint32_t length, uint16_t initial);
// The meaning of data and count changes with the code. The blob functions pass the address of a
// local variable as data, so a callback must copy the value before it returns.
CardLogCallback CardSetLogCallback(CardLogCallback callback);
uint8_t CardInfoGetState(const uint8_t* record, int32_t* state);
uint32_t CardInfoGetRecordedLength(const uint8_t* record);
uint8_t CardAreaReadInfo(intptr_t handle, uint8_t* record, uint8_t image);
uint8_t CardAreaWriteInfo(intptr_t handle, uint8_t* record, uint8_t image);
uint8_t CardInfoGetRecorderType(uint32_t ignored, uint16_t* type, const uint8_t* record);
uint8_t CardInfoSetState(uint8_t* record, int32_t state);
uint32_t CardAreaGetParameterFlags(intptr_t handle, uint8_t image);
uint8_t CardAreaPrepare(intptr_t handle, uint8_t* record, CardAreaPrepareRequest* request, uint8_t image);
// Tries every place even after one has failed and returns 1 only when all were written. After a 0
// some places may hold the new blob and others the old one.
uint8_t CardAreaWriteDataBlob(intptr_t handle, const std::string* data, uint8_t image);
// The string counts only after a 1: it is cleared first and refilled from each place that could be
// read, so on 0 it may hold bytes whose CRC-16 did not match. A length of 1000 reads (1000 + 511)
// / 512 = 2 sectors and is cut back to 1000 bytes.
uint8_t CardAreaReadDataBlob(intptr_t handle, std::string* data, uint8_t image);
uint8_t CardInfoGetRecordingSettings(const uint8_t* record, int32_t* kind, int32_t* pacemaker, int32_t* speedCode,
                                     int32_t* leadValue, int32_t* hours);
uint8_t CardInfoGetFileVer(const uint8_t* record, int32_t* value);
uint8_t CardInfoGetCardPv(const uint8_t* record, int32_t* value);
uint8_t CardInfoGetErrorLog(const uint8_t* record, CardErrorEntry* list, uint32_t* count);
uint32_t CardInfoHasPacemakerDetection(const uint8_t* record);
uint8_t CardAreaUpdateTimeZone(intptr_t handle, uint8_t image);
// Where the record's last field is not 0, it is the given time less bias x 60: a time of 7200 with
// a bias of -60 gives 7200 + 3600 = 10800.
uint8_t CardBuildTimeZoneRecord(int64_t time, uint8_t* record512);
uint8_t CardIsUserAdmin();

}  // extern "C"
