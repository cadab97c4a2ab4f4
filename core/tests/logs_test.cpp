/*
 * Checks the exact bytes that the debug log and the two event loggers write, how they trim large
 * files when opened, and that lines from several threads stay whole. The debug log is UTF-8 with
 * start and exit lines, the event logs are UTF-16 with the low byte first. The loggers are global,
 * so the fixture gives each test a fresh folder and a fixed clock and closes the loggers
 * afterwards. With the time fixed, whole files can be compared against literals.
 */
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "core/debuglog.h"
#include "core/eventlog.h"
#include "os/clock.h"
#include "os/text.h"

namespace fs = std::filesystem;

namespace {

class Logs : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        os::SetClock(&clock_);
        std::string tmpl = (fs::path(::testing::TempDir()) / "logs_XXXXXX").string();
        // mkdtemp replaces the X characters inside tmpl, so dir_ can be set only after this call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // Closing the debug log writes an exit line with the time, so it comes while the fixed
        // clock is still set and the folder exists. The clock is then unset because clock_ dies
        // with the fixture.
        CloseDebugLog();
        EvtLogger.Close();
        KernelErrorLogger.Close();
        os::SetClock(nullptr);
        fs::remove_all(dir_);
    }
    static void Put(const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string Get(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Gives the stored form of UTF-16 text, low byte first: U+4E2D becomes 2D 4E.
    static std::string Le(std::u16string_view text) {
        std::string out;
        for (char16_t c : text) {
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>(c >> 8));
        }
        return out;
    }
    fs::path DebugLog() const { return dir_ / "FileDbg.txt"; }

    os::FixedClock clock_{1700000000};  // 2023-11-14 22:13:20 UTC
    fs::path dir_;
};

constexpr char kStart[] = "Program Start!\t2023-11-14 22:13:20\r\n";

TEST_F(Logs, DebugLogWritesUtf8LinesBetweenStartAndExit) {
    EXPECT_EQ(DebugPrintf(u"before\n"), -1);
    ASSERT_TRUE(OpenDebugLog(dir_));
    // The result counts UTF-16 units of the formatted text: 14 for "CreateDB:Code=", 2 for "19", 9
    // for ",Message=", 5 for the name and 1 for the line feed make 31. The file holds more bytes,
    // through UTF-8 and the added CR.
    EXPECT_EQ(DebugPrintf(u"CreateDB:Code=%d,Message=%s\n", 19, u"患者 张三"), 31);
    CloseDebugLog();
    EXPECT_EQ(DebugPrintf(u"after\n"), -1);
    CloseDebugLog();  // closed already: nothing
    EXPECT_EQ(Get(DebugLog()), std::string(kStart) +
                                   "CreateDB:Code=19,Message=\xE6\x82\xA3\xE8\x80\x85 "
                                   "\xE5\xBC\xA0\xE4\xB8\x89\r\n"
                                   "Program Exit!\t2023-11-14 22:13:20\r\n" +
                                   std::string(46, '-') + "\r\n");
    EXPECT_FALSE(OpenDebugLog(dir_ / "missing"));
}

