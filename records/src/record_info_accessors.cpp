// Part-aware accessors, durations and end times, and the texts of a record.
#include <cmath>
#include <limits>

#include "os/format.h"
#include "records/record_info.h"
#include "records/record_leads.h"
#include "records/record_texts.h"
#include "record_shown.h"

namespace shown = records::shown;


// The accessors that use this fall back to the whole record when it is false, so -1 is a usual way
// to ask for the record itself.
bool RecordInfo::IsValidPart(int index) const {
    return IsMultiPart() && index >= 0 && static_cast<size_t>(index) < parts.size();
}

// A record not loaded reports 0 whatever its fields hold, even after SetAnalysed.
uint8_t RecordInfo::GetStatus(int index) const {
    if (!loaded) return 0;
    return IsValidPart(index) ? parts[index].status : status;
}

void RecordInfo::SetAnalysed(int index) {
    if (IsValidPart(index)) parts[index].status = rif::kStatusAnalysed;
    else status = rif::kStatusAnalysed;
}

uint32_t RecordInfo::GetPartSampleCount(int index) const {
    return IsValidPart(index) ? parts[index].sampleCount : signal.sampleCount;
}

// Passing false for recomputeOffsets lets a caller set several parts first; until
// RecomputePartOffsets runs, the later parts' offsets and the record's total are still the old
// ones.
void RecordInfo::SetPartSampleCount(int index, uint32_t count, bool recomputeOffsets) {
    if (IsValidPart(index)) {
        parts[index].sampleCount = count;
        if (recomputeOffsets) RecomputePartOffsets();
    } else {
        signal.sampleCount = count;
    }
}

void RecordInfo::RecomputePartOffsets() {
    if (!IsMultiPart()) return;
    uint64_t total = 0;
    for (auto& p : parts) {
        // Each offset is cut to whole seconds from the running sample total, so the fractions lost
        // do not add up. At 200 Hz, parts of 300, 300 and 200 samples start at 0, 1 and 3 seconds;
        // adding up cut lengths would put the third at 2.
        p.startOffset = shown::WholeSeconds(static_cast<double>(total), signal.samplingRate);
        total += p.sampleCount;
    }
    signal.sampleCount = static_cast<uint32_t>(total);
}

int64_t RecordInfo::GetPartStartTime(int index) const {
    return IsValidPart(index) ? shown::AddTime(startTime, parts[index].startOffset) : startTime;
}

// Works back from a part's start to the record's: a part 3600 seconds in, set to 10000, puts the
// record's start at 6400. The other parts move with it, as their offsets are relative.
void RecordInfo::SetStartTimeForPart(int index, int64_t time) {
    const int64_t offset = IsValidPart(index) ? parts[index].startOffset : 0;
    // Overflow settles at the nearest limit: subtracting a negative offset can only run past the
    // maximum, a positive one past the minimum.
    if (__builtin_sub_overflow(time, offset, &startTime))
        startTime = offset < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    signal.startTime = startTime;
}

int32_t RecordInfo::GetPartTimeOffset(int index) const {
    return IsValidPart(index) ? parts[index].timeOffset : timeOffset;
}

// Returns a reference into the record, so it must not be held across a change to the parts or
// views.
const std::vector<RecordViewEntry>& RecordInfo::GetPartViewEntries(int index) const {
    return IsValidPart(index) ? parts[index].views : views;
}

void RecordInfo::GetPartSignalInfo(RecordSignalInfo& out, int index) const {
    // Starts from the whole record's signal and then replaces the name, sample count and start
    // time with the part's.
    out.Assign(signal);
    if (!IsValidPart(index)) return;
    GetPartName(out.name, index);
    out.sampleCount = parts[index].sampleCount;
    out.startTime = GetPartStartTime(index);
}

int64_t RecordInfo::GetDurationSeconds(int index, bool minusOffset) const {
    const uint32_t samples = index < 0 ? signal.sampleCount : GetPartSampleCount(index);
    int64_t d = shown::WholeSeconds(samples, signal.samplingRate);
    // The offset is in milliseconds and the division drops the fraction: 20000 samples at 200 Hz
    // with an offset of 1500 give 100 - 1 = 99 seconds.
    if (minusOffset) d -= GetPartTimeOffset(index) / 1000;
    return d;
}

int64_t RecordInfo::GetEndTime() const {
    return shown::AddTime(startTime, shown::WholeSeconds(signal.sampleCount, signal.samplingRate));
}

// Looks at the parts list alone, without the IsMultiPart condition of GetPartStartTime.
int64_t RecordInfo::GetPartStartTimeAsDate(int index) const {
    if (index >= 0 && static_cast<size_t>(index) < parts.size()) return shown::AddTime(startTime, parts[index].startOffset);
    return startTime;
}

int64_t RecordInfo::GetPartEndTime(int index) const {
    if (index >= 0 && static_cast<size_t>(index) < parts.size())
        return shown::AddTime(shown::AddTime(startTime, parts[index].startOffset),
                       shown::WholeSeconds(parts[index].sampleCount, signal.samplingRate));
    return GetEndTime();
}

