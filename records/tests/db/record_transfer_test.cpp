#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "core/sqlite/cpp_sqlite3.h"
#include "db_test_util.h"
#include "../renumbered_share.h"
#include "os_testing/share_mounts.h"
#include "os_testing/shared_group.h"
#include "records/db/holter_record_manager.h"
#include "records/db/record_transfer.h"
#include "ui/message_box_rules.h"

namespace {

namespace fs = std::filesystem;
using dbtest::TempDir;
using ui::IDCANCEL;
using ui::IDNO;
using ui::IDYES;
using rectest::FileExists;
using rectest::ReadAll;
using rectest::Touch;

fs::path P(const std::u16string& s) { return fs::path(os::ToUtf8(s)); }

struct RecSpec {
    uint32_t flags = 0;
    int parts = 0;
    bool dat = true;
    uint8_t status = 0;
    std::string content = "data";
};

// A record in `folder` with its ".rif", ".dat", ".evt" and ".rpt" (per part when multi-part).
RecordInfo MakeRec(const std::u16string& folder, const std::u16string& name, const RecSpec& spec = {}) {
    RecordInfo r = dbtest::MakeRecord(folder, name, [&](RecordInfo& rec) {
        rec.flags = spec.flags;
        rec.status = spec.status;
        rec.parts.resize(static_cast<size_t>(spec.parts));
    });
    r.Load(folder + name + u".rif");
    if (spec.flags & rif::kFlagSubfolder) fs::create_directory(P(folder + name));
    std::vector<int> parts;
    if (r.IsMultiPart())
        for (int i = 0; i < spec.parts; ++i) parts.push_back(i);
    else parts.push_back(-1);
    for (int part : parts)
        for (const char16_t* ext : {u".dat", u".evt", u".rpt"}) {
            if (!spec.dat && std::u16string(ext) == u".dat") continue;
            std::u16string path;
            r.GetFilePath(path, ext, part);
            Touch(path, spec.content);
        }
    return r;
}

// Every file under a folder with its bytes.
std::map<std::string, std::vector<uint8_t>> Snapshot(const fs::path& root) {
    std::map<std::string, std::vector<uint8_t>> out;
    // A link is no file of the folder's (and a share may refuse to follow it).
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.symlink_status().type() == fs::file_type::regular)
            out[fs::relative(e.path(), root).string()] = ReadAll(os::FromUtf8(e.path().string()));
    return out;
}

class FakeHost : public IRecordTransferHost {
public:
    std::vector<int> answers;
    std::vector<int> asked;
    std::vector<std::u16string> errors;
    std::vector<int> done;
    std::vector<float> percentAtDone;
    TransferProgress* progress = nullptr;
    std::function<bool(const RecordInfo&)> onDone;

