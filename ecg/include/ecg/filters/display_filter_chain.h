// The program-wide, ordered registry of the filters that may be switched on for displayed ECG.
// It names each filter by a small id and says whether it is on; it does not own the filters.
// Used on the user-interface thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

class CDigitalSignalFilter;
class CECGBaseLineFIRFilter;
class CEMGFilter;

class DisplayFilterChain {
public:
    struct Entry {
        CDigitalSignalFilter* filter = nullptr;
        int32_t id = 0;
        uint8_t enabled = 0;
        uint8_t second_flag = 0;
    };

    // False for a null filter or an id already registered; otherwise appended.
    bool AddFilter(CDigitalSignalFilter* filter, int32_t id, uint8_t secondFlag, bool enabled);
    // A negative id switches every entry; otherwise the first entry with the id. The change
    // count rises on every call, also when nothing matched.
    void SetFilterEnabled(int32_t id, bool enabled);

    const std::vector<Entry>& Entries() const { return entries_; }
    uint32_t GetChangeCount() const { return change_count_; }

private:
    std::vector<Entry> entries_;
    std::set<int32_t> ids_;
    uint32_t change_count_ = 0;
};

// The one chain of the process.
DisplayFilterChain& GetDisplayFilterChain();

// The two global display filters, made on first use and kept until the process ends.
CECGBaseLineFIRFilter& GetDisplayBaselineFilter();
CEMGFilter& GetDisplayEmgFilter();

// Ids and view notifications of the two display filters.
inline constexpr int32_t kDisplayFilterBaselineId = 0;
inline constexpr int32_t kDisplayFilterEmgId = 1;
inline constexpr int kNotifyBaselineFilter = 1618;
inline constexpr int kNotifyEmgFilter = 1619;

// What the first ECG form view of the process does: registers the baseline filter as id 0
// and the EMG filter as id 1, both off, second flag 1. Later calls register nothing again.
void RegisterDisplayFilters(DisplayFilterChain& chain, CDigitalSignalFilter* baseline,
                            CDigitalSignalFilter* emg);

// A form view's handling of notification 1618 / 1619 with argument on: switches filter 0 / 1
// and answers the notification code when on, else 0. Other codes change nothing and answer
// -1 (not a display-filter notification). The caller repaints its ECG panels on a
// non-negative answer.
int ApplyDisplayFilterNotification(DisplayFilterChain& chain, int code, bool on);
