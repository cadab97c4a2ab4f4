/*
 * Checks which folder RuntimeFolder picks and why it refuses one. The first test runs candidates
 * through XDG_RUNTIME_DIR and compares the reported refusal; the second clears that variable and
 * follows the fallback below the home folder's cache. Both change the process environment, so each
 * change sits in a ScopedEnv that puts the old value back when its scope ends.
 */
#include "os/runtime_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "os_testing/temp_folder.h"

namespace fs = std::filesystem;

namespace os {
namespace {

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a string first, because setenv may invalidate the pointer
        // getenv returned.
        if (const char* old = ::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Uses lstat, so a link gives its own mode and not its target's. A failed lookup gives 0, which
// fails the callers' comparisons with 0700.
mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(RuntimeFolder, ASetRuntimeDirIsUsedOnlyWhenItIsPrivateToThisUser) {
    os_testing::TempFolder dir;
    const fs::path open = dir.path / "open", link = dir.path / "link", file = dir.path / "file";
    // mkdir's mode is cut by the umask, so the chmod that follows makes sure the folder really is
    // open to others.
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    ::chmod(open.c_str(), 0755);
    // The link leads to the folder that the first case accepts, so its refusal comes from being a
    // link and not from its target.
    ASSERT_EQ(::symlink(dir.path.c_str(), link.c_str()), 0);
    { std::ofstream(file) << "x"; }
    // Only root can give a folder to another user.
    const fs::path theirs = dir.path / "theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    // True only if the chown worked; otherwise the folder still belongs to this user and its case
    // expects no refusal.
    const bool root = ::geteuid() == 0 && ::chown(theirs.c_str(), 65534, 65534) == 0;
    using Cause = RuntimeFolderRefusal::Cause;
    struct Case {
        std::string value;
        Cause refusal;  // kNone when the folder is used
        int error = 0;
    } cases[] = {
        {dir.path.string(), Cause::kNone},
        {theirs.string(), root ? Cause::kOtherUsersFolder : Cause::kNone},
        {open.string(), Cause::kOpenToOthers},
        {link.string(), Cause::kNotAFolder},
        {file.string(), Cause::kNotAFolder},
        {(dir.path / "missing").string(), Cause::kSystemError, ENOENT},
        {"relative/folder", Cause::kNotAbsolute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ScopedEnv env("XDG_RUNTIME_DIR", c.value);
        RuntimeFolderRefusal why;
        const fs::path got = RuntimeFolder(&why);
        if (c.refusal == Cause::kNone) {
            if (c.value == theirs) continue;  // not root: the folder stayed ours
            EXPECT_EQ(got, c.value);
            EXPECT_FALSE(why);
            continue;
        }
        EXPECT_TRUE(got.empty());
        // A refused value from the variable is reported as named; the cache refusal in the next
        // test expects the opposite.
        EXPECT_TRUE(why.named);
        EXPECT_EQ(why.folder, c.value);
        EXPECT_EQ(why.cause, c.refusal);
        EXPECT_EQ(why.error, c.error);
    }
}

TEST(RuntimeFolder, WithoutARuntimeDirAPrivateFolderInTheCacheIsMadeNeverOneInTmp) {
    if (fs::exists("/run/user/" + std::to_string(::geteuid()))) GTEST_SKIP() << "this user has a session folder";
    os_testing::TempFolder home;
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    ScopedEnv homeEnv("HOME", home.path.string());
    const fs::path got = RuntimeFolder();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.parent_path(), home.path / ".cache");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(got.filename().string().rfind("hw-runtime-", 0), 0u);
    EXPECT_EQ(ModeOf(home.path / ".cache") & 0777, 0700u);
    EXPECT_EQ(ModeOf(got) & 0777, 0700u);

    // A folder of ours that others could enter is closed again; its subfolders are private.
    ::chmod(got.c_str(), 0755);
    // The second call must return the same folder and tighten its mode from 0755 back to 0700.
    EXPECT_EQ(RuntimeFolder(), got);
    EXPECT_EQ(ModeOf(got) & 0777, 0700u);
    const fs::path channels = RuntimeSubfolder("channels");
    EXPECT_EQ(channels, got / "channels");
    EXPECT_EQ(ModeOf(channels) & 0777, 0700u);

    // A cache folder that others may write to could have the runtime folder swapped.
    ::chmod((home.path / ".cache").c_str(), 0777);
    RuntimeFolderRefusal why;
    EXPECT_TRUE(RuntimeFolder(&why).empty());
    EXPECT_EQ(why.cause, RuntimeFolderRefusal::Cause::kCacheNotPrivate);
    EXPECT_EQ(why.folder, home.path / ".cache");
    EXPECT_FALSE(why.named);
}

}  // namespace
}  // namespace os
