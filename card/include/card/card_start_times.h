// When the recorder started, read from the card's 512-byte records. Each function writes
// seconds since 1970 (UTC) and answers true, or writes 0 and answers false when the record
// does not carry the time.
#pragma once

#include <cstdint>

namespace card {

// A time read from a card is taken only within 1970-01-01 00:00:01 .. 9999-12-31 23:59:59
// UTC, the span a record's date holds; the card's bytes are outside input, and a value
// beyond it is a card that does not carry the time.
inline constexpr int64_t kLatestCardTime = 253402300799;
inline bool IsCardTime(int64_t t) { return t > 0 && t <= kLatestCardTime; }

// The card-with-files log record's start time (the preparation's), 0 and false when the
// record holds none within the span.
bool LogRecordStartTime(const uint8_t* logRecord512, int64_t& out);
// The card-with-files log record: the recorder's start plus its time zone (the card's own
// when it marks it valid, else the computer's standard zone without daylight saving).
bool LogRecordRecorderStartTime(const uint8_t* logRecord512, int64_t& out);
// The area card's information record: the recorder's local wall-clock start, made UTC with
// the computer's zone, daylight saving included.
bool InfoRecordRecorderStartTime(const uint8_t* infoRecord512, int64_t& out);
// The area card's start: the stored value as it is when the card does not mark it as
// wall-clock time, else converted like InfoRecordRecorderStartTime.
bool InfoRecordStartTime(const uint8_t* infoRecord512, int64_t& out);

}  // namespace card
