/*
 * Checks how a reserved address range is handed to this process through an ini file and then
 * released. WriteReservationHandover stores the address with the identity of the process it is
 * meant for, and ReadSharedHandover gives the address back only when that identity is the
 * caller's. ReleaseLoaderReservation then frees the range, provided it is exactly the expected
 * inaccessible mapping. The fixture supplies real mappings to offer it, matching and not, and
 * unmaps what is left.
 */
#include "os/loader_reservation.h"

#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "os_testing/temp_folder.h"

#include "os/ini.h"
#include "os/instance_record.h"

namespace {

namespace fs = std::filesystem;

using os_testing::TempFolder;

using os_testing::ReadWholeFile;

TEST(CreationId, SixteenUpperCaseDigitsHighHalfFirst) {
    // Bit 32 lands in the high half as 00000001 and 255 in the low half as 000000FF, each padded
    // to eight digits.
    EXPECT_EQ(os::FormatCreationId((uint64_t{1} << 32) | 255), "00000001000000FF");
    EXPECT_EQ(os::FormatCreationId(0xABCDEF0123456789ULL), "ABCDEF0123456789");
    std::string own;
    ASSERT_TRUE(os::FormatProcessCreationId(getpid(), own));
    EXPECT_EQ(own.size(), 16u);
}

TEST(SharedHandover, RoundTripKeepsOtherContentAndAllAddressBits) {
    TempFolder dir;
    const fs::path ini = dir.path / os::kHandoverFileName;
    std::ofstream(ini) << "[Other]\r\nKeep=1\r\n";
    // Cut to 32 bits this address would come back as 0x34560000.
    const uint64_t high = 0x7F1234560000ULL;
    ASSERT_TRUE(os::WriteReservationHandover(ini, getpid(), high));
    EXPECT_NE(ReadWholeFile(ini).find("Keep=1"), std::string::npos);

    const os::SharedHandover got = os::ReadSharedHandover(true, ini);
    EXPECT_EQ(got.address, high);
    EXPECT_EQ(got.pid, static_cast<uint32_t>(getpid()));

    // Without the launcher's switch the file is not even looked at.
    EXPECT_EQ(os::ReadSharedHandover(false, ini).address, 0u);
}

TEST(SharedHandover, AnotherProcessesUidOrEmptyKeysGiveNothing) {
    TempFolder dir;
    const fs::path ini = dir.path / os::kHandoverFileName;
    ASSERT_TRUE(os::WriteReservationHandover(ini, getpid(), 0x20000000));
    ASSERT_TRUE(os::WriteProfileString(u"Shared", u"UID", u"00000001000000FF", ini));
    EXPECT_EQ(os::ReadSharedHandover(true, ini).address, 0u);

    // Writing the handover again puts a matching UID back, so the empty PID is the only thing
    // wrong.
    ASSERT_TRUE(os::WriteReservationHandover(ini, getpid(), 0x20000000));
    ASSERT_TRUE(os::WriteProfileString(u"Shared", u"PID", u"", ini));
    const os::SharedHandover empty = os::ReadSharedHandover(true, ini);
    EXPECT_EQ(empty.address, 0u);
    EXPECT_EQ(empty.pid, 0u);
}

class Reservation : public ::testing::Test {
protected:
    void* Map(uint64_t size, int prot) {
        void* p = mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_NE(p, MAP_FAILED);
        maps_.emplace_back(p, size);
        return p;
    }
    void TearDown() override {
        for (auto& [p, size] : maps_) munmap(p, size);
    }
    static uint64_t Address(void* p) { return reinterpret_cast<uintptr_t>(p); }
    std::vector<std::pair<void*, uint64_t>> maps_;
};

TEST_F(Reservation, OnlyTheExactInaccessibleRangeOfThisProcessIsFreed) {
    const uint64_t size = os::kLoaderReservationSize;
    const uint32_t self = static_cast<uint32_t>(getpid());
    void* exact = Map(size, PROT_NONE);
    void* readable = Map(size, PROT_READ);
    void* shorter = Map(size - 0x1000, PROT_NONE);
    ASSERT_TRUE(os::MapsShowReservation(getpid(), Address(exact), size));

    // Each row gets one thing wrong. If the kernel placed the range below 4 GiB, its low 32 bits
    // would be the true address, so that row falls back to 0.
    struct Case {
        const char* what;
        os::SharedHandover handover;
    } const untouched[] = {
        {"no address", {0, self}},
        {"another process", {Address(exact), self + 1}},
        {"inside the range", {Address(exact) + 0x1000, self}},
        {"only the low 32 bits", {Address(exact) > 0xFFFFFFFFu ? Address(exact) & 0xFFFFFFFFu : 0, self}},
        {"readable memory", {Address(readable), self}},
        {"a range of another size", {Address(shorter), self}},
    };
    for (const Case& c : untouched) {
        EXPECT_EQ(os::ReleaseLoaderReservation(c.handover), os::ReservationRelease::Nothing) << c.what;
    }
    EXPECT_TRUE(os::MapsShowReservation(getpid(), Address(exact), size));

    EXPECT_EQ(os::ReleaseLoaderReservation({Address(exact), self}), os::ReservationRelease::Freed);
    EXPECT_FALSE(os::MapsShowReservation(getpid(), Address(exact), size));
    // The exact range was mapped first, so it is the front entry; left in, TearDown would unmap
    // addresses that may by then belong to something else.
    maps_.erase(maps_.begin());
}

}  // namespace
