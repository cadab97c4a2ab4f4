/*
 * Keeps a record's automatic events, and the heart-rate limits drawn from them, in step with the
 * beat table. A refresh lets a collector gather candidates during the statistics pass and turns
 * them into events. The events for highest rate, lowest rate and longest RR are single ones, made
 * on demand from the statistics. The rates of the first two become the filter for the next pass.
 * Making an event runs a pass, and a pass may ask for events, so autoEvents_ breaks that circle.
 * An event starts kStripLead before the moment it marks.
 */
#include <limits>

#include "settings/program_settings.h"
#include "ecg/record_context.h"
#include "os/bytes.h"
#include "os/format.h"
#include "ui/res_string.h"

namespace {

// The automatic-sample category of each single automatic event kind.
int CategoryOfKind(int32_t kind) {
    // A kind without a category gives -1: EnsureAutomaticEvent refuses it, and MakeAutomaticEvent
    // looks up no limit for it.
    switch (kind) {
        case 6: return autosample::kMaxHr;
        case 7: return autosample::kMinHr;
        case 9: return autosample::kLongestRr;
        default: return -1;
    }
}

std::u16string SecondsText(const std::u16string& format, int32_t ms) {
    // The integer division cuts to tenths and does not round: 1987 ms becomes 19 and is shown as
    // 1.9.
    return os::Format(format, (ms / 100) / 10.0);
}

}  // namespace

bool RecordContext::CategoryLimitAbove0(int category) const {
    return settings_.autoSamples && settings_.autoSamples->Limit(category) > 0;
}

int32_t RecordContext::GetEventChannel() const {
    const uint32_t offset = twelveChannel_ && (settings_.other.miscFlag & recordctx::kMiscSecondEventChannel)
                                ? recordctx::kDisplayEventChannel2
                                : recordctx::kDisplayEventChannel1;
    return static_cast<int32_t>(os::LoadU32(config_.display.data() + offset));
}

EventItem RecordContext::MakeAutomaticEvent(int32_t kind) const {
    EventItem e;
    e.kind = kind;
    const int category = CategoryOfKind(kind);
    e.SetPrintFlag(kind == 4 || (category >= 0 && CategoryLimitAbove0(category)) ? 1 : 0);
    e.channel = GetEventChannel();
    const uint32_t misc = settings_.other.miscFlag;
    // Tests the same two conditions as GetEventChannel, so the flag and the channel taken from the
    // second setting go together.
    if (twelveChannel_ && (misc & recordctx::kMiscSecondEventChannel)) e.flags += 2;
    if (misc & recordctx::kMiscEventFlag10) e.flags |= 0x10;
    e.automatic = kind == 4 || (kind == 9 && CategoryLimitAbove0(category)) ? 1 : 0;
    return e;
}

void RecordContext::RefreshAutomaticSamples() {
    AutoSampleSettings* collector = settings_.autoSamples.get();
    // Leaving here keeps the existing events. Past this point they are cleared and built anew.
    if (!collector) return;
    beats_.ComputeRangeStatistics(record_.GetStartTime(), collector);
    events_.ClearEvents();
    events_.ClearKind200Records();
    const std::vector<int32_t>& rr = beats_.RrSeries();
    const int beatCount = beats_.GetBeatCount();
    const std::u16string seconds = ui::LoadResStringCopy(recordctx::kStrSeconds);
    const std::u16string stLevel = ui::LoadResStringCopy(recordctx::kStrStLevel);
    // The candidates may be read only after the pass above has filled the collector and this call
    // has finished it.
    collector->FinishCollection();
    for (const AutoSampleCandidate& c : collector->Candidates()) {
        if (c.category < autosample::kMaxHr) {
            EventItem e = MakeAutomaticEvent(4);
            e.firstText = ui::AutoSampleTitleFromIndex(c.category);
            e.start = c.time - recordctx::kStripLead;
            if (c.category == autosample::kStElevation || c.category == autosample::kStDepression) {
                e.secondText = os::Format(stLevel, c.index + 1, static_cast<double>(c.value));
            } else if (c.category == autosample::kPause && c.index > 0 && c.index < beatCount - 1 &&
                       static_cast<size_t>(c.index) + 1 < rr.size() && rr[static_cast<size_t>(c.index) + 1] != -1) {
                // An RR is stored at the beat that ends it, so the pause that follows beat c.index
                // is found one place further on.
                e.secondText = SecondsText(seconds, rr[static_cast<size_t>(c.index) + 1]);
            }
            events_.AddEvent(e, true, false);
        } else if (c.category <= autosample::kLongestRr) {
            // The lookup relies on kMaxHr, kMinHr and kLongestRr being consecutive and in this
            // order.
            static constexpr int32_t kKinds[] = {6, 7, 9};
            EnsureAutomaticEvent(kKinds[c.category - autosample::kMaxHr]);
        }
    }
}

