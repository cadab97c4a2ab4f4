/*
 * Checks the packet that carries a list of UTF-16 file names: a 32-byte header, a table of offset
 * and length pairs, then the names with their terminators. The first test pins the layout that
 * BuildOpenFilesPacket produces, and the second takes names through ParseOpenFilesPacket and back.
 * The last damages a good packet in one place at a time and expects a refusal.
 */
#include "os/open_files_packet.h"

#include <gtest/gtest.h>

#include "os/bytes.h"

namespace {

TEST(OpenFilesPacket, LayoutOfThreeNames) {
    const auto p = os::BuildOpenFilesPacket({u"a", u"bb", u"ccc"});
    // 32 header bytes, 3 table entries of 8, and names of 4, 6 and 8 bytes with their terminators:
    // 32 + 24 + 18 = 74. The 42 checked below is what follows the header.
    ASSERT_EQ(p.size(), 74u);
    EXPECT_EQ(os::LoadU32(&p[0]), 0x3F1584FFu);
    EXPECT_EQ(os::LoadU32(&p[4]), 32u);
    EXPECT_EQ(os::LoadU32(&p[12]), 42u);
    EXPECT_EQ(os::LoadU32(&p[16]), 3u);
    const uint32_t entries[][2] = {{56, 4}, {60, 6}, {66, 8}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(os::LoadU32(&p[32 + 8 * i]), entries[i][0]);
        EXPECT_EQ(os::LoadU32(&p[36 + 8 * i]), entries[i][1]);
    }
    EXPECT_EQ(os::LoadU16(&p[66]), u'c');
    EXPECT_EQ(os::LoadU16(&p[72]), 0);
    EXPECT_TRUE(os::BuildOpenFilesPacket({}).empty());
}

TEST(OpenFilesPacket, NamesComeBackWhole) {
    const std::vector<std::u16string> names{std::u16string(300, u'x'), u"/home/记录/a|b.rqz", u"\U0001F600", u""};
    const auto back = os::ParseOpenFilesPacket(os::BuildOpenFilesPacket(names));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, names);
}

TEST(OpenFilesPacket, MalformedPacketsAreRefused) {
    // This packet is 58 bytes: the table ends at 48, ab lies at 48 and c at 54. So offset 40 falls
    // in the table, 70 past the end, and length 4 for ab leaves out its zero.
    const auto good = os::BuildOpenFilesPacket({u"ab", u"c"});
    struct Case {
        const char* what;
        size_t offset;  // where a u32 is replaced; SIZE_MAX: cut the packet instead
        uint32_t value;
    } const cases[] = {
        {"magic", 0, 0x3F1584FE},          {"header size", 4, 24},
        {"rest larger than sent", 12, 99}, {"no names", 16, 0},
        {"count beyond the rest", 16, 9},  {"entry inside the table", 32, 40},
        {"entry past the end", 32, 70},    {"length past the end", 36, 40},
        {"odd length", 36, 5},             {"no terminator", 36, 4},
        {"cut", SIZE_MAX, 0},
    };
    ASSERT_TRUE(os::ParseOpenFilesPacket(good));
    for (const auto& c : cases) {
        auto p = good;
        if (c.offset == SIZE_MAX) p.resize(p.size() - 1);
        else os::StoreU32(&p[c.offset], c.value);
        EXPECT_FALSE(os::ParseOpenFilesPacket(p)) << c.what;
    }
}

}  // namespace