    int Ask(int kind, const std::u16string&) override {
        asked.push_back(kind);
        if (answers.empty()) return 0;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void ShowError(const std::u16string& text) override { errors.push_back(text); }
    bool RecordDone(const TransferItem& item) override {
        done.push_back(item.index);
        if (progress) percentAtDone.push_back(progress->Percent());
        return onDone ? onDone(item.record) : true;
    }
};

struct Folders {
    TempDir src{"xfer_src"};
    TempDir dst{"xfer_dst"};
};

// The questions, their answers and the result of one record, for both directions.
TEST(RecordTransfer, QuestionsDecideEachRecord) {
    struct Case {
        const char* label;
        TransferKind kind;
        bool sameNamed;
        bool existing;
        RecSpec spec;
        std::vector<int> answers;
        int result;
        std::vector<int> asked;
        bool written;  // the target holds the source's ".rif"
    };
    const auto B = TransferKind::Backup;
    const auto I = TransferKind::Import;
    const RecSpec noDat{0, 0, false};
    const RecSpec reportOnly{0, 0, false, 4};
    const Case cases[] = {
        {"plain copy", B, false, false, {}, {}, kTransferDone, {}, true},
        {"existing, yes", B, false, true, {}, {IDYES}, kTransferDone, {kAskYesNoCancel}, true},
        {"existing, no", B, false, true, {}, {IDNO}, kTransferSkipped, {kAskYesNoCancel}, false},
        {"existing, cancel", B, false, true, {}, {IDCANCEL}, kTransferStop, {kAskYesNoCancel}, false},
        {"existing, window gone", B, false, true, {}, {}, kTransferStop, {kAskYesNoCancel}, false},
        {"existing, overwrite box", B, true, true, {}, {}, kTransferDone, {}, true},
        {"incomplete, yes skips", B, false, false, noDat, {IDYES}, kTransferIncomplete, {kAskYesNo}, false},
        {"incomplete, no stops", B, false, false, noDat, {IDNO}, kTransferStop, {kAskYesNo}, false},
        {"report only needs no .dat", B, false, false, reportOnly, {}, kTransferDone, {}, true},
        {"import existing, yes", I, false, true, {}, {IDYES}, kTransferDone, {kAskYesNoCancel}, true},
        {"import existing, no", I, false, true, {}, {IDNO}, kTransferSkipped, {kAskYesNoCancel}, false},
        {"import existing, skip box", I, true, true, {}, {}, kTransferSkipped, {}, false},
        {"import incomplete, yes", I, false, false, noDat, {IDYES}, kTransferDone, {kAskYesNo}, true},
        {"import incomplete, no", I, false, false, noDat, {IDNO}, kTransferStop, {kAskYesNo}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Folders f;
        const std::u16string name = u"H260101000001";
        RecordInfo rec = MakeRec(f.src.Folder(), name, c.spec);
        if (c.existing) {
            Touch(f.dst.Folder() + name + u".rif", "old rif");
            Touch(f.dst.Folder() + name + u".dat", "old dat");
        }
        const auto before = Snapshot(f.dst.Path());
        FakeHost host;
        host.answers = c.answers;
        TransferProgress progress;
        RecordTransfer t(host, progress, {c.kind, false, c.sameNamed}, f.dst.Folder());
        EXPECT_EQ(t.TransferRecord({7, rec}), c.result);
        EXPECT_EQ(host.asked, c.asked);
        EXPECT_TRUE(host.errors.empty());
        if (c.written) {
            EXPECT_EQ(ReadAll(f.dst.Folder() + name + u".rif"), ReadAll(f.src.Folder() + name + u".rif"));
            EXPECT_EQ(FileExists(f.dst.Folder() + name + u".dat"), c.spec.dat);
            EXPECT_EQ(host.done, std::vector<int>{7});
        } else {
            EXPECT_EQ(Snapshot(f.dst.Path()), before);
            EXPECT_TRUE(host.done.empty());
        }
        EXPECT_TRUE(FileExists(f.src.Folder() + name + u".rif"));
    }
}

TEST(RecordTransfer, MultiPartRecordKeepsItsLayout) {
    Folders f;
    const std::u16string name = u"H260101000002";
    RecordInfo rec = MakeRec(f.src.Folder(), name, {rif::kFlagSubfolder | rif::kFlagMultiPart, 2});
    FakeHost host;
    TransferProgress progress;
    RecordTransfer t(host, progress, {TransferKind::Backup, false, false}, f.dst.Folder());
    ASSERT_EQ(t.TransferRecord({0, rec}), kTransferDone) << (host.errors.empty() ? "" : os::ToUtf8(host.errors[0]));
    const std::string n = os::ToUtf8(name);
    std::set<std::string> files;
    for (const auto& [path, bytes] : Snapshot(f.dst.Path())) files.insert(path);
    EXPECT_EQ(files, (std::set<std::string>{n + ".rif", n + "/" + n + "_1.dat", n + "/" + n + "_2.dat",
                                            n + "/" + n + "_1.evt", n + "/" + n + "_2.evt",
                                            n + "/" + n + "_1.rpt", n + "/" + n + "_2.rpt"}));
}

// A move removes nothing before the copy is in place: with the ".rif" target blocked by
// something that is no record, nothing arrives, nothing is left half there and the source is
// untouched.
TEST(RecordTransfer, FailedMoveLeavesTheSourceRecordWhole) {
    Folders f;
    const std::u16string name = u"H260101000003";
    RecordInfo rec = MakeRec(f.src.Folder(), name, {rif::kFlagSubfolder | rif::kFlagMultiPart, 2});
    fs::create_directory(P(f.dst.Folder() + name + u".rif"));
    const auto before = Snapshot(f.src.Path());
    FakeHost host;
    TransferProgress progress;
    RecordTransfer t(host, progress, {TransferKind::Backup, true, true}, f.dst.Folder());
    EXPECT_EQ(t.TransferRecord({0, rec}), kTransferFailed);
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_TRUE(host.done.empty());
    EXPECT_EQ(Snapshot(f.src.Path()), before);
    EXPECT_TRUE(Snapshot(f.dst.Path()).empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(f.dst.Path()), {}), 1) << "a staging folder was left";
    EXPECT_FALSE(t.MovedAny());
}

// A target that is the source folder by another spelling, or a record name that would
// leave the target folder, is refused before any file is written or removed.
TEST(RecordTransfer, RefusesTargetsOutsideTheRecordsPlace) {
    Folders f;
    RecordInfo rec = MakeRec(f.src.Folder(), u"H260101000006", {rif::kFlagSubfolder});
    RecordInfo hostile = rec;
    hostile.name = u"../H260101000006";
    const auto srcBefore = Snapshot(f.src.Path());
    const std::u16string sameByLink = f.dst.Folder() + u"link";
    fs::create_directory_symlink(f.src.Path(), P(sameByLink));
    const auto dstBefore = Snapshot(f.dst.Path());
    const std::u16string srcName = os::FromUtf8(f.src.Path().filename().string());
    for (const std::u16string& target : {f.src.Folder() + u"../" + srcName, sameByLink + u"/"}) {
        SCOPED_TRACE(os::ToUtf8(target));
        FakeHost host;
        TransferProgress progress;
        RecordTransfer t(host, progress, {TransferKind::Backup, true, true}, target);
        EXPECT_EQ(t.TransferRecord({0, rec}), kTransferFailed);
        EXPECT_EQ(host.errors.size(), 1u);
        EXPECT_EQ(Snapshot(f.src.Path()), srcBefore);
    }
    FakeHost host;
    TransferProgress progress;
    RecordTransfer t(host, progress, {TransferKind::Import, true, true}, f.dst.Folder());
    EXPECT_EQ(t.TransferRecord({0, hostile}), kTransferFailed);
    EXPECT_EQ(Snapshot(f.src.Path()), srcBefore);
    EXPECT_EQ(Snapshot(f.dst.Path()), dstBefore);
}

TEST(RecordTransfer, MoveRemovesOnlyTheRecordsOwnFiles) {
    for (bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "with a foreign file" : "record files only");
        Folders f;
        const std::u16string name = u"H260101000004";
        RecordInfo rec = MakeRec(f.src.Folder(), name, {rif::kFlagSubfolder});
        const std::u16string notes = f.src.Folder() + name + u"/notes.txt";
        if (foreign) Touch(notes, "mine");
        Touch(f.src.Folder() + u"other.txt", "also mine");
        FakeHost host;
        TransferProgress progress;
        RecordTransfer t(host, progress, {TransferKind::Import, true, false}, f.dst.Folder());
        ASSERT_EQ(t.TransferRecord({0, rec}), kTransferDone);
        EXPECT_TRUE(t.MovedAny());
        EXPECT_FALSE(FileExists(f.src.Folder() + name + u".rif"));
        EXPECT_FALSE(FileExists(f.src.Folder() + name + u"/" + name + u".dat"));
        EXPECT_TRUE(FileExists(f.dst.Folder() + name + u"/" + name + u".dat"));
        EXPECT_TRUE(FileExists(f.src.Folder() + u"other.txt"));
        EXPECT_EQ(FileExists(notes), foreign);
        EXPECT_EQ(fs::exists(P(f.src.Folder() + name)), foreign);
    }
}

