/*
 * Pins down the edge behaviour of the text helpers: conversion between UTF-16, UTF-8 and wide
 * strings, cutting, case-blind comparison and number scanning. The tests share no state and can
 * run in any order. Inputs sit at the boundaries where a simpler implementation would differ, such
 * as astral characters, malformed bytes and numbers followed by other text.
 */
#include "os/text.h"

#include <gtest/gtest.h>

using namespace os;

TEST(Text, Utf8RoundTripKeepsChineseAndAstralCharacters) {
    const std::u16string s = u"心电图 Holter \U0001F600";
    EXPECT_EQ(FromUtf8(ToUtf8(s)), s);
    EXPECT_EQ(ToUtf8(u"宋体"), "\xE5\xAE\x8B\xE4\xBD\x93");
    EXPECT_EQ(FromWide(ToWide(s)), s);
}

TEST(Text, MalformedInputBecomesReplacementOrFailsStrictly) {
    // A lead byte cut off by the end of the text yields one U+FFFD, while the three bytes of the
    // overlong form below yield one apiece.
    EXPECT_EQ(FromUtf8("a\xC3"), u"a\uFFFD");
    EXPECT_EQ(FromUtf8("\xE0\x80\x80"), u"\uFFFD\uFFFD\uFFFD");  // overlong
    std::u16string out = u"x";
    EXPECT_FALSE(FromUtf8Strict("ab\xFF", out));
    EXPECT_TRUE(out.empty());
    const std::u16string lone{u'a', static_cast<char16_t>(0xD800)};
    EXPECT_EQ(ToUtf8(lone), "a\xEF\xBF\xBD");
}

TEST(Text, TruncateNeverSplitsASurrogatePair) {
    const std::u16string s = u"ab\U0001F600";
    // The emoji takes units 2 and 3, so a cut at 3 would leave half a pair and falls back to 2.
    EXPECT_EQ(TruncateUnits(s, 3), u"ab");
    EXPECT_EQ(TruncateUnits(s, 4), s);
    EXPECT_EQ(TruncateUnits(s, 1), u"a");
}

TEST(Text, CaseInsensitiveCompare) {
    EXPECT_TRUE(EqualsNoCase(u"HMHLTR01.CEC", u"hmhltr01.cec"));
    EXPECT_TRUE(EqualsNoCase(u"ÄÖÜ Ωмир", u"äöü ωМИР"));
    EXPECT_TRUE(EndsWithNoCase(u"request.gdt", u".GDT"));
    EXPECT_FALSE(EndsWithNoCase(u"gdt", u".GDT"));
    EXPECT_LT(CompareNoCase(u"abc", u"ABD"), 0);
    EXPECT_GT(CompareNoCase(u"abcd", u"ABC"), 0);
    // The capital of U+00FF lies outside Latin-1, at U+0178; the dotless i stays as it is instead
    // of becoming a plain I.
    EXPECT_EQ(ToUpper(u"z\u00ff\u0131"), u"Z\u0178\u0131");
}

TEST(Text, WToLBehavesLikeTheCrt) {
    struct Case {
        std::u16string in;
        int32_t out;
    } cases[] = {
        {u"42", 42},        {u"  -17xyz", -17}, {u"+5", 5},          {u"abc", 0},
        {u"", 0},           {u"- 5", 0},        {u"99999999999", 2147483647},
        {u"-99999999999", -2147483647 - 1},     {u"\t12 3", 12},
    };
    // Out-of-range values stop at the int32_t limits, and a sign counts only when a digit follows
    // directly, so "- 5" gives 0.
    for (const auto& c : cases) EXPECT_EQ(WToL(c.in), c.out) << ToUtf8(c.in);
}

TEST(Text, ScanOneReadsExactlyOneLeadingValue) {
    int32_t i = 7;
    EXPECT_TRUE(ScanOne(u" 12abc", i));
    EXPECT_EQ(i, 12);
    EXPECT_FALSE(ScanOne(u"x12", i));
    EXPECT_EQ(i, 12);  // untouched on failure
    double d = 0;
    EXPECT_TRUE(ScanOne(u"3.25 4", d));
    EXPECT_DOUBLE_EQ(d, 3.25);
    EXPECT_TRUE(ScanOne(u"-1e3", d));
    EXPECT_DOUBLE_EQ(d, -1000);
    EXPECT_FALSE(ScanOne(u"--1", d));
    EXPECT_FALSE(ScanOne(u".", d));
    float f = 0;
    EXPECT_TRUE(ScanOne(u"45.00", f));
    EXPECT_FLOAT_EQ(f, 45.0f);
    uint32_t h = 0;
    EXPECT_TRUE(ScanOneHex(u"0x1F", h));
    EXPECT_EQ(h, 0x1Fu);
    EXPECT_TRUE(ScanOneHex(u"ff0000", h));
    EXPECT_EQ(h, 0xFF0000u);
    EXPECT_DOUBLE_EQ(WToF(u"  2.5kg"), 2.5);
    EXPECT_DOUBLE_EQ(WToF(u"kg"), 0.0);
}
