// Accessors of a card-information record in the caller's memory.
#include <cstring>

#include "cardlib/card_info_format.h"
#include "cardlib/plexmod_api.h"
#include "error_list.h"
#include "library_state.h"
#include "os/bytes.h"

using namespace plexmod;

extern "C" uint8_t CardInfoGetState(const uint8_t* record, int32_t* state) {
    if (!record || !state) return 0;
    *state = record[cardinfo::kState];
    return 1;
}

// Changes only the caller's memory. The record's CRC no longer matches until CardAreaWriteInfo
// recomputes it.
extern "C" uint8_t CardInfoSetState(uint8_t* record, int32_t state) {
    // 1 (recorded, not read back) is the recorder's mark alone.
    if (!record || state == cardinfo::kStateRecorded) return 0;
    record[cardinfo::kState] = static_cast<uint8_t>(state);
    return 1;
}

// A null record gives 0, which a caller cannot tell from a stored length of 0.
extern "C" uint32_t CardInfoGetRecordedLength(const uint8_t* record) {
    return record ? os::LoadU32(record + cardinfo::kRecordedLength) : 0;
}

extern "C" uint8_t CardInfoGetRecorderType(uint32_t, uint16_t* type, const uint8_t* record) {
    if (!type) return 0;
    if (!record) {
        *type = u'0';
        return 0;  // no record is no type, though the value keeps its old placeholder
    }
    *type = record[cardinfo::kRecorderType];
    return 1;
}

extern "C" uint8_t CardInfoGetFileVer(const uint8_t* record, int32_t* value) {
    if (!record || !value) return 0;
    *value = record[cardinfo::kRecorderType];
    return 1;
}

// The 32 bits are handed over as signed, so the 0xFFFFFFFF stored by a preparation reads as -1.
extern "C" uint8_t CardInfoGetCardPv(const uint8_t* record, int32_t* value) {
    if (!record || !value) return 0;
    *value = static_cast<int32_t>(os::LoadU32(record + cardinfo::kCardValue));
    return 1;
}

// Tests the two low bits, not the whole value: 1, 2 and 5 count as detection, while 0 and 4 do
// not.
extern "C" uint32_t CardInfoHasPacemakerDetection(const uint8_t* record) {
    return record && (record[cardinfo::kPacemaker] & 0x3) ? 1 : 0;
}

// `count` is the list's capacity on entry and the number of entries on return. The list is cleared
// for that whole capacity before the record is checked, so with a null record it is zeroed while
// `count` keeps the capacity.
extern "C" uint8_t CardInfoGetErrorLog(const uint8_t* record, CardErrorEntry* list, uint32_t* count) {
    if (!list || !count || *count == 0) return 0;
    const uint32_t capacity = *count;
    std::memset(list, 0, sizeof(CardErrorEntry) * capacity);
    if (!record) return 0;
    *count = CopyErrorList(record + cardinfo::kErrors, list, capacity);
    return 1;
}

extern "C" uint8_t CardInfoGetRecordingSettings(const uint8_t* record, int32_t* kind, int32_t* pacemaker,
                                                int32_t* speedCode, int32_t* leadValue, int32_t* hours) {
    if (!record || !kind || !pacemaker || !speedCode) return 0;
    int32_t h;
    // The inverse of the mapping in Prepare: kinds 8 and 9 come back from their own length codes,
    // and every other code reads as kind 7 with 24 hours.
    switch (record[cardinfo::kLengthCode]) {
        case cardinfo::kLength48h: *kind = 8, h = 48; break;
        case cardinfo::kLength168h: *kind = 9, h = 168; break;
        default: *kind = 7, h = 24; break;
    }
    // Stored modes 1 and 2 are both reported as 1. Since an unlisted value writes nothing, the
    // caller should set `pacemaker` beforehand.
    switch (record[cardinfo::kPacemaker]) {
        case 0: *pacemaker = 0; break;
        case 1: case 2: *pacemaker = 1; break;
        case 5: *pacemaker = 5; break;
        default: break;  // left as the caller had it
    }
    // A rate outside these four gives speed code 0 and still counts as success.
    switch (os::LoadU16(record + cardinfo::kSampleRate)) {
        case 500: *speedCode = 1; break;
        case 100: *speedCode = 2; break;
        case 125: *speedCode = 3; break;
        case 250: *speedCode = 4; break;
        default: *speedCode = 0; break;
    }
    // The last two outputs are optional; the first three were required above.
    if (leadValue) *leadValue = record[cardinfo::kLeadValue];
    if (hours) *hours = h;
    return 1;
}
