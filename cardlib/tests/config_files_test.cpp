/*
 * Checks the settings text and the small files the library reads from a card. The ConfigText tests
 * work on strings alone: values are formatted into KEY:value lines and parsed back, with defaults
 * for what is absent or unknown. The CardWithFiles tests then go through a FAT image, putting
 * files on it, calling the library by drive letter and looking at both the return value and the
 * outputs. Failing calls are checked for what they leave in the outputs, since callers see
 * defaults there and not their old values.
 */
#include <gtest/gtest.h>

#include <string>

#include "card_image.h"
#include "cardlib/plexmod_api.h"
#include "config_files.h"
#include "os/bytes.h"

using cardtest::CardImage;
using namespace plexmod;

TEST(ConfigText, FormatsTheFourLinesAndRefusesUnknownValues) {
    std::string text = "old";
    ASSERT_EQ(CardFormatConfigText(&text, 4, 1, 1), 1);
    EXPECT_EQ(text, "LENGTH:2\r\nPMDTN:1\r\nLEAD:3\r\nSPEED:5");
    // A speed code of 7 is not refused but written as SPEED:2, unlike an unknown kind or pacemaker
    // value, which fails the whole call.
    ASSERT_EQ(CardFormatConfigText(&text, 5, 0, 7), 1);
    EXPECT_EQ(text, "LENGTH:0\r\nPMDTN:0\r\nLEAD:C\r\nSPEED:2");
    EXPECT_EQ(CardFormatConfigText(&text, 7, 0, 0), 0);
    EXPECT_EQ(CardFormatConfigText(&text, -1, 0, 0), 0);
    EXPECT_EQ(CardFormatConfigText(&text, 2, 2, 0), 0);
    // A refused call empties the string, so the text of the earlier success cannot be mistaken for
    // a result.
    EXPECT_TRUE(text.empty());
}

TEST(ConfigText, ReadingMapsValuesBackAsFarAsTheFormatAllows) {
    // Parsing has no failure result: bad lines are passed over and defaults stay. LENGTH gives the
    // hours (1 is 48, 0 and 2 are 24), and the kind comes from LENGTH and LEAD together, so
    // LENGTH:2 with LEAD:3 is kind 4. A LEAD of 5 is kept as the count while the kind stays at its
    // default of 2.
    struct Case {
        const char* text;
        ConfigValues want;  // kind, pacemaker, speed code, lead count, hours
    } cases[] = {
        {"LENGTH:2\r\nPMDTN:1\r\nLEAD:3\r\nSPEED:5", {4, 1, 0, 3, 24}},
        {"LENGTH:1\r\nPMDTN:0\r\nLEAD:C\r\nSPEED:1", {6, 0, 2, 12, 48}},
        {"LENGTH:0\r\nlead:2\r\nSPEED:2", {2, 0, 0, 3, 24}},  // key case matters
        {"LEAD:5\r\nLENGTH:1\r\nPMDTN:3", {2, 0, 0, 5, 48}},
        {"LEAD:2\r\nLEAD:3\r\nLENGTH:1\r\nno colon here", {3, 0, 0, 3, 48}},  // later lines win
        {"", {2, 0, 0, 3, 24}},
    };
    for (const auto& c : cases) {
        auto v = ParseConfigText(c.text);
        EXPECT_EQ(v.kind, c.want.kind) << c.text;
        EXPECT_EQ(v.pacemaker, c.want.pacemaker) << c.text;
        EXPECT_EQ(v.speedCode, c.want.speedCode) << c.text;
        EXPECT_EQ(v.leadCount, c.want.leadCount) << c.text;
        EXPECT_EQ(v.hours, c.want.hours) << c.text;
    }
    // Every kind and pacemaker value survives a round trip; speed code 1 becomes 0.
    for (int kind = 0; kind <= 6; ++kind)
        for (int pm = 0; pm <= 1; ++pm) {
            std::string text;
            // Speed code 2 is used because it reads back unchanged. For the kind to survive, the
            // text has to differ between all kinds from 0 to 6.
            ASSERT_TRUE(FormatConfigText(kind, pm, 2, text));
            auto v = ParseConfigText(text);
            EXPECT_EQ(v.kind, kind);
            EXPECT_EQ(v.pacemaker, pm);
            EXPECT_EQ(v.speedCode, 2);
        }
}

namespace {
class CardWithFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
        ASSERT_TRUE(card.ok());
        ASSERT_TRUE(card.MakeCardFiles(2, 4096, true));
    }
    CardImage card{'E'};
};
}  // namespace

