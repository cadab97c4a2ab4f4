/*
 * Checks how a record turns into file names and paths, and what deleting, locking and reading
 * settings then do with those files. The naming tests fill a temporary folder with ".rif" files
 * and see which code is chosen next, while the path tests compare strings only and touch no disk.
 * The deletion, lock and ini tests build a RecordInfo in memory, create the files it would own,
 * and look at what is left or reported. Steps within a test build on each other, since files made
 * or left by one check are often the setup of the next.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/appfolder.h"
#include "records/record_change_rights.h"
#include "records/record_files.h"
#include "records/record_info.h"
#include "record_test_util.h"

using namespace rectest;

namespace {

// Midnight keeps the sums easy to follow: the time gives the date part "200615" and adds nothing
// to the code value, so a key of this time, 30 and 5 stands for 35.
constexpr int64_t kJune15 = 1592179200;  // 2020-06-15 00:00 UTC; the tests run with TZ=UTC

// Builds a record in memory only; a test creates the files it needs itself. The folder is joined
// to the name as it is, so it must end with a separator. `parts` sets just the number of parts,
// which matters to multi-part records.
RecordInfo RecordIn(const std::u16string& folder, uint32_t flags, size_t parts = 0) {
    RecordInfo r;
    r.Reset(nullptr, 1, flags);
    r.name = u"H200615ABCDEF";
    r.rifPath = folder + r.name + u".rif";
    r.dataFileName = u"H200615ABCDEF.dat";
    r.parts.resize(parts);
    return r;
}

// Holds an exclusive lock on a file through a descriptor of its own, as another process would.
class HeldLock {
public:
    // The file is created first because the open below does not create one. A flock belongs to the
    // open file description, so this separate open conflicts with the record's own attempt even
    // within one process. LOCK_NB makes a lock already held elsewhere fail the expectation instead
    // of hanging the test.
    explicit HeldLock(const std::u16string& path) {
        Touch(path);
        fd_ = ::open(os::ToUtf8(path).c_str(), O_RDONLY);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    // Closing the only descriptor releases the lock, but the lock file itself stays in the folder
    // for later checks.
    ~HeldLock() { ::close(fd_); }

private:
    int fd_ = -1;
};

}  // namespace

TEST(RecordNames, CodesOfTheVectors) {
    // The code is not plain base 36, where 36 would be 000010: here 36 gives 000000, the same as
    // 0. Two values can therefore share a code, and a code cannot be turned back into its value.
    const std::pair<uint32_t, const char16_t*> cases[] = {
        {0, u"000000"}, {35, u"00000Z"}, {36, u"000000"}, {64, u"00001S"},
        {4294967295u, u"333333"}, {123456789, u"07Y8G9"}};
    for (auto [v, code] : cases) {
        std::u16string out;
        MakeRecordNameCode(v, out);
        EXPECT_EQ(out, code) << v;
    }
    std::u16string out;
    // A part number is appended after the code, behind an underscore.
    MakeRecordNameCode(64, out, 3);
    EXPECT_EQ(out, u"00001S_3");
}

TEST(RecordNames, ChoosesFreeNamesInTheFolder) {
    TempDir dir("names");
    const RecordNameKey key{kJune15, 30, 5};  // v = 35
    std::vector<std::u16string> names;
    ASSERT_TRUE(MakeRecordFolderName(dir.Folder(), names, nullptr, key));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"H20061500000Z"}));

    // The first code taken: the next value is tried (35 + 1 = 36 gives 000000).
    Touch(dir.File("H20061500000Z.rif"));
    std::u16string base;
    // Ungrouped, each of the three names gets a code of its own, and `base` receives the first of
    // them.
    RecordFolderNameOptions three{3, false, false, &base};
    ASSERT_TRUE(MakeRecordFolderName(dir.Folder(), names, &three, key));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"H200615000000", u"H200615000001", u"H200615000002"}));
    EXPECT_EQ(base, u"H200615000000");

    // Grouped with a base name: the base must be free, the parts follow it.
    RecordFolderNameOptions withBase{2, false, true, &base};
    ASSERT_TRUE(MakeRecordFolderName(dir.Folder(), names, &withBase, key));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"H200615000000_1", u"H200615000000_2"}));
    EXPECT_EQ(base, u"H200615000000");

    // Grouped without a base name: every part name must be free.
    Touch(dir.File("H20061500000Z_2.rif"));
    Touch(dir.File("H200615000000_1.rif"));
    // From 35 on, 00000Z fails because its part 2 exists and 000000 because its part 1 does, so
    // both parts land on the third code, 000001.
    RecordFolderNameOptions grouped{2, true, false, &base};
    ASSERT_TRUE(MakeRecordFolderName(dir.Folder(), names, &grouped, key));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"H200615000001_1", u"H200615000001_2"}));
    // A key whose sum is one higher gets the neighbouring code.
    ASSERT_TRUE(MakeRecordFolderName(dir.Folder(), names, &grouped, RecordNameKey{kJune15, 31, 5}));
    EXPECT_EQ(names.front(), u"H200615000001_1");

    // A single name is never grouped.
    RecordFolderNameOptions one{1, true, false, nullptr};
    ASSERT_TRUE(MakeRecordFolderName(dir.Folder(), names, &one, RecordNameKey{kJune15, 64, 0}));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"H20061500001S"}));

    // Asking for no names is a failure, and it also clears the name left in the vector by the call
    // before.
    RecordFolderNameOptions none{0, false, false, nullptr};
    EXPECT_FALSE(MakeRecordFolderName(dir.Folder(), names, &none, key));
    EXPECT_TRUE(names.empty());

    // The id carries the key: the time in its first 8 bytes, then two 32-bit numbers. 60 + 4 = 64
    // gives the code 00001S.
    std::array<uint8_t, 16> id{};
    os::StoreU64(id.data(), kJune15);
    os::StoreU32(id.data() + 8, 60);
    os::StoreU32(id.data() + 12, 4);
    SetRecordFolder(dir.Folder());
    EXPECT_EQ(MakeNewRecordName(RecordNameKey::FromRecordId(id)), u"H20061500001S");
    // The record folder is a setting that outlives this test's objects, so it must not go on
    // pointing at the temporary folder.
    SetRecordFolder(u"");
    EXPECT_EQ(GetRecordFolder(), GetAppFolder() + u"HRDATA");
}

TEST(RecordPaths, SubfolderAndMultiPartLayout) {
    const std::u16string F = u"/data/HRDATA/";
    // With the subfolder flag only the ".rif" stays in the record folder, where it can be found;
    // the data and ini files go one level down.
    RecordInfo sub = RecordIn(F, rif::kFlagSubfolder);
    std::u16string p;
    sub.GetFilePath(p, u".rif", -1);
    EXPECT_EQ(p, F + u"H200615ABCDEF.rif");
    sub.GetFilePath(p, u".dat", -1);
    EXPECT_EQ(p, F + u"H200615ABCDEF/H200615ABCDEF.dat");
    EXPECT_EQ(sub.GetDataFolder(), F + u"H200615ABCDEF/");
    EXPECT_EQ(sub.GetFolder(), F);
    EXPECT_EQ(sub.GetIniPath(), F + u"H200615ABCDEF/H200615ABCDEF.ini");

    // Part indexes count from 0 while file suffixes count from 1, so index 0 is "_1"; -1 means the
    // record as a whole and adds no suffix.
    RecordInfo multi = RecordIn(F, rif::kFlagMultiPart, 2);
    multi.GetDataFilePath(p, 0);
    EXPECT_EQ(p, F + u"H200615ABCDEF_1.dat");
    multi.GetDataFilePath(p, -1);
    EXPECT_EQ(p, F + u"H200615ABCDEF.dat");
    // The ".cfg" and ".rif" belong to all parts together, so a part index is ignored for them,
    // whatever the extension's case.
    multi.GetFilePath(p, u".cfg", 1);
    EXPECT_EQ(p, F + u"H200615ABCDEF.cfg");
    multi.GetFilePath(p, u".RIF", 1);
    EXPECT_EQ(p, F + u"H200615ABCDEF.RIF");
    multi.GetFilePath(p, u".evt", 1);
    EXPECT_EQ(p, F + u"H200615ABCDEF_2.evt");
    multi.GetPartName(p, 1);
    EXPECT_EQ(p, u"H200615ABCDEF_2");

    MakeRecordFilePath(p, u"N", u"/r", true, true, u".pac", 0);
    EXPECT_EQ(p, u"/r/N/N_1.pac");
    EXPECT_EQ(MakeRecordPath(u"/r", u"N", true, true), u"/r/N/");
    // A backslash at the end already counts as a separator, so no slash is added after it. Without
    // a subfolder or a closing separator, as in the next check, all trailing slashes are dropped.
    EXPECT_EQ(MakeRecordPath(u"/r\\", u"N", true, false), u"/r\\N");
    EXPECT_EQ(MakeRecordPath(u"/r//", u"N", false, false), u"/r");

    EXPECT_EQ(GetFileExtension(u"a.b.Dat"), u".Dat");
    EXPECT_EQ(GetFileExtension(u"noext"), u"");
    RecordInfo r;
    // Only the last extension is cut off, so a name may itself contain dots.
    r.SetNameFromFile(u"H1.rif.bak");
    EXPECT_EQ(r.name, u"H1.rif");
}

TEST(RecordDeletion, ByExtensionForSingleAndMultiPartRecords) {
    TempDir dir("del");
    FillRecordExtensionLists();
    ASSERT_EQ(GetRecordExtensions().size(), 17u);
    RecordInfo single = RecordIn(dir.Folder(), 0);
    for (const auto& ext : GetRecordExtensions()) Touch(dir.Folder() + single.name + ext);
    // Neither file is the single record's: one has an unlisted extension, the other the name of a
    // part.
    Touch(dir.File("H200615ABCDEF.xyz"));
    Touch(dir.File("H200615ABCDEF_1.dat"));
    single.DeleteFiles();
    for (const auto& ext : GetRecordExtensions()) EXPECT_FALSE(FileExists(dir.Folder() + single.name + ext));
    EXPECT_TRUE(FileExists(dir.File("H200615ABCDEF.xyz")));
    EXPECT_TRUE(FileExists(dir.File("H200615ABCDEF_1.dat")));

    RecordInfo none = RecordIn(dir.Folder(), rif::kFlagMultiPart, 0);
    Touch(dir.File("H200615ABCDEF.rif"));
    none.DeleteFiles();  // no parts: nothing is deleted
    EXPECT_TRUE(FileExists(dir.File("H200615ABCDEF.rif")));

    // The ".rif" and "_1.dat" are still there from the steps above. The plain ".dat" must survive,
    // because a multi-part record keeps its data under suffixed names only.
    RecordInfo multi = RecordIn(dir.Folder(), rif::kFlagMultiPart, 2);
    for (const char* f : {"H200615ABCDEF.cfg", "H200615ABCDEF_2.dat", "H200615ABCDEF.dat"}) Touch(dir.File(f));
    multi.DeleteFiles();
    EXPECT_FALSE(FileExists(dir.File("H200615ABCDEF.rif")));
    EXPECT_FALSE(FileExists(dir.File("H200615ABCDEF.cfg")));
    EXPECT_FALSE(FileExists(dir.File("H200615ABCDEF_1.dat")));
    EXPECT_FALSE(FileExists(dir.File("H200615ABCDEF_2.dat")));
    EXPECT_TRUE(FileExists(dir.File("H200615ABCDEF.dat")));
}

TEST(RecordDeletion, RecordFolderWithOptions) {
    TempDir dir("delfolder");
    const std::u16string sub = dir.File("N/");
    std::filesystem::create_directories(os::ToUtf8(sub));
    for (const char* f : {"N.dat", "N.RPT", "N.ini", "noext"}) Touch(sub + os::FromUtf8(f));
    Touch(dir.File("N.rif"));

    // With this option the report and the ini file stay, the extension compared without case, and
    // so does the folder holding them. The ".rif" lies outside the subfolder and is not touched.
    EXPECT_TRUE(DeleteRecordFolder(dir.Folder(), u"N", 0x1));
    EXPECT_FALSE(FileExists(sub + u"N.dat"));
    EXPECT_FALSE(FileExists(sub + u"noext"));
    EXPECT_TRUE(FileExists(sub + u"N.RPT"));
    EXPECT_TRUE(FileExists(sub + u"N.ini"));
    EXPECT_TRUE(FileExists(dir.File("N.rif")));

    EXPECT_FALSE(DeleteRecordFolder(dir.Folder(), u"", 0x2));
    EXPECT_FALSE(DeleteRecordFolder(dir.Folder(), u"..", 0x2));
    // This path would lead back to N itself, yet it is refused: a record name may not walk through
    // folders.
    EXPECT_FALSE(DeleteRecordFolder(dir.Folder(), u"N/../N", 0x2));
    EXPECT_TRUE(FileExists(sub + u"N.ini"));

    // A record in a subfolder goes with its folder and its ".rif".
    RecordInfo r = RecordIn(dir.Folder(), rif::kFlagSubfolder);
    r.name = u"N";
    r.rifPath = dir.File("N.rif");
    r.DeleteFiles();
    EXPECT_FALSE(FileExists(dir.File("N.rif")));
    EXPECT_FALSE(std::filesystem::exists(os::ToUtf8(sub)));
    EXPECT_FALSE(DeleteRecordFolder(dir.Folder(), u"N", 0));  // already gone
}

// Anyone of the folder's group may put a link named ".deleting" there: a delete neither moves
// the ".rif" through it nor removes anything where it leads, and the record still goes whole
// (its ".rif" removed in place). The check before a delete passes such a link by.
TEST(RecordDeletion, ADeletingLinkLeadsNowhereElse) {
    TempDir dir("dellink"), outside("dellinkout");
    // It has the same name as the record's own ".rif", so a move through the link would overwrite
    // it and a removal there would lose it; the distinct content shows either.
    Touch(outside.File("H200615ABCDEF.rif"), "outside");
    std::filesystem::create_directory_symlink(outside.Path(), dir.Path() / ".deleting");
    RecordInfo r = RecordIn(dir.Folder(), 0);
    for (const char16_t* ext : {u".rif", u".dat"}) Touch(dir.Folder() + r.name + ext);
    EXPECT_EQ(records::WhyRecordChangeRefused(r, records::RecordChange::kDelete, u""), u"");
    r.DeleteFiles();
    EXPECT_EQ(ReadAll(outside.File("H200615ABCDEF.rif")), (std::vector<uint8_t>{'o', 'u', 't', 's', 'i', 'd', 'e'}));
    for (const char16_t* ext : {u".rif", u".dat"}) EXPECT_FALSE(FileExists(dir.Folder() + r.name + ext)) << os::ToUtf8(ext);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / ".deleting"));
}

TEST(RecordLock, HeldLockFilesMarkTheRecordLocked) {
    TempDir dir("lock");
    RecordInfo single = RecordIn(dir.Folder(), 0);
    EXPECT_FALSE(single.IsLocked());  // no ".lck"
    Touch(dir.File("H200615ABCDEF.lck"));
    EXPECT_FALSE(single.IsLocked());  // present but free
    {
        HeldLock held(dir.File("H200615ABCDEF.lck"));
        EXPECT_TRUE(single.IsLocked());
    }
    EXPECT_FALSE(single.IsLocked());

    // Multi-part: the cause of the last failed open decides.
    RecordInfo multi = RecordIn(dir.Folder(), rif::kFlagMultiPart, 2);
    {
        HeldLock held(dir.File("H200615ABCDEF_2.lck"));
        EXPECT_TRUE(multi.IsLocked());  // part 1 missing, part 2 held
    }
    {
        HeldLock held(dir.File("H200615ABCDEF_1.lck"));
        // The block above left part 2's lock file behind, merely unlocked. It has to go so that
        // part 2 fails as missing, after part 1 failed as held.
        std::filesystem::remove(os::ToUtf8(dir.File("H200615ABCDEF_2.lck")));
        EXPECT_FALSE(multi.IsLocked());  // part 1 held, but the last failure is a missing file
    }
}

TEST(RecordIni, BuiltInValues) {
    TempDir dir("ini");
    RecordInfo r = RecordIn(dir.Folder(), 0);
    // Covers keys compared without case, blanks trimmed around key and value, and CRLF line ends.
    Touch(r.GetIniPath(), "[BuiltIn]\r\nDevice = HX-3 \r\nEmpty=\r\n");
    std::u16string v = u"junk";
    EXPECT_TRUE(r.ReadBuiltInValue(u"", v, u"device"));
    EXPECT_EQ(v, u"HX-3");
    // A failed read clears the output, so the value from the previous read cannot be mistaken for
    // a result. A key with nothing after its "=" counts as a failure too.
    EXPECT_FALSE(r.ReadBuiltInValue(u"", v, u"Missing"));
    EXPECT_TRUE(v.empty());
    EXPECT_FALSE(r.ReadBuiltInValue(u"", v, u"Empty"));
    EXPECT_FALSE(r.ReadBuiltInValue(u"", v, u""));
    Touch(dir.File("other.ini"), "[builtin]\nK=1\n");
    EXPECT_TRUE(r.ReadBuiltInValue(dir.File("other.ini"), v, u"K"));
    EXPECT_EQ(v, u"1");
}

TEST(RecordNames, JumpsToARandomCodeAfterAThousandTakenNames) {
    TempDir dir("jump");
    const std::u16string prefix = u"H200615";
    std::u16string code;
    // Both ends are included, so 1001 consecutive values starting at the key's own are taken,
    // enough to exhaust the one-by-one search.
    for (uint32_t v = 100; v <= 1100; ++v) {
        MakeRecordNameCode(v, code);
        Touch(dir.Folder() + prefix + code + u".rif");
    }
    std::vector<std::u16string> names;
    ASSERT_TRUE(MakeRecordFolderName(dir.Folder(), names, nullptr, RecordNameKey{kJune15, 100, 0}));
    ASSERT_EQ(names.size(), 1u);
    MakeRecordNameCode(1101, code);
    EXPECT_NE(names[0], prefix + code);  // not simply the next neighbour
    // The jump changes only the code; the seven characters of "H" and the date stay.
    EXPECT_EQ(names[0].substr(0, 7), prefix);
    EXPECT_FALSE(FileExists(dir.Folder() + names[0] + u".rif"));
}
