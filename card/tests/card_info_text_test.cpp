/*
 * Checks that a card's message text and its 512-byte information records turn into the right
 * display strings, that those strings survive storage as profile keys, and that the card files can
 * be zipped into a dump. The first three tests need no card and feed bytes straight to the parsing
 * and formatting calls. The dump test maps a generated image to a letter, lists that letter in an
 * injected drive table and only then lets a session detect and prepare the card, since the scan
 * finds nothing without both.
 */
#include "card/card_info_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "card/card_dump.h"
#include "card/card_preparation.h"
#include "card/card_session.h"
#include "os/card_files.h"
#include "core/eventlog.h"
#include "core/file.h"
#include "card_fixture.h"
#include "os/bytes.h"
#include "os/ini.h"
#include "os/text.h"
#include "records/record_info.h"

namespace fs = std::filesystem;
using cardtest::CardDrives;

namespace {

using card::CardInfoText;

// The first word of the first line is the type and the next two are the firmware, joined by one
// blank, so "extra" is dropped and a single word gives neither. Serial names match in either case,
// and a value is trimmed and ends at a further colon: "sd card sn:ABC:rest" gives ABC. Blank lines
// vanish. Trailing blanks are cut at the end of the whole text only, which is why "Recorder SN:
// 00123 " keeps its blank and the final "77  " does not.
TEST(CardMessageText, LinesSerialsTypeAndFirmware) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string type, firmware, recorderSN, sdSN;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"three words, serials, a blank before the colon, a further colon",
         "HX-12 V2.1 build7 extra\r\nRecorder SN: 00123 \r\n\r\nsd card sn:ABC:rest\nSD Card SN :x\n  \n",
         u"HX-12", u"V2.1 build7", u"00123", u"ABC",
         {u"HX-12 V2.1 build7 extra", u"Recorder SN: 00123 ", u"sd card sn:ABC:rest", u"SD Card SN :x"}},
        {"lower-case name with blanks around the value", "HX V1\nrecorder sn:   77  ", u"HX", u"V1", u"77", u"",
         {u"HX V1", u"recorder sn:   77"}},
        {"one word on the first line", "HX\n", u"", u"", u"", u"", {u"HX"}},
        {"runs of blanks count once", "A   B \t C", u"A", u"B C", u"", u"", {u"A   B \t C"}},
        {"not UTF-8: the Western code page", "T\x80 V1", u"T\u20AC", u"V1", u"", u"", {u"T\u20AC V1"}},
        {"UTF-8", "T\xC3\xA9 V1", u"T\u00E9", u"V1", u"", u"", {u"T\u00E9 V1"}},
        {"empty", "", u"", u"", u"", u"", {}},
        {"blanks only", " \r\n ", u"", u"", u"", u"", {}},
    };
    for (const auto& c : cases) {
        CardInfoText info;
        card::ParseCardMessageText(info, c.bytes);
        EXPECT_EQ(info.texts[card::kMsgRecorderType], c.type) << c.what;
        EXPECT_EQ(info.texts[card::kMsgFirmwareVersion], c.firmware) << c.what;
        EXPECT_EQ(info.texts[card::kMsgRecorderSN], c.recorderSN) << c.what;
        EXPECT_EQ(info.texts[card::kMsgSDCardSN], c.sdSN) << c.what;
        EXPECT_EQ(info.messageLines, c.lines) << c.what;
    }
}

// Voltages are one byte with 255 standing for 2.5 V, so 100 gives 100 * 2.5 / 255 = 0.980V.
// Comparing the whole array also proves that fields a record kind does not have stay empty.
TEST(CardInfoTexts, AreaAndFileRecordsFormatAsStored) {
    uint8_t r[512] = {};
    os::StoreU32(r, 86400);
    os::StoreU32(r + 4, 0xB5A4C3E2);
    r[104] = 255;
    r[105] = 100;
    os::StoreU32(r + 106, 0x00ABCDEF);
    r[121] = '0';
    r[296] = 3;
    os::StoreU32(r + 336, 7);
    os::StoreU32(r + 340, 0x9ABCDEF0);
    CardInfoText a;
    card::FormatAreaCardInfo(a, r, "");
    const std::array<std::u16string, card::kCardInfoFieldCount> area = {
        u"00ABCDEF", u"2.500V", u"0.980V", u"86400", u"", u"", u"3", u"0x00000007", u"0x30", u"0xB5A4C3E2",
        u"9ABCDEF0", u"", u"", u"", u""};
    EXPECT_EQ(a.texts, area);
    EXPECT_TRUE(a.messageLines.empty());

    // A card with files keeps its values at other offsets than an area card. The four serial bytes
    // at 400 print in stored order, and a zero voltage byte prints as 0.000V, not as an empty
    // field.
    uint8_t l[512] = {};
    os::StoreU32(l, 1200);
    os::StoreU16(l + 4, 33);
    os::StoreU32(l + 6, 4000);
    l[93] = 51;
    l[94] = 0;
    l[400] = 0x12, l[401] = 0x34, l[402] = 0x56, l[403] = 0x78;
    l[420] = 1;
    os::StoreU32(l + 500, 0xFFFFFFFE);
    os::StoreU32(l + 504, 3);
    os::StoreU32(l + 508, 0xB5A4C3E2);
    CardInfoText f;
    card::FormatFileCardInfo(f, l, "HX V1\n");
    const std::array<std::u16string, card::kCardInfoFieldCount> files = {
        u"12345678", u"0.500V", u"0.000V", u"1200", u"33", u"4000", u"1", u"0xFFFFFFFE", u"0x00000003",
        u"0xB5A4C3E2", u"", u"", u"", u"V1", u"HX"};
    EXPECT_EQ(f.texts, files);
}