bool RecordContext::EnsureAutomaticEvent(int32_t kind, EventItem* copy) {
    const int category = CategoryOfKind(kind);
    if (category < 0) return false;
    EventItem existing;
    // An event already in the list wins, even when the statistics would now place it elsewhere.
    if (events_.FindByKind(kind, &existing)) {
        if (copy) *copy = existing;
        return true;
    }
    if (beats_.GetBeatCount() == 0) return false;
    // The pass would otherwise ask for the heart-rate range, which asks for this event.
    autoEvents_ = false;
    RecomputeRangeStatistics();
    autoEvents_ = true;

    EventItem e = MakeAutomaticEvent(kind);
    const BeatStatistics& s = beats_.Statistics();
    int32_t time = 0;
    if (kind == 6) time = s.maxHrTime;
    else if (kind == 7) time = s.minHrTime;
    else {
        time = s.longestRrTime;
        if (CategoryLimitAbove0(category) && s.longestRr > 0)
            e.secondText = SecondsText(ui::LoadResStringCopy(recordctx::kStrSeconds), s.longestRr);
    }
    e.start = time - recordctx::kStripLead;
    // A statistics time of 0 means nothing was found, which shows here as a start of exactly minus
    // the lead. Such an event is not stored.
    if (e.start == -recordctx::kStripLead || events_.SetSingleEvent(e, 0) != EventList::kAdded) return false;
    if (copy) events_.FindByKind(kind, copy);
    return true;
}

bool RecordContext::HrValueAtEvent(const EventItem& event, int32_t& time, float& value) {
    time = event.start + recordctx::kStripLead;
    // A rate stored in the event takes precedence over one measured from the beats; -1 means none
    // is stored.
    if (event.value != -1.0f) {
        value = event.value;
        return true;
    }
    value = -1.0f;
    return beats_.GetHeartRateAt(time, recordctx::kHrWindow, value) && value != -1.0f;
}

bool RecordContext::RelocateHrEvent(int32_t kind, int32_t& time, float& value) {
    time = 0;
    value = -1.0f;
    if (kind != 6 && kind != 7) return false;
    EventItem e;
    if (!settings_.other.adjustMinMaxHR || !events_.IsLoaded() || !EnsureAutomaticEvent(kind, &e) ||
        e.value != -1.0f)
        return false;
    int32_t at = 0;
    float hr = -1.0f;
    if (e.start != -recordctx::kStripLead) {
        at = e.start + recordctx::kStripLead;
        if (!beats_.GetHeartRateAt(at, recordctx::kHrWindow, hr)) hr = -1.0f;
    }
    // With no rate to be had around the event, it moves to the beat with the extreme 8-beat
    // average.
    if (hr == -1.0f) {
        HrExtremes x;
        beats_.GetHrExtremes(x);
        at = kind == 7 ? x.minTime : x.maxTime;
        hr = kind == 7 ? x.minHr : x.maxHr;
    }
    if (at == 0) return false;
    e.start = at - recordctx::kStripLead;
    e.marker = e.start;
    if (events_.SetSingleEvent(e, 0) != EventList::kAdded) return false;
    time = at;
    value = hr;
    return true;
}

bool RecordContext::GetHrEventValue(int32_t kind, int32_t& time, float& value) {
    time = 0;
    value = -1.0f;
    if (kind != 6 && kind != 7) return false;
    EventItem e;
    if (!events_.IsLoaded() || !EnsureAutomaticEvent(kind, &e)) return false;
    const bool ok = HrValueAtEvent(e, time, value);
    int32_t t = 0;
    float v = -1.0f;
    if ((!ok || value == -1.0f) && RelocateHrEvent(kind, t, v)) {
        time = t;
        value = v;
    }
    // True even when the value is still -1, so a caller has to test the value itself, as
    // UpdateHrRange does.
    return true;
}

void RecordContext::UpdateHrRange() {
    int32_t time = 0;
    float maximum = -1.0f, minimum = -1.0f;
    GetHrEventValue(6, time, maximum);
    GetHrEventValue(7, time, minimum);
    // An unknown rate sets no limit on its side.
    const float low = minimum == -1.0f ? 0.0f : minimum;
    const float high = maximum == -1.0f ? std::numeric_limits<float>::max() : maximum;
    beats_.SetHrFilter((settings_.other.miscFlag & recordctx::kMiscHrFilter) != 0, low, high);
}

void RecordContext::RecomputeRangeStatistics() {
    if (beats_.GetBeatCount() == 0) return;
    // The filter is set before the pass that is to use it. In the nested call from
    // EnsureAutomaticEvent the flag is false, and the pass runs with the filter already set.
    if (autoEvents_) UpdateHrRange();
    beats_.ComputeRangeStatistics(record_.GetStartTime(), nullptr);
}
