/*
 * Checks file-based locking: FileLock gives a path to one holder at a time, and InstanceSlot takes
 * the lowest free of eight numbered slot files in a folder. The contending holders are all objects
 * of this one process. Each test works in its own temporary folder and judges by the returned
 * values and by what is left on disk.
 */
#include "os/named_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace os {
namespace {

class NamedLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "named_lock_test_XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(NamedLockTest, OneHolderAtATimeAndTheFileIsNeverTruncated) {
    const fs::path path = dir_ / "Lock_user.tmp";
    std::ofstream(path) << "kept";
    // Both objects live in one process, so the lock has to exclude per open file; classic fcntl
    // record locks would not conflict here.
    FileLock first, second;
    ASSERT_EQ(first.TryAcquire(path), FileLock::Outcome::Acquired);
    EXPECT_EQ(second.TryAcquire(path), FileLock::Outcome::Busy);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_EQ(second.TryAcquire(path), FileLock::Outcome::Acquired);
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    EXPECT_EQ(text.str(), "kept");

    second.ReleaseAndDelete();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(NamedLockTest, ALinkIsNotFollowed) {
    const fs::path target = dir_ / "elsewhere";
    // The target does not exist, so following the link could show as a newly created file.
    fs::create_symlink(target, dir_ / "link.lock");
    FileLock lock;
    EXPECT_EQ(lock.TryAcquire(dir_ / "link.lock"), FileLock::Outcome::Failed);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(NamedLockTest, SlotsAreTakenInOrderUpToEightAndAnUnopenableOneCountsAsTaken) {
    // With a umask of 0, the 0600 checked below can only come from the mode the code asks for.
    const mode_t old = ::umask(0);
    // Slot 2 is a folder and slot 3 a link: neither can be opened as a slot file.
    fs::create_directory(dir_ / "{0313415E-E65D-49c9-81A1-2C33E07BDACC}-2");
    fs::create_symlink(dir_ / "target", dir_ / "{0313415E-E65D-49c9-81A1-2C33E07BDACC}-3");
    InstanceSlot slots[kInstanceSlots];
    std::vector<int> numbers;
    for (InstanceSlot& s : slots) numbers.push_back(s.Acquire(dir_));
    ::umask(old);
    // Eight tries for six usable slots: the last two get 0, meaning none was free.
    EXPECT_EQ(numbers, (std::vector<int>{1, 4, 5, 6, 7, 8, 0, 0}));
    // The slots count this user's instances: nobody else may even open one, whatever the umask.
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "{0313415E-E65D-49c9-81A1-2C33E07BDACC}-1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    slots[2].Release();  // slot 5
    InstanceSlot late;
    EXPECT_EQ(late.Acquire(dir_), 5);
}

}  // namespace
}  // namespace os
