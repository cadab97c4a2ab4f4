/*
 * Tests a memory file that is saved to disk, optionally scrambled under a key from its file name
 * and closed by a CRC trailer, and is loaded and verified again. The MemFileTest cases work in a
 * folder made anew for each test; they cover round trips, file modes, failed saves, links, size
 * limits, seeking and loading through a folder descriptor. The Scramble cases fix the stored form,
 * on which existing files depend. A save returns 1 for success and 0 for failure, while
 * VerifyCrcTrailer and FlushToBoundFile have further codes.
 */
#include "core/memfile.h"

#include <filesystem>
#include <fstream>
#include <numeric>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/checksum.h"
#include "os/save_temp.h"
#include "os/text.h"

namespace fs = std::filesystem;

namespace {

class MemFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        dir_ = fs::path(::testing::TempDir()) / ("memfile_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // A test may have made the folder read-only, and then its entries could not be removed.
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }
    std::u16string Path(const char* name) const { return os::FromUtf8((dir_ / name).string()); }
    static std::vector<uint8_t> ReadAll(const std::u16string& p) {
        std::ifstream in(os::ToUtf8(p), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static std::vector<uint8_t> Content(size_t n) {
        std::vector<uint8_t> v(n);
        // The bytes count up from 7 and wrap from 255 to 0 at index 249, so longer contents repeat
        // every 256 bytes.
        std::iota(v.begin(), v.end(), uint8_t{7});
        return v;
    }
    fs::path dir_;
};

}  // namespace

TEST_F(MemFileTest, SavedWithTrailerLoadsBackAndDetectsEveryChangedByte) {
    const auto content = Content(100);
    CMemFileExt out;
    out.Write(content.data(), 100);
    ASSERT_EQ(out.SaveFile(Path("Rec.rif"), true, 4), 1);
    auto stored = ReadAll(Path("Rec.rif"));
    // The trailer adds 4 bytes to the 100. The offset 4 passed to SaveFile leaves the first 4
    // bytes readable, and scrambling starts behind them.
    ASSERT_EQ(stored.size(), 104u);
    EXPECT_TRUE(std::equal(content.begin(), content.begin() + 4, stored.begin()));
    EXPECT_FALSE(std::equal(content.begin() + 4, content.end(), stored.begin() + 4));

    CMemFileExt in;
    ASSERT_EQ(in.LoadFile(Path("Rec.rif")), 1);
    EXPECT_EQ(in.GetKeyName(), u"REC.RIF");
    // The refused call must leave the data as loaded, because the next line verifies the same
    // object.
    EXPECT_EQ(in.VerifyCrcTrailer(0, true), 0);  // offset 0 is refused
    ASSERT_EQ(in.VerifyCrcTrailer(4, true), 1);
    ASSERT_EQ(in.GetLength(), 100u);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), in.GetBufferPtr()));

    // Steps of 13 damage bytes 0, 13 and so on up to 91. Byte 0 lies in the readable head, so the
    // checksum has to cover that part as well as the scrambled one.
    for (size_t i = 0; i < stored.size(); i += 13) {
        auto damaged = stored;
        damaged[i] ^= 0x40;
        CMemFileExt d;
        // The key comes from the name, so the damaged copy is attached under the same one; its
        // lower case makes no difference.
        ASSERT_EQ(d.Attach(damaged.data(), static_cast<uint32_t>(damaged.size()), u"", u"rec.rif"), 1);
        EXPECT_EQ(d.VerifyCrcTrailer(4, true), 2) << "byte " << i;
    }
    CMemFileExt tiny;
    // Seven bytes are one too few for the 4-byte head and the 4-byte trailer, which gives 3 and
    // not the mismatch code 2.
    const uint8_t seven[7] = {};
    tiny.Attach(seven, 7, u"", u"x.rif");
    EXPECT_EQ(tiny.VerifyCrcTrailer(4, true), 3);
}

