// Small helpers of the card tests: a private temporary folder, whole-file reads, the debug
// log's lines and sectors built by hand.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "card/area_sector_format.h"
#include "card/twelve_bit_packing.h"
#include "cardlib/plexmod.h"
#include "core/debuglog.h"
#include "os/bytes.h"

namespace cardtest {

namespace fs = std::filesystem;

inline fs::path MakeTempFolder(const char* stem) {
    std::string tmpl = (fs::path(::testing::TempDir()) / (std::string(stem) + "_XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) return {};
    return tmpl;
}

inline std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline size_t CountOccurrences(const std::vector<uint8_t>& text, const std::string& what) {
    const std::string s(text.begin(), text.end());
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// The debug log of a private folder, open for the test's lifetime.
class DebugLogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempFolder("cardlog");
        ASSERT_TRUE(OpenDebugLog(dir_));
    }
    void TearDown() override {
        CloseDebugLog();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    size_t CheckErrorLines() { return CountOccurrences(ReadAll(dir_ / "FileDbg.txt"), "Check Error!="); }
    fs::path dir_;
};

inline uint16_t Crc16(const uint8_t* bytes, uint32_t n) {
    return plexmod::Bind<plexmod::ord::CardCrc16>()(bytes, n, 0xFFFF);
}

// An area sector of the layout whose samples (channel-interleaved, time order) are given;
// pace bytes, flag and side byte set after, then the check word.
struct AreaSectorSpec {
    std::vector<uint16_t> samples;
    std::vector<uint8_t> pace;
    int highMark = 0;
    uint8_t flag = 0;
    uint8_t side = 0;
};

inline void BuildAreaSector(card::area_sector::AreaLayout layout, const AreaSectorSpec& spec,
                            uint8_t* sector) {
    namespace as = card::area_sector;
    const auto& info = as::Info(layout);
    std::fill(sector, sector + as::kSectorSize, 0);
    for (uint32_t i = 0; i + 1 < info.SamplesPerSector(); i += 2) {
        const uint16_t a = i < spec.samples.size() ? spec.samples[i] : 0;
        const uint16_t b = i + 1 < spec.samples.size() ? spec.samples[i + 1] : 0;
        card::PackTwelveBitPair(a, b, sector + i / 2 * 3);
    }
    for (size_t i = 0; i < spec.pace.size() && i < info.paceCount; ++i) sector[info.paceFirst + i] = spec.pace[i];
    if (info.highMarkByte >= 0) sector[info.highMarkByte] = static_cast<uint8_t>(spec.highMark);
    sector[as::kFlagByte] = spec.flag;
    sector[as::kSideByte] = spec.side;
    os::StoreU16(sector + as::kCheckWord, Crc16(sector, as::kCheckWord));
}

}  // namespace cardtest
