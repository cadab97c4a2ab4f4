// What the frame takes of other processes' bytes and of the disk, without a window.
#include "shell/ui/copy_data.h"

#include <gtest/gtest.h>

#include "shell/ui/disk_space.h"

namespace {

TEST(CopyData, GdtPathIsTheUtf16TextUpToItsFirstNul) {
    const std::u16string text = u"/tmp/A.GDT";
    // Ten UTF-16 units give 20 bytes, with no terminating NUL: the end of the data must end the
    // path too.
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    auto span = [](const std::string& s) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(shell::PathFromCopyData(span(bytes)), text);
    // The explicit length 4 keeps the embedded NULs, which would otherwise cut the literal to
    // nothing. The X after the NUL unit must be dropped.
    EXPECT_EQ(shell::PathFromCopyData(span(bytes + std::string("\0\0X\0", 4))), text);
    // One byte is only half a UTF-16 unit, so no path results.
    EXPECT_FALSE(shell::PathFromCopyData(span(std::string("A", 1))));
}

TEST(DiskPanes, WarningFromNinetyPercentAndHiddenWithoutASize) {
    constexpr uint64_t kGiB = 1024ull * 1024 * 1024;
    // The first value is the free space: 10 of 100 free means 90 percent used, exactly on the
    // warning limit. With 11 free it is 89.
    const auto at90 = shell::ComputeDiskPanes(shell::DiskSpace{10 * kGiB, 100 * kGiB, u"c:\\"});
    EXPECT_TRUE(at90.shown);
    EXPECT_TRUE(at90.warning);
    EXPECT_EQ(at90.position, 90);
    EXPECT_EQ(at90.text, u"90.0%  C: 90.00GB/100.00GB");
    const auto below = shell::ComputeDiskPanes(shell::DiskSpace{11 * kGiB, 100 * kGiB, u"C:"});
    EXPECT_FALSE(below.warning);
    EXPECT_EQ(below.position, 89);
    EXPECT_FALSE(shell::ComputeDiskPanes(shell::DiskSpace{0, 0, u"C:"}).shown);
    EXPECT_FALSE(shell::ComputeDiskPanes(std::nullopt).shown);
}

}  // namespace
