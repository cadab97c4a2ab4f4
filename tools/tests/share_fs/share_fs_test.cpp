// The facts of the test file system that the share tests rely on, checked through two mounts
// of one backing folder: a share that carries no locks between workstations, numbers files
// its own way, refuses what such shares refuse and shows what they show.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "os/open_folder.h"
#include "os_testing/as_user.h"
#include "os_testing/program_folder.h"
#include "os_testing/share_mounts.h"

namespace {

namespace fs = std::filesystem;
using os_testing::TwoWorkstationShare;

// This has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the
// test body itself. Unavailable() gives the reason, or an empty string when the share can be used.
#define SKIP_WITHOUT_SHARE(share) \
    if (!(share).Unavailable().empty()) GTEST_SKIP() << (share).Unavailable()

// An existing file is emptied and rewritten in place, so descriptors already open on it see the
// new bytes. The mode asked for is 0666, which leaves the umask to decide the rest. A failed
// assertion ends this function but not the calling test.
void Write(const fs::path& file, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0) << file << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// lstat describes a link itself, not its target. On failure the test is marked as failed and the
// caller gets a zeroed structure.
struct stat Stat(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file << ": " << std::strerror(errno);
    return st;
}

// Takes a lock of one kind on `fd` without waiting; the error number when refused.
int Lock(const char* kind, int fd) {
    if (std::string(kind) == "flock") return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    // Zero start and length cover the whole file, however long it grows. An OFD lock also needs
    // l_pid to be zero, which the empty braces see to.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

TEST(ShareFs, LocksHoldWithinOneMountAndNeverReachTheOther) {
    TwoWorkstationShare share;
    SKIP_WITHOUT_SHARE(share);
    Write(share.First() / "f", "x");
    // Both kinds belong to an open file description, not to the process, so two separate opens
    // within this one process can conflict.
    for (const char* kind : {"flock", "OFD"}) {
        SCOPED_TRACE(kind);
        const int held = ::open((share.First() / "f").c_str(), O_RDWR | O_CLOEXEC);
        const int sameMount = ::open((share.First() / "f").c_str(), O_RDWR | O_CLOEXEC);
        const int otherMount = ::open((share.Second() / "f").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(Lock(kind, held), 0);
        EXPECT_EQ(Lock(kind, sameMount), EAGAIN);
        // Taken while `held` still has its lock: a lock made through one mount does not keep out
        // the other.
        EXPECT_EQ(Lock(kind, otherMount), 0);
        ::close(held);
        ::close(sameMount);
        ::close(otherMount);
    }
    // A process's own locks (fcntl F_SETLK) of two processes: the same.
    const int held = ::open((share.First() / "f").c_str(), O_RDWR | O_CLOEXEC);
    // These locks belong to the process, and a process does not conflict with itself, so a forked
    // child has to try them. The parent must not close any descriptor of this file meanwhile,
    // since that would drop its lock.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);
    os_testing::ForkedChild child([&] {
        struct flock theirs {};
        theirs.l_type = F_WRLCK;
        const int same = ::open((share.First() / "f").c_str(), O_RDWR | O_CLOEXEC);
        const int other = ::open((share.Second() / "f").c_str(), O_RDWR | O_CLOEXEC);
        const bool sameRefused = ::fcntl(same, F_SETLK, &theirs) != 0;
        const bool otherTaken = ::fcntl(other, F_SETLK, &theirs) == 0;
        // The child reports through its exit code: 0 when the same mount refused the lock and the
        // other granted it, otherwise 3.
        return sameRefused && otherTaken ? 0 : 3;
    });
    EXPECT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 0));
    ::close(held);
}

TEST(ShareFs, EachMountNumbersFilesItselfAndRenumbersWhatItForgot) {
    TwoWorkstationShare share;
    SKIP_WITHOUT_SHARE(share);
    Write(share.First() / "f", "x");
    const struct stat first = Stat(share.First() / "f");
    const struct stat second = Stat(share.Second() / "f");
    EXPECT_NE(first.st_dev, second.st_dev);
    EXPECT_NE(first.st_ino, second.st_ino);
    EXPECT_EQ(Stat(share.First() / "f").st_ino, first.st_ino) << "a number holds while the kernel knows the file";

    // An empty string means that the caches were dropped. Otherwise it holds the reason, which is
    // printed, and the test goes on without this check.
    if (const std::string why = os_testing::DropKernelCaches(); why.empty()) {
        EXPECT_NE(Stat(share.First() / "f").st_ino, first.st_ino) << "renumbered after a cache drop";
    } else {
        std::printf("cache drop not checked: %s\n", why.c_str());
    }
    ASSERT_EQ(share.Remount(1), "");
    const struct stat again = Stat(share.First() / "f");
    // Neither the file number nor the device number outlives a remount, so a remembered pair of
    // them does not identify a file afterwards.
    EXPECT_NE(again.st_ino, first.st_ino);
    EXPECT_NE(again.st_dev, first.st_dev);

    // Asked to, the mount numbers anew what is not open, as once the kernel's caches dropped it.
    Write(share.First() / "open", "x");
    // A descriptor kept open across the renumbering, to show that a file in use keeps its number.
    const int held = ::open((share.First() / "open").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const int other = ::open((share.Second() / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // Taken just before the renumbering, because the cache drop and the remount above have already
    // changed the earlier numbers.
    const ino_t closed = Stat(share.First() / "f").st_ino, open = Stat(share.First() / "open").st_ino,
                elsewhere = Stat(share.Second() / "f").st_ino;
    ASSERT_EQ(os_testing::RenumberShare(share.First()), "");
    EXPECT_NE(Stat(share.First() / "f").st_ino, closed);
    EXPECT_EQ(Stat(share.First() / "open").st_ino, open);
    EXPECT_EQ(Stat(share.Second() / "f").st_ino, elsewhere) << "the other mount's numbers hold";
    // Or all but its folders.
    fs::create_directory(share.First() / "sub");
    // Both numbers are read again here, since the first renumbering has already given `f` a new
    // one.
    const ino_t folder = Stat(share.First() / "sub").st_ino, file = Stat(share.First() / "f").st_ino;
    ASSERT_EQ(os_testing::RenumberShare(share.First(), os_testing::Renumbered::kAllButFolders), "");
    EXPECT_EQ(Stat(share.First() / "sub").st_ino, folder);
    EXPECT_NE(Stat(share.First() / "f").st_ino, file);
    ::close(other);
    ::close(held);

    // The program's jobs know such a share by its file system, and the local disk beneath it.
    for (const auto& [top, kept] : {std::pair{share.First(), false}, std::pair{share.Backing(), true}}) {
        const int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << top;
        EXPECT_EQ(os::KeepsInodeNumbers(fd), kept) << top;
        ::close(fd);
    }
}

TEST(ShareFs, RefusesWhatTheShareCannotDo) {
    TwoWorkstationShare share;
    SKIP_WITHOUT_SHARE(share);
    Write(share.First() / "a", "a");
    Write(share.First() / "b", "b");
    const auto a = share.First() / "a";
    // The first target does not exist and the second does, so without the flags' being refused
    // both renames could succeed. The refusal therefore comes from the flag, not from the names.
    const struct {
        const char* to;
        unsigned flags;
    } renames[] = {{"free", RENAME_NOREPLACE}, {"b", RENAME_EXCHANGE}};
    for (const auto& r : renames) {
        SCOPED_TRACE(r.to);
        EXPECT_NE(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, (share.First() / r.to).c_str(), r.flags), 0);
        // EINVAL is what renameat2 gives when the file system does not support the flag.
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_LT(::open(share.First().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600), 0);
    EXPECT_EQ(errno, EOPNOTSUPP);
    // Making the link succeeds; it is reading it back that the share refuses.
    ASSERT_EQ(::symlink("a", (share.First() / "link").c_str()), 0);
    char target[64];
    EXPECT_LT(::readlink((share.First() / "link").c_str(), target, sizeof target), 0);
    EXPECT_EQ(errno, EPERM);
    // What it can do, it does: a plain rename is seen through the other mount.
    ASSERT_EQ(::rename(a.c_str(), (share.First() / "c").c_str()), 0);
    EXPECT_TRUE(fs::exists(share.Second() / "c"));
    EXPECT_FALSE(fs::exists(share.Second() / "a"));
}

TEST(ShareFs, NewEntriesGetTheSharesUmaskAndKeepAModeSetExplicitly) {
    TwoWorkstationShare share;
    SKIP_WITHOUT_SHARE(share);
    // With this umask alone the file would be 0664 and the folder 0775. The share also takes away
    // group write, which gives 0644 and 0755, while the mode set by chmod stays 0660. The umask
    // holds for the whole process, so it is put back before the checks.
    const mode_t old = ::umask(002);
    Write(share.First() / "file", "x");
    fs::create_directory(share.First() / "folder");
    Write(share.First() / "set", "x");
    ::chmod((share.First() / "set").c_str(), 0660);
    ::umask(old);
    EXPECT_EQ(Stat(share.Second() / "file").st_mode & 07777, 0644u);
    EXPECT_EQ(Stat(share.Second() / "folder").st_mode & 07777, 0755u);
    EXPECT_EQ(Stat(share.Second() / "set").st_mode & 07777, 0660u);
}

TEST(ShareFs, ShowsEveryFileAsItsAccountsWhenToldOrElseAsItsMakers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    // Two different ids, neither of them root's, so the owner shown tells whether it came from the
    // share's options or from the maker.
    constexpr uid_t kAccount = 47301, kUser = 47302;
    for (const bool oneOwner : {true, false}) {
        SCOPED_TRACE(oneOwner ? "one owner" : "makers");
        os_testing::ShareOptions options;
        options.oneOwner = oneOwner;
        options.ownerUid = kAccount;
        options.ownerGid = kAccount;
        TwoWorkstationShare share(options);
        SKIP_WITHOUT_SHARE(share);
        ::chmod(share.Backing().c_str(), 0777);
        const auto made = share.First() / "users";
        // The file is made in a child process running as kUser. An exit code of 3 means that it
        // could not be created.
        const os_testing::ChildEnd end = os_testing::AsUser(kUser, {}, 002, [&] {
            const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return fd >= 0 ? 0 : 3;
        });
        ASSERT_TRUE(os_testing::EndedWith(end, 0));
        const uid_t shown = oneOwner ? kAccount : kUser;
        EXPECT_EQ(Stat(share.Second() / "users").st_uid, shown);
        // The backing folder has the same owner, so the account is really stored there and not
        // just shown by the mount.
        EXPECT_EQ(Stat(share.Backing() / "users").st_uid, shown);
        Write(share.First() / "roots", "x");
        // This file is made by the test itself, running as root, so without a single owner it
        // belongs to user 0.
        EXPECT_EQ(Stat(share.Second() / "roots").st_uid, oneOwner ? kAccount : 0u);
    }
}

TEST(ShareFs, WhatOneMountChangesTheOtherReadsAtOnceAndAnOpenFileRemovedStaysHidden) {
    TwoWorkstationShare share;
    SKIP_WITHOUT_SHARE(share);
    fs::create_directory(share.First() / "d");
    Write(share.First() / "d" / "f", "old!");
    const int reader = ::open((share.Second() / "d" / "f").c_str(), O_RDONLY | O_CLOEXEC);
    char bytes[4];
    ASSERT_EQ(::pread(reader, bytes, 4, 0), 4);
    // The text is as long as the old one, so a stale read would also return four bytes and only
    // the content tells them apart. `reader` was opened before this write and has already read the
    // old text.
    Write(share.First() / "d" / "f", "new!");
    ASSERT_EQ(::pread(reader, bytes, 4, 0), 4);
    EXPECT_EQ(std::string(bytes, 4), "new!");
    // A record's sample file is read through a shared mapping.
    void* mapped = ::mmap(nullptr, 4, PROT_READ, MAP_SHARED, reader, 0);
    ASSERT_NE(mapped, MAP_FAILED) << std::strerror(errno);
    EXPECT_EQ(std::string(static_cast<const char*>(mapped), 4), "new!");
    ::munmap(mapped, 4);
    ::close(reader);

    // A file removed while this mount holds it open stays, hidden, until closed; its folder
    // cannot be removed meanwhile.
    const int held = ::open((share.First() / "d" / "f").c_str(), O_RDONLY | O_CLOEXEC);
    fs::remove(share.First() / "d" / "f");
    EXPECT_FALSE(fs::exists(share.Second() / "d" / "f"));
    std::error_code ec;
    // The error_code form returns false instead of throwing, so the reason can be checked on the
    // next line.
    EXPECT_FALSE(fs::remove(share.First() / "d", ec));
    EXPECT_EQ(ec, std::errc::directory_not_empty);
    int hidden = 0;
    // The leftover is counted through the second mount, which shows that the hidden name is a real
    // entry in the shared folder. rfind from position 0 tests whether the name starts with the
    // prefix.
    for (const auto& entry : fs::directory_iterator(share.Second() / "d"))
        hidden += entry.path().filename().string().rfind(".fuse_hidden", 0) == 0;
    EXPECT_EQ(hidden, 1);
    ::close(held);
    // The kernel tells the share of a close after the close returns.
    EXPECT_TRUE(os_testing::PollUntil([&] { return fs::remove(share.First() / "d", ec); }, std::chrono::seconds(30)));
}

}  // namespace
