/*
 * Checks the record file by which one instance of a program finds another: a line with a pid and
 * that process's creation id, accepted only while that very process runs the expected program. The
 * fixture gives each test a fresh folder, and the tests either let WriteInstanceRecord fill the
 * file or write its text by hand. The processes named in the records are this one, forked children
 * and a started sleep, with ids from FormatProcessCreationId. The last test looks processes up by
 * executable instead, with no record involved.
 */
#include "os/instance_record.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>

#include "os/process.h"
#include "os_testing/ended_pid.h"
#include "os_testing/forked_child.h"

namespace fs = std::filesystem;

namespace os {
namespace {

class InstanceRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string.
        std::string pattern = (fs::temp_directory_path() / "instance_record_test_XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        path_ = dir_ / "instance.rec";
    }
    void TearDown() override { fs::remove_all(dir_); }
    void WriteText(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    fs::path dir_, path_;
};

TEST_F(InstanceRecordTest, CreationIdIsTheStartTimeInTicks) {
    std::string id, again;
    ASSERT_TRUE(FormatProcessCreationId(getpid(), id));
    ASSERT_TRUE(FormatProcessCreationId(getpid(), again));
    EXPECT_EQ(id, again);
    ASSERT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // The launcher writes the same form: field 22 of the stat line.
    std::ifstream stat("/proc/self/stat");
    std::string field;
    for (int i = 1; i <= 22; ++i) stat >> field;  // this binary's name has no blanks
    char expected[17];
    const unsigned long long ticks = std::stoull(field);
    // The tick count is split into two zero-padded 32-bit halves, high half first: 300 ticks,
    // 0x12C, become 000000000000012C.
    std::snprintf(expected, sizeof expected, "%08X%08X", unsigned(ticks >> 32), unsigned(ticks));
    EXPECT_EQ(id, expected);

    std::string untouched = "as before";
    // A process that has ended has no id, and the failed call must leave the caller's string
    // alone.
    EXPECT_FALSE(FormatProcessCreationId(os_testing::EndedPid(), untouched));
    EXPECT_EQ(untouched, "as before");
}

TEST_F(InstanceRecordTest, OwnRecordReadsBackAndIsRemovedOnlyByItsOwner) {
    ASSERT_TRUE(WriteInstanceRecord(path_));
    const auto record = ReadLiveInstanceRecord(path_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pid, getpid());
    RemoveOwnInstanceRecord(path_);
    EXPECT_FALSE(fs::exists(path_));

    // Another live instance's record stays.
    os_testing::ForkedChild live([] {
        ::pause();
        return 0;
    });
    // The fork runs the same binary under another pid, so the record written below is valid but
    // not ours.
    const pid_t other = live.Pid();
    ASSERT_GT(other, 0);
    std::string otherId;
    ASSERT_TRUE(FormatProcessCreationId(other, otherId));
    WriteText(std::to_string(other) + " " + otherId + "\n");
    RemoveOwnInstanceRecord(path_);
    EXPECT_TRUE(ReadLiveInstanceRecord(path_));
}

TEST_F(InstanceRecordTest, StaleAndMalformedRecordsAreNotTrusted) {
    // The writer was killed: its record names a process that is gone.
    os_testing::ForkedChild writer([&] {
        WriteInstanceRecord(path_);
        ::pause();
        return 0;
    });
    for (int i = 0; i < 2000 && !fs::exists(path_); ++i) ::usleep(1000);
    ASSERT_TRUE(ReadLiveInstanceRecord(path_));
    writer.Kill();
    EXPECT_FALSE(ReadLiveInstanceRecord(path_));

    std::string ownId;
    ASSERT_TRUE(FormatProcessCreationId(getpid(), ownId));
    const std::string pid = std::to_string(getpid());
    std::string otherId = ownId;
    // Changing the last digit, 0 to 1 and anything else to 0, keeps the id well formed while
    // naming another start time.
    otherId.back() = otherId.back() == '0' ? '1' : '0';
    for (const std::string& text : std::vector<std::string>{
             pid + " " + otherId + "\n",                // the pid was reused by another process
             pid + " " + ownId,                         // cut before its end
             pid + "  " + ownId + "\n", "+" + pid + " " + ownId + "\n", pid + " " + ownId + "0\n",
             "0 " + ownId + "\n", std::string(),
         }) {
        WriteText(text);
        EXPECT_FALSE(ReadLiveInstanceRecord(path_)) << text;
    }

    // A live process of this user whose pid and start match, but that runs another program.
    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.Start({"/bin/sleep", "30"}));
    const std::string sleeperPid = std::to_string(sleeper.Pid());
    std::string sleeperId;
    // Until exec the child's exe link still points at this test binary, so the checks below would
    // see the wrong program. The error_code overload gives false rather than throwing when a path
    // cannot be read.
    auto execed = [&] {
        std::error_code ec;
        return fs::equivalent("/proc/" + sleeperPid + "/exe", "/bin/sleep", ec);
    };
    for (int i = 0; i < 2000 && !execed(); ++i) ::usleep(1000);  // between fork and exec a moment
    ASSERT_TRUE(FormatProcessCreationId(sleeper.Pid(), sleeperId));
    WriteText(sleeperPid + " " + sleeperId + "\n");
    EXPECT_TRUE(ReadLiveInstanceRecord(path_, "/bin/sleep"));
    EXPECT_FALSE(ReadLiveInstanceRecord(path_, kThisProgram));
    sleeper.Kill();
}

TEST_F(InstanceRecordTest, OtherProcessesOfAnExecutableAreFoundByTheirImage) {
    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.Start({"/bin/sleep", "30"}));
    // The child may still be between fork and exec for a moment.
    bool found = false;
    for (int i = 0; i < 2000 && !found; ++i) {
        const auto pids = OtherProcessesOf("/bin/sleep");
        found = std::find(pids.begin(), pids.end(), sleeper.Pid()) != pids.end();
        if (!found) ::usleep(1000);
    }
    EXPECT_TRUE(found);
    // This process runs the very image asked for here, yet the result must leave the caller out.
    const auto mine = OtherProcessesOf(fs::read_symlink("/proc/self/exe"));
    EXPECT_EQ(std::find(mine.begin(), mine.end(), getpid()), mine.end());
    sleeper.Kill();
}

}  // namespace
}  // namespace os
