/*
 * Runs FileStream over real descriptors: a read-write file for the normal calls, then a read-only
 * one and the invalid -1 for errors. The steps of the first block build on each other, since each
 * starts from the position and size left by the one before.
 */
#include "core/xml/file_stream.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

TEST(FileStream, ReadWriteSeekSizeAndErrors) {
    std::string dir = ::testing::TempDir() + "fsXXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/f.bin";
    {
        FileStream s(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        uint32_t done = 0;
        ASSERT_EQ(s.Write("abcdefgh", 8, &done), xml::kOk);
        EXPECT_EQ(done, 8u);
        uint64_t pos = 0;
        // Origin 2 counts from the end: 8 - 3 = 5, which leaves three bytes for the read of eight
        // below.
        EXPECT_EQ(s.Seek(-3, 2, &pos), xml::kOk);
        EXPECT_EQ(pos, 5u);
        char buf[8] = {};
        EXPECT_EQ(s.Read(buf, 8, &done), xml::kOk);
        EXPECT_EQ(std::string(buf, done), "fgh");
        EXPECT_EQ(s.Seek(0, 7, &pos), xml::kInvalidFunction);
        EXPECT_EQ(s.SetSize(4), xml::kOk);
        uint64_t size = 0;
        EXPECT_EQ(s.Stat(&size), xml::kOk);
        EXPECT_EQ(size, 4u);
        // Moving by 0 from the current position (origin 1) just reports it: 8 after the read, 4
        // after the cut.
        EXPECT_EQ(s.Seek(0, 1, &pos), xml::kOk);
        EXPECT_EQ(pos, 4u) << "the position stays at the new size";
    }
    {
        // a read-only descriptor: writing fails with the errno in facility-Win32 form
        FileStream s(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        uint32_t done = 1;
        EXPECT_EQ(s.Write("x", 1, &done), xml::HResultFromErrno(EBADF));
        EXPECT_EQ(static_cast<uint32_t>(s.Write("x", 1, &done)) >> 16, 0x8007u);
    }
    FileStream invalid(-1);  // never closed, errors reported
    uint64_t size = 0;
    EXPECT_TRUE(xml::Failed(invalid.Stat(&size)));
    std::filesystem::remove_all(dir);
}
