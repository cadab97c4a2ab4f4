/*
 * Runs the profile functions on real files: a test writes exact bytes, reads or changes them
 * through the functions, and compares the returned text, the list buffers or the file's bytes. The
 * fixture gives each test a new temporary folder, so the ini file is absent until something writes
 * it and leftovers beside it can be counted. Besides lookups and edits, the tests cover encodings,
 * a write that fails halfway, writers in parallel threads, and temporary files of other processes.
 */
#include "os/ini.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "os/format.h"
#include "os/process_tag.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "os_testing/ended_pid.h"

namespace fs = std::filesystem;
using namespace os;

namespace {

class Ini : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in place, so the template must be a writable string; file_ is only
    // a path here and nothing creates the file.
    void SetUp() override {
        std::string tmpl = (fs::path(::testing::TempDir()) / "ini_XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        file_ = dir_ / "test.ini";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the next call reads it. Earlier content is replaced, and binary mode keeps line ends
    // as given.
    void Put(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
    std::string Get() const {
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Writes the mark FF FE and then each unit low byte first, whatever the host's byte order:
    // U+5F20 becomes 20 5F.
    static std::string Utf16(std::u16string_view text) {
        std::string out = "\xFF\xFE";
        for (char16_t c : text) {
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>(c >> 8));
        }
        return out;
    }
    // A list result as texts separated by '|', with the final null shown as '$'.
    static std::u16string ShowList(const char16_t* buffer, size_t units) {
        // The explicit length keeps the nulls inside the list; building from the pointer alone
        // would stop at the first one.
        std::u16string s(buffer, units);
        for (auto& c : s)
            if (c == 0) c = u'|';
        return s;
    }

    fs::path dir_;
    fs::path file_;
};

// Dup and [Setup] each come twice, in different case, so that a lookup shows which one wins:
// "first" for DUP, and no Later key in Setup.
const char* const kSample =
    "; leading comment\r\n"
    "orphan=before any section\r\n"
    "[Setup]\r\n"
    "  InitLangAbbr =  CHS  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Semi=a;b ; c\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    ";Hidden=1\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    "Chinese=心电图\r\n"
    "\r\n"
    "[ Counter ]\r\n"
    "AcqCount=12\r\n"
    "[setup]\r\n"
    "Later=ignored, the first section wins\r\n";

TEST_F(Ini, LooksUpValuesLikeTheProfileFunctions) {
    Put(kSample);
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* def;
        uint32_t size;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"Setup", u"InitLangAbbr", u"", 256, u"CHS"},  // trimmed
        {u"SETUP", u"initlangabbr", u"", 256, u"CHS"},  // no case
        {u" Setup ", u" InitLangAbbr ", u"", 256, u"CHS"},
        {u"counter", u"AcqCount", u"0", 256, u"12"},  // "[ Counter ]" trimmed
        {u"Setup", u"Quoted", u"", 256, u"  spaced  "},
        {u"Setup", u"Single", u"", 256, u"x"},
        {u"Setup", u"Half", u"", 256, u"\"open"},   // quotes only go in pairs
        {u"Setup", u"Semi", u"", 256, u"a;b ; c"},  // no inline comments
        {u"Setup", u"Empty", u"dflt", 256, u""},    // present but empty: not the default
        {u"Setup", u"NoEquals", u"dflt", 256, u""},
        {u"Setup", u";Hidden", u"dflt", 256, u"dflt"},
        {u"Setup", u"DUP", u"", 256, u"first"},
        {u"Setup", u"Later", u"none", 256, u"none"},
        {u"Setup", u"Chinese", u"", 256, u"心电图"},
        {u"Setup", u"Missing", u"\t\r\n\t@&^", 256, u"\t\r\n\t@&^"},
        {u"Setup", u"Missing", u"def  ", 256, u"def"},  // trailing blanks of the default go
        {u"Nowhere", u"orphan", u"-", 256, u"-"},
        {u"Setup", u"InitLangAbbr", u"", 3, u"CH"},  // n units of buffer give n - 1
        {u"Setup", u"InitLangAbbr", u"", 1, u""},
        {u"Setup", u"Missing", u"default", 4, u"def"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.section) + "/" + ToUtf8(c.key) + " size " + std::to_string(c.size));
        char16_t buffer[300];
        // The filler makes a missing terminator visible: buffer[n] would still be '#'. The
        // buffer's 300 units exceed the largest size in the table, 256.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        const uint32_t n = GetProfileString(c.section, c.key, c.def, buffer, c.size, file_);
        EXPECT_EQ(std::u16string(buffer, n), c.expected);
        // The count leaves out the terminator: "CHS" with size 3 gives "CH", a count of 2 and a
        // null at index 2.
        EXPECT_EQ(n, c.expected.size());
        EXPECT_EQ(buffer[n], 0);
    }
    EXPECT_EQ(GetProfileString(u"Setup", u"InitLangAbbr", u"", nullptr, 10, file_), 0u);
    EXPECT_EQ(GetProfileString(u"Setup", u"Chinese", u"", 520, file_), u"心电图");
    EXPECT_EQ(GetProfileString(u"Setup", u"InitLangAbbr", u"x", 256, dir_ / "missing.ini"), u"x");
}