TEST(RecordTransfer, ReadOnlyFilesArriveWritable) {
    Folders f;
    const std::u16string name = u"H260101000005";
    RecordInfo rec = MakeRec(f.src.Folder(), name);
    for (const auto& e : fs::directory_iterator(f.src.Path()))
        fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::remove);
    FakeHost host;
    TransferProgress progress;
    RecordTransfer t(host, progress, {TransferKind::Backup, false, false}, f.dst.Folder());
    ASSERT_EQ(t.TransferRecord({0, rec}), kTransferDone);
    for (const auto& e : fs::directory_iterator(f.dst.Path()))
        EXPECT_NE(fs::status(e.path()).permissions() & fs::perms::owner_write, fs::perms::none) << e.path();
}

struct Umask {
    mode_t before;
    explicit Umask(mode_t mask) : before(::umask(mask)) {}
    ~Umask() { ::umask(before); }
};

// Imports `items` into the record folder `folder` as the program does, under `umask`, with
// the folder's record database on; the run's result.
int ImportUnder(mode_t umask, const std::vector<TransferItem>& items, const std::u16string& folder) {
    const Umask mask(umask);
    CHolterRecordManager list;
    list.SetFolder(folder);
    list.SetUseDatabase(true);
    list.Reload();
    FakeHost host;
    host.onDone = [&](const RecordInfo& r) { return list.StoreRecordFile(r.rifPath, r); };
    TransferProgress progress;
    RecordTransfer t(host, progress, {TransferKind::Import, false, false}, folder);
    return t.Run(items);
}

