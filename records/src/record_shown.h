// How a record's times, patient name, status and length are worked out for showing it: one
// place for RecordInfo and for the record list's entries (RecordListEntry), which keep the same
// values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace records::shown {

// Whole seconds of `samples` at `rate`; 0 when the rate is not a positive number, so a damaged
// record cannot divide by zero or overflow.
int64_t WholeSeconds(double samples, float rate);
// Times plus offsets read from a file; saturates instead of overflowing on hostile values.
int64_t AddTime(int64_t a, int64_t b);
// The patient name in the style of the name options (the family name alone unless the names
// are kept apart and there is a given name).
std::u16string PatientName(std::u16string_view family, std::u16string_view given, bool style1);
// The status text with the flags' additions ("Analyzed,Backed up").
std::u16string StatusText(int status, uint32_t flags);
// The channels and the length ("3 channels -  24 : 00").
std::u16string ChannelsAndDuration(uint32_t channels, int64_t durationSeconds);

}  // namespace records::shown