TEST_F(CardWithFiles, SettingsFileIsWrittenAndReadThroughTheCard) {
    ASSERT_EQ(CardWriteConfigFile(card.drive(), 4, 1, 1), 1);
    // The last line has no line end and no terminator follows: 10 + 9 + 8 + 7 = 34 bytes.
    EXPECT_EQ(card.Get("HMHLTR01.CFG"), std::vector<uint8_t>({'L', 'E', 'N', 'G', 'T', 'H', ':', '2', '\r', '\n',
                                                             'P', 'M', 'D', 'T', 'N', ':', '1', '\r', '\n', 'L',
                                                             'E', 'A', 'D', ':', '3', '\r', '\n', 'S', 'P', 'E',
                                                             'E', 'D', ':', '5'}));
    int32_t kind = -1, pm = -1, speed = -1, leads = -1, hours = -1;
    ASSERT_EQ(CardReadConfigFile(card.drive(), &kind, &pm, &speed, &leads, &hours), 1);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(pm, 1);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(leads, 3);
    EXPECT_EQ(hours, 24);
    // The lead count and hours are optional outputs; null is accepted for both.
    EXPECT_EQ(CardReadConfigFile(card.drive(), &kind, &pm, &speed, nullptr, nullptr), 1);
    EXPECT_EQ(CardWriteConfigFile(card.drive(), 9, 0, 0), 0);

    // A missing file fails with the defaults in place.
    EXPECT_EQ(CardReadConfigFile('Q', &kind, &pm, &speed, &leads, &hours), 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(leads, 3);
    EXPECT_EQ(hours, 24);
    std::string report;
    EXPECT_TRUE(card.Consistent(&report)) << report;
}

TEST_F(CardWithFiles, ParameterFileGivesRecorderTypeAndSampleFileName) {
    auto p = cardtest::ParameterFile(0, 0x5);
    // The recorder type is the value at offset 8. Changing it from 0 to 33 also changes which
    // sample file the card is expected to have, here HMHLTR02.SMP.
    os::StoreU32(&p[8], 33);
    ASSERT_TRUE(card.Put("HRSPF.DFT", p));
    uint16_t type = 0;
    ASSERT_EQ(CardGetRecorderType(card.drive(), &type), 1);
    EXPECT_EQ(type, 33);
    EXPECT_EQ(std::u16string(CardGetSampleFileName(card.drive())), u"HMHLTR02.SMP");
    EXPECT_EQ(CardGetParameterFlags(card.drive()), 5u);
    EXPECT_EQ(CardGetParameterFileByte(card.drive()), 0x5A);
    int32_t v48 = 0;
    EXPECT_EQ(CardGetParameterField48(card.drive(), &v48), 1);
    EXPECT_EQ(v48, 0x01020304);

    // A short file: the value at 8 stands in for the one at 48.
    p.resize(16);
    ASSERT_TRUE(card.Put("HRSPF.DFT", p));
    // The return value is 0 although an output is delivered. 16 bytes still cover the value at 8
    // but end before 48.
    EXPECT_EQ(CardGetParameterField48(card.drive(), &v48), 0);
    EXPECT_EQ(v48, 33);

    p = cardtest::ParameterFile(77);
    ASSERT_TRUE(card.Put("HRSPF.DFT", p));
    EXPECT_EQ(CardGetSampleFileName(card.drive()), nullptr);
}

TEST_F(CardWithFiles, CardWithFilesNeedsTheParameterFileAndAllFourFiles) {
    EXPECT_EQ(CardHasAllFiles(card.drive()), 1);
    auto p = cardtest::ParameterFile(3);
    ASSERT_TRUE(card.Put("HRSPF.DFT", p));
    EXPECT_EQ(CardHasAllFiles(card.drive()), 0);  // HMHLTR03.SMP is not there
    // One byte is enough, because the check asks whether the file is there and not what it holds.
    ASSERT_TRUE(card.Put("HMHLTR03.SMP", std::string("x")));
    EXPECT_EQ(CardHasAllFiles(card.drive()), 1);

    ASSERT_EQ(system(("mdel -i '" + card.image().string() + "' ::HRSPF.DFT").c_str()), 0);
    EXPECT_EQ(CardHasAllFiles(card.drive()), 0);
    // 240 is the answer when the file cannot be read, for a card without it as well as for drive
    // 0.
    EXPECT_EQ(CardGetParameterFileByte(card.drive()), 240);
    EXPECT_EQ(CardGetParameterFileByte(0), 240);
    EXPECT_EQ(CardGetParameterFlags(card.drive()), 0u);
    uint16_t type = 9;
    EXPECT_EQ(CardGetRecorderType(card.drive(), &type), 0);
    EXPECT_EQ(type, 0);
}

TEST_F(CardWithFiles, MessageTextIsReadWholeAndBounded) {
    std::string text = "E01 battery low\r\nE07 lead off\r\n";
    ASSERT_TRUE(card.Put("MSG.TXT", text));
    std::string out = "stale";
    ASSERT_EQ(CardReadMessageText(card.drive(), &out), 1);
    EXPECT_EQ(out, text);

    // One byte over 1 MiB is refused outright and the output emptied; the text is not cut to the
    // limit.
    ASSERT_TRUE(card.Put("MSG.TXT", std::string(1024 * 1024 + 1, 'x')));
    EXPECT_EQ(CardReadMessageText(card.drive(), &out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(CardReadMessageText('Q', &out), 0);
}