// A record folder is shared through its group: what an import writes there, the records'
// copies (a read-only source's too) and the folder's record database, gets what the umask
// gives a new file, whatever the source's own mode.
TEST(RecordTransfer, WhatAnImportWritesGetsWhatTheUmaskGivesANewFile) {
    for (const mode_t umask : {mode_t{002}, mode_t{022}})
        for (const mode_t source : {mode_t{0600}, mode_t{0444}}) {
            SCOPED_TRACE(std::to_string(umask) + " " + std::to_string(source));
            Folders f;
            const RecordInfo rec = MakeRec(f.src.Folder(), u"H260101000006");
            for (const auto& e : fs::directory_iterator(f.src.Path())) fs::permissions(e.path(), fs::perms(source));
            std::map<std::string, mode_t> modes, expected;
            ASSERT_EQ(ImportUnder(umask, {{0, rec}}, f.dst.Folder()), 0);
            for (const auto& e : fs::recursive_directory_iterator(f.dst.Path())) {
                modes[e.path().filename()] = static_cast<mode_t>(fs::symlink_status(e.path()).permissions() & fs::perms::all);
                expected[e.path().filename()] = 0666 & ~umask;
            }
            EXPECT_EQ(modes.count("RecInfo.db"), 1u);
            EXPECT_EQ(modes.count("H260101000006.dat"), 1u);
            EXPECT_EQ(modes, expected);
        }
}

// A record folder shared through a group whose setgid bit hands new entries its group: every
// file and folder an import brings in takes the folder's group, as every file of an acquired
// record does, whatever the importing user's own group.
TEST(RecordTransfer, AnImportIntoASetgidFolderGivesEveryFileTheFoldersGroup) {
    const std::optional<gid_t> shared = os_testing::AnotherGroup();
    if (!shared) GTEST_SKIP() << "this user has no group but its own to share a folder through";
    Folders f;
    ASSERT_TRUE(os_testing::ShareThroughGroup(f.dst.Path(), *shared));
    const RecordInfo flat = MakeRec(f.src.Folder(), u"H260101000007");
    const RecordInfo inFolder = MakeRec(f.src.Folder(), u"H260101000008", {rif::kFlagSubfolder});
    EXPECT_EQ(ImportUnder(002, {{0, flat}, {1, inFolder}}, f.dst.Folder()), 0);
    size_t entries = 0;
    for (const auto& e : fs::recursive_directory_iterator(f.dst.Path())) {
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, *shared) << e.path();
        ++entries;
    }
    EXPECT_GE(entries, 8u) << "two records' files, a subfolder and the database";
}

