/*
 * Builds a blank record, makes its identifier, and turns its channel and view entries into
 * fixed-size bytes and back. Reset gives the fields a known starting state, with start times from
 * a default cached per thread. Custom values are held as text under numeric keys, so the integer
 * getters parse what the setters format. Two settings live both in a field and in that map, and
 * their setters write the two together. The listener and the identifier generator are shared by
 * the whole process, the first through an atomic pointer and the second under a lock.
 */
#include "records/record_info.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>

#include "os/bytes.h"
#include "os/clock.h"
#include "os/format.h"
#include "os/text.h"
#include "records/record_leads.h"

namespace {

// Not owned: storing another pointer neither deletes the old listener nor waits for a thread that
// has already loaded it.
std::atomic<IHolterRecInfoEvent*> g_listener{nullptr};

}  // namespace

IHolterRecInfoEvent* GetRecInfoListener() { return g_listener.load(); }
void SetRecInfoListener(IHolterRecInfoEvent* listener) { g_listener.store(listener); }

// Gives midnight of 1 January 2009 in local time, recomputed on a thread only when TZ differs from
// the value its cached answer was made for.
int64_t DefaultRecordStartTime() {
    // Every record made starts from this; a list of 100,000 makes as many. The C library's
    // local-time conversion looks at the zone file on each call under one process-wide lock,
    // which the threads reading a list queued on, so each thread keeps the answer for the
    // zone it was given in.
    const char* zone = std::getenv("TZ");
    thread_local std::string lastZone;
    // Tells an unset TZ from one set to an empty string, since both leave lastZone empty.
    thread_local bool known = false, lastHadZone = false;
    thread_local int64_t value = 0;
    if (known && lastHadZone == (zone != nullptr) && (!zone || lastZone == zone)) return value;
    std::tm t{};
    t.tm_year = 2009 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 1;
    value = os::FromLocalTime(t);
    known = true;
    lastHadZone = zone != nullptr;
    lastZone = zone ? zone : "";
    return value;
}

// Fills the id with three values at their own offsets: the Unix time, the milliseconds since boot
// and a random word.
void MakeRecordId(std::array<uint8_t, rif::kRecordIdSize>& id) {
    // A generator of our own: the process-wide rand() sequence belongs to other code, and
    // reseeding it with the time made two ids of the same second equal.
    static std::mutex lock;
    static std::mt19937 rng{std::random_device{}()};
    static uint32_t previous = 0;

    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    // Cut to 32 bits, so the count starts again from 0 after about 49.7 days of uptime.
    const auto ticks = static_cast<uint32_t>(static_cast<uint64_t>(boot.tv_sec) * 1000 +
                                             static_cast<uint64_t>(boot.tv_nsec) / 1000000);
    uint32_t word;
    {
        // Guards both the generator's state and `previous`, so two threads cannot draw against the
        // same previous word.
        std::lock_guard guard(lock);
        // Draws again on 0 or on a repeat of the last word, so ids made one after the other in
        // this process differ even within the same millisecond.
        do {
            // Four draws of 15 bits, each pair giving a 16-bit half as before.
            uint32_t r[4];
            for (auto& v : r) v = rng() & 0x7FFF;
            // The second draw gives the upper 15 bits and the first one's parity the lowest: draws
            // 3, 5, 4, 1 give low 11 and high 2, so the word is 0x0002000B.
            const uint32_t low = (2 * r[1] + (r[0] % 2)) & 0xFFFF;
            const uint32_t high = (2 * r[3] + (r[2] % 2)) & 0xFFFF;
            word = low | (high << 16);
        } while (word == 0 || word == previous);
        previous = word;
    }
    os::StoreU64(id.data() + rif::kIdTimeOffset, static_cast<uint64_t>(os::NowUnix()));
    os::StoreU32(id.data() + rif::kIdTickOffset, ticks);
    os::StoreU32(id.data() + rif::kIdRandomOffset, word);
}

// ---- channel and view entries ----

std::u16string RecordChannelInfo::LeadName() const {
    // Stops at the end of the array too, so a decoded name that fills the field without a
    // terminator is read within bounds.
    size_t n = 0;
    while (n < leadName.size() && leadName[n] != 0) ++n;
    return std::u16string(leadName.data(), n);
}

