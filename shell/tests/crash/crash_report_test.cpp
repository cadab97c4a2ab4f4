/*
 * Checks how a crash state becomes report text in a caller's buffer, and how that text reaches a
 * file named after the dump. Time, UTC offset and error number are all passed in, so the expected
 * text can be compared to the letter. The formatting tests come first, because the file test
 * compares what was written with the text from the same formatter. The fixed-size text fields and
 * the mapping from signals to exception codes are checked on their own.
 */
#include "shell/crash/crash_report.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace shell::crash {
namespace {

// The string takes its length from the formatter's return value and looks for no terminator. The
// buffer is filled before the constructor reads it, as arguments are evaluated first.
std::string Report(const CrashState& s, int64_t now, int err) {
    char buffer[4096];
    return std::string(buffer, FormatCrashReport(s, now, err, buffer, sizeof buffer));
}

TEST(CrashReport, TwelveLinesWithNamesForKnownValuesAndNumbersOtherwise) {
    // Fields left unset show their defaults: record index -1, view state VS_VIEWRECORD and an
    // empty record name.
    CrashState s;
    s.version.Set("1.4.1.4,Build 2100");
    s.utcOffsetSeconds = 8 * 3600;
    s.exceptionCode = kStackOverflowCode;
    s.currentTab = 2;
    s.activeView = 3;
    s.faultingModule.Set("libwx.so");
    // 2026-12-13 11:56:07 UTC, 19:56:07 at +8 h.
    EXPECT_EQ(Report(s, 1797162967, ENOENT),
              "Version Info=\t1.4.1.4,Build 2100\r\n"
              "Crush Time=\t2026-12-13 19:56:07\r\n"
              "bInAlgAlyState=\t0\r\n"
              "RecTotalCount=\t0\r\n"
              "ViewRecIndex=\t-1\r\n"
              "ActiveView=\tAV_PatientInfo\r\n"
              "TabIndex=\t2\r\n"
              "ViewState=\tVS_VIEWRECORD\r\n"
              "ExceptCode=\t0xC00000FD\r\n"
              "RecordName=\t\r\n"
              "CrushThreadModule=\tlibwx.so\r\n"
              "LastError=\t\t0x00000002 ,No such file or directory\r\n");
}

TEST(CrashReport, ACutBufferAndALongNameStayInBounds) {
    CrashState s;
    s.recordName.Set(std::string(1000, 'x') + "\xE4\xB8\xAD");
    char name[kCrashTextBytes];
    EXPECT_EQ(s.recordName.Get(name), kCrashTextBytes - 1);
    s.recordName.Set("ab\xE4\xB8\xAD");
    // One byte of the three-byte character would still fit before the terminator. It is dropped
    // whole, so the length is kCrashTextBytes - 2 and not - 1.
    s.recordName.Set(std::string(kCrashTextBytes - 2, 'y') + "\xE4\xB8\xAD");  // would cut the sequence
    EXPECT_EQ(s.recordName.Get(name), kCrashTextBytes - 2);

    char small[40];
    std::memset(small, '#', sizeof small);
    // The formatter is told 30 of the 40 bytes, so the byte at index 30 must keep its '#'.
    EXPECT_EQ(FormatCrashReport(s, 0, 0, small, 30), 30u);
    EXPECT_EQ(small[30], '#');
}

TEST(CrashReport, SignalsMapToExceptionCodes) {
    struct Case {
        int signal, code;
        bool guard;
        uint32_t expected;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, 0xC0000005}, {SIGSEGV, SEGV_MAPERR, true, 0xC00000FD},
        {SIGBUS, BUS_ADRERR, false, 0xC0000006},   {SIGILL, ILL_ILLOPC, false, 0xC000001D},
        {SIGFPE, FPE_INTDIV, false, 0xC0000094},   {SIGFPE, FPE_FLTINV, false, 0xC0000090},
        {SIGABRT, 0, false, 0x40000015},           {SIGTERM, 0, false, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ExceptionCodeFor(c.signal, c.code, c.guard), c.expected) << c.signal;
}

}  // namespace
}  // namespace shell::crash

namespace shell::crash {
namespace {

TEST(CrashReportFile, NamedAfterTheDumpAndWrittenWhole) {
    struct Case {
        const char* dump;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"/p/ErrDump/a.b.dmp", ".Log", "/p/ErrDump/a.b.Log"},
        {"/p/Err.Dump/crash", ".zip", "/p/Err.Dump/crash.zip"},
    };
    for (const Case& c : cases) {
        char out[64];
        ASSERT_TRUE(PathBesideDump(c.dump, c.ext, out, sizeof out));
        EXPECT_STREQ(out, c.expected);
    }
    char tiny[8];
    EXPECT_FALSE(PathBesideDump("/p/ErrDump/a.dmp", ".Log", tiny, sizeof tiny));

    char folder[] = "/tmp/crash_report_test_XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    // No dump is created here; only its name is used.
    const std::string dump = std::string(folder) + "/x.dmp";
    CrashState s;
    char report[256] = "";
    // A new file asked for with 0666 under umask 002 gets 0664. The result is kept in `written` so
    // that the old umask is back before an assertion can leave the test.
    const mode_t umask = ::umask(002);
    const bool written = WriteCrashReport(s, dump.c_str(), 0, 0, report, sizeof report);
    ::umask(umask);
    ASSERT_TRUE(written);
    EXPECT_EQ(std::string(report), std::string(folder) + "/x.Log");
    struct stat st {};
    EXPECT_EQ(::stat(report, &st) == 0 ? st.st_mode & 07777 : 0, 0664u) << "what the umask gives a new file";
    FILE* f = std::fopen(report, "rb");
    ASSERT_TRUE(f);
    char text[2048];
    const size_t n = std::fread(text, 1, sizeof text, f);
    std::fclose(f);
    EXPECT_EQ(std::string(text, n), Report(s, 0, 0));
    // The folder must be empty for rmdir to remove it.
    std::remove(report);
    // A report that cannot be created gives no path.
    char none[256] = "";
    EXPECT_FALSE(WriteCrashReport(s, (std::string(folder) + "/missing/x.dmp").c_str(), 0, 0, none, sizeof none));
    EXPECT_STREQ(none, "");
    ::rmdir(folder);
}

}  // namespace
}  // namespace shell::crash
