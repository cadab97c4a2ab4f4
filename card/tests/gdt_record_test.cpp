/*
 * Checks how GDT request records are parsed, read from disk, taken and cleaned up. The in-memory
 * tests hand text straight to ParseGdtRecord; the file tests write real files into a folder of
 * their own and go through ReadGdtFile, TakeGdtRequest or DeleteGdtRequest with settings that
 * point there. A GdtRecord carries the state from one step to the next: the read fills in its
 * fields and pathRead, and a later delete relies on what that read saw. Line and Request build the
 * input, with lengths that count two bytes for a line end whatever is really written.
 */
#include "card/gdt_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gdt_test_support.h"
#include "os/format.h"
#include "os/process_tag.h"
#include "os/text.h"
#include "os/unique_fd.h"
#include "os_testing/ended_pid.h"
#include "os_testing/forked_child.h"
#include "os_testing/odd_entries.h"

namespace fs = std::filesystem;

namespace {

using card::GdtCompleteness;
using card::GdtRecord;

// One GDT line: three digits of length (CR LF included), the field id, the content.
std::string Line(std::string_view id, std::string_view content) {
    // The 9 is three length digits, four id digits and two for CR LF, so Line("3101", "Huber")
    // gives "0143101Huber". The line end itself is not appended; callers add the one they want to
    // test.
    return os::FormatA("%03u", static_cast<unsigned>(content.size() + 9)) + std::string(id) + std::string(content);
}

// Lines joined by `eol`, with an 8100 line after the first holding the length counted with
// CR LF (or `length` when given).
std::string Request(std::vector<std::string> lines, std::string_view eol = "\r\n", long length = -2) {
    // The placeholder is as long as the final 8100 line, so the sum below already includes that
    // line and does not change when the real number replaces it. `lines` must hold at least one
    // entry, or begin() + 1 is out of range.
    lines.insert(lines.begin() + 1, "0148100xxxxx");
    size_t total = 0;
    for (const auto& l : lines) total += l.size() + 2;
    // -2 asks for the counted length; 0 is written as it stands, "00000". For MasterDataRequest
    // the nine lines hold 114 characters plus 18 for line ends, so 8100 says 00132.
    lines[1] = "0148100" + os::FormatA("%05u", static_cast<unsigned>(length == -2 ? total : length));
    std::string out;
    for (const auto& l : lines) out += l + std::string(eol);
    return out;
}

// Written out by hand rather than through Line, so the length digits are checked independently of
// that helper. There is no 3110 line, which the sex check relies on, and the patient number 02345
// has a leading zero that must survive.
std::vector<std::string> MasterDataRequest() {
    return {"01380006301", "01092063", "0178315EKG_TYP1", "014921802.00", "014300002345",
            "0193101Mustermann", "0143102Franz", "017310301101945"};
}

class GdtFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name make the folder unique, so tests running in parallel do not
        // meet in one exchange folder.
        dir_ = fs::path(::testing::TempDir()) / ("gdt." + std::to_string(::getpid()) + "." +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // HT01 becomes the start of the default request name, HT01RS01.GDT, which is also the
        // default name in Write. The two must stay in step or Read looks for a file nobody wrote.
        settings_.Reset(u"HT01", u"Holter01");
        settings_.path = os::FromUtf8(dir_.string());
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& bytes, const std::string& name = "HT01RS01.GDT") {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the path is returned. An existing file is truncated and rewritten in place, not
        // replaced by a new one.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    }
    bool Read(GdtRecord& r) { return card::ReadGdtFile(r, settings_); }

    fs::path dir_;
    GdtSettings settings_;
};

TEST_F(GdtFileTest, MasterDataRequestInEveryLineEnd) {
    // The 8100 says 132 in each round, but with LF or CR alone the file has only 123 bytes. It
    // must still count as complete.
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(eol)));
        Write(Request(MasterDataRequest(), eol));
        GdtRecord r;
        ASSERT_TRUE(Read(r));
        EXPECT_EQ(r.pathRead, os::FromUtf8((dir_ / "HT01RS01.GDT").string()));
        EXPECT_EQ(r.recordType, "6301");
        EXPECT_TRUE(r.IsAcceptedType());
        EXPECT_EQ(r.Completeness(), GdtCompleteness::Complete);
        std::u16string text;
        ASSERT_TRUE(r.GetText(card::kGdtSurname, text));
        EXPECT_EQ(text, u"Mustermann");
        ASSERT_TRUE(r.GetText(card::kGdtGivenName, text));
        EXPECT_EQ(text, u"Franz");
        ASSERT_TRUE(r.GetText(card::kGdtPatientNumber, text));
        EXPECT_EQ(text, u"02345");
        OleDate birth;
        ASSERT_TRUE(r.GetBirthDate(birth));
        EXPECT_EQ(birth, OleDate::FromParts(1945, 10, 1));
        int sex = 0;
        // Without a sex line the call returns false and yet sets the output to 2, the value for
        // unknown.
        EXPECT_FALSE(r.GetSex(sex));
        EXPECT_EQ(sex, 2);
    }
}

