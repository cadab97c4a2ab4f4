// Files that must be regular files: a FIFO, a folder or a device in their place is refused at
// once, never waited on; a regular file is opened and reads blocking as usual.
#include "os/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "os/file_modes.h"
#include "os_testing/share_mounts.h"
#include "os_testing/temp_folder.h"

TEST(RegularFile, OnlyARegularFileOpensAndNothingElseIsWaitedOn) {
    os_testing::TempFolder dir;
    const auto file = dir.path / "R1.dat";
    std::ofstream(file) << "samples";
    const auto fifo = dir.path / "fifo.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        int flags;
        bool opens;
    } cases[] = {
        {file, O_RDONLY, true},       {file, O_RDWR, true},       {fifo, O_RDONLY, false},
        {fifo, O_WRONLY, false},      {fifo, O_RDWR, false},      {dir.path, O_RDONLY, false},
        {"/dev/null", O_RDONLY, false}, {dir.path / "missing", O_RDONLY, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + " flags " + std::to_string(c.flags));
        const int fd = os::OpenRegularFile(c.path, c.flags | O_CLOEXEC);
        EXPECT_EQ(fd >= 0, c.opens);
        if (fd < 0) continue;
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "left non-blocking";
        char buf[16] = {};
        EXPECT_EQ(::read(fd, buf, sizeof buf), 7);
        ::close(fd);
    }
    errno = 0;
    EXPECT_EQ(os::OpenRegularFile(fifo, O_RDONLY), -1);
    EXPECT_EQ(errno, EINVAL);
}

// A small file is read whole, however its size falls against the room the read grows by; one
// larger than the limit gives the limit and one byte more, so the caller can tell it apart.
TEST(RegularFile, ASmallFileIsReadWholeAndALargerOneOneBytePastTheLimit) {
    os_testing::TempFolder dir;
    const struct {
        size_t size, limit, read;
    } cases[] = {{0, 10, 0}, {7, 10, 7}, {10, 10, 10}, {11, 10, 11}, {5000, 10, 11},
                 {4096, 20000, 4096}, {12289, 20000, 12289}, {20000, 20000, 20000}, {30000, 20000, 20001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
        std::string bytes(c.size, '\0');
        for (size_t i = 0; i < c.size; ++i) bytes[i] = char('a' + i % 23);
        const auto file = dir.path / ("f" + std::to_string(c.size));
        std::ofstream(file, std::ios::binary) << bytes;
        std::string out = "left over";
        ASSERT_TRUE(os::ReadSmallRegularFile(file, c.limit, out));
        EXPECT_EQ(out, bytes.substr(0, c.read));
    }
}

// A network share applies its own umask (022) to what it makes: a new file and a new folder get
// what this process's umask gives, set explicitly, seen so through the other workstation's mount
// (a folder keeps the setgid bit it inherited); a file that stood keeps its mode.
TEST(RegularFile, WhatIsMadeOnAShareGetsTheUmasksModeNotTheShares) {
    os_testing::TwoWorkstationShare share;
    if (!share.Unavailable().empty()) GTEST_SKIP() << share.Unavailable();
    ASSERT_EQ(::chmod(share.First().c_str(), 02777), 0);
    std::ofstream(share.First() / "stood") << "x";
    ASSERT_EQ(::chmod((share.First() / "stood").c_str(), 0600), 0);
    const mode_t before = ::umask(002);
    for (const char* name : {"new", "stood"}) {
        const int fd = os::OpenRegularFile(share.First() / name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        EXPECT_GE(fd, 0) << name;
        ::close(fd);
    }
    EXPECT_TRUE(os::MakeFolderAt(AT_FDCWD, (share.First() / "folder").string()));
    EXPECT_FALSE(os::MakeFolderAt(AT_FDCWD, (share.First() / "folder").string()));
    EXPECT_EQ(errno, EEXIST);
    ::umask(before);
    struct stat st {};
    ASSERT_EQ(::stat((share.Second() / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    ASSERT_EQ(::stat((share.Second() / "stood").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat((share.Second() / "folder").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02775u);
}
