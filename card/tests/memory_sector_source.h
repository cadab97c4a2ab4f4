// A card's bytes held in memory as a source of sectors, read from the start; from `FailFrom`
// on every read fails. Shared by the acquisition tests, the kill driver and the fuzz target.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "card/acquisition_engine.h"

namespace acqtest {

class MemorySource : public card::ISectorSource {
public:
    explicit MemorySource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    std::optional<size_t> Read(void* out, size_t n) override {
        if (failAt_ && pos_ >= failAt_) return std::nullopt;
        const size_t k = std::min(n, bytes_.size() - pos_);
        std::memcpy(out, bytes_.data() + pos_, k);
        pos_ += k;
        ++reads;
        return k;
    }
    void FailFrom(size_t byte) { failAt_ = byte; }
    int reads = 0;

private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
    size_t failAt_ = 0;
};

}  // namespace acqtest
