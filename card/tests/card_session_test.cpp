/*
 * Checks how a session finds and opens a card, answers questions about its recording, marks it as
 * read and reports failures. Apart from the one without a card, the tests generate an image, map
 * it to a letter, inject a drive table naming that letter and then detect the card. Recorded
 * states are staged by writing into the image's log slot or information record before detection.
 * Where a mark must have reached the card, a second session reads it back. The error log and the
 * last card event belong to the whole process, so tests that check them open or clear them first.
 */
#include "card/card_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "os/card_files.h"
#include "card_fixture.h"
#include "cardlib/card_info_format.h"
#include "cardlib/plexmod.h"
#include "core/eventlog.h"
#include "os/bytes.h"
#include "os/text.h"

namespace fs = std::filesystem;
using cardgen::CardKind;
using cardtest::Backing;
using cardtest::CardDrives;

namespace {

// Stages a recorded state in the current log slot of a card with files.
void PatchCurrentLog(char16_t letter, size_t offset, uint32_t value) {
    // The log is a row of 512-byte slots and the offset counts from the start of the current one:
    // offset 504 in slot 3 is byte 3 * 512 + 504 = 2040. The card must have been prepared before,
    // so that there is a current slot to patch. A failed assertion here leaves only this helper,
    // not the calling test.
    int32_t current = -1, previous = -1;
    ASSERT_EQ(plexmod::Bind<plexmod::ord::CardGetLogSlots>()(letter, &current, &previous), 1);
    auto files = os::CardFiles::ForDrive(letter);
    ASSERT_TRUE(files);
    uint8_t b[4];
    os::StoreU32(b, value);
    ASSERT_TRUE(files->WriteAt("HMHLTR01.LOG", uint64_t(current) * 512 + offset, b, 4));
}

// Prepares the card by calling the library directly, without a session, so that the log has a
// current slot to patch. The card value and the flag for twelve leads have to agree.
bool PrepareThroughLibrary(char16_t letter, bool twelveLead) {
    CardPrepareRequest r{};
    r.drive = letter;
    r.cardValue = twelveLead ? -2 : -1;
    r.flags = plexmod::kPrepareBackupInUse | (twelveLead ? plexmod::kPrepareTwelveLead : 0);
    return plexmod::Bind<plexmod::ord::CardPrepare>()(&r) == 1;
}

std::string KernelLogText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(f)), {});
    std::u16string u;
    // Joins the bytes in pairs, low byte first, and ignores an odd byte at the end. The casts to
    // unsigned matter: a byte above 0x7F would otherwise be sign-extended and overwrite the high
    // half of the character.
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        u.push_back(static_cast<char16_t>(uint8_t(raw[i]) | (uint8_t(raw[i + 1]) << 8)));
    return os::ToUtf8(u);
}

// Only E holds a card; C has no image behind it and must be passed over. A fixed disk is refused
// even when it holds a card, unless its letter comes from the drive map. Write protection does not
// keep a card from being found, it is only noted in the session.
TEST(CardScan, FirstRemovableCardInLetterOrderOnInjectedTables) {
    CardDrives drives;
    ASSERT_FALSE(drives.AddFileCard('E').empty());
    struct Case {
        const char* what;
        std::vector<os::DriveEntry> table;
        std::u16string path;
        bool writeProtected;
    } cases[] = {
        {"removable non-card volume first", {cardtest::Drive(u'C', true), cardtest::Drive(u'E', true)}, u"E:/", false},
        {"fixed disk", {cardtest::Drive(u'E', false)}, u"", false},
        {"letter of the drive map", {cardtest::Drive(u'E', false, false, true)}, u"E:/", false},
        {"write-protected card", {cardtest::Drive(u'C', true, true), cardtest::Drive(u'E', true, true)}, u"E:/", true},
    };
    for (const auto& c : cases) {
        // The table lives for one case only, so its drives are withdrawn before the next case
        // injects its own.
        cardtest::InjectedDrives table(c.table);
        card::CardSession s;
        EXPECT_EQ(s.DetectCard(), !c.path.empty()) << c.what;
        EXPECT_EQ(s.drivePath, c.path) << c.what;
        EXPECT_EQ(s.writeProtected, c.writeProtected) << c.what;
        EXPECT_EQ(s.kind, c.path.empty() ? card::kNoCard : card::kFileCard) << c.what;
    }
}