TEST_F(Ini, ListsSectionsKeysAndEntriesAndCutsThemToTheBuffer) {
    Put("[A]\nk1=v1\nk2 = v2 \n;c\n[B]\n[C]\nx\n");
    char16_t buf[64];
    // The returned count leaves out the list's last null, hence the + 1. Three names with a null
    // each make 6, and the seventh unit is the null that ends the list.
    EXPECT_EQ(ShowList(buf, GetProfileSectionNames(buf, 64, file_) + 1), u"A|B|C||");
    // Without a key the call lists the section's key names; the comment line ;c is not among them.
    EXPECT_EQ(ShowList(buf, GetProfileString(u"a", std::nullopt, u"d", buf, 64, file_) + 1),
              u"k1|k2||");
    EXPECT_EQ(ShowList(buf, GetProfileSection(u"A", buf, 64, file_) + 1), u"k1=v1|k2=v2||");
    EXPECT_EQ(ShowList(buf, GetProfileSection(u"C", buf, 64, file_) + 1), u"x||");
    // A section without keys gives the default, a missing one an empty list.
    EXPECT_EQ(GetProfileString(u"B", std::nullopt, u"d", buf, 64, file_), 1u);
    EXPECT_EQ(std::u16string(buf), u"d");
    EXPECT_EQ(GetProfileSection(u"None", buf, 64, file_), 0u);
    EXPECT_EQ(buf[0], 0);

    // Cut lists end in two nulls and report size - 2.
    EXPECT_EQ(GetProfileSectionNames(buf, 4, file_), 2u);
    EXPECT_EQ(ShowList(buf, 4), u"A|||");
    // The first size - 2 units of the full list stay and two nulls follow. Size 5 keeps A, null,
    // B; size 4 keeps A and its own null, which is why three nulls stand in a row above.
    EXPECT_EQ(GetProfileSectionNames(buf, 5, file_), 3u);
    EXPECT_EQ(ShowList(buf, 5), u"A|B||");
    EXPECT_EQ(GetProfileSection(u"A", buf, 8, file_), 6u);
    EXPECT_EQ(ShowList(buf, 8), u"k1=v1|||");
    // One unit has room for the terminator only.
    EXPECT_EQ(GetProfileSectionNames(buf, 1, file_), 0u);
    EXPECT_EQ(buf[0], 0);

    EXPECT_EQ(GetProfileSectionNames(file_), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    EXPECT_EQ(GetProfileKeyNames(u"a", file_), (std::vector<std::u16string>{u"k1", u"k2"}));
}

TEST_F(Ini, ReadsIntegersAsTheWindowsFunctionDoes) {
    Put("[N]\na=42\nb= -7 \nc=12abc\nd=abc\ne=\nf=0x1F\ng=4294967297\nh=+3\n");
    struct Case {
        const char16_t* key;
        uint32_t expected;
    };
    // Digits are read up to the first other character, so 12abc gives 12 and abc gives 0, not the
    // default. The default is for an empty or missing value. 4294967297 is 2^32 + 1 and wraps to
    // 1.
    const Case cases[] = {{u"a", 42}, {u"b", static_cast<uint32_t>(-7)},
                          {u"c", 12}, {u"d", 0},
                          {u"e", 99}, {u"f", 31},
                          {u"g", 1},  {u"h", 3},
                          {u"zz", 99}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.key));
        EXPECT_EQ(GetProfileInt(u"N", c.key, 99, file_), c.expected);
    }
    EXPECT_EQ(GetProfileInt(u"N", u"a", -1, dir_ / "missing.ini"), static_cast<uint32_t>(-1));
}