void RecordChannelInfo::SetLeadName(std::u16string_view name) {
    // Cleared first so that no tail of a longer earlier name remains; the limit below keeps the
    // last unit 0 as terminator.
    leadName.fill(0);
    const auto cut = os::TruncateUnits(name, leadName.size() - 1);
    std::copy(cut.begin(), cut.end(), leadName.begin());
}

// Writes the fixed layout that Decode reads, so an offset changed in one must change in the other.
// The memcpy calls carry the bit patterns of zeroLevel and channelValue without a numeric
// conversion.
void RecordChannelInfo::Encode(uint8_t out[rif::kChannelSize]) const {
    uint32_t u;
    std::memcpy(&u, &zeroLevel, 4);
    os::StoreU32(out, u);
    std::memcpy(&u, &channelValue, 4);
    os::StoreU32(out + 4, u);
    os::StoreU32(out + 8, static_cast<uint32_t>(index));
    os::StoreU32(out + 12, static_cast<uint32_t>(gain));
    out[16] = byte16;
    out[17] = byte17;
    for (size_t i = 0; i < leadName.size(); ++i)
        os::StoreU16(out + rif::kChannelLeadNameOffset + 2 * i, leadName[i]);
    os::StoreU16(out + 54, padding);
}

RecordChannelInfo RecordChannelInfo::Decode(const uint8_t in[rif::kChannelSize]) {
    RecordChannelInfo c;
    uint32_t u = os::LoadU32(in);
    std::memcpy(&c.zeroLevel, &u, 4);
    u = os::LoadU32(in + 4);
    std::memcpy(&c.channelValue, &u, 4);
    c.index = static_cast<int32_t>(os::LoadU32(in + 8));
    c.gain = static_cast<int32_t>(os::LoadU32(in + 12));
    c.byte16 = in[16];
    c.byte17 = in[17];
    for (size_t i = 0; i < c.leadName.size(); ++i)
        c.leadName[i] = static_cast<char16_t>(os::LoadU16(in + rif::kChannelLeadNameOffset + 2 * i));
    // Kept, like byte16 and byte17, so that decoding and encoding again gives back the same
    // values.
    c.padding = os::LoadU16(in + 54);
    return c;
}

void RecordViewEntry::Encode(uint8_t out[rif::kViewEntrySize]) const {
    out[0] = kind;
    out[1] = shown;
    out[2] = byte2;
    out[3] = byte3;
    uint32_t u;
    std::memcpy(&u, &value, 4);
    os::StoreU32(out + 4, u);
}

// Lays up to kViewEntrySize bytes over the entry's present values. A shorter input leaves the rest
// as it was: with size 2 only kind and shown change. Bytes beyond the entry's size are ignored.
void RecordViewEntry::DecodeOver(const uint8_t* in, uint32_t size) {
    uint8_t bytes[rif::kViewEntrySize];
    Encode(bytes);
    std::memcpy(bytes, in, std::min<uint32_t>(size, rif::kViewEntrySize));
    kind = bytes[0];
    shown = bytes[1];
    byte2 = bytes[2];
    byte3 = bytes[3];
    const uint32_t u = os::LoadU32(bytes + 4);
    std::memcpy(&value, &u, 4);
}

// ---- the record ----

RecordInfo::RecordInfo() {
    LoadLeadNames();
    startTime = importTime = signal.startTime = DefaultRecordStartTime();
}