// Hours are not wrapped into days and leftover seconds are dropped: 90061 seconds give " 25 : 01".
std::u16string RecordInfo::FormatDuration(int index) const {
    const int64_t d = GetDurationSeconds(index, true);
    const int64_t hours = d / 3600;
    const int64_t minutes = d / 60 - hours * 60;
    return os::Format(u" %02d : %02d", static_cast<int32_t>(hours), static_cast<int32_t>(minutes));
}

std::u16string RecordInfo::FormatChannelsAndDuration(int index) const {
    return shown::ChannelsAndDuration(signal.channelCount, GetDurationSeconds(index, true));
}

void RecordInfo::ResampleTo200Hz() {
    // Without a known rate there is nothing to convert from.
    if (!(signal.samplingRate > 0.0f) || !std::isfinite(signal.samplingRate)) return;
    // Scales the count so that the duration stays the same: 120000 samples at 400 Hz become 60000
    // at 200 Hz, 300 seconds both ways.
    const double count = 200.0 / signal.samplingRate * signal.sampleCount;
    // Capped first, because converting a double beyond the 32-bit range is undefined.
    signal.sampleCount = count >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
    signal.samplingRate = 200.0f;
}

// Reads the status without the loaded check of GetStatus; the flags are the whole record's even
// for a part.
std::u16string RecordInfo::GetStatusText(int index) const {
    return shown::StatusText(index >= 0 && static_cast<size_t>(index) < parts.size() ? parts[index].status : status,
                             flags);
}

std::u16string RecordInfo::GetListPatientName() const {
    return shown::PatientName(familyName, givenName, GetRecordNameOptions().listNameStyle1);
}

std::u16string RecordInfo::GetReportPatientName() const {
    return shown::PatientName(familyName, givenName, GetRecordNameOptions().reportNameStyle1);
}

// Replaces the single-character Roman numerals one to three with Latin letters. True means the
// record has 12 channels, not that a name was changed.
bool RecordInfo::FixLeadNames() {
    if (signal.channels.size() != 12) return false;
    static const char16_t kRoman[3] = {u'\u2160', u'\u2161', u'\u2162'};
    static const char16_t* const kLatin[3] = {u"I", u"II", u"III"};
    for (int k = 0; k < 3; ++k) {
        for (auto& c : signal.channels) {
            // The zero after it makes the numeral the entire name, so longer names that begin with
            // one are left alone.
            if (c.leadName[0] == kRoman[k] && c.leadName[1] == 0) {
                c.SetLeadName(kLatin[k]);
                break;
            }
        }
    }
    return true;
}

namespace records::shown {

int64_t WholeSeconds(double samples, float rate) {
    // Written as a negated comparison so that a NaN rate also gives 0.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return 0;
    const double s = std::trunc(samples / rate);
    // Just under the int64_t maximum of about 9.22e18, so the conversions below stay in range.
    constexpr double kMax = 9.2e18;
    if (s >= kMax) return static_cast<int64_t>(kMax);
    if (s <= -kMax) return -static_cast<int64_t>(kMax);
    return static_cast<int64_t>(s);
}

int64_t AddTime(int64_t a, int64_t b) {
    int64_t r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    // A sum overflows only when both terms have the same sign, so the sign of b tells which limit
    // was passed.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// With family "F" and given "G", style1 gives "G,F" and the other style "F G". The family name
// stands alone when names are not kept apart or the given name is empty.
std::u16string PatientName(std::u16string_view family, std::u16string_view given, bool style1) {
    if (!GetRecordNameOptions().namesKeptApart || given.empty()) return std::u16string(family);
    std::u16string name(style1 ? given : family);
    name += style1 ? u"," : u" ";
    name += style1 ? family : given;
    return name;
}

// The flags are independent, so several suffixes can follow the status, in this fixed order.
std::u16string StatusText(int status, uint32_t flags) {
    std::u16string text = GetRecordStatusText(status);
    const auto& t = GetRecordDisplayStrings();
    if (flags & rif::kFlagBackedUp) text += u"," + t.backedUp;
    if (flags & rif::kFlagReportUploaded) text += u"," + t.reportUploaded;
    if (flags & rif::kFlagHl7) text += u",HL7";
    return text;
}

std::u16string ChannelsAndDuration(uint32_t channels, int64_t durationSeconds) {
    const int64_t hours = durationSeconds / 3600;
    const int64_t minutes = durationSeconds / 60 - hours * 60;
    // The format comes from the display strings, so its placeholders must take the channel count
    // first and the finished duration text second.
    return os::Format(GetRecordDisplayStrings().channelsAndDuration, channels,
                      os::Format(u" %02d : %02d", static_cast<int32_t>(hours), static_cast<int32_t>(minutes)));
}

}  // namespace records::shown