TEST_F(Ini, ReadsUtf16WithByteOrderMarkAndUtf8WithOne) {
    Put(Utf16(u"[BuiltIn]\r\nName=张三\r\nSerial = 123 \r\n"));
    EXPECT_EQ(GetProfileString(u"builtin", u"name", u"", 520, file_), u"张三");
    EXPECT_EQ(GetProfileString(u"BuiltIn", u"Serial", u"", 520, file_), u"123");
    // The mark must be skipped, or the first line would not begin with '[' and the section would
    // be lost.
    Put("\xEF\xBB\xBF[S]\nk=v\n");
    EXPECT_EQ(GetProfileSectionNames(file_), std::vector<std::u16string>{u"S"});
}

TEST_F(Ini, WritesKeysAndSectionsInTheirNaturalPlaces) {
    Put("; keep me\r\n[Shared]\r\nUID=1\r\n\r\n[Other]\r\nA=1\r\n");
    ASSERT_TRUE(WriteProfileString(u"shared", u"uid", u"7", file_));   // replaced, spelling kept
    ASSERT_TRUE(WriteProfileString(u"Shared", u"PID", u"42", file_));  // after the last entry
    ASSERT_TRUE(WriteProfileString(u"New", u"K", u"心", file_));       // section at the end
    // PID goes in before the blank line that separates the sections, and the names keep the file's
    // spelling although the call wrote them in lower case.
    EXPECT_EQ(Get(),
              "; keep me\r\n[Shared]\r\nUID=7\r\nPID=42\r\n\r\n[Other]\r\nA=1\r\n"
              "[New]\r\nK=\xE5\xBF\x83\r\n");

    ASSERT_TRUE(WriteProfileString(u"Shared", u"UID", std::nullopt, file_));       // delete key
    ASSERT_TRUE(WriteProfileString(u"other", std::nullopt, std::nullopt, file_));  // delete section
    // Deleting what is not there counts as success and changes nothing.
    ASSERT_TRUE(WriteProfileString(u"Absent", u"K", std::nullopt, file_));
    ASSERT_TRUE(WriteProfileString(u"Absent", std::nullopt, std::nullopt, file_));
    EXPECT_EQ(Get(), "; keep me\r\n[Shared]\r\nPID=42\r\n\r\n[New]\r\nK=\xE5\xBF\x83\r\n");
}

TEST_F(Ini, WritingKeepsEncodingLineEndsAndUntouchedBytes) {
    // LF line ends, no final line end, and a line that is not UTF-8 (a legacy code page).
    Put("[A]\nraw=\xB2\xE2\xCA\xD4\nk=1");
    ASSERT_TRUE(WriteProfileString(u"A", u"k2", u"2", file_));
    // The unfinished last line gets its line end before the new key is added, and both use the
    // file's LF. The raw bytes must come back as they were, which decoding and encoding them again
    // could not promise.
    EXPECT_EQ(Get(), "[A]\nraw=\xB2\xE2\xCA\xD4\nk=1\nk2=2\n");

    Put(Utf16(u"[BuiltIn]\r\nA=1\r\n"));
    ASSERT_TRUE(WriteProfileString(u"BuiltIn", u"Name", u"张三", file_));
    EXPECT_EQ(Get(), Utf16(u"[BuiltIn]\r\nA=1\r\nName=张三\r\n"));

    fs::remove(file_);
    ASSERT_TRUE(WriteProfileString(u"Counter", u"AcqCount", u"1", file_));
    // A file that did not exist starts with CRLF line ends and no byte order mark.
    EXPECT_EQ(Get(), "[Counter]\r\nAcqCount=1\r\n");
    EXPECT_EQ(GetProfileInt(u"Counter", u"AcqCount", 0, file_), 1u);
}

