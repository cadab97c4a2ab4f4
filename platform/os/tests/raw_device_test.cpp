/*
 * Opens an ordinary 4096-byte file through RawDevice and checks size, unaligned access, the end of
 * the image, a read-only handle and a missing path.
 */
#include "os/raw_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace os;

TEST(RawDevice, ImageFileReadsAndWritesAtAnyOffset) {
    auto path = std::filesystem::path(::testing::TempDir()) / "raw_device_test.img";
    {
        std::ofstream f(path, std::ios::binary);
        std::vector<char> zeros(4096, 0);
        f.write(zeros.data(), zeros.size());
    }
    auto dev = RawDevice::Open(path.string(), true);
    ASSERT_TRUE(dev);
    EXPECT_FALSE(dev->IsBlockDevice());
    EXPECT_EQ(dev->Size(), 4096u);
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    // Bytes 510 to 514 cross the 512 boundary; reading seven from 509 also shows that the
    // neighbours at 509 and 515 stayed zero.
    ASSERT_TRUE(dev->Write(510, data, sizeof data));
    uint8_t back[7] = {};
    ASSERT_TRUE(dev->Read(509, back, sizeof back));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 7), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 0}));
    // 4092 + 8 is 4100, four bytes past the end.
    uint8_t past[8];
    EXPECT_FALSE(dev->Read(4092, past, sizeof past));  // short read at the end
    dev.reset();

    auto ro = RawDevice::Open(path.string(), false);
    ASSERT_TRUE(ro);
    EXPECT_FALSE(ro->Write(0, data, 1));
    int err = 0;
    EXPECT_FALSE(RawDevice::Open((path.string() + ".missing"), false, &err));
    EXPECT_NE(err, 0);
    std::filesystem::remove(path);
}
