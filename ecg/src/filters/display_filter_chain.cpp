/*
 * Holds the display's filter list with an enabled mark for each entry, and turns notification
 * codes into changes of those marks. Both filters are registered disabled, and registration has to
 * come first, because switching an id that is not in the list alters no entry. The accessors build
 * one shared object each on first use.
 */
#include "ecg/filters/display_filter_chain.h"

#include "ecg/filters/baseline_filter.h"
#include "ecg/filters/emg_filter.h"

bool DisplayFilterChain::AddFilter(CDigitalSignalFilter* filter, int32_t id, uint8_t secondFlag,
                                   bool enabled) {
    if (!filter || ids_.count(id)) return false;
    entries_.push_back(Entry{filter, id, static_cast<uint8_t>(enabled ? 1 : 0), secondFlag});
    ids_.insert(id);
    ++change_count_;
    return true;
}

void DisplayFilterChain::SetFilterEnabled(int32_t id, bool enabled) {
    const uint8_t value = enabled ? 1 : 0;
    if (id < 0) {
        for (Entry& e : entries_) e.enabled = value;
    } else {
        for (Entry& e : entries_) {
            if (e.id == id) {
                e.enabled = value;
                break;
            }
        }
    }
    // Counts calls, not differences: it moves even if no entry matched or the mark already had
    // this value.
    ++change_count_;
}

DisplayFilterChain& GetDisplayFilterChain() {
    static DisplayFilterChain chain;
    return chain;
}

CECGBaseLineFIRFilter& GetDisplayBaselineFilter() {
    static CECGBaseLineFIRFilter filter;
    return filter;
}

CEMGFilter& GetDisplayEmgFilter() {
    static CEMGFilter filter;
    return filter;
}

void RegisterDisplayFilters(DisplayFilterChain& chain, CDigitalSignalFilter* baseline,
                            CDigitalSignalFilter* emg) {
    chain.AddFilter(baseline, kDisplayFilterBaselineId, 1, false);
    chain.AddFilter(emg, kDisplayFilterEmgId, 1, false);
}

int ApplyDisplayFilterNotification(DisplayFilterChain& chain, int code, bool on) {
    int32_t id;
    if (code == kNotifyBaselineFilter) id = kDisplayFilterBaselineId;
    else if (code == kNotifyEmgFilter) id = kDisplayFilterEmgId;
    else return -1;
    chain.SetFilterEnabled(id, on);
    // Gives the code back for on, 0 for off; -1 above means the chain was not touched.
    return on ? code : 0;
}
