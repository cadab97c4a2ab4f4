/*
 * Runs the two passes over the command line against a target that only writes down its calls, so
 * one string shows both what was called and in which order. The early pass queues archives, holds
 * polling for a GDT file, does the setup write and may yield an exit code; the late pass applies
 * the statistics switches. TakeGdtArgument then empties the early pass's result.
 */
#include "shell/start/command_switches.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// Each archive path gets its own entry, so splitting at "|" and dropping empty pieces can be read
// off the log.
struct Recorder : ICommandSwitchTarget {
    void QueueArchives(const std::vector<std::u16string>& paths) override {
        for (const auto& p : paths) log += u"archive " + p + u";";
    }
    bool WriteSetupInitEs() override {
        log += u"setup;";
        return setupWrites;
    }
    void HoldPolling() override { log += u"hold;"; }
    void SetEditStats(bool on) override { log += on ? u"stats on;" : u"stats off;"; }
    void DebugLine(std::u16string_view line) override { log += u"debug " + std::u16string(line); }
    bool setupWrites = true;
    std::u16string log;
};

TEST(CommandSwitches, EarlyPass) {
    struct Case {
        std::vector<std::u16string> args;
        std::u16string log;
        bool launcher;
        std::u16string gdt;
        int exitCode;  // -1: runs on
    } cases[] = {
        {{u"/OA a.rqz|b.rqz"}, u"archive a.rqz;archive b.rqz;", false, u"", -1},
        {{u"/oa:||x.rqz|"}, u"archive x.rqz;", false, u"", -1},
        {{u"/OA "}, u"", false, u"", -1},
        {{u"/OA"}, u"", false, u"", -1},
        // The pass ends at "/LD": an archive after it is not queued.
        {{u"/ld", u"/OA a.rqz"}, u"", true, u"", -1},
        {{u"/OA a.rqz", u"/LD"}, u"archive a.rqz;", true, u"", -1},
        // Only the first GDT file takes a hold; the next is logged and dropped.
        {{u"/x/first.gdt", u"/x/second.GDT"}, u"hold;debug GDT argument dropped: /x/second.GDT\n", false,
         u"/x/first.gdt", -1},
        {{u"/ESQ", u"/OA a.rqz"}, u"setup;", false, u"", 255},
        {{u"/ES", u"/DS", u"plain.txt"}, u"", false, u"", -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        Recorder r;
        EarlyPassResult pass = RunEarlyPass(c.args, r);
        EXPECT_TRUE(r.log == c.log) << std::string(r.log.begin(), r.log.end());
        EXPECT_EQ(pass.launchedByLauncher, c.launcher);
        // Absent values fold into the table's empty string and -1.
        EXPECT_EQ(pass.pendingGdt.value_or(u""), c.gdt);
        EXPECT_EQ(pass.exitCode.value_or(-1), c.exitCode);
    }
}

TEST(CommandSwitches, AFailedSetupWriteIsNotReportedAsSuccess) {
    Recorder r;
    // The exit code follows what the setup write returned: true gives 255 in the table above,
    // false gives kSetupFailedExitCode.
    r.setupWrites = false;
    EXPECT_EQ(RunEarlyPass({u"/esq"}, r).exitCode, std::optional<int>(kSetupFailedExitCode));
}

TEST(CommandSwitches, LatePassAppliesStatisticsSwitchesInOrder) {
    Recorder r;
    // The archive and GDT arguments leave no trace here, as /ES and /DS leave none in the early
    // pass.
    RunLatePass({u"/ES", u"/OA a.rqz", u"/ds", u"x.GDT"}, r);
    EXPECT_TRUE(r.log == u"stats on;stats off;");
}

TEST(CommandSwitches, TheGdtArgumentIsTakenOnce) {
    Recorder r;
    EarlyPassResult pass = RunEarlyPass({u"a.GDT"}, r);
    EXPECT_EQ(TakeGdtArgument(pass), std::optional<std::u16string>(u"a.GDT"));
    EXPECT_FALSE(TakeGdtArgument(pass));
}

}  // namespace
}  // namespace shell
