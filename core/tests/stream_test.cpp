/*
 * Checks the length-prefixed strings, blobs and arrays written to a file object, and some folder
 * helpers. Each stream test writes, seeks back to the start and reads in the same order, since
 * nothing but the sizes marks where an item ends. Sizes come from the file, so a reader must check
 * them against what is really there.
 */
#include "core/stream.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/file_helpers.h"
#include "core/memfile.h"
#include "os/bytes.h"
#include "os/text.h"

namespace fs = std::filesystem;

TEST(Stream, StringsRoundTripAndEmptyOnesTakeFourBytes) {
    CMemFileExt f;
    StreamWriteString(f, u"张三 Zhang");
    StreamWriteString(f, u"");
    f.Seek(0, CFile::begin);
    // The junk shows that reading an empty string clears the target.
    std::u16string a, b = u"junk";
    EXPECT_EQ(StreamReadString(f, a), 16u);
    EXPECT_EQ(a, u"张三 Zhang");
    EXPECT_EQ(StreamReadString(f, b), 4u);
    EXPECT_TRUE(b.empty());
    // The reads consumed exactly what the writes produced.
    EXPECT_EQ(f.GetPosition(), f.GetLength());
}

TEST(Stream, HostileCountsAllocateNothing) {
    uint8_t bytes[8];
    // The count claims about two billion, but only four bytes follow it.
    os::StoreU32(bytes, 0x7FFFFFFF);
    os::StoreU32(bytes + 4, 0x00410041);
    CMemFileExt f;
    f.Write(bytes, 8);
    f.Seek(0, CFile::begin);
    std::u16string s;
    EXPECT_EQ(StreamReadString(f, s), 0u);
    EXPECT_TRUE(s.empty());

    f.Seek(0, CFile::begin);
    uint8_t buf[4];
    uint32_t stored = 0;
    EXPECT_EQ(StreamReadBlob(f, buf, sizeof buf, &stored, nullptr), 0u);
    // The stored count is reported even though the blob is refused.
    EXPECT_EQ(stored, 0x7FFFFFFFu);

    CMemFileExt g;
    // An array starts with the element size, then the count.
    os::StoreU32(bytes, 20);
    os::StoreU32(bytes + 4, 1000000);  // far more elements than the file holds
    g.Write(bytes, 8);
    g.Seek(0, CFile::begin);
    uint8_t slots[20 * 4];
    EXPECT_EQ(StreamReadArray(g, slots, 20, 4, nullptr, nullptr), 0u);
}

TEST(Stream, BlobLargerThanTheBufferIsSkippedWhole) {
    CMemFileExt f;
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    StreamWriteBlob(f, ten, 10);
    StreamWriteString(f, u"x");
    f.Seek(0, CFile::begin);
    uint8_t four[4] = {};
    uint32_t stored = 0;
    EXPECT_EQ(StreamReadBlob(f, four, 4, &stored, nullptr), 4u);
    EXPECT_EQ(stored, 10u);
    EXPECT_EQ(four[3], 4);
    std::u16string s;
    // Reads "x" only if the six bytes that did not fit were skipped.
    StreamReadString(f, s);
    EXPECT_EQ(s, u"x");
}

TEST(Stream, ArraysAdaptToTheCallersElementSize) {
    std::vector<uint8_t> records(20 * 73);
    // Each 20-byte element is filled with its number from 1, so one byte tells which element
    // landed in a slot.
    for (size_t i = 0; i < records.size(); ++i) records[i] = static_cast<uint8_t>(i / 20 + 1);
    CMemFileExt f;
    StreamWriteArray(f, records.data(), 20, 73);

    f.Seek(0, CFile::begin);
    std::vector<uint8_t> same(20 * 100);
    uint32_t size = 0, count = 0;
    EXPECT_EQ(StreamReadArray(f, same.data(), 20, 100, &size, &count), 1460u);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(count, 73u);

    f.Seek(0, CFile::begin);
    std::vector<uint8_t> wide(24 * 100, 0xEE);
    // The result counts bytes copied, 20 * 73, not the 24-byte slots they went to.
    EXPECT_EQ(StreamReadArray(f, wide.data(), 24, 100, nullptr, nullptr), 1460u);
    EXPECT_EQ(wide[24], 2);       // element 1 starts at slot 1
    EXPECT_EQ(wide[20], 0xEE);    // the end of a larger slot is left as it was

    f.Seek(0, CFile::begin);
    std::vector<uint8_t> narrow(8 * 2);
    // Two elements cut to 8 bytes give 16. The other 12 bytes of each are skipped, so the next
    // slot starts with element 2.
    EXPECT_EQ(StreamReadArray(f, narrow.data(), 8, 2, nullptr, nullptr), 16u);
    EXPECT_EQ(narrow[8], 2);
    EXPECT_EQ(f.GetPosition(), 8u + 2 * 20);  // elements beyond the largest count stay
}

TEST(FileHelpers, AppendBackslashAndFolderTree) {
    // An empty path stays empty, since a lone separator would mean the root folder.
    std::u16string empty, dir = u"a/b", done = u"c/";
    AppendBackslash(empty);
    AppendBackslash(dir);
    AppendBackslash(done);
    EXPECT_EQ(empty, u"");
    EXPECT_EQ(dir, u"a/b/");
    EXPECT_EQ(done, u"c/");

    const fs::path root = fs::path(::testing::TempDir()) / ("tree_" + std::to_string(::getpid()));
    fs::create_directories(root / "full");
    fs::create_directories(root / "empty");
    std::ofstream(root / "a.txt") << "a";
    std::ofstream(root / "full" / "b.txt") << "b";
    const std::u16string rootText = os::FromUtf8(root.string());
    // Files directly in the folder and empty subfolders go, but a subfolder with content stays and
    // makes the result false.
    EXPECT_FALSE(DeleteFolderTree(rootText));
    EXPECT_FALSE(fs::exists(root / "a.txt"));
    EXPECT_FALSE(fs::exists(root / "empty"));
    EXPECT_TRUE(fs::exists(root / "full" / "b.txt"));
    fs::remove_all(root / "full");
    EXPECT_TRUE(DeleteFolderTree(rootText));

    const std::u16string temp = MakeUniqueTempFolder(rootText);
    // The folder, a separator, a name of eight characters and a closing separator.
    EXPECT_EQ(temp.size(), rootText.size() + 1 + 8 + 1);
    EXPECT_EQ(temp.back(), u'/');
}