TEST_F(Ini, RefusesNamesThatCannotBeReadBackAndFlattensLineBreaks) {
    EXPECT_FALSE(WriteProfileString(u"A]", u"k", u"v", file_));
    // A key with '=' would make the line k=1=v, which does not show where the key ends.
    EXPECT_FALSE(WriteProfileString(u"A", u"k=1", u"v", file_));
    EXPECT_FALSE(WriteProfileString(u"A", u"k\n[B]", u"v", file_));
    EXPECT_FALSE(WriteProfileString(u"", u"k", u"v", file_));
    EXPECT_FALSE(WriteProfileString(std::nullopt, u"k", u"v", file_));
    // With no section, key or value there is nothing to write: the call succeeds, yet no file
    // appears.
    EXPECT_TRUE(WriteProfileString(std::nullopt, std::nullopt, std::nullopt, file_));
    EXPECT_FALSE(fs::exists(file_));

    ASSERT_TRUE(WriteProfileString(u"A", u"k", u"line1\r\n[B]\r\nx=1", file_));
    // Each line break character becomes one space, so \r\n leaves two, and the [B] inside the
    // value cannot start a section.
    EXPECT_EQ(GetProfileString(u"A", u"k", u"", 256, file_), u"line1  [B]  x=1");
    EXPECT_TRUE(GetProfileSectionNames(file_) == std::vector<std::u16string>{u"A"});
}

TEST_F(Ini, AFailedWriteLeavesTheOldFile) {
    Put("[A]\nk=old\n");
    // A file-size limit makes the write of the replacement fail, for any user.
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Writing past the limit raises SIGXFSZ, which by default ends the process; ignored, it lets
    // the write return an error instead.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit drops, so it can be raised again without privileges. The old file has 10
    // bytes and fits in 16; the new value alone has 29.
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The result is checked only after the limit is restored, since the limit holds for the whole
    // process, including any file the test framework writes.
    const bool written = WriteProfileString(u"A", u"k", u"a value longer than the limit", file_);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(Get(), "[A]\nk=old\n");
    // The one entry is the ini file, so the failed write left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    EXPECT_FALSE(WriteProfileString(u"A", u"k", u"v", dir_ / "no" / "such.ini"));
}

TEST_F(Ini, ConcurrentWritersLoseNoKey) {
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while the threads run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i)
                WriteProfileString(u"S", Format(u"k%d_%d", t, i), u"v", file_);
        });
    for (auto& th : threads) th.join();
    // Four threads with ten distinct keys each make 40. A writer that put back a file read before
    // another's change would drop that key and lower the count.
    EXPECT_EQ(GetProfileKeyNames(u"S", file_).size(), 40u);
}

}  // namespace

TEST_F(Ini, AWriteRemovesWhatEndedWritesLeftButNotALiveWritersFile) {
    Put("[S]\r\nK=1\r\n");
    const fs::path ended = SaveTempPath(file_, ProcessTag(os_testing::EndedPid()));
    // The parent process stands in for another writer that is still running.
    const fs::path live = SaveTempPath(file_, ProcessTag(::getppid()));
    // Both leftovers hold the same cut-off text, so only the process tag in the name can tell them
    // apart. An ordinary write to the same ini file does the removal.
    std::ofstream(ended) << "[S]\r\nK=";
    std::ofstream(live) << "[S]\r\nK=";
    ASSERT_TRUE(WriteProfileString(u"S", u"K", u"2", file_));
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(live));
}