// Skipping in SetUp keeps the test body from running at all, so the tests of this fixture need no
// check of their own for loop devices.
class CardKinds : public ::testing::TestWithParam<Backing> {
protected:
    void SetUp() override {
        if (GetParam() != Backing::File) {
            std::string why = cardtest::LoopUnavailableReason();
            if (!why.empty()) GTEST_SKIP() << "loop-device variant skipped: " << why;
        }
    }
};

// The option flags 0x15 go into every generated card and must come back whichever kind of card
// stores them. Only the image card that is not mounted is reached through the whole card; the raw
// area card is not.
TEST_P(CardKinds, DetectCardClassifiesAndOpensEveryCardgenCard) {
    CardDrives drives;
    cardgen::AreaCardSpec area;
    area.optionFlags = 0x15;
    struct Case {
        const char* what;
        CardKind kind;
        bool twelveLead;
        int32_t expectKind, expectFamily;
        bool wholeCard;
    } cases[] = {
        {"3-channel card with files", CardKind::Files, false, card::kFileCard, card::kFamilyThreeChannel, false},
        {"12-lead card with files", CardKind::Files, true, card::kFileCard, card::kFamilyTwelveLead, false},
        {"raw area card", CardKind::RawArea, false, card::kRawAreaCard, card::kFamilyArea, false},
        {"area image card, not mounted", CardKind::AreaImage, false, card::kAreaImageCard, card::kFamilyArea, true},
    };
    char letter = 'E';
    for (const auto& c : cases) {
        if (c.kind == CardKind::Files) {
            cardgen::FileCardSpec spec;
            spec.twelveLead = c.twelveLead;
            spec.recorderType = c.twelveLead ? 33 : 2;
            spec.optionFlags = 0x15;
            ASSERT_FALSE(drives.AddFileCard(letter, spec, GetParam()).empty()) << c.what;
        } else {
            ASSERT_FALSE(drives.AddAreaCard(letter, c.kind, area, GetParam()).empty()) << c.what;
        }
        // The cards of earlier cases stay mapped to their own letters, but the table names just
        // the one under test, so the scan cannot stop at another.
        cardtest::InjectedDrives table({cardtest::Drive(static_cast<char16_t>(letter))});
        card::CardSession s;
        ASSERT_TRUE(s.DetectCard()) << c.what;
        EXPECT_EQ(s.kind, c.expectKind) << c.what;
        // No family has the value -5, so a call that reports success without setting the family
        // would show.
        int32_t family = -5;
        EXPECT_TRUE(s.GetCardFamily(family));
        EXPECT_EQ(family, c.expectFamily) << c.what;
        EXPECT_EQ(s.GetParameterFlags(), 0x15u) << c.what;
        EXPECT_EQ(s.DeviceIsWholeCard(), c.wholeCard) << c.what;
        if (s.IsAreaCard()) {
            ASSERT_NE(s.Record(), nullptr);
            EXPECT_EQ(os::LoadU32(s.Record()->data() + 4), plexmod::cardinfo::kTag);
            uint16_t type = 0;
            EXPECT_TRUE(s.GetRecorderType(type));
            EXPECT_EQ(type, '0');
        }
        ++letter;
    }
}

INSTANTIATE_TEST_SUITE_P(Backings, CardKinds, ::testing::Values(Backing::File, Backing::Loop),
                         [](const auto& info) { return info.param == Backing::File ? "ImageFile" : "LoopDevice"; });

