/*
 * Checks how RecordInfo reads, writes and resets ".rif" records. Most tests build a body byte by
 * byte, store it under the fixture's path with or without the trailer, load it and compare the
 * fields; the offsets noted while building let a test damage one count and leave the rest alone.
 * Others save a record and load it into a second one, or work in memory without a file. The
 * listener, the clock and the time zone are shared by the whole process, so whoever sets one puts
 * it back before the next test.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/memfile.h"
#include "os/clock.h"
#include "records/record_info.h"
#include "records/record_leads.h"
#include "record_test_util.h"

using namespace rectest;

namespace {

// A current-layout body of `version` with recognisable values in every item it has.
RifBytes CurrentBody(uint32_t version, uint32_t magic = rif::kMagicCurrent, uint32_t blockMagic = 0) {
    RifBytes b;
    b.w.U32(magic);
    os::ByteWriter h;
    // The version is split into two 16-bit words, major first: 0x10005 is stored as 1 and 5. The
    // header follows the magic and its own length word, so it starts at byte 8 of the body, and
    // the damage cases further down count on that.
    h.U16(1);
    h.U16(static_cast<uint16_t>(version - 0x10000));
    h.U32(0);
    h.U32(0);
    b.Block(h.Buffer());
    CommonHead(b);
    b.Block(Channel(0, u"CH1"));
    b.Block(Channel(1, u"CH2"));
    // Each offset is taken just before its count is written, so it points at the count itself and
    // a test can overwrite it in place.
    b.viewCountAt = b.w.Size();
    b.w.U32(2);
    b.Block({1, 0, 0, 0, 0, 0, 0x80, 0xBF});  // shown 0, value -1.0
    b.Block({1, 1});                          // short: the rest keeps the defaults
    b.Text(u"t4");
    b.dataNameAt = b.w.Size();
    b.Text(u"rec.dat");
    b.Block({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});  // id
    b.w.U32(77);                                                    // analysis value
    b.w.U8(1);                                                      // option
    // From here on each newer version only appends, so apart from the version word an older body
    // is the beginning of a newer one. An offset whose item the version lacks stays 0, which is
    // where the magic stands. Versions 0x10006 and 0x10007 add no bytes; they differ in how the
    // reader takes what is there.
    if (version >= 0x10002) b.w.I64(1600000500);
    if (version >= 0x10003) {
        b.entryCountAt = b.w.Size();
        b.w.U32(1);
        b.Block(std::vector<uint8_t>(16, 0xEE));
        for (const char16_t* t : {u"t9", u"t10", u"t11", u"t12"}) b.Text(t);
    }
    if (version >= 0x10004) {
        b.w.U32(0x18);  // flags: subfolder, multi-part
        b.customCountAt = b.w.Size();
        b.w.U32(5);
        // Keys 2, 11 and 12 come back as the time offset, the display value and the given name.
        // Only key 12 is taken out of the map, so four of these five values remain in
        // customValues.
        for (auto [k, v] : {std::pair{2u, u"-1500"}, {12u, u"Given"}, {11u, u"7"}, {13u, u"1970-05-06"}, {99u, u"x"}}) {
            b.w.U32(k);
            b.Text(v);
        }
    }
    if (version >= 0x10005) {
        b.partCountAt = b.w.Size();
        b.w.U32(1);
        b.partVersionAt = b.w.Size();
        // A part starts with its own version word, and the part's view count and views close it.
        // The view's last four bytes are the float 1.0, low byte first.
        b.w.U32(0x10001);
        b.w.U32(600);
        b.w.I64(0);
        b.w.U8(2);
        b.w.I32(250);
        b.w.I64(-5);
        b.w.U32(1);
        b.Block({1, 1, 0, 0, 0, 0, 0x80, 0x3F});
    }
    if (version >= 0x10008) {
        std::vector<uint8_t> block(64, 0);
        // The magic lies at bytes 20 to 23 of the 64-byte block and the update counter, here 41,
        // in the two bytes after it. With the default blockMagic of 0, the magic at the head of
        // the file has to serve instead.
        os::StoreU32(block.data() + 20, blockMagic);
        os::StoreU16(block.data() + 24, 41);
        block[63] = 0x5A;
        b.Block(block);
    }
    if (version >= 0x10009) b.Text(u"extra");
    return b;
}

// The old layouts: 1 plain, 2 with trailer.
std::vector<uint8_t> OldBody(bool v1) {
    RifBytes b;
    b.w.U32(v1 ? rif::kMagicV1 : rif::kMagicV2);
    CommonHead(b);
    if (v1) {
        // Version 1 stores its channels back to back without a length word, 56 bytes each, while
        // version 2 puts a length before every channel and view.
        for (uint32_t i = 0; i < 2; ++i) {
            auto c = Channel(i, u"L");
            b.w.Bytes(c.data(), c.size());
        }
        b.w.U32(2);
        // Two bytes for each view: (1, 0) is not shown, (1, 1) is shown. There is no room for a
        // view value, so the reader has to supply the default -1.0. The 48 zeros that follow must
        // be passed over before the text "t4" can be read.
        b.w.Bytes("\x01\x00\x01\x01", 4);
        b.w.Zeros(48);
    } else {
        b.Block(Channel(0, u"L"));
        b.Block(Channel(1, u"L"));
        b.w.U32(1);
        b.Block({1, 0, 0, 0, 0, 0, 0x80, 0xBF});
    }
    b.Text(u"t4");
    b.Text(u"old.dat");
    return b.Bytes();
}

class RifTest : public ::testing::Test {
protected:
    // A test's listener is a local object of that test, so the pointer is dropped here, even after
    // a failed ASSERT, before another test can save through it.
    void TearDown() override { SetRecInfoListener(nullptr); }
    TempDir dir_{"rif"};
    std::u16string Path() const { return dir_.File("H090101ABCDEF.rif"); }
};

}  // namespace

TEST_F(RifTest, ReadsEveryCurrentVersionWithTheDefaultsOfWhatItLacks) {
    // Every round writes to the same path and loads into a fresh record, so a value expected as a
    // default cannot be left over from the version before.
    for (uint32_t version = 0x10001; version <= 0x10009; ++version) {
        SCOPED_TRACE(testing::Message() << std::hex << version);
        WriteWithTrailer(Path(), CurrentBody(version).Bytes());
        RecordInfo r;
        ASSERT_TRUE(r.Load(Path()));
        EXPECT_EQ(r.versionRead, version);
        EXPECT_TRUE(r.loaded);
        EXPECT_EQ(r.name, u"H090101ABCDEF");  // from the file title, not the stored name
        EXPECT_EQ(r.signal.name, u"Stored");
        EXPECT_EQ(r.rifPath, Path());
        EXPECT_EQ(r.fileName, u"H090101ABCDEF.rif");
        EXPECT_EQ(r.familyName, u"Family");
        EXPECT_EQ(r.texts[0], u"t1");
        EXPECT_EQ(r.texts[3], u"t4");
        EXPECT_EQ(r.texts[7], u"t8");
        EXPECT_EQ(r.sex, 1);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.startTime, 1600000000);
        EXPECT_EQ(r.signal.startTime, 1600000000);
        EXPECT_EQ(r.signal.sampleCount, 1000u);
        EXPECT_EQ(r.signal.samplingRate, 250.0f);
        ASSERT_EQ(r.signal.channels.size(), 2u);
        EXPECT_EQ(r.signal.channels[1].index, 1);
        EXPECT_EQ(r.signal.channels[1].LeadName(), u"CH2");
        ASSERT_EQ(r.views.size(), 2u);
        EXPECT_EQ(r.views[0].shown, 0);
        // The stored block held two bytes only; they fill the first two fields, and the other
        // three keep their defaults.
        EXPECT_EQ(r.views[1], (RecordViewEntry{1, 1, 0, 0, -1.0f}));
        EXPECT_EQ(r.dataFileName, u"rec.dat");
        // The random word is the last four of the sixteen id bytes, low byte first: 13, 14, 15, 16
        // give 0x100F0E0D.
        EXPECT_EQ(r.RecordIdRandomWord(), 0x100F0E0Du);
        EXPECT_EQ(r.analysisValue, 77u);
        EXPECT_EQ(r.option, 1);

        EXPECT_EQ(r.importTime, version >= 0x10002 ? 1600000500 : 0);
        EXPECT_EQ(r.entries.size(), version >= 0x10003 ? 1u : 0u);
        EXPECT_EQ(r.texts[11], version >= 0x10003 ? u"t12" : u"");
        EXPECT_EQ(r.flags, version >= 0x10004 ? 0x18u : 0u);
        EXPECT_EQ(r.givenName, version >= 0x10004 ? u"Given" : u"");
        EXPECT_EQ(r.customValues.size(), version >= 0x10004 ? 4u : 0u);
        EXPECT_FALSE(r.customValues.contains(12));
        EXPECT_EQ(r.parts.size(), version >= 0x10005 ? 1u : 0u);
        // The files of 0x10004 and 0x10005 already hold key 2 with -1500, yet it counts as the
        // time offset only from 0x10006 on. The same goes for key 11 below: its 7 is the display
        // value from 0x10008 on, and older files show 4.
        EXPECT_EQ(r.timeOffset, version >= 0x10006 ? -1500 : 0);
        EXPECT_EQ(r.displayValue, version >= 0x10008 ? 7 : 4);
        EXPECT_EQ(r.UpdateCounter(), version >= 0x10008 ? 41 : 0);
        EXPECT_EQ(r.extraText, version >= 0x10009 ? u"extra" : u"");
        // A record block without a magic takes the file's.
        EXPECT_EQ(r.RecordBlockMagic(), rif::kMagicCurrent);
    }
}

TEST_F(RifTest, ReadsPartsAndLeavesAPartOfUnknownVersionEmpty) {
    RifBytes b = CurrentBody(0x10009);
    WriteWithTrailer(Path(), b.Bytes());
    RecordInfo r;
    ASSERT_TRUE(r.Load(Path()));
    ASSERT_EQ(r.parts.size(), 1u);
    EXPECT_EQ(r.parts[0].sampleCount, 600u);
    EXPECT_EQ(r.parts[0].status, 2);
    EXPECT_EQ(r.parts[0].timeOffset, 250);
    EXPECT_EQ(r.parts[0].value, -5);
    ASSERT_EQ(r.parts[0].views.size(), 1u);
    EXPECT_EQ(r.parts[0].views[0].value, 1.0f);

    // Two parts whose first has a bad version word: it stays empty and the bytes after its
    // version word start the next part.
    RifBytes bad = CurrentBody(0x10009);
    auto& bytes = bad.Bytes();
    os::StoreU32(bytes.data() + bad.partCountAt, 2);
    const uint8_t badWord[4] = {1, 0, 2, 0};  // major 2
    // The bad word goes in front of the good part, so after the count 2 the body reads 0x20001,
    // 0x10001, 600 and so on. The reader must use up exactly four bytes for the first part, or the
    // second is read from the wrong place.
    bytes.insert(bytes.begin() + static_cast<long>(bad.partVersionAt), badWord, badWord + 4);
    WriteWithTrailer(Path(), bytes);
    // The record still holds the single part of the first load, so the size of 2 also shows that a
    // load replaces the parts and does not add to them.
    ASSERT_TRUE(r.Load(Path()));
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[0].sampleCount, 0u);
    EXPECT_TRUE(r.parts[0].views.empty());
    EXPECT_EQ(r.parts[1].sampleCount, 600u);
}

TEST_F(RifTest, ReadsTheOldLayouts) {
    for (bool v1 : {true, false}) {
        SCOPED_TRACE(v1 ? "version 1" : "version 2");
        if (v1) WriteRaw(Path(), OldBody(true));
        else WriteWithTrailer(Path(), OldBody(false));
        RecordInfo r;
        // The old layouts store no flags, so a stale value is planted to show that loading clears
        // it.
        r.flags = 0xFF;
        ASSERT_TRUE(r.Load(Path()));
        EXPECT_EQ(r.versionRead, v1 ? 1u : 2u);
        EXPECT_EQ(r.name, u"H090101ABCDEF");
        EXPECT_EQ(r.familyName, u"Family");
        EXPECT_EQ(r.flags, 0u);
        ASSERT_EQ(r.signal.channels.size(), 2u);
        EXPECT_EQ(r.signal.channels[1].index, 1);
        EXPECT_EQ(r.views.size(), v1 ? 2u : 1u);
        // Version 2 reads this value from its block, version 1 has none and falls back on the
        // default, which is the same number.
        EXPECT_EQ(r.views[0].value, -1.0f);
        if (v1) { EXPECT_EQ(r.views[1].shown, 1); }
        EXPECT_EQ(r.texts[3], u"t4");
        EXPECT_EQ(r.dataFileName, u"old.dat");
        EXPECT_EQ(r.rifPath, Path());
    }
}

TEST_F(RifTest, SaveWritesTheCurrentVersionAndReadsBack) {
    // Version 0x10003 has neither custom values nor a record block, so the update counter starts
    // at 0 and the first save makes it 1. The save also has to supply all the items this version
    // lacked.
    WriteWithTrailer(Path(), CurrentBody(0x10003).Bytes());
    RecordInfo r;
    ASSERT_TRUE(r.Load(Path()));
    r.givenName = u"Anna";
    r.SetCustomValue(5, u"");  // empty values are not written
    r.SetCustomValue(6, u"kept");
    r.SetTimeOffset(-300);
    ASSERT_TRUE(r.Save());
    EXPECT_EQ(r.UpdateCounter(), 1);
    EXPECT_FALSE(r.customValues.contains(12));

    RecordInfo back;
    ASSERT_TRUE(back.Load(Path()));
    EXPECT_EQ(back.versionRead, rif::kVersionCurrent);
    EXPECT_EQ(back.UpdateCounter(), 1);
    EXPECT_EQ(back.givenName, u"Anna");
    EXPECT_EQ(back.timeOffset, -300);
    EXPECT_FALSE(back.customValues.contains(5));
    EXPECT_EQ(back.customValues.at(6), u"kept");
    EXPECT_EQ(back.texts[8], u"t9");
    EXPECT_EQ(back.entries, r.entries);
    EXPECT_EQ(back.signal.channels.size(), 2u);
    EXPECT_EQ(back.signal.channels[0].LeadName(), u"CH1");
    EXPECT_EQ(back.views, r.views);
    EXPECT_EQ(back.recordId, r.recordId);  // a nonzero id never changes
    EXPECT_EQ(back.importTime, 1600000500);
    EXPECT_EQ(rectest::ReadAll(Path())[0], 0xAD);  // plain magic

    // Without a given name nothing is written under key 12.
    back.givenName.clear();
    ASSERT_TRUE(back.Save());
    RecordInfo again;
    ASSERT_TRUE(again.Load(Path()));
    EXPECT_TRUE(again.givenName.empty());
    EXPECT_EQ(again.UpdateCounter(), 2);
}

TEST_F(RifTest, NewRecordRoundTripsWithPartsAndGetsAnIdOnce) {
    RecordInfo r;
    r.Reset(nullptr, 12, rif::kFlagMultiPart);
    r.familyName = u"张三";
    r.signal.sampleCount = 600;
    // The parts are given different contents, the first left at its defaults, so parts that were
    // swapped or merged on the way would show.
    r.parts.resize(2);
    r.parts[1].sampleCount = 400;
    r.parts[1].views.resize(3);
    r.extraText = u"e";
    ASSERT_TRUE(r.SaveAs(Path()));
    EXPECT_EQ(r.fileName, u"H090101ABCDEF.rif");
    EXPECT_EQ(r.name, u"H090101ABCDEF");
    // The first save has to provide an id with a nonzero random word. It is noted here so that the
    // second save, and the load after it, can be shown to keep it.
    const auto id = r.recordId;
    EXPECT_NE(r.RecordIdRandomWord(), 0u);
    ASSERT_TRUE(r.Save());
    EXPECT_EQ(r.recordId, id);

    RecordInfo back;
    ASSERT_TRUE(back.Load(Path()));
    EXPECT_EQ(back.familyName, u"张三");
    EXPECT_EQ(back.signal.channelCount, 12u);
    EXPECT_EQ(back.signal.channels[11].LeadName(), u"V6");
    EXPECT_EQ(back.signal.leadSetFormat, 1u);
    EXPECT_EQ(back.signal.bitsPerSample, 12u);
    ASSERT_EQ(back.parts.size(), 2u);
    EXPECT_EQ(back.parts[1].sampleCount, 400u);
    EXPECT_EQ(back.parts[1].views.size(), 3u);
    EXPECT_EQ(back.extraText, u"e");
    EXPECT_EQ(back.UpdateCounter(), 2);
    EXPECT_EQ(back.recordId, id);
}

TEST_F(RifTest, AlternativeMagicIsKeptOnSave) {
    WriteWithTrailer(Path(), CurrentBody(0x10009, rif::kMagicAlt).Bytes());
    RecordInfo r;
    ASSERT_TRUE(r.Load(Path()));
    EXPECT_EQ(r.RecordBlockMagic(), rif::kMagicAlt);
    ASSERT_TRUE(r.Save());
    // Scrambling starts at byte 4, so the magic can be read straight from the stored file.
    EXPECT_EQ(os::LoadU32(rectest::ReadAll(Path()).data()), rif::kMagicAlt);
}

TEST_F(RifTest, FailedReadsLeaveTheRecordResetAndNothingToSave) {
    struct Case {
        const char* what;
        std::function<void(RifBytes&)> damage;
    };
    // The fixed offsets follow from the layout: bytes 0 to 3 are the magic, 4 to 7 the header's
    // length, 8 the low byte of the major version, and 13 the second byte of the first flag word,
    // where 0x80 means 0x8000. The huge counts ask for far more items than the body has bytes
    // left.
    const Case cases[] = {
        {"bad magic", [](RifBytes& b) { os::StoreU32(b.Bytes().data(), 0x12345678); }},
        {"major 2", [](RifBytes& b) { b.Bytes()[8] = 2; }},
        {"major 3", [](RifBytes& b) { b.Bytes()[8] = 3; }},
        {"header flag 0x8000", [](RifBytes& b) { b.Bytes()[13] = 0x80; }},
        {"empty header block", [](RifBytes& b) { os::StoreU32(b.Bytes().data() + 4, 0); }},
        {"huge text", [](RifBytes& b) { os::StoreU32(b.Bytes().data() + b.nameCountAt, 0x7FFFFFFF); }},
        {"huge channel count", [](RifBytes& b) { os::StoreU32(b.Bytes().data() + b.channelCountAt, 0x40000000); }},
        {"huge view count", [](RifBytes& b) { os::StoreU32(b.Bytes().data() + b.viewCountAt, 0xFFFFFFFF); }},
        {"huge entry count", [](RifBytes& b) { os::StoreU32(b.Bytes().data() + b.entryCountAt, 0x10000000); }},
        {"huge custom count", [](RifBytes& b) { os::StoreU32(b.Bytes().data() + b.customCountAt, 0x20000000); }},
        {"huge part count", [](RifBytes& b) { os::StoreU32(b.Bytes().data() + b.partCountAt, 0xFFFFFFF0); }},
        {"data file with a folder", [](RifBytes& b) {
             b.Bytes().resize(b.dataNameAt);
             b.Text(u"../../etc/passwd");
         }},
        {"data file ..", [](RifBytes& b) {
             b.Bytes().resize(b.dataNameAt);
             b.Text(u"..");
         }},
        {"data file with a backslash", [](RifBytes& b) {
             b.Bytes().resize(b.dataNameAt);
             b.Text(u"sub\\x.dat");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only a body new enough to have every item will do here: in an older one some offsets
        // would still be 0, and the damage would hit the magic instead of the count meant.
        RifBytes b = CurrentBody(0x10009);
        c.damage(b);
        // The trailer is made after the damage and so matches it; the load gets past the check and
        // has to fail in the parser.
        WriteWithTrailer(Path(), b.Bytes());
        RecordInfo r;
        // The record is filled and marked as loaded beforehand, so the checks below show that a
        // failed load clears the old patient's data and path. Otherwise a later Save() could write
        // them back.
        r.Reset(nullptr, 3, 0);
        r.familyName = u"Old patient";
        r.rifPath = dir_.File("old.rif");
        r.loaded = true;
        EXPECT_FALSE(r.Load(Path()));
        EXPECT_FALSE(r.loaded);
        EXPECT_TRUE(r.rifPath.empty());
        EXPECT_TRUE(r.familyName.empty());
        EXPECT_TRUE(r.signal.channels.empty());
        EXPECT_FALSE(r.Save());
    }
}

TEST_F(RifTest, DamagedFilesFailCleanly) {
    // A changed byte fails the trailer check.
    auto good = CurrentBody(0x10009).Bytes();
    WriteWithTrailer(Path(), good);
    auto stored = rectest::ReadAll(Path());
    // One bit is flipped after the trailer was made, so the two no longer agree.
    stored[40] ^= 1;
    WriteRaw(Path(), stored);
    RecordInfo r;
    EXPECT_FALSE(r.Load(Path()));
    EXPECT_FALSE(r.Load(dir_.File("missing.rif")));
    EXPECT_FALSE(r.Load(u""));

    // Cut at every length (in memory: the same parser as a load from disk).
    const std::u16string name = u"H090101ABCDEF.rif";
    auto parseCut = [&](const std::vector<uint8_t>& body, size_t n, bool trailer) {
        std::vector<uint8_t> bytes(body.begin(), body.begin() + static_cast<long>(n));
        // Scrambling begins at byte 4, so a piece of four bytes or fewer goes to the parser as it
        // is.
        if (trailer && n > 4) {
            CMemFileExt m;
            m.Write(bytes.data(), static_cast<uint32_t>(n));
            // The path and file name given here must be those passed to Attach below, because the
            // content is scrambled under the file name. The result replaces the plain bytes.
            EXPECT_EQ(m.SaveToString(name, Path(), true, 4, bytes), 1);
        }
        CMemFileExt in;
        in.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()), Path(), name);
        return r.ParseStream(in);
    };
    // Each cut gets a trailer of its own that fits it, so the parser itself must notice the
    // missing end. The full length is parsed afterwards to show that the failures come from the
    // cut and not from the way the bytes are prepared.
    for (size_t n = 1; n < good.size(); ++n) ASSERT_FALSE(parseCut(good, n, true)) << "cut at " << n;
    ASSERT_TRUE(parseCut(good, good.size(), true));
    const auto old = OldBody(true);
    for (size_t n = 1; n < old.size(); ++n) ASSERT_FALSE(parseCut(old, n, false)) << "cut at " << n;
    ASSERT_TRUE(parseCut(old, old.size(), false));
}

TEST_F(RifTest, ListenerSeesThePathToWriteTheBytesAndDeletions) {
    struct Listener : IHolterRecInfoEvent {
        std::u16string redirect;
        std::vector<uint8_t> bytes;
        int deleted = 0;
        void OnSaved(const RecordInfo&, const std::vector<uint8_t>& b) override { bytes = b; }
        void OnDeleted(const RecordInfo&) override { ++deleted; }
        bool OnSaving(const std::u16string&, std::u16string& to) override {
            // The path set here is used even though the call returns false: the save succeeds, and
            // the file appears under the other name only.
            to = redirect;
            return false;
        }
    } listener;
    listener.redirect = dir_.File("other.rif");
    SetRecInfoListener(&listener);
    RecordInfo r;
    r.Reset(nullptr, 1, 0);
    ASSERT_TRUE(r.SaveAs(Path()));
    EXPECT_FALSE(FileExists(Path()));
    EXPECT_EQ(rectest::ReadAll(listener.redirect), listener.bytes);
    r.DeleteFiles();
    EXPECT_EQ(listener.deleted, 1);
}

TEST_F(RifTest, SaveRefusesUnloadedRecordsAndUnknownVersions) {
    RecordInfo r;
    r.rifPath = Path();
    EXPECT_FALSE(r.Save());
    r.loaded = true;
    // One above 0x10009, the highest version these tests read. The path and the loaded flag are
    // both in order by now, so the version alone makes the save fail.
    r.formatVersion = 0x1000A;
    EXPECT_FALSE(r.Save());
    EXPECT_FALSE(FileExists(Path()));
    // A file that cannot be created clears the path and the loaded flag.
    RecordInfo s;
    EXPECT_FALSE(s.SaveAs(dir_.File("no/such/folder/x.rif")));
    EXPECT_FALSE(s.loaded);
    EXPECT_TRUE(s.rifPath.empty());
}

TEST_F(RifTest, ReloadIfChangedFollowsTheUpdateCounter) {
    RecordInfo a;
    a.Reset(nullptr, 1, 0);
    ASSERT_TRUE(a.SaveAs(Path()));
    RecordInfo b;
    ASSERT_TRUE(b.Load(Path()));
    // Both records stand at counter 1, so nothing is reloaded. Saving the first raises the file's
    // counter to 2, which the second then notices.
    EXPECT_FALSE(b.ReloadIfChanged());
    a.familyName = u"Changed";
    ASSERT_TRUE(a.Save());
    EXPECT_TRUE(b.ReloadIfChanged());
    EXPECT_EQ(b.familyName, u"Changed");
}

TEST(RecordReset, NewRecordOfTwelveChannels) {
    // Each bit stands for one lead in channel order: 0x482 has bits 1, 7 and 10 set, and these are
    // the positions of the ones in the list of shown views below.
    ASSERT_TRUE(SetDefaultDisplayLeads(0x482));  // II, V2, V5
    RecordSignalParams p;
    p.samplingRate = 500.0f;
    p.bitsPerSample = 16;
    p.zeroLevel = 32767.5f;
    p.channelValue = 2.5f;
    RecordInfo r;
    r.familyName = u"x";
    r.SetCustomInt(3, 1);
    r.Reset(&p, 12, 0x4);
    EXPECT_TRUE(r.familyName.empty());
    EXPECT_TRUE(r.customValues.empty());
    EXPECT_EQ(r.flags, 0x4u);
    EXPECT_EQ(r.sex, 2);
    EXPECT_EQ(r.signal.samplingRate, 500.0f);
    EXPECT_EQ(r.signal.bitsPerSample, 16u);
    EXPECT_EQ(r.signal.leadSetFormat, 1u);
    EXPECT_EQ(r.signal.channels[3].zeroLevel, 32767.5f);
    EXPECT_EQ(r.signal.channels[3].channelValue, 2.5f);
    EXPECT_EQ(r.signal.channels[3].LeadName(), u"aVR");
    EXPECT_EQ(r.startTime, DefaultRecordStartTime());
    std::vector<int> shown;
    for (const auto& v : r.views) shown.push_back(v.shown);
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0}));

    // Three channels get no lead names, and without parameters the defaults apply again. The lead
    // mask does not apply either: bit 2 of 0x482 is clear, yet the third view is shown.
    r.Reset(nullptr, 3, 0);
    EXPECT_EQ(r.signal.channels[0].LeadName(), u"");
    EXPECT_EQ(r.signal.channels[0].zeroLevel, 2047.5f);
    EXPECT_EQ(r.signal.samplingRate, 200.0f);
    EXPECT_EQ(r.views.size(), 3u);
    EXPECT_EQ(r.views[2].shown, 1);

    r.familyName = u"kept";
    r.Reset(nullptr, -1, 0);  // taken as unsigned: too many channels, nothing changes
    r.Reset(nullptr, 13, 0);
    EXPECT_EQ(r.familyName, u"kept");
}

TEST(RecordId, OwnGeneratorAndDistinctIdsInTheSameSecond) {
    os::FixedClock clock(1700000000);
    os::SetClock(&clock);
    std::srand(99);
    // The first number after seed 99 is noted and the seed set again. If making the ids drew from
    // std::rand(), the next number would no longer be this one.
    const int expected = std::rand();
    std::srand(99);
    std::array<uint8_t, 16> a{}, b{};
    MakeRecordId(a);
    MakeRecordId(b);
    EXPECT_EQ(std::rand(), expected);  // the process-wide sequence is untouched
    // The clock is a local object, so it is taken out again before the test ends.
    os::SetClock(nullptr);
    // The first eight bytes of an id are the time in seconds. With the clock standing still both
    // ids share them, so the difference has to lie in the other eight.
    EXPECT_EQ(os::LoadU64(a.data()), 1700000000u);
    EXPECT_EQ(os::LoadU64(b.data()), 1700000000u);
    EXPECT_NE(a, b);
    EXPECT_NE(os::LoadU32(a.data() + 12), 0u);
}

TEST(RecordCustomValues, TypedValuesAndBirthDate) {
    RecordInfo r;
    // Leading digits are enough for a number, and what follows them is ignored. A text without
    // any, or a key that is missing, gives false.
    r.SetCustomValue(3, u"12abc");
    int32_t v = 0;
    EXPECT_TRUE(r.GetCustomInt(3, v));
    EXPECT_EQ(v, 12);
    r.SetCustomValue(4, u"abc");
    EXPECT_FALSE(r.GetCustomInt(4, v));
    EXPECT_FALSE(r.GetCustomInt(40, v));
    r.SetCustomValue(21, u"123456789012");
    r.SetCustomValue(22, u"5");
    int64_t w = 0;
    EXPECT_TRUE(r.GetCustomInt64(21, w));
    EXPECT_EQ(w, 123456789012);
    EXPECT_FALSE(r.GetCustomInt64(22, w));  // key 21 only
    EXPECT_TRUE(r.RemoveCustomValue(22));
    EXPECT_FALSE(r.RemoveCustomValue(22));

    OleDate d;
    r.SetBirthDate(OleDate::FromParts(1985, 3, 7));
    EXPECT_EQ(r.customValues.at(13), u"1985-03-07");
    ASSERT_TRUE(r.GetBirthDate(d));
    EXPECT_EQ(d, OleDate::FromParts(1985, 3, 7));
    r.SetCustomValue(13, u"1985-02-30");
    // February 30 does not exist. A real date is put in first, so that the null date afterwards
    // shows the failed call has overwritten it.
    d = OleDate::FromParts(2000, 1, 1);
    EXPECT_FALSE(r.GetBirthDate(d));
    EXPECT_EQ(d, OleDate());  // the null date 1899-12-30
    // An invalid date removes the stored value instead of writing a text for it.
    r.SetBirthDate(OleDate::Invalid());
    EXPECT_FALSE(r.customValues.contains(13));

    r.SetCustomText14(u"note");
    EXPECT_EQ(r.customValues.at(14), u"note");
    r.SetCustomText14(u"");
    EXPECT_FALSE(r.customValues.contains(14));
}

// A record's default start is 2009-01-01 at local midnight; it is kept per thread and must
// follow a change of the zone the process is given.
TEST(RecordDefaults, TheDefaultStartFollowsTheTimeZone) {
    const char* before = std::getenv("TZ");
    // Copied at once, because setenv() may make the pointer from getenv() useless; afterwards the
    // pointer serves only to tell an unset variable from an empty one.
    const std::string saved = before ? before : "";
    // 1230768000 is 2009-01-01 00:00 UTC. In these zone texts the sign counts westwards: CST-8
    // lies eight hours east, so its midnight comes 28800 seconds earlier, and EST5 five hours
    // west, 18000 seconds later. UTC0 stands at the end again to show that the value also finds
    // its way back.
    struct Case {
        const char* zone;
        int64_t start;
    } cases[] = {{"UTC0", 1230768000}, {"CST-8", 1230768000 - 8 * 3600}, {"EST5", 1230768000 + 5 * 3600},
                 {"UTC0", 1230768000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        // No tzset() comes between setenv() and this call, so the function has to notice the new
        // zone by itself.
        EXPECT_EQ(DefaultRecordStartTime(), c.start);
        EXPECT_EQ(RecordInfo().startTime, c.start);
    }
    if (before) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    // Brings the C library's zone data back in line with the restored variable for the tests that
    // follow.
    tzset();
}
