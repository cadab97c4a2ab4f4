/*
 * Checks how a patient file is turned into bytes, read back and kept on disk. Plain lays out the
 * expected bytes field by field, apart from the writer under test, and Stored scrambles them as a
 * card file, so reader and writer are held to a fixed layout and not just to one another. Header
 * gives the shared leading fields, to which a test adds its own tail; Filled gives a patient whose
 * values differ from the reset state, so stale or missing fields show. The two disk tests work in
 * their own directories under the system's temporary one.
 */
#include "card/patient_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/memfile.h"
#include "os/bytes.h"
#include "records/record_info.h"

namespace {

using card::PatientFile;

// The plain (unscrambled, untrailed) layout, built field by field.
struct Plain {
    std::vector<uint8_t> b;
    // Returning the object lets a layout be written as one chain in file order.
    Plain& U32(uint32_t v) {
        uint8_t x[4];
        os::StoreU32(x, v);
        b.insert(b.end(), x, x + 4);
        return *this;
    }
    // Low half first, which together with U32 makes one little-endian 64-bit value.
    Plain& U64(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)); }
    // The count is in UTF-16 units, not bytes, and no terminator follows: u"42" becomes 2, 0, 0,
    // 0, then 34 00 32 00 in hex.
    Plain& Str(std::u16string_view s) {
        U32(static_cast<uint32_t>(s.size()));
        for (char16_t c : s) b.push_back(static_cast<uint8_t>(c)), b.push_back(static_cast<uint8_t>(c >> 8));
        return *this;
    }
    Plain& Raw(const void* p, size_t n) {
        b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return *this;
    }
    // Stored as on the card: scrambled from byte 4 under the file name, with the trailer.
    std::string Stored() const {
        CMemFileExt f;
        f.Attach(b.data(), static_cast<uint32_t>(b.size()), card::kPatientFileName, card::kPatientFileName);
        std::vector<uint8_t> out;
        // The 4 keeps the magic outside the scrambling. A result of 1 is taken as success.
        EXPECT_EQ(f.SaveToString(card::kPatientFileName, card::kPatientFileName, true, 4, out), 1);
        return {out.begin(), out.end()};
    }
};

// Sixteen different bytes, so a shifted or reordered id cannot compare equal.
const std::array<uint8_t, 16> kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// With a false idCount the field claims that many bytes but at most the sixteen of kId follow,
// which is how the oversized-count case is made.
Plain Header(uint32_t idCount = 16) {
    Plain p;
    p.U32(card::kPatientFileMagic).U32(idCount).Raw(kId.data(), std::min<size_t>(idCount, 16));
    // The file's order is age, number, name, model; the texts array holds name, number, model,
    // age. Then come the sex in four bytes and the record time in eight.
    p.Str(u"42").Str(u"P-7").Str(u"Wang\nLi").Str(u"R3").U32(1).U64(1700000000);
    return p;
}

PatientFile Filled() {
    PatientFile p;
    p.Reset();
    p.texts = {u"Wang\nLi", u"P-7", u"R3", u"42"};
    p.sex = 1;
    p.recordTime = 1700000000;
    p.value = 1;
    // Or-ed in, so the text-map flag that Reset sets stays on.
    p.flags |= card::kPatientPacemakerForced;
    p.SetValue(card::kKeyRemarks, u"after meals");
    p.SetValue(card::kKeyBirthDate, u"1960-02-29");
    p.SetAgeUnit(1);
    p.SetValue(57, u"custom H");
    return p;
}