// A line needs seven characters to hold a length and an id, so "123456" is passed over. A value
// outside its field's limits also wipes an earlier good one: 3110 with "1" and then "12" ends up
// not valid, with empty content.
TEST(GdtParse, LinesAndFieldLimits) {
    const std::string surname61(61, 'S'), surname60(60, 'T');
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string type;
        int field;
        bool valid;
        std::string content;
    } cases[] = {
        {"8000 after the patient lines", {Line("3101", "Huber"), Line("8000", "6302")}, "6302", card::kGdtSurname, true, "Huber"},
        {"the first 8000 gives the type", {Line("8000", "6311"), Line("8000", "6302")}, "6311", card::kGdtSurname, false, ""},
        {"short lines are skipped", {"01", "123456", Line("3000", "77")}, "", card::kGdtPatientNumber, true, "77"},
        {"a 7-character birth date", {Line("3103", "0110194")}, "", card::kGdtBirthDate, false, ""},
        {"a 61-character surname", {Line("3101", surname61)}, "", card::kGdtSurname, false, ""},
        {"a 60-character surname", {Line("3101", surname60)}, "", card::kGdtSurname, true, surname60},
        {"a later line replaces", {Line("3000", "1"), Line("3000", "2")}, "", card::kGdtPatientNumber, true, "2"},
        {"a later line out of limits clears", {Line("3110", "1"), Line("3110", "12")}, "", card::kGdtSex, false, ""},
        {"an empty weight", {Line("3623", "")}, "", card::kGdtWeight, false, ""},
        {"an unknown id", {Line("3111", "x"), Line("31a1", "y")}, "", card::kGdtSurname, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        for (const auto& l : c.lines) text += l + "\r\n";
        GdtRecord r;
        // Parsing succeeds even when no line gives a type or a usable field; callers have to look
        // at recordType and the valid flags.
        EXPECT_TRUE(card::ParseGdtRecord(text, r));
        EXPECT_EQ(r.recordType, c.type);
        EXPECT_EQ(r.fields[c.field].valid, c.valid);
        EXPECT_EQ(r.fields[c.field].content, c.content);
    }
}