TEST_F(MemFileTest, KeyIgnoresLetterCaseButNotTheName) {
    const auto content = Content(37);
    auto save = [&](const char* name) {
        CMemFileExt f;
        f.Write(content.data(), 37);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(f.SaveToString(os::FromUtf8(name), u"x", true, 4, bytes), 1);
        return bytes;
    };
    // Content, offset and second argument are the same in each call, so a difference in the bytes
    // can come only from the name.
    EXPECT_EQ(save("H260101ABCDEF.rif"), save("h260101abcdef.RIF"));
    EXPECT_NE(save("H260101ABCDEF.rif"), save("H260101ABCDEG.rif"));
}

TEST_F(MemFileTest, SavingTwiceWritesTheSameFile) {
    const auto content = Content(50);
    CMemFileExt f;
    f.Write(content.data(), 50);
    std::vector<uint8_t> first, second;
    ASSERT_EQ(f.SaveFile(Path("a.bin"), true, 4, &first), 1);
    // Saving must leave the content in memory as it was. If the first save left it scrambled or
    // with the trailer attached, the second would write different bytes.
    ASSERT_EQ(f.SaveFile(Path("a.bin"), true, 4, &second), 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(ReadAll(Path("a.bin")), second);
}

// A saved file is shared through the group as the file it replaces was: a new one gets what
// the umask gives a new file, one saved again keeps its owner's and group's access, whatever
// the saver's umask, but never more for others than the umask leaves them (the program's
// leaves them nothing) and never a setuid, setgid or sticky bit.
TEST_F(MemFileTest, ASavedFileKeepsItsGroupsAccessAndNothingMore) {
    // The umask belongs to the whole process, so the old one is kept and put back at the end for
    // the tests that follow.
    const mode_t before = ::umask(007);  // a user's 002 with the program's own 007
    CMemFileExt f;
    const auto content = Content(20);
    f.Write(content.data(), 20);
    const auto modeOf = [&](const char* name) {
        struct stat st {};
        // The mask 07777 keeps the setuid, setgid and sticky bits in the result, so the comparison
        // also shows that they are gone.
        return ::stat((dir_ / name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    const struct {
        const char* what;
        mode_t old;  // 0: no file there yet
        mode_t saved;
    } cases[] = {
        {"a new file", 0, 0660},
        {"a colleague's record open to the group", 0640, 0640},
        {"a file open to others for reading", 0644, 0640},
        {"a file open to others for writing", 0666, 0660},
        {"a setgid file", 02664, 0660},
        {"a setuid and sticky file", 05750, 0750},
        {"the owner's own", 0600, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the file, so the mode left by the previous save cannot carry
        // over. The old mode is then set by chmod, because the umask would cut it at creation.
        std::filesystem::remove(dir_ / "shared.rif");
        if (c.old) {
            std::ofstream(dir_ / "shared.rif") << "a colleague's";
            ::chmod((dir_ / "shared.rif").c_str(), c.old);
        }
        ASSERT_EQ(f.SaveFile(Path("shared.rif"), false, 0), 1);
        // For an old mode of 02664 the setgid bit is dropped and the umask 007 takes the 4 for
        // others, which leaves 0660.
        EXPECT_EQ(modeOf("shared.rif"), c.saved);
        EXPECT_EQ(ReadAll(Path("shared.rif")), content);
    }
    ::umask(before);
}

TEST_F(MemFileTest, FailedSaveKeepsTheOldFile) {
    const auto content = Content(20);
    CMemFileExt f;
    f.Write(content.data(), 20);
    ASSERT_EQ(f.SaveFile(Path("keep.bin"), false, 0), 1);
    const auto before = ReadAll(Path("keep.bin"));

    CMemFileExt g;
    const uint8_t other[3] = {1, 2, 3};
    g.Write(other, 3);
    EXPECT_EQ(g.SaveFile(Path("missing/keep.bin"), false, 0), 0);
    // g holds 3 bytes, so offset 3 leaves nothing to scramble. The save is refused before keep.bin
    // is touched.
    EXPECT_EQ(g.SaveFile(Path("keep.bin"), true, 3), 0);  // offset not below the length
    if (::geteuid() != 0) {  // root writes into read-only folders anyway
        // Without write permission on the folder the save can create no temporary file, even
        // though keep.bin itself is writable.
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(g.SaveFile(Path("keep.bin"), false, 0), 0);
        fs::permissions(dir_, fs::perms::owner_all);
    }
    EXPECT_EQ(ReadAll(Path("keep.bin")), before);
    // A failed save must also leave no temporary file behind.
    EXPECT_FALSE(fs::exists(os::SaveTempPath(dir_ / "keep.bin")));
}

// A save's temporary name is known beforehand (the file's, with this process's mark), and
// anyone who may write the folder may put a link there: the save writes nothing through it,
// fails, and leaves both the old file and the file the link names as they were.
TEST_F(MemFileTest, ASaveNeverWritesThroughALinkInItsTemporarysPlace) {
    const std::vector<uint8_t> old{'o', 'l', 'd'}, elsewhere{'e', 'l', 's', 'e'};
    std::ofstream(dir_ / "keep.bin") << "old";
    fs::create_directory(dir_ / "outside");
    std::ofstream(dir_ / "outside" / "letter.txt") << "else";
    // The link takes the very name that the save will want for its temporary file.
    fs::create_symlink(dir_ / "outside" / "letter.txt", os::SaveTempPath(dir_ / "keep.bin"));
    CMemFileExt f;
    const auto content = Content(20);
    f.Write(content.data(), 20);
    EXPECT_EQ(f.SaveFile(Path("keep.bin"), false, 0), 0);
    EXPECT_EQ(ReadAll(Path("keep.bin")), old);
    EXPECT_EQ(ReadAll(Path("outside/letter.txt")), elsewhere);
}

TEST_F(MemFileTest, BoundFileHonoursItsLimitAndSaysWhenItCut) {
    CMemFileExt f;
    f.SetBoundFileLimit(1000, true);
    const auto chunk = Content(600);
    int results[3];
    for (int& r : results) {
        f.Write(chunk.data(), 600);
        r = f.FlushToBoundFile(Path("card.dat"));
        // The buffer is emptied by each flush, also when part of the data was cut, so the next
        // Write starts afresh.
        EXPECT_EQ(f.GetLength(), 0u);
    }
    EXPECT_EQ(results[0], 1);
    // The first 600 bytes fit. The second flush has room for 400 and cuts 200, the third has no
    // room at all; both report 2, and the file stays at 1000 bytes.
    EXPECT_EQ(results[1], 2);
    EXPECT_EQ(results[2], 2);
    EXPECT_EQ(fs::file_size(dir_ / "card.dat"), 1000u);
    EXPECT_EQ(f.GetBoundWritten(), 1000u);
}

TEST_F(MemFileTest, SeekPastTheEndAndGrowth) {
    CMemFileExt f;
    const auto content = Content(50);
    f.Write(content.data(), 50);
    f.Seek(0, CFile::end);
    // Moving past the end from the current position is allowed and does not change the length by
    // itself. The write at 60 then makes it 61.
    EXPECT_EQ(f.Seek(10, CFile::current), 60u);
    EXPECT_EQ(f.GetLength(), 50u);
    const uint8_t one = 1;
    f.Write(&one, 1);
    EXPECT_EQ(f.GetLength(), 61u);
    // Counted from the end, a positive offset is refused, unlike the same kind of move from the
    // current position.
    EXPECT_THROW(f.Seek(1, CFile::end), CFileException);
    // The position is 61 after the write, so going back 100 would end below zero.
    EXPECT_THROW(f.Seek(-100, CFile::current), CFileException);

    // Constructed with 0, the file cannot grow, so even one byte is refused.
    CMemFileExt fixed(0);
    EXPECT_THROW(fixed.Write(&one, 1), CMemoryException);
    EXPECT_THROW(f.Write(nullptr, 1), CInvalidArgException);
}

TEST_F(MemFileTest, LoadAtReadsAnEntryOfAnOpenFolderAsLoadFileDoesAndNothingElse) {
    // Sizes around the first read's room and its growth.
    for (const size_t n : {size_t{1}, size_t{100}, size_t{16383}, size_t{16384}, size_t{16385}, size_t{70000}}) {
        const auto content = Content(n);
        std::ofstream(dir_ / "Rec.rif", std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(n));
        const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        CMemFileExt at(4096), whole(4096);
        // The limit of 1 << 20 bytes is above the largest size tried, so it plays no part here.
        ASSERT_EQ(at.LoadFileAt(folder, "Rec.rif", Path("Rec.rif"), 1u << 20), 1) << n;
        ASSERT_EQ(whole.LoadFile(Path("Rec.rif")), 1);
        ::close(folder);
        ASSERT_EQ(at.GetLength(), n);
        EXPECT_TRUE(std::equal(content.begin(), content.end(), at.GetBufferPtr())) << n;
        EXPECT_EQ(at.GetPosition(), 0u);
        // Both ways of loading must give the same key name, because the key for the scrambled
        // bytes depends on it.
        EXPECT_EQ(at.GetKeyName(), whole.GetKeyName());
        EXPECT_EQ(at.GetFileName(), whole.GetFileName());
        EXPECT_EQ(at.GetFilePath(), whole.GetFilePath());
    }

    // What is refused leaves the file empty and never waits: a link (even to a good file), a
    // FIFO with no writer, a folder, an empty or missing file, one over the largest size.
    const auto content = Content(300);
    std::ofstream(dir_ / "big.rif", std::ios::binary).write(reinterpret_cast<const char*>(content.data()), 300);
    std::ofstream(dir_ / "empty.rif").close();
    fs::create_symlink(dir_ / "big.rif", dir_ / "link.rif");
    ASSERT_EQ(::mkfifo((dir_ / "fifo.rif").c_str(), 0600), 0);
    fs::create_directory(dir_ / "sub.rif");
    const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    CMemFileExt f(4096);
    // A file exactly as large as the limit is accepted; the last entry in the list below asks for
    // the same file with 299 and is refused. This load also fills f, so the first refusal has
    // something to clear.
    ASSERT_EQ(f.LoadFileAt(folder, "big.rif", Path("big.rif"), 300), 1);
    struct Refused {
        const char* name;
        uint32_t largest;
    };
    for (const Refused& r : {Refused{"link.rif", 1000}, Refused{"fifo.rif", 1000}, Refused{"sub.rif", 1000},
                             Refused{"empty.rif", 1000}, Refused{"missing.rif", 1000}, Refused{"big.rif", 299}}) {
        EXPECT_EQ(f.LoadFileAt(folder, r.name, Path(r.name), r.largest), 0) << r.name;
        EXPECT_EQ(f.GetLength(), 0u) << r.name;
        EXPECT_TRUE(f.GetFilePath().empty()) << r.name;
    }
    // An invalid folder descriptor is reported as a failed load as well.
    EXPECT_EQ(f.LoadFileAt(-1, "big.rif", Path("big.rif"), 1000), 0);
    ::close(folder);
}

TEST(Scramble, TableIsPinned) {
    // Stored files depend on these values: changing the table makes old files unreadable.
    const uint32_t* t = ScrambleTable();
    EXPECT_EQ(t[0], 0xD45F5F60u);
    EXPECT_EQ(t[1], 0xD5286733u);
    EXPECT_EQ(t[255], 0x55BBA382u);
}

TEST(Scramble, StoredFormIsPinned) {
    CMemFileExt f;
    const uint8_t content[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    f.Write(content, sizeof content);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(f.SaveToString(u"H260101ABCDEF.rif", u"x", true, 4, bytes), 1);
    ASSERT_EQ(bytes.size(), 15u);
    // One checksum stands for all 15 stored bytes, 11 of content and 4 of trailer. A change to the
    // key, the scrambling or the trailer shows up here, even one that still loads its own output.
    EXPECT_EQ(Crc32Update(0, bytes.data(), bytes.size()), 0x75CC1C81u);
}

TEST(Scramble, TailBytesRoundTrip) {
    // Lengths 0 to 11 take in each remainder modulo 4, so a tail of 1, 2 or 3 bytes is tried with
    // and without full groups of four before it.
    for (uint32_t n = 0; n < 12; ++n) {
        std::vector<uint8_t> v(n);
        std::iota(v.begin(), v.end(), uint8_t{1});
        auto w = v;
        ScrambleBytes(w.data(), n, 12345, true);
        // With no bytes both vectors are empty and equal, so the check for a change is skipped.
        if (n) {
            EXPECT_NE(w, v);
        }
        // The same key with false as the last argument undoes the scrambling in place.
        ScrambleBytes(w.data(), n, 12345, false);
        EXPECT_EQ(w, v);
    }
}
