// What the acquisition fuzz targets share: a report that keeps a broken reading, the parts
// a plan names in the scratch folder, and the check that every part's ".dat" holds exactly
// its samples, after which the folder is emptied for the next input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "card/acquisition_engine.h"
#include "core/file.h"

namespace fuzz {

struct QuietReport : card::IAcquisitionReport {
    void OnProgress(float) override {}
    void OnReadingFinished() override {}
    bool AskKeepAfterReadError() override { return true; }
    void OnEnd(int) override {}
};

// Byte 0 bit 6 of both targets: parts of a few seconds instead of one.
inline void ShortParts(uint8_t mode, card::ReadingPlanInput& in) {
    if (!(mode & 0x40)) return;
    in.hoursToRead = -1;
    in.defaultPartHours = 0.002f;  // 7.2 seconds
}

// At most 16 parts named `letter` + 'a'.. in `folder`; the plan is cut to match.
template <typename Job>
void NameParts(Job& job, const std::filesystem::path& folder, char16_t letter) {
    const std::u16string prefix = FromPath(folder) + u"/";
    for (uint32_t i = 0; i < job.plan.split.partCount && i < 16; ++i)
        job.parts.push_back({std::u16string{letter, char16_t(u'a' + i)}, prefix, 0});
    job.plan.split.partCount = static_cast<uint32_t>(job.parts.size());
}

inline void CheckPartsAndClear(const card::AcquisitionOutcome& out, uint64_t channels,
                               const std::filesystem::path& folder) {
    for (const auto& p : out.parts) {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(ToPath(p.folder + p.name + u".dat"), ec);
        if (ec || bytes != p.samplesPerChannel * channels * 2) __builtin_trap();
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove_all(e.path(), ec);
}

}  // namespace fuzz
