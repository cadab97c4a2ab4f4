// A card image damaged as no stopped write leaves it: the log file's chain run into the
// sample file's in both FAT copies, so that its length still fits its size and clusters are
// used twice. The card commands refuse to write over such a card.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "os/fat16_volume.h"
#include "os/raw_device.h"

namespace os_testing {

inline void CrossLinkCardFiles(const std::filesystem::path& image) {
    auto v = os::Fat16Volume::Open(os::RawDevice::Open(image.string(), true));
    ASSERT_TRUE(v && v->LoadFat() && v->LoadRoot());
    uint8_t log[11], sample[11];
    ASSERT_TRUE(os::MakeShortName("HMHLTR01.LOG", log) && os::MakeShortName("HMHLTR01.SMP", sample));
    const auto li = v->Find(log), si = v->Find(sample);
    ASSERT_TRUE(li && si);
    std::vector<uint16_t> a, b;
    ASSERT_TRUE(v->FileChain(*li, a) && v->FileChain(*si, b));
    if (a.size() > b.size()) std::swap(a, b);
    ASSERT_GE(a.size(), 2u);
    v->SetFatEntry(a[0], b[b.size() - a.size() + 1]);
    ASSERT_TRUE(v->FlushFat());
}

}  // namespace os_testing
