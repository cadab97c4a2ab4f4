/*
 * Checks that the launcher's address range is taken from the handover file and released only when
 * the command line carries the launcher's switch. The test maps the range itself and writes the
 * file under its own process id, then runs the early pass twice over the same folder, so only the
 * switch differs.
 */
#include "shell/start/shared_handover.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os_testing/temp_folder.h"

namespace {

struct Target : shell::ICommandSwitchTarget {
    std::vector<std::u16string> archives;
    void QueueArchives(const std::vector<std::u16string>& paths) override {
        archives.insert(archives.end(), paths.begin(), paths.end());
    }
    bool WriteSetupInitEs() override { return true; }
    void HoldPolling() override {}
    void SetEditStats(bool) override {}
    void DebugLine(std::u16string_view) override {}
};

TEST(SharedHandover, TheEarlyPassDecidesWhetherTheLaunchersRangeIsTaken) {
    os_testing::TempFolder dir;
    // PROT_NONE with MAP_NORESERVE claims addresses without usable memory, which is enough for the
    // range to show in the process's map.
    void* range = ::mmap(nullptr, os::kLoaderReservationSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                         -1, 0);
    ASSERT_NE(range, MAP_FAILED);
    const auto address = reinterpret_cast<uint64_t>(range);
    ASSERT_TRUE(os::WriteReservationHandover(dir.path / "RQShared.ini", ::getpid(), address));

    Target target;
    std::vector<std::u16string> boxes;
    auto box = [&boxes](const std::u16string& text) { boxes.push_back(text); };

    // Started by hand: the file is not read, though the early pass ran.
    auto plain = shell::ReadSharedHandover({u"/OA:a.rqz|b.rqz"}, target, dir.path);
    // Address 0 means no handover, so the release below finds nothing to do and the mapping must
    // survive it.
    EXPECT_EQ(plain.handover.address, 0u);
    EXPECT_EQ(target.archives, (std::vector<std::u16string>{u"a.rqz", u"b.rqz"}));
    EXPECT_EQ(shell::ReleaseLauncherReservation(plain.handover, box), os::ReservationRelease::Nothing);
    EXPECT_TRUE(os::MapsShowReservation(::getpid(), address, os::kLoaderReservationSize));

    auto launched = shell::ReadSharedHandover({u"/LD"}, target, dir.path);
    EXPECT_TRUE(launched.earlyPass.launchedByLauncher);
    EXPECT_EQ(launched.handover.address, address);
    EXPECT_EQ(launched.handover.pid, static_cast<uint32_t>(::getpid()));
    // This release unmaps the range made above, so the test needs no munmap of its own.
    EXPECT_EQ(shell::ReleaseLauncherReservation(launched.handover, box), os::ReservationRelease::Freed);
    EXPECT_FALSE(os::MapsShowReservation(::getpid(), address, os::kLoaderReservationSize));
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