// A failed opening must clear what belongs to the device, the handle and the record, but keep the
// kind and the path, which tell the caller what card was found.
TEST(CardDetect, AreaCardWhoseDiskCannotBeOpenedGivesFalseAndKeepsKindTwo) {
    CardDrives drives;
    auto image = drives.AddAreaCard('E', CardKind::RawArea);
    ASSERT_FALSE(image.empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E', true)});
    card::CardSession s;
    ASSERT_TRUE(s.DetectCard());
    ASSERT_EQ(s.kind, card::kRawAreaCard);
    // The card is gone between the scan and the opening (pulled from the reader).
    fs::remove(image);
    // On Linux a descriptor opened earlier could still read the deleted image, so the failure
    // proves that the device is opened afresh and the old handle is not reused.
    EXPECT_FALSE(s.OpenCardDevice());
    EXPECT_EQ(s.kind, card::kRawAreaCard);
    EXPECT_EQ(s.drivePath, u"E:/");
    EXPECT_EQ(s.Record(), nullptr);
    EXPECT_FALSE(s.HasValidHandle());
}

// An unknown length is -1 while an unknown duration is 0, so callers cannot test both in the same
// way. The family is set to -1 even though the call fails, so the 7 put in beforehand must not
// survive.
TEST(CardSession, WithoutACardEveryQueryGivesItsEmptyAnswer) {
    card::CardSession s;
    int32_t v = 7, family = 7;
    uint16_t type = 0;
    std::vector<card::CardErrorItem> items;
    EXPECT_EQ(s.GetRecordedLength(), -1);
    EXPECT_EQ(s.GetRecordedDuration(), 0);
    EXPECT_FALSE(s.GetState(v));
    EXPECT_FALSE(s.GetCardFamily(family));
    EXPECT_EQ(family, -1);
    EXPECT_FALSE(s.GetRecorderType(type));
    EXPECT_EQ(s.GetParameterFlags(), 0u);
    EXPECT_EQ(s.CheckControlHeader(), card::kControlHeaderNoCard);
    EXPECT_FALSE(s.MarkRecordRead());
    EXPECT_FALSE(s.LoadErrorLog(1.0, items));
    EXPECT_FALSE(s.OpenCardDevice());
    int fd = -1;
    EXPECT_FALSE(card::CloseHandleAndClear(fd));
    // Works on a duplicate so that standard input itself stays open. Closing must also set the
    // variable to -1, which makes a second call return false as the one above does.
    fd = dup(0);
    EXPECT_TRUE(card::CloseHandleAndClear(fd));
    EXPECT_EQ(fd, -1);
}

// The format value decides how many seconds a sector holds. On the three-channel card format 3
// gives 0.56 s, so 86400 sectors last 48384 s, and format 1 gives 0.425 s, so 36720 s. On the
// twelve-lead card format 33 gives 0.195 s and format 0 gives 0.155 s. An empty recording lasts 0
// s.
TEST(CardSession, RecordedDurationOfCardsWithFiles) {
    CardDrives drives;
    cardgen::FileCardSpec twelve;
    twelve.twelveLead = true;
    twelve.recorderType = 33;
    ASSERT_FALSE(drives.AddFileCard('E', twelve).empty());
    ASSERT_FALSE(drives.AddFileCard('F').empty());
    ASSERT_TRUE(PrepareThroughLibrary(u'E', true));
    ASSERT_TRUE(PrepareThroughLibrary(u'F', false));
    struct Case {
        char16_t letter;
        uint32_t sectors;
        int32_t format;
        int32_t seconds;
    } cases[] = {
        {u'E', 86400, 33, 16848}, {u'E', 86400, 0, 13392}, {u'F', 86400, 3, 48384},
        {u'F', 86400, 1, 36720},  {u'F', 0, 3, 0},
        {u'F', 30000000, 3, 16800000},  // length x samples passes 32 bits
    };
    for (const auto& c : cases) {
        // The count goes to all three places alike, so the result does not depend on which of them
        // is read. Each case overwrites the values of the one before in the same slot.
        for (size_t at : {0, 256, 260}) PatchCurrentLog(c.letter, at, c.sectors);
        PatchCurrentLog(c.letter, 504, static_cast<uint32_t>(c.format));
        cardtest::InjectedDrives table({cardtest::Drive(c.letter, true)});
        card::CardSession s;
        ASSERT_TRUE(s.DetectCard());
        EXPECT_EQ(s.GetRecordedLength(), static_cast<int32_t>(c.sectors));
        EXPECT_EQ(s.GetRecordedDuration(), c.seconds) << char(c.letter) << " " << c.sectors << " " << c.format;
        int32_t state = -1;
        EXPECT_TRUE(s.GetState(state));
        EXPECT_EQ(s.CheckControlHeader(), 0);
    }
}

// An area card whose information record is staged with the given changes.
void StageAreaRecord(const fs::path& image, uint32_t sectors, uint16_t rate, uint8_t lead,
                     const std::vector<std::pair<uint8_t, uint32_t>>& errors = {}) {
    cardgen::AreaCardSpec spec;
    spec.sampleRate = rate;
    spec.leadValue = lead;
    cardgen::Sector r = cardgen::BlankCardInfo(spec);
    os::StoreU32(r.data(), sectors);
    r[plexmod::cardinfo::kState] = 1;
    for (size_t i = 0; i < errors.size(); ++i) {
        // An error entry takes five bytes, the code and then a 32-bit position, with no padding
        // between entries: the third one starts at 10 and its position at 11.
        r[plexmod::cardinfo::kErrors + 5 * i] = errors[i].first;
        os::StoreU32(r.data() + plexmod::cardinfo::kErrors + 5 * i + 1, errors[i].second);
    }
    // Sealing comes after the last change because it covers the record's content, and both copies
    // are then written alike.
    cardgen::SealAreaRecord(r);
    ASSERT_TRUE(cardgen::WriteAreaCopies(image, plexmod::area::kCardInfo.first, plexmod::area::kCardInfo.second, r));
}

// Duration is sectors times samples per sector divided by the rate. Lead value 1 works out at 320
// samples, so 1000 * 320 / 200 = 1600 s; lead value 3 at 110 gives 550 s, and lead value 8 at 41
// and rate 250 gives 164 s. A rate of 0 must give 0 and not a division by zero. With 20000000
// sectors the product is 6.4 billion, which no longer fits 32 bits.
TEST(CardSession, AreaCardDurationErrorLogAndMarkingRead) {
    CardDrives drives;
    auto image = drives.AddAreaCard('E', CardKind::RawArea);
    ASSERT_FALSE(image.empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E', true)});
    struct Case {
        uint32_t sectors;
        uint16_t rate;
        uint8_t lead;
        int32_t seconds;
    } cases[] = {{1000, 200, 1, 1600}, {1000, 200, 3, 550}, {1000, 250, 8, 164}, {1000, 0, 1, 0},
                 {20000000, 200, 1, 32000000}};
    for (const auto& c : cases) {
        StageAreaRecord(image, c.sectors, c.rate, c.lead);
        card::CardSession s;
        ASSERT_TRUE(s.DetectCard());
        EXPECT_EQ(s.GetRecordedDuration(), c.seconds) << c.sectors << " at " << c.rate << " lead " << int(c.lead);
    }

    StageAreaRecord(image, 1000, 200, 1, {{1, 0xFFFFFFFFu}, {2, 100}, {3, 0xF0000000u}});
    card::CardSession s;
    ASSERT_TRUE(s.DetectCard());
    std::vector<card::CardErrorItem> items;
    // Positions are scaled by the factor passed in, so 100 becomes 250. The value 0xFFFFFFFF means
    // no position and comes out as -1 unscaled, while 0xF0000000 times 2.5 is about 10 billion and
    // is held at the largest 32-bit integer.
    ASSERT_TRUE(s.LoadErrorLog(2.5, items));
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0].code, 1);
    EXPECT_EQ(items[0].position, -1);
    EXPECT_EQ(items[1].position, 250);
    EXPECT_EQ(items[2].position, INT32_MAX) << "saturates instead of wrapping";

    int32_t state = -1;
    ASSERT_TRUE(s.GetState(state));
    EXPECT_EQ(state, 1);
    ASSERT_TRUE(s.MarkRecordRead());
    // The state goes from 1 to 2 on the card itself, not just in the session that marked it, so a
    // new session asks again.
    card::CardSession again;
    ASSERT_TRUE(again.DetectCard());
    ASSERT_TRUE(again.GetState(state));
    EXPECT_EQ(state, 2);
}