// HasMisc comes last and marks a record that has card information at all; loading fails without
// it, so an empty information text must not produce the key.
TEST(CardInfoKeys, WithoutMessageNoMsgKeysAndTheyRoundTripThroughTheRecordIni) {
    CardInfoText none;
    card::CardInfoKeys keys;
    card::CardInfoToKeys(none, keys);
    EXPECT_TRUE(keys.empty()) << "nothing to store, not even HasMisc";

    uint8_t r[512] = {};
    r[104] = 255;
    CardInfoText area;
    card::FormatAreaCardInfo(area, r, "");
    card::CardInfoToKeys(area, keys);
    for (auto& [k, v] : keys) EXPECT_FALSE(k.rfind(u"Msg", 0) == 0) << os::ToUtf8(k);
    EXPECT_EQ(keys.back(), (std::pair<std::u16string, std::u16string>(u"HasMisc", u"1")));

    // The key list still holds the area card's entries here. MsgLineCount in first place shows
    // that the call replaces the list and does not append to it.
    CardInfoText info;
    card::FormatAreaCardInfo(info, r, "HX V1 b2\nRecorder SN: 5\n");
    card::CardInfoToKeys(info, keys);
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys[0].first, u"MsgLineCount");
    EXPECT_EQ(keys[0].second, u"2");

    const fs::path dir = fs::path(::testing::TempDir()) / "cardkeys";
    fs::create_directories(dir);
    RecordInfo record;
    record.name = u"H240101ABCDEF";
    record.rifPath = (dir / "H240101ABCDEF.rif").u16string();
    // The first load runs before any key is written. After the keys are stored one by one in the
    // BuiltIn section, a load into the same object must restore both the texts and the message
    // lines.
    CardInfoText back;
    EXPECT_FALSE(card::LoadCardInfoKeys(record, back)) << "no HasMisc";
    for (auto& [k, v] : keys) ASSERT_TRUE(os::WriteProfileString(u"BuiltIn", k, v, ToPath(record.GetIniPath())));
    ASSERT_TRUE(card::LoadCardInfoKeys(record, back));
    EXPECT_EQ(back.texts, info.texts);
    EXPECT_EQ(back.messageLines, info.messageLines);
    fs::remove_all(dir);
}

// Gives the command's standard output. The exit status is dropped, so callers judge by the text,
// and empty output stands for a command that was not found.
std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(CardFileDump, ZipsTheCardFilesOfAnUnmountedCardIntoANewDumpFolder) {
    CardDrives drives;
    cardgen::FileCardSpec spec;
    spec.messageText = "HX V1\r\nRecorder SN: 42\r\n";
    ASSERT_FALSE(drives.AddFileCard('E', spec).empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    card::CardSession s;
    ASSERT_TRUE(s.DetectCard());
    ASSERT_TRUE(card::PrepareCardInit(s, 2));
    // With the backup file gone the dump must still succeed, and the listing expected below has no
    // entry for it.
    ASSERT_TRUE(os::CardFiles::ForDrive(u'E')->Remove("HMBACK01.BAK"));

    ASSERT_TRUE(s.LoadFileCardInfo());
    EXPECT_EQ(s.infoText.texts[card::kMsgRecorderSN], u"42");
    EXPECT_EQ(s.infoText.texts[card::kLogFileVer], u"0xFFFFFFFF");

    const fs::path program = drives.dir() / "program";
    fs::create_directories(program);
    // Appending an empty component leaves a trailing separator on the folder, the form in which
    // the dump takes its program path.
    const std::u16string zip = card::CardFileDump(s, (program / "").u16string());
    ASSERT_FALSE(zip.empty());
    EXPECT_TRUE(fs::is_directory(program / "ErrDump"));
    EXPECT_EQ(fs::path(zip).parent_path(), program / "ErrDump");
    EXPECT_EQ(fs::path(zip).filename().string().rfind("CardDump_", 0), 0u);
    // Skipping leaves the test at once, so the failure case further down also runs only where
    // unzip exists.
    if (Shell("command -v unzip").empty()) GTEST_SKIP() << "unzip is missing";
    const std::string z = os::ToUtf8(zip);
    EXPECT_NE(Shell("unzip -t '" + z + "'").find("No errors detected"), std::string::npos);
    EXPECT_EQ(Shell("unzip -Z1 '" + z + "'"), "HMHLTR01.CFG\nHMHLTR01.LOG\nHMHLTR01.CEC\nHMPATR01.PTF\nMSG.TXT\n");

    card::CardSession none;
    EXPECT_TRUE(card::CardFileDump(none, (program / "").u16string()).empty());

    // A dump that cannot be written is logged and leaves nothing behind.
    const fs::path log = drives.dir() / "KernelError.log";
    ASSERT_TRUE(KernelErrorLogger.Open(log));
    const fs::path blocked = drives.dir() / "blocked";
    std::ofstream(blocked) << "a file where the program folder should be";
    // A regular file in the folder's place makes creating ErrDump fail even for root, whom folder
    // permissions would not stop.
    EXPECT_TRUE(card::CardFileDump(s, (blocked / "").u16string()).empty());
    KernelErrorLogger.Close();
    std::ifstream f(log, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(f)), {});
    std::string ascii;
    // The log is UTF-16 with the low byte first; taking every second byte is enough to search for
    // plain ASCII words.
    for (size_t i = 0; i < raw.size(); i += 2) ascii.push_back(raw[i]);
    EXPECT_NE(ascii.find("CardFileDump:File"), std::string::npos);
    EXPECT_NE(ascii.find("Dump Failed!"), std::string::npos);
}

}  // namespace