TEST_F(Logs, DebugLogIsTrimmedAtStartFromALineStart) {
    struct Case {
        const char* what;
        std::string content;
        std::string kept;
    };
    // At 102399 bytes the file is kept whole; from 102400 on it is trimmed.
    const std::string small(102399, 'a');
    // 102400 bytes whose only CR LF starts 10 bytes before the keep offset 51200.
    std::string noPair(102400, 'b');
    noPair.replace(51190, 2, "\r\n");
    // The first CR LF at or after the keep offset decides; a CR right at the offset counts.
    std::string pair(102400, 'c');
    // The pair at 51200 ends at 51202, where the kept text begins. The one at 60000 must not be
    // chosen instead.
    pair.replace(51200, 2, "\r\n");
    pair.replace(60000, 2, "\r\n");
    std::string endsWithPair(110000, 'd');
    endsWithPair.replace(110000 - 2, 2, "\r\n");
    const Case cases[] = {
        {"one byte short of the limit", small, small},
        {"no pair after the offset", noPair, noPair.substr(51200)},
        {"pair at the offset", pair, pair.substr(51202)},
        {"last pair ends the file", endsWithPair, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log of the previous round is closed before Put replaces the file; closed later, it
        // would add its exit line to the new content.
        CloseDebugLog();
        Put(DebugLog(), c.content);
        ASSERT_TRUE(OpenDebugLog(dir_));
        const std::string after = Get(DebugLog());
        // sizeof counts the terminating zero of kStart, which is not in the file, hence the - 1.
        EXPECT_EQ(after.size(), c.kept.size() + sizeof(kStart) - 1);
        EXPECT_TRUE(after == c.kept + kStart);
    }
}

TEST_F(Logs, EventLogWritesUtf16LinesWithoutByteOrderMark) {
    // A closed logger reports false and must not create its file.
    EXPECT_FALSE(EvtLogPrintf(u"HookupCard Success!"));
    EXPECT_FALSE(EvtLogWrite(u"x"));
    const fs::path path = dir_ / "EvtLog.log";
    EXPECT_FALSE(fs::exists(path));

    ASSERT_TRUE(EvtLogger.Open(path));
    EXPECT_TRUE(EvtLogger.IsOpen());
    EXPECT_TRUE(EvtLogPrintf(u"Delete Record!RecName=%s", u"张三_20231114"));
    EXPECT_TRUE(EvtLogWrite(u"InitCard Fail!"));
    EXPECT_FALSE(KernelErrorPrintf(u"read error %d", 5));  // the other logger is closed
    ASSERT_TRUE(KernelErrorLogger.Open(dir_ / "KernelError.log"));
    EXPECT_TRUE(KernelErrorPrintf(u"read error %d", 5));

    // Event lines carry a two-digit year and the file has no start line, unlike the debug log.
    EXPECT_EQ(Get(path), Le(u"23-11-14 22:13:20\tDelete Record!RecName=张三_20231114\r\n"
                            u"23-11-14 22:13:20\tInitCard Fail!\r\n"));
    EXPECT_EQ(Get(dir_ / "KernelError.log"), Le(u"23-11-14 22:13:20\tread error 5\r\n"));
    EXPECT_FALSE(CEventLogger().Open(dir_ / "missing" / "x.log"));
}

TEST_F(Logs, EventLogIsTrimmedAfterTheFirstLineFeedUnit) {
    constexpr size_t kLimit = CEventLogger::kSizeLimit, kHalf = kLimit / 2;
    // Two bytes are one UTF-16 unit, so this is the smallest whole-unit size over the limit.
    const size_t big = kLimit + 2;
    struct Case {
        const char* what;
        size_t size;
        std::u16string tailStart;  // placed at the start of the last half
        size_t keptSize;
    };
    const Case cases[] = {
        {"at the limit: untouched", kLimit, u"x\n", kLimit},
        {"no line feed: the whole half", big, u"xy", kHalf},
        {"line feed first", big, u"\nz", kHalf - 2},
        // U+4E0A holds the byte 10; so does the pair U+0A41 U+4E00 across its units
        // ("41 0A 00 4E"). Neither is a line feed.
        {"characters holding the byte 10", big, u"上\u0A41\u4E00ab\nz", kHalf - 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string content = Le(std::u16string(c.size / 2, u'.'));
        const std::string marker = Le(c.tailStart);
        // The marker starts exactly where the kept half starts, so the units before and including
        // its first line feed are what gets dropped. In the last case these are six units, 12
        // bytes.
        content.replace(c.size - kHalf, marker.size(), marker);
        const fs::path path = dir_ / "trim.log";
        Put(path, content);
        CEventLogger logger;
        ASSERT_TRUE(logger.Open(path));
        const std::string kept = Get(path);
        EXPECT_EQ(kept.size(), c.keptSize);
        EXPECT_TRUE(kept == content.substr(content.size() - c.keptSize));
        logger.WriteEntry(u"next");  // appended at the end
        // The entry is 17 units of time, a tab, 4 of text and CR LF: 24 units of 2 bytes.
        EXPECT_EQ(Get(path).size(), c.keptSize + 2 * 24);
    }
}

TEST_F(Logs, WritersOnSeveralThreadsDoNotInterleave) {
    ASSERT_TRUE(OpenDebugLog(dir_));
    const fs::path evt = dir_ / "EvtLog.log";
    ASSERT_TRUE(EvtLogger.Open(evt));
    const std::u16string text(300, u'中');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                DebugPrintf(u"%d:%s\n", t, text);
                EvtLogWrite(text);
            }
        });
    for (auto& th : threads) th.join();
    CloseDebugLog();

    const std::string entry = Le(u"23-11-14 22:13:20\t" + text + u"\r\n");
    const std::string evtBytes = Get(evt);
    // Four threads write 50 entries each. With the total size right, each entry-sized slice must
    // then match, which a torn or mixed line would break.
    ASSERT_EQ(evtBytes.size(), entry.size() * 200);
    for (size_t at = 0; at < evtBytes.size(); at += entry.size())
        ASSERT_EQ(evtBytes.compare(at, entry.size(), entry), 0) << at;

    std::ifstream in(DebugLog(), std::ios::binary);
    std::string line;
    int lines = 0;
    const std::string body = ":" + os::ToUtf8(text) + "\r";
    while (std::getline(in, line))
        if (line.size() > 2 && line[1] == ':') {
            ASSERT_EQ(line.substr(1), body);
            ++lines;
        }
    EXPECT_EQ(lines, 200);
}

}  // namespace
