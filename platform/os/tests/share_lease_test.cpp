// Leases on a share that carries no lock between workstations: a live holder keeps its lease
// however long it holds it, a gone one loses it, and of many takers of a stale lease one
// alone gets it. Workstation 2 is a forked child with another workstation's tag, reaching the
// folder through the share's other mount.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/process_tag.h"
#include "os/share_lease.h"
#include "os/open_folder.h"
#include "os/unique_fd.h"
#include "os_testing/forked_child.h"
#include "os_testing/lease_files.h"
#include "os_testing/share_mounts.h"
#include "os_testing/temp_folder.h"
#include "os_testing/writer_tags.h"

namespace {

namespace fs = std::filesystem;
using os::HeldLease;
using os_testing::ForkedChild;

constexpr char kLease[] = "db-lease";

// Short times, so that a lease goes stale within a test.
struct ShortLeases {
    os::LeaseTimes saved = os::GetLeaseTimes();
    ShortLeases() { os::SetLeaseTimes({std::chrono::milliseconds(100), std::chrono::milliseconds(1200)}); }
    ~ShortLeases() { os::SetLeaseTimes(saved); }
};

// In a forked child: this process becomes the other workstation.
void BecomeWorkstationTwo() { os::SetHostTagForTesting(os_testing::OtherHostTag()); }

const char* Name(HeldLease::Take take) {
    switch (take) {
        case HeldLease::Take::kTaken: return "taken";
        case HeldLease::Take::kBusy: return "busy";
        case HeldLease::Take::kFailed: return "failed";
    }
    return "?";
}

// A child that takes the lease through `folder` and holds it until killed; it reports
// "taken" once it holds it.
void StartHolder(ForkedChild& child, const fs::path& folder, bool otherWorkstation) {
    child.Start([=] {
        if (otherWorkstation) BecomeWorkstationTwo();
        HeldLease lease;
        if (lease.TryTake(folder, kLease) != HeldLease::Take::kTaken) return 3;
        ForkedChild::Report("taken");
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    ASSERT_TRUE(child.WaitForReport(5, std::chrono::seconds(60))) << child.Report();
}

TEST(ShareLease, AnotherWorkstationsLiveLeaseHoldsPastTheStaleTimeAndAGoneOnesIsTakenOver) {
    os_testing::TwoWorkstationShare share;
    if (!share.Unavailable().empty()) GTEST_SKIP() << share.Unavailable();
    ShortLeases times;
    ForkedChild holder;
    StartHolder(holder, share.Second(), true);

    // Renewed, it stays busy well past the stale time; the lock it holds beside it does not
    // reach this mount, so only the renewals say so.
    const auto until = std::chrono::steady_clock::now() + 3 * os::GetLeaseTimes().staleAfter;
    while (std::chrono::steady_clock::now() < until) {
        HeldLease lease;
        std::string who;
        ASSERT_EQ(Name(lease.TryTake(share.First(), kLease, &who)), std::string("busy"));
        EXPECT_TRUE(who.ends_with("-" + os_testing::OtherHostTag() + ")")) << who;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    // Its workstation gone (killed without a word), the lease goes stale and is taken over.
    holder.Kill();
    HeldLease lease;
    EXPECT_EQ(Name(lease.TryTake(share.First(), kLease)), std::string("busy")) << "not stale yet";
    std::this_thread::sleep_for(os::GetLeaseTimes().staleAfter + std::chrono::milliseconds(1200));
    ASSERT_EQ(Name(lease.TryTake(share.First(), kLease)), std::string("taken"));
    EXPECT_TRUE(fs::exists(share.Second() / kLease));
    lease.Release();
    EXPECT_FALSE(fs::exists(share.Second() / kLease));
    // No claim or probe left beside it.
    for (const auto& entry : fs::directory_iterator(share.Backing())) ADD_FAILURE() << entry.path();
}

TEST(ShareLease, AGoneHolderOfThisWorkstationLosesItAtOnce) {
    os_testing::TwoWorkstationShare share;
    if (!share.Unavailable().empty()) GTEST_SKIP() << share.Unavailable();
    ForkedChild holder;
    StartHolder(holder, share.Second(), false);
    HeldLease lease;
    EXPECT_EQ(Name(lease.TryTake(share.First(), kLease)), std::string("busy"));
    holder.Kill();
    EXPECT_EQ(Name(lease.TryTake(share.First(), kLease)), std::string("taken")) << "the default stale time is a minute";
}

TEST(ShareLease, OfManyTakersOfAStaleLeaseOneAloneHoldsIt) {
    os_testing::TwoWorkstationShare share;
    if (!share.Unavailable().empty()) GTEST_SKIP() << share.Unavailable();
    ShortLeases times;
    constexpr int kTakers = 6;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            ForkedChild gone;
            StartHolder(gone, share.First(), true);
        }
        std::this_thread::sleep_for(os::GetLeaseTimes().staleAfter + std::chrono::milliseconds(1200));
        // Takers on both mounts, as workstations of their own, start at one moment and hold
        // what they took for a while; each says whether it took it.
        const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        std::vector<std::unique_ptr<ForkedChild>> takers;
        for (int i = 0; i < kTakers; ++i) {
            takers.push_back(std::make_unique<ForkedChild>([&, i] {
                os::SetHostTagForTesting(os_testing::OtherHostTag().substr(0, 11) + static_cast<char>('a' + i));
                std::this_thread::sleep_until(start);
                HeldLease lease;
                const bool taken = lease.TryTake(i % 2 ? share.First() : share.Second(), kLease) == HeldLease::Take::kTaken;
                ForkedChild::Report(taken ? "1" : "0");
                std::this_thread::sleep_for(std::chrono::seconds(1));
                return 0;
            }));
        }
        int holders = 0;
        for (auto& taker : takers) {
            ASSERT_TRUE(os_testing::EndedWith(taker->Wait(std::chrono::seconds(60)), 0));
            holders += taker->Report() == "1";
        }
        EXPECT_EQ(holders, 1);
        std::error_code ec;
        fs::remove(share.Backing() / kLease, ec);
    }
}

// A lease naming a process of this workstation that runs is judged by its lock and its renewals,
// not by the process id alone (a holder that ended may have left its number to another process).
TEST(ShareLease, ARunningHolderOfThisWorkstationHoldsByItsLockOrRenewals) {
    os_testing::TempFolder folder;
    const os::UniqueFd dir(os::OpenFolder(folder.path));
    ASSERT_TRUE(dir.ok());
    const os_testing::WriterTags tags;
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    const struct {
        const char* what;
        std::string holder;
        int64_t renewed;
        bool locked;
        os::LeaseLook::State state;
    } cases[] = {
        {"renewed just now", tags.running, now, false, os::LeaseLook::State::kLive},
        {"its lock held", tags.running, now - 600, true, os::LeaseLook::State::kLive},
        {"neither", tags.running, now - 600, false, os::LeaseLook::State::kStale},
        {"its process ended", tags.ended, now, false, os::LeaseLook::State::kStale},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(os_testing::WriteLeaseFile(folder.path / kLease, c.holder, c.renewed));
        const os::UniqueFd lock(::open((folder.path / kLease).c_str(), O_RDONLY | O_CLOEXEC));
        if (c.locked) ASSERT_EQ(::flock(lock.get(), LOCK_SH | LOCK_NB), 0);
        EXPECT_EQ(static_cast<int>(os::LookAtLease(dir.get(), kLease).state), static_cast<int>(c.state));
    }
}

}  // namespace