TEST(GdtParse, SexDatesAndRecordTime) {
    struct Case {
        std::string sex;
        bool sexOk;
        int sexOut;
        std::string date, time;
        bool timeOk;
    } cases[] = {
        {"1", true, 0, "24122025", "235959", true},
        {"2", true, 1, "29022024", "000000", true},
        {"M", false, 2, "29022025", "120000", false},  // no leap year
        {"3", false, 2, "01132025", "120000", false},  // month 13
        {"0", false, 2, "01012025", "12000", false},   // 5-character time
        {"1", true, 0, "01012025", "1200a0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date + " " + c.time);
        GdtRecord r;
        // The last line has no line end, so the time is only found if the parser also takes an
        // unterminated final line.
        card::ParseGdtRecord(Line("3110", c.sex) + "\n" + Line("6200", c.date) + "\n" + Line("6201", c.time), r);
        // Starts at a value GetSex does not give, so the expected 2 for "M", "3" and "0" shows
        // that the output is written on failure too.
        int sex = -1;
        EXPECT_EQ(r.GetSex(sex), c.sexOk);
        EXPECT_EQ(sex, c.sexOut);
        // Starts as a valid date, so a refused date or time has to make it invalid rather than
        // leave the old value standing.
        OleDate t = OleDate::FromParts(2000, 1, 1);
        EXPECT_EQ(r.GetRecordTime(t), c.timeOk);
        EXPECT_EQ(t.IsValid(), c.timeOk);
    }
    GdtRecord r;
    card::ParseGdtRecord(Line("6200", "24122025") + "\r\n" + Line("6201", "073005"), r);
    OleDate t;
    ASSERT_TRUE(r.GetRecordTime(t));
    EXPECT_EQ(t, OleDate::FromParts(2025, 12, 24, 7, 30, 5));
}

TEST_F(GdtFileTest, DeclaredCharacterSetsAndTheProgramsCodePage) {
    struct Case {
        const char* set;  // nullptr: no 9206 line
        std::string surname;
        std::u16string expected;
    } cases[] = {
        {"1", "M}ller", u"M\u00fcller"},              // DIN 66003
        {"2", "M\x81ller", u"M\u00fcller"},           // CP437
        {"3", "M\xfcller", u"M\u00fcller"},           // ISO 8859-1
        {"2", "\x8e\x99\x9a\xe1", u"\u00c4\u00d6\u00dc\u00df"},
        {"1", "[\\]~", u"\u00c4\u00d6\u00dc\u00df"},
        {nullptr, "\xd5\xc5\xc8\xfd", u"\u5f20\u4e09"},  // GBK while the built-in language is current
        {"9", "\xd5\xc5", u"\u5f20"},                  // an unknown set: the program's
        {"1", "M\xfcller", u"M\ufffdller"},            // a byte outside the 7-bit set
    };
    // The rows with no set or with the unknown set "9" are decoded with the program's code page,
    // so their expected text holds only while that is GBK.
    ASSERT_EQ(card::ProgramGdtCodePage(), card::kCodePageGbk);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.surname);
        std::vector<std::string> lines = {"01380006302"};
        if (c.set) lines.push_back(Line("9206", c.set));
        lines.push_back(Line("3101", c.surname));
        Write(Request(lines));
        GdtRecord r;
        ASSERT_TRUE(Read(r));
        std::u16string text;
        // A byte the declared set lacks does not make GetText fail: 0xFC under set 1 comes back as
        // U+FFFD and the rest of the name is kept.
        ASSERT_TRUE(r.GetText(card::kGdtSurname, text));
        EXPECT_EQ(text, c.expected);
    }
}

TEST_F(GdtFileTest, ARecordStillBeingWrittenIsNotTakenUntilComplete) {
    const std::string full = Request(MasterDataRequest(), "\n");
    // Cutting 30 of the 123 bytes takes the birth date line, the given name line and the line end
    // after the surname. The 93 bytes left cannot reach the declared 132 even with line ends
    // counted double.
    const fs::path path = Write(full.substr(0, full.size() - 30));
    GdtRecord r;
    EXPECT_FALSE(Read(r));
    EXPECT_EQ(r.Completeness(), GdtCompleteness::StillWriting);
    EXPECT_FALSE(Read(r));  // logged once, still refused
    EXPECT_TRUE(fs::exists(path));

    Write(full);
    ASSERT_TRUE(Read(r));
    EXPECT_EQ(r.Completeness(), GdtCompleteness::Complete);
    // The birth date is the last line, so a valid one shows the tail was read on this second look
    // with the same record.
    EXPECT_TRUE(r.fields[card::kGdtBirthDate].valid);
}

