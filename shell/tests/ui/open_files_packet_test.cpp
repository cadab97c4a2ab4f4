// The files another process hands over, and what is refused of them.
#include "shell/ui/open_files_packet.h"

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "shell/ui/disk_space.h"

namespace {

using shell::ParseOpenFilesPacket;

// Overwrites four bytes in place, lowest byte first. There is no bounds check, so at + 4 must not
// exceed p.size().
void Put(std::vector<uint8_t>& p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = uint8_t(v >> (8 * i));
}

TEST(OpenFilesPacket, SenderLayoutRoundTrips) {
    const auto packet = shell::BuildOpenFilesPacket({u"a", u"bc", u"def"});
    // 32 header bytes, three 8-byte table entries and 18 bytes of text: (2 + 3 + 4) UTF-16 units,
    // terminators included.
    ASSERT_EQ(packet.size(), 74u);
    uint32_t entries[6];
    std::memcpy(entries, packet.data() + 32, sizeof entries);
    // Pairs of offset and length, both in bytes. Offsets count from the packet start, so the first
    // name sits at 32 + 24 = 56; "a" with its terminator takes 4, which puts the next at 60.
    EXPECT_EQ((std::vector<uint32_t>(entries, entries + 6)), (std::vector<uint32_t>{56, 4, 60, 6, 66, 8}));
    const auto names = ParseOpenFilesPacket(packet);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::u16string>{u"a", u"bc", u"def"}));
    // A name of only its terminator is an empty name.
    EXPECT_EQ(*ParseOpenFilesPacket(shell::BuildOpenFilesPacket({u""})), std::vector<std::u16string>{u""});
}

TEST(OpenFilesPacket, DamagedOrHostilePacketsAreRefusedWhole) {
    const auto good = shell::BuildOpenFilesPacket({u"x.rqz", u"y.rqz"});
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Offsets below rely on the layout of good: table at 32 to 47, names at 48 and 60, 12 bytes
    // each, 72 in all. A second length of 14 thus ends at 74, past the end. The count 0x20000000
    // times 8 bytes per entry would wrap to 0 in 32 bits.
    const Case cases[] = {
        {"wrong magic", [](auto& p) { p[0] ^= 1; }},
        {"one byte short", [](auto& p) { p.pop_back(); }},
        {"rest size 0", [](auto& p) { Put(p, 12, 0); }},
        {"rest beyond the bytes", [](auto& p) { Put(p, 12, 0xFFFFFFF0u); }},
        {"header beyond the bytes", [](auto& p) { Put(p, 4, 0xFFFFFFF0u); }},
        {"header too small for the count", [](auto& p) { Put(p, 4, 8); }},
        {"count beyond the table", [](auto& p) { Put(p, 16, 0x20000000u); }},
        {"offset beyond the bytes", [](auto& p) { Put(p, 32, 0xFFFFFFF0u); }},
        {"offset into the table", [](auto& p) { Put(p, 32, 32); }},
        {"second name over the first", [](auto& p) { Put(p, 40, 48); }},
        {"odd length", [](auto& p) { Put(p, 36, 11); }},
        {"length below the terminator", [](auto& p) { Put(p, 36, 0); }},
        {"length past the end", [](auto& p) { Put(p, 44, 14); }},
        {"terminator missing", [](auto& p) { p[48 + 10] = 'z'; }},
        {"NUL inside a name", [](auto& p) { p[48 + 2] = 0; }},
    };
    for (const Case& c : cases) {
        // A fresh copy keeps each case down to a single fault.
        auto p = good;
        c.damage(p);
        EXPECT_FALSE(ParseOpenFilesPacket(p)) << c.what;
    }
    EXPECT_FALSE(ParseOpenFilesPacket({}));
}

TEST(OpenFilesPacket, GdtPathIsTheUtf16TextUpToItsFirstNul) {
    const std::u16string text = u"/tmp/A.GDT";
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    // The span only views the string; a temporary argument lives until the end of the full
    // expression, long enough for the call.
    auto span = [](const std::string& s) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(shell::PathFromCopyData(span(bytes)), text);
    // The explicit length 4 keeps the embedded NULs, which a plain C string would cut off.
    EXPECT_EQ(shell::PathFromCopyData(span(bytes + std::string("\0\0X\0", 4))), text);
    EXPECT_FALSE(shell::PathFromCopyData(span(std::string("A", 1))));
}

TEST(DiskPanes, WarningFromNinetyPercentAndHiddenWithoutASize) {
    constexpr uint64_t kGiB = 1024ull * 1024 * 1024;
    // Free space comes first, then the total: 10 of 100 free means 90 used.
    const auto at90 = shell::ComputeDiskPanes(shell::DiskSpace{10 * kGiB, 100 * kGiB, u"c:\\"});
    EXPECT_TRUE(at90.shown);
    EXPECT_TRUE(at90.warning);
    EXPECT_EQ(at90.position, 90);
    EXPECT_EQ(at90.text, u"90.0%  C: 90.00GB/100.00GB");
    const auto below = shell::ComputeDiskPanes(shell::DiskSpace{11 * kGiB, 100 * kGiB, u"C:"});
    EXPECT_FALSE(below.warning);
    EXPECT_EQ(below.position, 89);
    // A total of zero allows no percentage.
    EXPECT_FALSE(shell::ComputeDiskPanes(shell::DiskSpace{0, 0, u"C:"}).shown);
    EXPECT_FALSE(shell::ComputeDiskPanes(std::nullopt).shown);
}

}  // namespace
