#include "os/save_temp.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "os_testing/ended_pid.h"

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