// Line ends of one byte may count as one or as two in the 8100; the lines' own lengths tell
// which, and a file cut short is never taken for a whole one.
TEST(GdtParse, CompletenessAsTheSenderCountsLineEnds) {
    // These fields make eight lines of 99 characters with the 8100: 107 bytes with one-byte ends,
    // 115 when ends count as two. Cut by 7, the LF file has 100 bytes and seven line ends, and 100
    // + 7 is again 107. Only the lines' own lengths can then tell a cut file from a whole one;
    // without them the answer is Unknown. Cut by 5 it gives 102 or 109, neither of them 107, so it
    // is still being written.
    const gdttest::Fields fields = {{"8000", "6302"}, {"3000", "P-1"}, {"3101", "Meier"}, {"3102", "Anna"},
                                    {"3103", "01101945"}, {"6200", "24122025"}, {"6201", "073005"}};
    struct Case {
        const char* what;
        const char* eol;
        size_t endWidth;
        bool linesStateLengths;
        size_t cut;
        GdtCompleteness expected;
    } const cases[] = {
        {"LF counted as one byte", "\n", 1, true, 0, GdtCompleteness::Complete},
        {"LF counted as one byte, 7 bytes short", "\n", 1, true, 7, GdtCompleteness::StillWriting},
        {"CR counted as one byte, 1 byte short", "\r", 1, true, 1, GdtCompleteness::StillWriting},
        {"LF counted as two bytes", "\n", 2, true, 0, GdtCompleteness::Complete},
        {"LF counted as two bytes, one line short", "\n", 2, true, 16, GdtCompleteness::StillWriting},
        {"lengths that tell nothing, LF counted as one byte", "\n", 1, false, 0, GdtCompleteness::Complete},
        // Counted with two-byte ends, or counted with one and cut by as many bytes as lines
        // remain whole: the same figures, so the caller watches whether the file still grows.
        {"lengths that tell nothing, LF counted as two bytes", "\n", 2, false, 0, GdtCompleteness::Unknown},
        {"lengths that tell nothing, 7 bytes short", "\n", 1, false, 7, GdtCompleteness::Unknown},
        {"lengths that tell nothing, 5 bytes short", "\n", 1, false, 5, GdtCompleteness::StillWriting},
        {"CR LF, cut inside the last line", "\r\n", 2, true, 3, GdtCompleteness::StillWriting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string whole = gdttest::Record(fields, c.eol, c.endWidth, c.linesStateLengths);
        GdtRecord r;
        card::ParseGdtRecord(std::string_view(whole).substr(0, whole.size() - c.cut), r);
        EXPECT_EQ(r.Completeness(), c.expected);
        EXPECT_EQ(r.recordType, "6302");
    }
}

TEST(GdtParse, ASecondRecordIsNotMixedIntoTheFirst) {
    // The first 8100 says 58 while the text holds 116 bytes, so completeness has to be judged on
    // the first record alone. The birth date occurs in both: within one record a later line
    // replaces an earlier one, but not across records.
    const std::string text = gdttest::Record({{"8000", "6302"}, {"3101", "Meier"}, {"3103", "01101945"}}) +
                             gdttest::Record({{"8000", "6301"}, {"3102", "Franz"}, {"3103", "02021950"}});
    GdtRecord r;
    card::ParseGdtRecord(text, r);
    EXPECT_TRUE(r.moreRecords);
    EXPECT_EQ(r.recordType, "6302");
    EXPECT_EQ(r.fields[card::kGdtSurname].content, "Meier");
    EXPECT_FALSE(r.fields[card::kGdtGivenName].valid) << "the second patient's given name";
    EXPECT_EQ(r.fields[card::kGdtBirthDate].content, "01101945");
    EXPECT_EQ(r.Completeness(), GdtCompleteness::Complete);
}

TEST_F(GdtFileTest, WithoutALengthTheCallerJudges) {
    // -1 stands for a request with no 8100 line, 0 for one whose 8100 says 00000. Both are read
    // successfully with completeness Unknown, so a true result does not by itself mean the file is
    // whole.
    for (long length : {-1L, 0L}) {
        std::string text = length == 0 ? Request(MasterDataRequest(), "\r\n", 0) : "";
        if (length < 0)
            for (const auto& l : MasterDataRequest()) text += l + "\r\n";
        Write(text);
        GdtRecord r;
        ASSERT_TRUE(Read(r));
        EXPECT_EQ(r.Completeness(), GdtCompleteness::Unknown);
        EXPECT_EQ(r.recordType, "6301");
    }
}

TEST_F(GdtFileTest, MissingLargeAndOddFilesLeaveTheRecordEmpty) {
    GdtRecord r;
    // Filled with old values first, so the failed read must clear them; otherwise a caller could
    // act on the previous patient.
    r.recordType = "6301";
    r.fields[0] = {"x", true};
    EXPECT_FALSE(Read(r));
    EXPECT_TRUE(r.pathRead.empty());
    EXPECT_TRUE(r.recordType.empty());
    EXPECT_FALSE(r.fields[0].valid);

    std::string big = Request(MasterDataRequest(), "\r\n", 0);
    // One byte over the limit. The declared length is 0, which a read otherwise accepts, so it is
    // the size that gets this file refused.
    big.resize(card::kGdtMaxFileSize + 1, 'x');
    Write(big);
    EXPECT_FALSE(Read(r));
    EXPECT_TRUE(r.recordType.empty());

    fs::remove(dir_ / "HT01RS01.GDT");
    fs::create_directory(dir_ / "HT01RS01.GDT");
    EXPECT_FALSE(Read(r));
}

TEST_F(GdtFileTest, OnlyAcceptedTypesAreTakenAndDeleted) {
    const std::pair<const char*, bool> cases[] = {{"6301", true}, {"6302", true}, {"6311", false}, {"", false}};
    for (const auto& [type, accepted] : cases) {
        SCOPED_TRACE(type);
        const fs::path path = Write(Request({Line("8000", type), Line("3101", "Huber")}));
        GdtRecord r;
        // Taking reads and deletes in one call. A type that is not accepted leaves the file in the
        // folder, where the next round's Write overwrites it.
        EXPECT_EQ(card::TakeGdtRequest(r, settings_), accepted);
        EXPECT_EQ(fs::exists(path), !accepted);
    }
}

// Bytes the sender adds while the request is read belong to it: that read is not taken and
// the file stays, and the next look takes it whole.
TEST_F(GdtFileTest, ARequestAppendedToWhileReadIsKeptAndTakenWholeNextTime) {
    // There is no 8100 line, so no declared length can give away the bytes that arrive late; the
    // change to the file during the read has to be noticed.
    const fs::path path = Write(Line("8000", "6302") + "\r\n" + Line("3101", "Huber") + "\r\n");
    card::SetGdtReadHookForTesting([&] { std::ofstream(path, std::ios::binary | std::ios::app) << Line("3102", "Anna") << "\r\n"; });
    GdtRecord r;
    EXPECT_FALSE(card::TakeGdtRequest(r, settings_));
    // The hook must go before the second take, or it would append again. It also refers to the
    // local `path` and must not outlive this test.
    card::SetGdtReadHookForTesting({});
    EXPECT_EQ(r.failure, card::GdtReadFailure::StillWriting);
    EXPECT_FALSE(card::DeleteGdtRequest(r));
    ASSERT_TRUE(fs::exists(path));

    ASSERT_TRUE(card::TakeGdtRequest(r, settings_));
    std::u16string first;
    ASSERT_TRUE(r.GetText(card::kGdtGivenName, first));
    EXPECT_EQ(first, u"Anna");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0) << "a file was left aside";
}