// The callback gets no session, so the serials come from whichever card is open at that moment.
// They must disappear from the reports once that session is gone.
TEST(CardSession, FailureReportsCarryTheSerialsOfTheOpenCardOnly) {
    const fs::path log = fs::path(::testing::TempDir()) / "KernelError-session.log";
    // Entries left by an earlier run could upset the count of serials below.
    fs::remove(log);
    ASSERT_TRUE(KernelErrorLogger.Open(log));
    CardDrives drives;
    ASSERT_FALSE(drives.AddAreaCard('E', CardKind::RawArea).empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E', true)});
    uint32_t sector = 0x1234;
    int8_t best = -3;
    {
        card::CardSession s;
        ASSERT_TRUE(s.DetectCard());
        // A result of 1 means the event is known and 0 that it is not. Event 32 is known but
        // writes nothing, and event 5 is refused. The third argument adds the cMax value to the
        // report and may be null.
        EXPECT_EQ(card::CardErrorCallback(1, &sector, nullptr), 1);
        EXPECT_EQ(card::CardErrorCallback(33, &sector, &best), 1);
    }
    EXPECT_EQ(card::CardErrorCallback(2, &sector, nullptr), 1);  // the session closed: no serials
    EXPECT_EQ(card::CardErrorCallback(32, &sector, nullptr), 1);  // nothing to write
    EXPECT_EQ(card::CardErrorCallback(5, &sector, nullptr), 0);
    card::ClearLastCardEvent();
    EXPECT_EQ(card::CardErrorCallback(48, nullptr, nullptr), 1);
    EXPECT_EQ(card::LastCardEvent(), 48);
    KernelErrorLogger.Close();

    const std::string text = KernelLogText(log);
    const std::string serials = "Current Card Info:CardSN=0x9ABCDEF0,RecorderSN=0x12345678";
    size_t first = text.find(serials);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(serials, first + 1), std::string::npos);
    // The serials must appear exactly twice, for the two events reported while the session was
    // open. Each search starts one character after the last hit, and the third must find nothing.
    EXPECT_EQ(text.find(serials, text.find(serials, first + 1) + 1), std::string::npos) << text;
    EXPECT_NE(text.find("ErrorCode=0x01,nSecotrId=0x00001234"), std::string::npos);
    EXPECT_NE(text.find("ErrorCode=0x21,nSecotrId=0x00001234,cMax=-3"), std::string::npos);
    EXPECT_NE(text.find("ErrorCode=0x02,nSecotrId=0x00001234"), std::string::npos);
    EXPECT_NE(text.find("ErrorCode=0x30,Unsupported FileSystem"), std::string::npos);
    fs::remove(log);
}

}  // namespace