// Each record counts its share, empty ones included; an invalid entry keeps its share.
TEST(RecordTransfer, RunReportsEachRecordAndItsShare) {
    Folders f;
    std::vector<TransferItem> items;
    items.push_back({0, MakeRec(f.src.Folder(), u"H260101000010")});
    items.push_back({-1, {}});
    items.push_back({2, MakeRec(f.src.Folder(), u"H260101000011", {0, 0, true, 0, ""})});
    Touch(f.src.Folder() + u"H260101000011.rif", "");
    items.push_back({3, MakeRec(f.src.Folder(), u"H260101000012")});
    FakeHost host;
    TransferProgress progress;
    host.progress = &progress;
    RecordTransfer t(host, progress, {TransferKind::Backup, false, false}, f.dst.Folder());
    EXPECT_EQ(t.Run(items), 0);
    EXPECT_EQ(host.done, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(host.percentAtDone, (std::vector<float>{25, 75, 100}));

    // A stop ends the run with 4 and a failure with 1; later records are not reached.
    Touch(f.dst.Folder() + u"H260101000010.rif", "x");
    host.done.clear();
    host.answers = {IDCANCEL};
    EXPECT_EQ(t.Run(items), 4);
    EXPECT_TRUE(host.done.empty());
    fs::remove(P(f.dst.Folder() + u"H260101000010.rif"));
    fs::create_directory(P(f.dst.Folder() + u"H260101000010.rif"));
    RecordTransfer overwrite(host, progress, {TransferKind::Backup, false, true}, f.dst.Folder());
    EXPECT_EQ(overwrite.Run(items), 1);
    EXPECT_TRUE(host.done.empty());
}

TEST(RecordTransfer, ImportStoresEachRecordRightAfterItsFiles) {
    Folders f;
    CHolterRecordManager main;
    main.SetFolder(f.dst.Folder());
    main.SetUseDatabase(true);
    main.Reload();
    std::vector<TransferItem> items;
    items.push_back({0, MakeRec(f.src.Folder(), u"H260101000020")});
    items.push_back({1, MakeRec(f.src.Folder(), u"H260101000021")});
    FakeHost host;
    std::vector<bool> rowPresent;
    host.onDone = [&](const RecordInfo& r) {
        if (!main.StoreRecordFile(r.rifPath, r)) return false;
        CppSQLite3DB db;
        db.Open(f.dst.File("RecInfo.db"));
        auto stmt = db.CompileStatement(u"SELECT RecID FROM RQ_RECORD WHERE RecID=?");
        stmt.BindText(1, r.name);
        auto q = stmt.ExecQuery();
        rowPresent.push_back(!q.Eof());
        return true;
    };
    TransferProgress progress;
    RecordTransfer t(host, progress, {TransferKind::Import, false, false}, f.dst.Folder());
    EXPECT_EQ(t.Run(items), 0);
    EXPECT_EQ(rowPresent, (std::vector<bool>{true, true}));
    EXPECT_TRUE(t.WroteAny());

    // A store that fails fails the run.
    host.onDone = [](const RecordInfo&) { return false; };
    RecordTransfer again(host, progress, {TransferKind::Import, false, false}, f.dst.Folder());
    items.pop_back();
    fs::remove(P(f.dst.Folder() + u"H260101000020.rif"));
    EXPECT_EQ(again.Run(items), 1);
}

// The record folder given by another spelling is refused before anything starts.
TEST(RecordTransfer, StartCheck) {
    TempDir rec("xfer_rec");
    TempDir other("xfer_other");
    const std::u16string folder = os::FromUtf8(rec.Path().string());
    const fs::path link = other.Path() / "link";
    fs::create_directory_symlink(rec.Path(), link);
    const std::u16string sub = folder + u"/sub";
    fs::create_directory(P(sub));
    struct Case {
        TransferKind kind;
        size_t chosen;
        std::u16string folder;
        uint32_t message;
    } cases[] = {
        {TransferKind::Backup, 0, other.Folder(), kStrNothingChosen},
        {TransferKind::Backup, 1, other.Folder() + u"missing", kStrBackupPathInvalid},
        {TransferKind::Import, 1, other.Folder() + u"missing", kStrImportPathInvalid},
        {TransferKind::Backup, 1, u"", kStrBackupPathInvalid},
        {TransferKind::Backup, 1, other.Folder(), 0},
        {TransferKind::Backup, 1, sub, 0},
        {TransferKind::Backup, 1, folder, kStrSameAsRecordFolder},
        {TransferKind::Backup, 1, folder + u"/", kStrSameAsRecordFolder},
        {TransferKind::Import, 1, sub + u"/..", kStrSameAsRecordFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(os::ToUtf8(c.folder));
        std::u16string reason;
        EXPECT_EQ(CheckTransferStart(c.kind, c.chosen, c.folder, rec.Folder(), &reason), c.message);
        EXPECT_EQ(reason, u"");
    }
    // A link to the record folder is that folder, where the folder's file system follows it; a
    // network share that will not is refused with its reason (TEST_TMPDIR on such a share).
    std::error_code followed;
    const fs::file_status linked = fs::status(link, followed);
    (void)linked;
    std::u16string reason;
    const uint32_t answer = CheckTransferStart(TransferKind::Import, 1, os::FromUtf8(link.string()), rec.Folder(), &reason);
    if (!followed) {
        EXPECT_EQ(answer, kStrSameAsRecordFolder);
    } else {
        EXPECT_EQ(answer, kStrImportPathInvalid);
        EXPECT_EQ(os::ToUtf8(reason), link.string() + ": " + followed.message());
    }
}

// On a share that will not follow a link (it refuses readlink), the start check through
// either workstation's mount refuses a link as a folder it cannot look at, with the reason,
// and a run into it ends with its error, never with an exception.
TEST(RecordTransfer, ALinkTheShareWillNotFollowIsRefusedWithItsReason) {
    os_testing::TwoWorkstationShare share;
    if (!share.Unavailable().empty()) GTEST_SKIP() << share.Unavailable();
    fs::create_directory(share.First() / "records");
    fs::create_directory(share.First() / "backup");
    fs::create_directory_symlink("backup", share.First() / "link");
    for (const fs::path& mount : {share.First(), share.Second()}) {
        SCOPED_TRACE(mount.string());
        const std::u16string link = os::FromUtf8((mount / "link").string());
        std::u16string reason;
        EXPECT_EQ(CheckTransferStart(TransferKind::Backup, 1, link, os::FromUtf8((mount / "records").string()), &reason),
                  kStrBackupPathInvalid);
        EXPECT_EQ(reason, link + u": " + os::FromUtf8(std::strerror(EPERM)));
    }
    TempDir src("xfer_share_src");
    const RecordInfo rec = MakeRec(src.Folder(), u"H260101000009");
    FakeHost host;
    TransferProgress progress;
    RecordTransfer t(host, progress, {TransferKind::Backup, false, false}, os::FromUtf8((share.Second() / "link").string()) + u"/");
    EXPECT_EQ(t.TransferRecord({0, rec}), kTransferFailed);
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_TRUE(fs::is_empty(share.Backing() / "backup"));
}

// A share's client may number a file anew whenever the kernel drops it from its caches, at any
// moment of a job: a backup and a move between folders of such a share, and a move from it into
// a local folder (the share renumbering its folders too, or keeping them, as a client keeps a
// folder while it keeps any entry of it), its files renumbered before every step, finish as on a
// local disk; no file is taken for another one.
TEST(RecordTransfer, AJobOnAShareThatNumbersItsFilesAnewFinishes) {
    using os_testing::Renumbered;
    os_testing::TwoWorkstationShare share;
    if (!share.Unavailable().empty()) GTEST_SKIP() << share.Unavailable();
    ASSERT_EQ(os_testing::RenumberShare(share.First()), "");
    TempDir local("xfer_local");
    const struct {
        const char* what;
        fs::path from, to;
        bool move;
        Renumbered renumbered;
    } cases[] = {
        {"a backup on the share", share.First() / "records", share.First() / "backup", false, Renumbered::kAll},
        {"a move on the share", share.First() / "moved_from", share.First() / "moved_to", true, Renumbered::kAll},
        {"a move from the share to a local folder", share.First() / "taken_from", local.Path() / "a", true,
         Renumbered::kAll},
        {"a move from the share, which keeps its folders' numbers, to a local folder", share.First() / "left_from",
         local.Path() / "b", true, Renumbered::kAllButFolders},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const rectest::RenumberedAtEachStep renumbered(share.First(), c.renumbered);
        fs::create_directories(c.from);
        fs::create_directories(c.to);
        const std::u16string name = u"H260101000010";
        const RecordInfo rec =
            MakeRec(os::FromUtf8(c.from.string()) + u"/", name, {rif::kFlagSubfolder | rif::kFlagMultiPart, 2});
        const auto before = Snapshot(c.from);
        FakeHost host;
        TransferProgress progress;
        RecordTransfer t(host, progress, {c.move ? TransferKind::Import : TransferKind::Backup, c.move, false},
                         os::FromUtf8(c.to.string()) + u"/");
        EXPECT_EQ(t.TransferRecord({0, rec}), kTransferDone) << (host.errors.empty() ? "" : os::ToUtf8(host.errors[0]));
        EXPECT_TRUE(host.errors.empty());
        EXPECT_EQ(Snapshot(c.to), before);
        EXPECT_EQ(fs::exists(c.from / "H260101000010.rif"), !c.move);
        EXPECT_EQ(t.MovedAny(), c.move);
    }
}

TEST(RecordTransfer, FolderSettingRelativeOnlyWhenNotAbsolute) {
    EXPECT_EQ(ResolveTransferFolder(u"Backup", u"/opt/hw"), u"/opt/hw/Backup");
    EXPECT_EQ(ResolveTransferFolder(u"data/Backup", u"/opt/hw/"), u"/opt/hw/data/Backup");
    EXPECT_EQ(ResolveTransferFolder(u"/srv/backup", u"/opt/hw"), u"/srv/backup");
}

}  // namespace
