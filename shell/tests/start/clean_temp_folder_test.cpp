/*
 * Checks which entries CleanTempFolder deletes, in a new directory for each test. One test sets a
 * locked .tmp file beside unlocked ones; the other passes in a chosen time, so a picture ages
 * without waiting.
 */
#include "shell/start/clean_temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "os/named_lock.h"

namespace fs = std::filesystem;

namespace shell {
namespace {

class CleanTempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "clean_temp_test_XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path Make(const std::string& name) {
        std::ofstream(dir_ / name) << "x";
        return dir_ / name;
    }
    fs::path dir_;
};

TEST_F(CleanTempFolderTest, HeldTmpStaysUnheldTmpGoes) {
    const fs::path held = Make("Lock_running.tmp");
    Make("Lock_ended.tmp");
    Make("OTHER.TMP");
    Make("keep.txt");
    // The link's own name ends in .tmp, yet both it and the file it points to have to stay.
    fs::create_symlink(dir_ / "keep.txt", dir_ / "link.tmp");
    os::FileLock lock;
    ASSERT_EQ(lock.TryAcquire(held), os::FileLock::Outcome::Acquired);
    CleanTempFolder(dir_, std::time(nullptr));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_FALSE(fs::exists(dir_ / "Lock_ended.tmp"));
    EXPECT_FALSE(fs::exists(dir_ / "OTHER.TMP"));
    EXPECT_TRUE(fs::exists(dir_ / "keep.txt"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.tmp"));
}

TEST_F(CleanTempFolderTest, PngGoesAtSixWholeHours) {
    // The clock is read on both sides of the write: counted from before, the age is at most 5 h 59
    // min, and from after, at least six hours, even if a second ticks over between.
    const int64_t before = std::time(nullptr);
    const fs::path png = Make("strip.png");
    const int64_t after = std::time(nullptr);
    CleanTempFolder(dir_, before + 5 * 3600 + 59 * 60);
    EXPECT_TRUE(fs::exists(png));
    CleanTempFolder(dir_, after + 6 * 3600);
    EXPECT_FALSE(fs::exists(png));
}

}  // namespace
}  // namespace shell