namespace {

// The argument tells whether to switch or only to ask. Asking leaves the kind alone; switching
// closes the device and drops the record, but keeps the path and the write protection found by the
// scan.
TEST(CardSession, AnAreaCardThatAlsoHoldsTheCardFilesSwitchesToFiles) {
    if (std::system("command -v mcopy >/dev/null 2>&1") != 0) GTEST_SKIP() << "mtools are missing";
    CardDrives drives;
    auto image = drives.AddAreaCard('E', CardKind::RawArea);
    ASSERT_FALSE(image.empty());
    // The table reports the card as write-protected, which lets the test see that the switch keeps
    // this. It does not hinder mcopy, which writes to the image file directly.
    cardtest::InjectedDrives table({cardtest::Drive(u'E', true, true)});
    card::CardSession s;
    ASSERT_TRUE(s.DetectCard());
    ASSERT_EQ(s.kind, card::kRawAreaCard);
    EXPECT_FALSE(s.SwitchToFileCard(true)) << "no card files on the volume";
    EXPECT_EQ(s.kind, card::kRawAreaCard);

    // The card files of a card with files, copied onto the area card's small volume.
    const fs::path files = drives.dir() / "files.img";
    cardgen::FileCardSpec spec;
    ASSERT_TRUE(cardgen::MakeFileCard(files, spec));
    const fs::path out = drives.dir() / "x";
    fs::create_directories(out);
    // Makes mtools skip its checks of the volume's geometry, which could turn down a small
    // generated image. The setting stays in force for the rest of the process.
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    for (const char* name : {"HRSPF.DFT", "HMHLTR01.SMP", "HMHLTR01.CFG", "HMHLTR01.LOG", "HMHLTR01.CEC"}) {
        // The files pass through a folder on the host, out of one image and into the other. The
        // options -n and -o keep mcopy from stopping to ask about files that exist, and the quotes
        // protect blanks in the paths.
        const std::string get = "mcopy -n -i '" + files.string() + "' ::" + name + " '" + (out / name).string() + "'";
        const std::string put = "mcopy -o -i '" + image.string() + "' '" + (out / name).string() + "' ::" + name;
        ASSERT_EQ(std::system(get.c_str()), 0);
        ASSERT_EQ(std::system(put.c_str()), 0);
    }
    EXPECT_TRUE(s.SwitchToFileCard(false));
    EXPECT_EQ(s.kind, card::kRawAreaCard) << "only asked";
    EXPECT_TRUE(s.SwitchToFileCard(true));
    EXPECT_EQ(s.kind, card::kFileCard);
    EXPECT_EQ(s.drivePath, u"E:/");
    EXPECT_TRUE(s.writeProtected);
    EXPECT_FALSE(s.HasValidHandle());
    EXPECT_EQ(s.Record(), nullptr);
    EXPECT_FALSE(s.SwitchToFileCard(true)) << "area cards only";
}

}  // namespace

