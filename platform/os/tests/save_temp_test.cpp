#include "os/save_temp.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os_testing/ended_pid.h"
#include "os_testing/forked_child.h"

namespace fs = std::filesystem;

TEST(SaveTemp, OnlyLeftoversOfEndedWritersOfThatFileAreRemoved) {
    std::string pattern = (fs::path(::testing::TempDir()) / "savetmp_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern, file = dir / "RQConfig.xml";
    const std::string dead = std::to_string(os_testing::EndedPid()), live = std::to_string(::getppid()),
                      own = std::to_string(::getpid());
    EXPECT_EQ(os::SaveTempPath(file), dir / ("RQConfig.xml.tmp" + own));
    const struct {
        std::string name;
        bool removed, removedAtStart;
    } cases[] = {
        {"RQConfig.xml.tmp" + dead, true, true},
        {"RQConfig.xml.tmp" + live, false, false},  // another live process still writes it
        {"RQConfig.xml.tmp" + own, false, true},    // ours: only an earlier process of our pid
        {"Other.xml.tmp" + dead, false, false},
        {"RQConfig.xml.tmp0" + dead, false, false},
        {"RQConfig.xml.tmpx", false, false},
        {"RQConfig.xml.tmp", false, false},
    };
    for (bool atStart : {false, true}) {
        for (const auto& c : cases) std::ofstream(dir / c.name) << "partial";
        fs::create_directory(dir / ("RQConfig.xml.tmp1" + dead));  // not a file of ours
        os::RemoveStaleSaveTemps(file, atStart);
        for (const auto& c : cases)
            EXPECT_EQ(fs::exists(dir / c.name), !(atStart ? c.removedAtStart : c.removed)) << c.name << atStart;
        EXPECT_TRUE(fs::is_directory(dir / ("RQConfig.xml.tmp1" + dead)));
    }
    fs::remove_all(dir);
}

// A large folder is not listed by its saves, yet within one run a killed save's temporary
// still goes at a later save of its file, and a live writer's stays until that writer ends.
TEST(SaveTemp, InALargeFolderLeftoversStillGoWithinTheRun) {
    std::string pattern = (fs::path(::testing::TempDir()) / "savetmp_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    for (int i = 0; i < 3000; ++i) std::ofstream(dir / ("R" + std::to_string(i) + ".rif"));
    os::RemoveStaleSaveTemps(dir / "A.rif");

    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    os_testing::ForkedChild child([&] {
        ::close(gate[1]);
        char c;
        (void)!::read(gate[0], &c, 1);  // lives until the test closes the pipe
        return 0;
    });
    const pid_t writer = child.Pid();
    ASSERT_GT(writer, 0);
    ::close(gate[0]);
    const fs::path live = dir / ("B.rif.tmp" + std::to_string(writer)),
                   dead = dir / ("B.rif.tmp" + std::to_string(os_testing::EndedPid()));
    std::ofstream(live) << "partial";
    std::ofstream(dead) << "partial";
    auto saveUntilGone = [&](const fs::path& temp) {
        for (int save = 0; save < 3000 && fs::exists(temp); ++save) {
            os::RemoveStaleSaveTemps(dir / "B.rif");
            os::WaitForSaveTempListings();
        }
        return !fs::exists(temp);
    };
    EXPECT_TRUE(saveUntilGone(dead));
    EXPECT_TRUE(fs::exists(live));

    ::close(gate[1]);
    EXPECT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 0));
    EXPECT_TRUE(saveUntilGone(live));
    fs::remove_all(dir);
}