// Trailing slashes and backslashes are dropped before the name is added. The custom name counts
// only when cstEnable is set, and then even an empty one is used, giving "/.GDT".
TEST(GdtFilePath, NamesFromSettings) {
    struct Case {
        std::u16string folder;
        uint8_t custom;
        std::u16string customName, expected;
    } cases[] = {
        {u"/srv/gdt", 0, u"x", u"/srv/gdt/HT01RS01.GDT"},
        {u"/srv/gdt//", 0, u"", u"/srv/gdt/HT01RS01.GDT"},
        {u"/srv/gdt\\", 1, u"REQ", u"/srv/gdt/REQ.GDT"},
        {u"/srv/gdt", 1, u"", u"/srv/gdt/.GDT"},
        {u"", 0, u"", u""},  // no folder: no request file at all
    };
    for (const auto& c : cases) {
        GdtSettings s;
        s.Reset(u"HT01", u"Holter01");
        s.path = c.folder;
        s.cstEnable = c.custom;
        s.cstImport = c.customName;
        std::u16string out;
        card::GdtFilePath(s, out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(GdtFileTest, DeletionRemovesOnlyTheFileThatWasRead) {
    const std::string text = Request(MasterDataRequest());
    const fs::path request = Write(text);
    GdtRecord r;
    ASSERT_TRUE(Read(r));
    EXPECT_TRUE(card::DeleteGdtRequest(r));
    EXPECT_FALSE(fs::exists(request));
    // The record still names the path, but the file is gone, so a repeated delete reports false.
    EXPECT_FALSE(card::DeleteGdtRequest(r));

    // A file put in the request's place after reading stays.
    Write(text);
    ASSERT_TRUE(Read(r));
    // Written under another name and renamed over the request, so the same path now leads to a
    // different file. Writing to the request directly would have changed the file that was read
    // instead of replacing it.
    Write(text + Line("3000", "new") + "\r\n", "next.tmp");
    fs::rename(dir_ / "next.tmp", request);
    EXPECT_FALSE(card::DeleteGdtRequest(r));
    EXPECT_TRUE(fs::exists(request));

    // A link named like the request is neither read nor deleted, nor is its target.
    fs::remove(request);
    const fs::path target = Write(text, "elsewhere.GDT");
    fs::create_symlink(target, request);
    EXPECT_FALSE(Read(r));
    GdtRecord viaTarget;
    // A path set in filePath is read in place of the one from the settings, which at this point is
    // the refused link.
    viaTarget.filePath = os::FromUtf8(target.string());
    ASSERT_TRUE(card::ReadGdtFile(viaTarget, settings_));
    // The link leads to the very file that was read, so comparing files through it would match.
    // The delete must refuse because the name itself is a link.
    viaTarget.pathRead = os::FromUtf8(request.string());
    EXPECT_FALSE(card::DeleteGdtRequest(viaTarget));
    EXPECT_TRUE(fs::is_symlink(request));
    EXPECT_TRUE(fs::exists(target));
    // Nothing of these deletions is left moved aside.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".taken."), std::string::npos) << e.path();
}

// The sweep of requests left moved aside meets whatever the exchange folder holds: under a
// dead writer's name only a plain file goes (a fifo, a socket or a link stays, and no fifo is
// waited on), and neither a name as long as names go nor a folder whose path is too long for
// the file system ends it.
TEST_F(GdtFileTest, TheSweepOfRequestsLeftAsideTakesOnlyPlainFilesAndGoesOnPastNamesTooLong) {
    const std::string dead = ".taken." + os::ProcessTag(os_testing::EndedPid());
    for (std::string_view kind : os_testing::kOddKinds)
        ASSERT_TRUE(os_testing::MakeOddEntry(dir_ / ("." + std::string(kind) + ".GDT" + dead), kind)) << kind;
    // Swapping the first character for a dot gives the name the hidden form of the others and
    // keeps its length at the limit.
    const std::string longest = "." + os_testing::LongestName(".GDT" + dead).substr(1);
    Write("left", longest);
    Write("left", ".HT01RS01.GDT" + dead);
    const os_testing::TooDeepFolder deep(dir_);
    ASSERT_GE(deep.Fd(), 0);
    // Created relative to the open folder, since its full path is too long to be used.
    os::UniqueFd(::openat(deep.Fd(), (".HT01RS01.GDT" + dead).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));

    // Run in a child with a time limit, so a sweep that blocks on a fifo fails the test instead of
    // hanging the whole run.
    os_testing::ForkedChild child([&] {
        os_testing::ForkedChild::Report(
            std::to_string(card::RemoveTakenGdtLeftovers(os::FromUtf8(dir_.string()), true)) + " " +
            std::to_string(card::RemoveTakenGdtLeftovers(os::FromUtf8(deep.Path().string()), true)));
        return 0;
    });
    ASSERT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 0));
    EXPECT_EQ(child.Report(), "2 0") << "the long name and the request's, nothing of the folder too deep";
    // symlink_status looks at the entry itself, so a link counts as present even if its target
    // does not exist.
    for (std::string_view kind : os_testing::kOddKinds)
        EXPECT_NE(fs::symlink_status(dir_ / ("." + std::string(kind) + ".GDT" + dead)).type(), fs::file_type::not_found)
            << kind;
}

}  // namespace