namespace {

// An image card keeps its area in "ZIZE.BIN" of its file system; not mounted, the area is
// written through the whole card at that file's clusters. On a damaged file system the read
// mark is not written, and the damage is noted as the library notes its own.
TEST(CardSession, TheReadMarkIsNotWrittenOnAnImageCardWhoseFileSystemIsDamaged) {
    // The whole card runs first as the control: the same steps must write the mark there, so a
    // refusal in the second round can only come from the damage.
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "whole");
        CardDrives drives;
        cardgen::AreaCardSpec spec;
        // The message text puts MSG.TXT on the card, and the damage needs that file to claim a
        // cluster of the area.
        spec.messageText = "H12 V2.1\r\n";
        auto image = drives.AddAreaCard('E', CardKind::AreaImage, spec);
        ASSERT_FALSE(image.empty());
        cardtest::InjectedDrives table({cardtest::Drive(u'E')});
        StageAreaRecord(image, 1000, 200, 1);
        if (damaged) {
            ASSERT_TRUE(cardtest::CrossLinkMessageIntoArea(image));
        }
        // The event outlives sessions and tests, and the undamaged round expects 0, so an older
        // event has to be cleared.
        card::ClearLastCardEvent();
        card::CardSession s;
        ASSERT_TRUE(s.DetectCard());
        ASSERT_EQ(s.kind, card::kAreaImageCard);
        ASSERT_TRUE(s.DeviceIsWholeCard());
        EXPECT_EQ(s.MarkRecordRead(), !damaged);
        EXPECT_EQ(card::LastCardEvent(), damaged ? card::kCardEventVolumeDamaged : 0);
        if (damaged) {
            EXPECT_NE(card::LastCardDamage().find(u"cluster used twice"), std::u16string::npos);
        }
        // Detection and reading still work on the damaged card. The state is still 1 there, which
        // shows that the refused mark left the record as it was, and it is 2 on the whole card.
        card::CardSession again;
        int32_t state = -1;
        ASSERT_TRUE(again.DetectCard());
        ASSERT_TRUE(again.GetState(state));
        EXPECT_EQ(state, damaged ? 1 : 2);
    }
}

}  // namespace