TEST(PatientFile, RoundTripKeepsEveryFieldAndEachWriteGetsAFreshId) {
    PatientFile p = Filled();
    std::string first, second;
    ASSERT_TRUE(card::PatientFileToBytes(p, card::kPatientFileName, first));
    // Writing replaces the id inside p, so the first one has to be copied before the second write.
    const auto firstId = p.id;
    ASSERT_TRUE(card::PatientFileToBytes(p, card::kPatientFileName, second));
    EXPECT_NE(firstId, p.id);

    PatientFile q;
    q.Reset();
    ASSERT_TRUE(card::PatientFileFromBytes(q, second, card::kPatientFileName));
    EXPECT_EQ(q.texts, p.texts);
    EXPECT_EQ(q.sex, 1);
    EXPECT_EQ(q.recordTime, 1700000000);
    EXPECT_EQ(q.id, p.id);
    EXPECT_EQ(q.value, 1);
    EXPECT_EQ(q.flags, card::kPatientHasTextMap | card::kPatientPacemakerForced);
    EXPECT_EQ(q.textMap, p.textMap);
    int32_t unit = -1;
    EXPECT_TRUE(q.GetIntValue(card::kKeyAgeUnit, unit));
    EXPECT_EQ(unit, 1);
    // Starts non-empty to show that a failed lookup clears the output.
    std::u16string text = u"stale";
    EXPECT_FALSE(q.GetValue(card::kKeyPacemakerText, text));  // never written: empty texts are not stored
    EXPECT_TRUE(text.empty());
    q.SetValue(card::kKeyBedNumber, u"");
    EXPECT_EQ(q.textMap.count(card::kKeyBedNumber), 0u);

    // The name is the scrambling key: under another name the bytes do not read.
    PatientFile r;
    EXPECT_FALSE(card::PatientFileFromBytes(r, second, u"OTHER.PTF"));
}

TEST(PatientFile, StoredFormIsPinnedByteByByte) {
    Plain plain = Header();
    // The tail is flags, value, number of map entries, then a key and a string for both entries in
    // ascending key order.
    plain.U32(card::kPatientHasTextMap).U32(5).U32(2).U32(1).Str(u"bed 3").U32(4).Str(u"DDD");

    PatientFile read;
    read.Reset();
    ASSERT_TRUE(card::PatientFileFromBytes(read, plain.Stored(), card::kPatientFileName));
    EXPECT_EQ(read.texts[card::kTextAge], u"42");
    EXPECT_EQ(read.texts[card::kTextNumber], u"P-7");
    EXPECT_EQ(read.texts[card::kTextName], u"Wang\nLi");
    EXPECT_EQ(read.texts[card::kTextModel], u"R3");
    EXPECT_EQ(read.id, kId);
    EXPECT_EQ(read.value, 5);
    EXPECT_EQ(read.textMap, (std::map<int32_t, std::u16string>{{1, u"bed 3"}, {4, u"DDD"}}));

    // The writer gives exactly that layout (with its own fresh id).
    PatientFile w;
    w.Reset();
    w.texts = {u"Wang\nLi", u"P-7", u"R3", u"42"};
    w.sex = 1;
    w.recordTime = 1700000000;
    w.value = 5;
    w.SetValue(1, u"bed 3");
    w.SetValue(4, u"DDD");
    std::string stored;
    ASSERT_TRUE(card::PatientFileToBytes(w, card::kPatientFileName, stored));
    Plain expected;
    // The id comes from w after the write, because the writer has just put a new one there.
    expected.U32(card::kPatientFileMagic).U32(16).Raw(w.id.data(), 16);
    expected.Str(u"42").Str(u"P-7").Str(u"Wang\nLi").Str(u"R3").U32(1).U64(1700000000);
    expected.U32(card::kPatientHasTextMap).U32(5).U32(2).U32(1).Str(u"bed 3").U32(4).Str(u"DDD");
    EXPECT_EQ(stored, expected.Stored());
    EXPECT_EQ(os::LoadU32(reinterpret_cast<const uint8_t*>(stored.data())), card::kPatientFileMagic)
        << "the magic stays readable";
}

