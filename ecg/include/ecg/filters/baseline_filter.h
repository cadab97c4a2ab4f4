// The ECG baseline filter: a 401-tap linear-phase high-pass from a stored table for 200 Hz or
// 100 Hz sampling (group delay 200 samples).
#pragma once

#include "ecg/filters/signal_filter.h"

class CECGBaseLineFIRFilter : public CFIRFilter {
public:
    // Selects the 200 Hz table; 8-bit output is centred on 127.
    CECGBaseLineFIRFilter();
    ~CECGBaseLineFIRFilter() = default;

    // 200 and 100 select their table; any other rate is refused and changes nothing.
    bool SetSampleRate(int rate) override;
    // From the selected table's tap sum; false without a table.
    bool GetDcOffset(int level, int* out) const override;

private:
    const float* table_ = nullptr;
};

// True for the rates that have a stored baseline table (100 and 200 Hz).
bool IsBaselineFilterRate(int rate);
