/*
 * Compares whole results of Format and FormatA with literal text, for printf-style patterns that
 * include Windows length prefixes such as %I64d. The tests share no data; the one that changes the
 * process-wide numeric locale puts it back at its end.
 */
#include "os/format.h"

#include <clocale>

#include <gtest/gtest.h>

using namespace os;

TEST(Format, IntegersWithWindowsWidths) {
    EXPECT_EQ(Format(u"%d|%5d|%-5d|%05d", 42, 42, 42, -42), u"42|   42|42   |-0042");
    EXPECT_EQ(Format(u"%x %X %08X", -1, 255, 0xABCu), u"ffffffff FF 00000ABC");
    EXPECT_EQ(Format(u"%I64d %lld %llx", int64_t{-5000000000}, int64_t{7}, int64_t{-1}),
              u"-5000000000 7 ffffffffffffffff");
    EXPECT_EQ(Format(u"%u", -1), u"4294967295");
    EXPECT_EQ(Format(u"%04d%02d%02d", 2026, 3, 9), u"20260309");
    EXPECT_EQ(Format(u"%.3d|%+d|% d", 7, 7, 7), u"007|+7| 7");
}

TEST(Format, StringsAndCharacters) {
    const std::u16string name = u"张三";
    EXPECT_EQ(Format(u"%s,%s", name, std::string("H260101")), u"张三,H260101");
    EXPECT_EQ(Format(u"[%6s][%-4s][%.1s]", u"ab", u"ab", name), u"[    ab][ab  ][张]");
    EXPECT_EQ(Format(u"%c%c", u'Z', 0x4E2D), u"Z中");
    EXPECT_EQ(Format(u"100%%"), u"100%");
}

TEST(Format, FloatsDoNotDependOnTheCLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the returned text, so the name is copied first.
    std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may not exist; the result must not change
    EXPECT_EQ(Format(u"%.2f", 45.0f), u"45.00");
    // 2.5 is an exact tie and goes to the even digit, 2.
    EXPECT_EQ(Format(u"%f|%.0f|%8.3f", 1.5, 2.5, -3.14159), u"1.500000|2|  -3.142");
    EXPECT_EQ(Format(u"%e|%g|%g", 12345.678, 0.0001, 1e20), u"1.234568e+04|0.0001|1e+20");
    EXPECT_EQ(FormatA("%.2f %s", 0.125, "x"), "0.12 x");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Format, MissingArgumentsAndOddSpecsAreSafe) {
    EXPECT_EQ(Format(u"%d-%s-%f"), u"0--0.000000");
    // A star takes its width from the argument before the value: 4, 1 gives "   1".
    EXPECT_EQ(Format(u"%*d|%-*d", 4, 1, 3, 2), u"   1|2  ");
    EXPECT_EQ(Format(u"tail %"), u"tail %");
    EXPECT_EQ(Format(u"%q", 1), u"%q");
}

TEST(Format, SignatureListsTheConversions) {
    // One letter per argument taken: %% adds none, and a star comes before its conversion.
    EXPECT_EQ(FormatSignature(u"%s: %d of %.2f %% %*c"), "sdf*c");
    EXPECT_EQ(FormatSignature(u"no conversions"), "");
}