TEST(PatientFile, DamagedShortAndHostileFilesFailAndLeaveThePatientAsItWas) {
    // The shortest complete tail: flags 2, value 0, no map entries. The two damaged copies differ
    // from it by one bit, one in the first byte and one in the last.
    std::string good = (Header().U32(2).U32(0).U32(0)).Stored();
    std::string badMagic = good;
    badMagic[0] ^= 1;
    std::string badTrailer = good;
    badTrailer.back() ^= 1;

    // The counts are far larger than the data, so a reader that multiplies or allocates before
    // checking the remaining length would show here: 0x40000000 units are 0x80000000 bytes, past a
    // signed 32-bit size. The cut map entry promises 3 units, 6 bytes, and has 4; the cut record
    // time has 4 of its 8 bytes.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"magic", badMagic},
        {"trailer", badTrailer},
        {"empty", ""},
        {"id count beyond the file", Header(0x7FFFFFFF).Stored()},
        {"string count beyond the file", Plain().U32(card::kPatientFileMagic).U32(16).Raw(kId.data(), 16).U32(0x40000000).Stored()},
        {"map count beyond the file", Header().U32(2).U32(0).U32(0xFFFFFFFF).Stored()},
        {"map entry cut", Header().U32(2).U32(0).U32(1).U32(7).U32(3).Raw(u"ab", 4).Stored()},
        {"cut inside the record time", Plain().U32(card::kPatientFileMagic).U32(16).Raw(kId.data(), 16)
                                           .Str(u"").Str(u"").Str(u"").Str(u"").U32(2).U32(0).Stored()},
        {"flags without value", Header().U32(2).Stored()},
    };
    for (const auto& c : cases) {
        // A filled patient, not a reset one, so a field overwritten before the failure would be
        // noticed.
        PatientFile p = Filled();
        const PatientFile before = p;
        EXPECT_FALSE(card::PatientFileFromBytes(p, c.bytes, card::kPatientFileName)) << c.what;
        EXPECT_EQ(p.texts, before.texts) << c.what;
        EXPECT_EQ(p.id, before.id) << c.what;
        EXPECT_EQ(p.textMap, before.textMap) << c.what;
    }
}

TEST(PatientFile, OldFileEndingAfterTheRecordTimeLoadsWithTheResetValues) {
    const auto dir = std::filesystem::temp_directory_path() / "ptf_old";
    std::filesystem::create_directories(dir);
    const auto path = dir / "HMPATR01.PTF";
    const std::string stored = Header().Stored();
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before the load.
    std::ofstream(path, std::ios::binary).write(stored.data(), static_cast<std::streamsize>(stored.size()));

    // Starting from a filled patient proves that LoadPatientFile resets first: the
    // forced-pacemaker flag, the value and the map entries are gone although the file has no such
    // fields.
    PatientFile p = Filled();
    ASSERT_TRUE(card::LoadPatientFile(path.u16string(), p));
    EXPECT_EQ(p.texts[card::kTextName], u"Wang\nLi");
    EXPECT_EQ(p.flags, card::kPatientHasTextMap);
    EXPECT_EQ(p.value, 0);
    EXPECT_TRUE(p.textMap.empty());

    // A damaged file leaves the reset state.
    std::string bad = stored;
    // Byte 10 lies in the scrambled part, so the magic still matches and the load must fail on a
    // later check. Unlike PatientFileFromBytes, which leaves the patient untouched, the failed
    // load leaves reset values, such as sex 2.
    bad[10] ^= 0x40;
    std::ofstream(path, std::ios::binary).write(bad.data(), static_cast<std::streamsize>(bad.size()));
    p = Filled();
    EXPECT_FALSE(card::LoadPatientFile(path.u16string(), p));
    EXPECT_TRUE(p.texts[card::kTextName].empty());
    EXPECT_EQ(p.sex, 2);
    EXPECT_EQ(p.recordTime, DefaultRecordStartTime());
    std::filesystem::remove_all(dir);
}

TEST(PatientFile, SaveAndLoadThroughAFile) {
    const auto dir = std::filesystem::temp_directory_path() / "ptf_save";
    std::filesystem::create_directories(dir);
    const auto path = (dir / "HMPATR01.PTF").u16string();
    PatientFile p = Filled();
    ASSERT_TRUE(card::SavePatientFile(p, path));
    PatientFile q;
    ASSERT_TRUE(card::LoadPatientFile(path, q));
    EXPECT_EQ(q.id, p.id);
    EXPECT_EQ(q.textMap, p.textMap);
    // Saving does not create a missing directory; it reports failure.
    EXPECT_FALSE(card::SavePatientFile(p, (dir / "missing" / "HMPATR01.PTF").u16string()));
    std::filesystem::remove_all(dir);
}

}  // namespace