// Makes the record blank for 0 to 12 channels; null params mean default signal parameters.
void RecordInfo::Reset(const RecordSignalParams* params, int32_t channelCount, uint32_t newFlags) {
    const auto n = static_cast<uint32_t>(channelCount);
    // Refuses negative counts as well, since -1 becomes 4294967295 as unsigned. The record is then
    // left wholly unchanged, and the caller is not told.
    if (n > 12) return;
    const RecordSignalParams p = params ? *params : RecordSignalParams{};

    familyName.clear();
    givenName.clear();
    name.clear();
    for (auto& t : texts) t.clear();
    dataFileName.clear();
    sex = 2;
    entries.clear();
    views.assign(n, RecordViewEntry{});
    // Just the 12-channel set has known leads, so only there are the view flags chosen by lead,
    // and the channels below named.
    if (n == 12)
        for (uint32_t i = 0; i < n; ++i) views[i].shown = IsAnalysisLead(static_cast<int>(i)) ? 1 : 0;

    option = 0;
    recordId.fill(0);
    analysisValue = 0;
    timeOffset = 0;
    displayValue = rif::kDefaultDisplayValue;
    flags = newFlags;
    customValues.clear();
    parts.clear();

    signal.channelCount = n;
    signal.bitsPerSample = static_cast<uint32_t>(p.bitsPerSample);
    signal.modeWord = 2;
    signal.sampleCount = 0;
    signal.samplingRate = p.samplingRate;
    signal.leadSetFormat = n == 12 ? 1 : 0;
    signal.name.clear();
    signal.startTime = DefaultRecordStartTime();
    signal.channels.assign(n, RecordChannelInfo{});
    const auto& leads = LoadLeadNames();
    for (uint32_t i = 0; i < n; ++i) {
        auto& c = signal.channels[i];
        c.zeroLevel = p.zeroLevel;
        c.channelValue = p.channelValue;
        c.index = static_cast<int32_t>(i);
        c.gain = 100;
        c.byte16 = 0;
        c.byte17 = 1;
        c.SetLeadName(n == 12 ? std::u16string_view(leads[i]) : std::u16string_view());
    }

    // The three start times are kept equal here, as in the constructor.
    startTime = importTime = signal.startTime;
    status = 0;
    rifPath.clear();
    fileName.clear();
    loaded = false;
    formatVersion = rif::kVersionCurrent;
    recordBlock.fill(0);
    extraText.clear();
}

// The magic and the update counter are read straight from the raw block, which Reset zeroes, so
// both are 0 until bytes are stored there.
uint32_t RecordInfo::RecordBlockMagic() const {
    return os::LoadU32(recordBlock.data() + rif::kRecordBlockMagicOffset);
}
void RecordInfo::SetRecordBlockMagic(uint32_t magic) {
    os::StoreU32(recordBlock.data() + rif::kRecordBlockMagicOffset, magic);
}
uint16_t RecordInfo::UpdateCounter() const {
    return os::LoadU16(recordBlock.data() + rif::kRecordBlockCounterOffset);
}
// Is 0 after Reset clears the id, and never 0 once MakeRecordId has filled it.
uint32_t RecordInfo::RecordIdRandomWord() const {
    return os::LoadU32(recordId.data() + rif::kIdRandomOffset);
}

// ---- custom values ----

bool RecordInfo::GetCustomValue(uint32_t key, std::u16string& text) const {
    // A missing key leaves `text` untouched.
    const auto it = customValues.find(key);
    if (it == customValues.end()) return false;
    text = it->second;
    return true;
}

// False means either that the key is missing or that its text does not parse as an integer.
bool RecordInfo::GetCustomInt(uint32_t key, int32_t& value) const {
    const auto it = customValues.find(key);
    return it != customValues.end() && os::ScanOne(it->second, value);
}

bool RecordInfo::GetCustomInt64(uint32_t key, int64_t& value) const {
    // Just this one key is read as 64-bit; any other gives false even when it has a value.
    if (key != rif::kKeyValue64) return false;
    const auto it = customValues.find(key);
    return it != customValues.end() && os::ScanOne(it->second, value);
}

void RecordInfo::SetCustomInt(uint32_t key, int32_t value) {
    customValues[key] = os::Format(u"%d", value);
}

// An invalid date removes the entry, so no birth date is shown by a missing key and not by an
// empty text. A valid one is padded with zeros, as in "1980-03-05".
void RecordInfo::SetBirthDate(const OleDate& date) {
    if (!date.IsValid()) {
        customValues.erase(rif::kKeyBirthDate);
        return;
    }
    customValues[rif::kKeyBirthDate] =
        os::Format(u"%04d-%02d-%02d", date.Year(), date.Month(), date.Day());
}

void RecordInfo::SetCustomText14(std::u16string_view text) {
    if (text.empty()) customValues.erase(rif::kKeyText14);
    else customValues[rif::kKeyText14] = text;
}

// Sets the field and its text in customValues together; writing timeOffset directly would leave
// the stored text behind.
void RecordInfo::SetTimeOffset(int32_t milliseconds) {
    timeOffset = milliseconds;
    SetCustomInt(rif::kKeyTimeOffset, milliseconds);
}

// Keeps field and map in step likewise. Reset sets the field to its default without an entry, so a
// missing key goes with the default there.
void RecordInfo::SetDisplayValue(int32_t value) {
    displayValue = value;
    SetCustomInt(rif::kKeyDisplayValue, value);
}
