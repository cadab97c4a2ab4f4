// The values one card reading shares between its thread, its sector checks and the page
// that watches it: the samples per sector of the current layout, the sector check seed and
// the two sector counters. One reading runs at a time; whoever runs it owns one context and
// hands it to the decoders. The counters are atomic so the page may read them while the
// thread writes.
#pragma once

#include <atomic>
#include <cstdint>

struct CardReadingContext {
    static constexpr uint32_t kDefaultSamplesPerSector = 255;
    // Failure lines go to the debug log only while fewer sectors than this have failed.
    static constexpr uint32_t kLoggedFailureLimit = 100;

    std::atomic<uint32_t> samplesPerSector{kDefaultSamplesPerSector};
    std::atomic<uint16_t> sectorCheckSeed{0};
    std::atomic<uint32_t> sectorsChecked{0};
    std::atomic<uint32_t> sectorsFailed{0};

    void ResetCounters() {
        sectorsChecked.store(0);
        sectorsFailed.store(0);
    }
    // Counts one failed sector; true while its failure is still to be logged.
    bool CountFailure() { return sectorsFailed.fetch_add(1) + 1 < kLoggedFailureLimit; }
};
