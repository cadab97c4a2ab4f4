/*
 * Builds a small resource file in memory and checks that ResModule finds its entries again,
 * refuses damaged copies of it, and serves strings through the built-in module. SampleModule is
 * the shared input, so the ids, names and language the lookups use must stay in step with it. The
 * last case works on real files to check the missing and oversized refusals.
 */
#include "kit/res_module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "kit/res_writer.h"
#include "os/bytes.h"

namespace kit {
namespace {

std::vector<uint8_t> SampleModule() {
    ResWriter w;
    // A string table packs sixteen ids to a block, so 119 and 120 share the block of ids 112 to
    // 127. The tests look up 121 as a gap in that block and 5000 as an id whose block does not
    // exist.
    AddStringTable(w, 1033, {{0, u"zero"}, {100, u"Enu"}, {119, u"35208"}, {120, u"English"}, {131, u""}});
    const uint8_t payload[] = {1, 2, 3};  // odd size: the next entry must still be aligned
    w.Add(ResName(u"PNG"), ResName(u"LOGO"), 1033, payload);
    w.Add(kRtDialog, 200, 1033, payload);
    return w.Bytes();
}

TEST(ResModule, RoundTripsStringsAndNamedEntries) {
    auto m = ResModule::Parse(SampleModule());
    ASSERT_TRUE(m);
    std::u16string s;
    EXPECT_TRUE(m->LoadString(120, s));
    EXPECT_EQ(s, u"English");
    EXPECT_TRUE(m->LoadString(0, s));
    EXPECT_EQ(s, u"zero");
    // Empty, missing in an existing block, missing block: all not found.
    EXPECT_FALSE(m->LoadString(131, s));
    EXPECT_FALSE(m->LoadString(121, s));
    EXPECT_FALSE(m->LoadString(5000, s));
    EXPECT_EQ(m->StringIds(), (std::vector<uint32_t>{0, 100, 119, 120}));
    // Names compare without case; ordinal and text names never match each other.
    auto png = m->FindData(ResName(u"png"), ResName(u"Logo"));
    ASSERT_EQ(png.size(), 3u);
    EXPECT_EQ(png[2], 3);
    EXPECT_EQ(m->FindData(kRtDialog, 200).size(), 3u);
    EXPECT_TRUE(m->FindData(kRtDialog, ResName(u"200")).empty());
    // The dialog is stored under language 1033 alone; asking for 2052 must give null, not fall
    // back to it.
    EXPECT_EQ(m->Find(kRtDialog, 200, 2052), nullptr);
}

TEST(ResModule, RefusesDamagedFilesWithoutReadingPastThem) {
    const auto good = SampleModule();
    ASSERT_TRUE(ResModule::Parse(good));
    // Every truncation is refused or parses only complete entries; never reads past the end.
    for (size_t n = 0; n < good.size(); ++n) {
        auto m = ResModule::Parse(std::vector<uint8_t>(good.begin(), good.begin() + n));
        if (m) {
            // A cut between two entries can still parse, so the end of each entry's data is held
            // against the shortened length n.
            for (const auto& e : m->Entries()) EXPECT_LE(e.offset + e.size, n);
        }
    }
    // The leading marker entry takes 32 bytes, so offsets 32 and 36 are the data size and header
    // size of the first real entry, and offset 0 is the marker's own data size.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"data size beyond the file", 32, 0x7FFFFFF0},
        {"header size beyond the file", 36, 0x7FFFFFF0},
        {"header size too small", 36, 8},
        {"header size unaligned", 36, 33},
        {"marker with data", 0, 4},
    };
    for (const auto& c : cases) {
        auto bad = good;
        os::StoreU32(bad.data() + c.at, c.value);
        std::string why;
        EXPECT_FALSE(ResModule::Parse(bad, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // A string block whose counts run past its end yields no text.
    std::vector<uint8_t> block(4);
    // The first string claims 32767 characters where two bytes remain. Index 1 must fail too, as
    // reaching it means stepping over that string.
    os::StoreU16(block.data(), 0x7FFF);
    EXPECT_FALSE(ProbeStringInBlock(block, 0));
    EXPECT_FALSE(ProbeStringInBlock(block, 1));
}

TEST(ResModule, NullHandleIsTheBuiltinModule) {
    ASSERT_TRUE(RegisterBuiltinModule(SampleModule()));
    std::u16string s;
    EXPECT_TRUE(LoadModuleString(nullptr, 100, s));
    EXPECT_EQ(s, u"Enu");
    EXPECT_FALSE(RegisterBuiltinModule(std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(LoadModuleString(nullptr, 100, s)) << "a refused module must not replace the built-in one";
}

}  // namespace
}  // namespace kit

namespace kit {
namespace {

TEST(ResModule, LoadFileRefusesMissingAndOversizedFiles) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("resmod_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string why;
    EXPECT_FALSE(ResModule::LoadFile(dir / "missing.dll", &why));
    EXPECT_NE(why.find("cannot open"), std::string::npos);
    {
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // it is resized.
        std::ofstream(dir / "big.dll", std::ios::binary) << "x";
    }
    std::filesystem::resize_file(dir / "big.dll", kMaxModuleFileSize + 1);  // sparse
    EXPECT_FALSE(ResModule::LoadFile(dir / "big.dll", &why));
    EXPECT_NE(why.find("too large"), std::string::npos);
    EXPECT_EQ(LoadResourceModule(dir / "big.dll"), nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kit
