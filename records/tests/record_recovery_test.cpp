// The start's recovery walks of record folders. A job that moved its records and was
// stopped after its commit note is finished: the note's source is removed only when it is
// provably the job's own, else it stays, logged, and the commit is finished all the same. A
// commit that cannot go on leaves every record whole where it was. A delete stopped after its
// tombstone: nothing is removed through a link. Temporaries of saves: only those of writers
// known to be gone. No name in a note stops a start.
#include "records/record_recovery.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/eventlog.h"
#include "os/file_step.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "os_testing/forked_child.h"
#include "os_testing/temp_folder.h"
#include "os_testing/writer_tags.h"
#include "records/record_files.h"
#include "records/record_info.h"

namespace {

namespace fs = std::filesystem;

std::u16string Slash(const fs::path& p) { return os::FromUtf8(p.string()) + u"/"; }

// A record `name` in `folder` with id `id`: its ".rif" and a ".dat".
void MakeRecord(const fs::path& folder, const std::u16string& name, const std::array<uint8_t, rif::kRecordIdSize>& id) {
    fs::create_directories(folder);
    RecordInfo r;
    r.Reset(nullptr, 3, 0);
    r.name = name;
    r.dataFileName = name + u".dat";
    r.recordId = id;
    r.rifPath = Slash(folder) + name + u".rif";
    std::ofstream(folder / os::ToUtf8(name + u".dat"), std::ios::binary) << "ecg of " << os::ToUtf8(name);
    ASSERT_TRUE(r.SaveAs(r.rifPath));
}

// The event log's text (UTF-16LE on disk).
std::u16string LogText(const fs::path& log) {
    const std::string bytes = os_testing::ReadWholeFile(log);
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return text;
}

size_t Count(const std::u16string& text, std::u16string_view what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::u16string::npos; ++at) ++n;
    return n;
}

// Every entry under `root` with its size, the event log left out.
std::set<std::pair<std::string, uintmax_t>> Tree(const fs::path& root) {
    std::set<std::pair<std::string, uintmax_t>> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.path().filename() == "EvtLog.log") continue;
        std::error_code ec;
        const uintmax_t size = e.is_regular_file() ? e.file_size(ec) : 0;
        tree.insert({fs::relative(e.path(), root).string(), size});
    }
    return tree;
}

fs::path g_cutIn;  // the folder whose staging folder's commit note ends the job

// Moves the record `name` of `source` into `folder` as an import with "move" does (its files
// copied into a staging folder, ".rif" last, then the commit), in a process of its own that
// ends at the first moment after the commit note is written, as a kill or a power cut would.
void MoveCutAfterCommit(const fs::path& source, const fs::path& folder, const std::string& name) {
    os_testing::ForkedChild child;
    g_cutIn = folder;
    ASSERT_TRUE(child.Start([&] {
        os::SetFileStepHook([] {
            std::error_code ec;
            for (fs::directory_iterator it(g_cutIn, ec), end; !ec && it != end; it.increment(ec))
                if (fs::exists(it->path() / "commit", ec)) ::_exit(9);
        });
        records::RecordStaging staging(Slash(folder));
        for (const char* ext : {".dat", ".rif"})
            fs::copy_file(source / (name + ext), os::ToUtf8(staging.Folder()) + name + ext);
        staging.Commit({os::FromUtf8(name)}, Slash(source) + os::FromUtf8(name) + u".rif");
        return 0;
    }));
    EXPECT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 9)) << "cut after the commit note";
}

TEST(RecordRecovery, ACommitNoteActsOnlyOnTheStagedRecordsOwnSourceInAManagedFolder) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", backup = root.path / "backup", outside = root.path / "outside";
    fs::create_directories(backup);
    fs::create_directory_symlink(records, root.path / "alias");
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    // "records/linkdir" leads to "outside/sub", so "records/linkdir/.." is "outside".
    const fs::path throughLink = records / "linkdir" / ".." / "H1.rif";
    struct Case {
        const char* what;
        fs::path source;  // the ".rif" the note names
        bool removed;
        bool missing = false;  // the record folder holds no "H1" when the start looks
    } const cases[] = {
        {"the record folder's own record", records / "H1.rif", true},
        {"a path outside the managed folders", outside / "H1.rif", false},
        {"another record", records / "H2.rif", false},
        {"a path through a symbolic link", root.path / "alias" / "H1.rif", false},
        {"a relative path", fs::path("records") / "H1.rif", false},
        {"a step through \"..\" behind a link", throughLink, false},
        {"a source missing where the check looks, there where the removal looks", throughLink, false, true},
        {"the staging folder's own target, where the copy took the source's name", backup / "H1.rif", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(records);
        fs::remove_all(outside);
        fs::remove_all(backup);
        std::array<uint8_t, rif::kRecordIdSize> id{};
        MakeRecordId(id);
        // Every file a note could name holds the staged record's id: only the rule stops it.
        if (!c.missing) MakeRecord(records, u"H1", id);
        MakeRecord(records, u"H2", id);
        MakeRecord(outside, u"H1", id);
        fs::create_directories(outside / "sub");
        fs::create_directory_symlink(outside / "sub", records / "linkdir");
        const fs::path staging = backup / ".stage-test01";
        MakeRecord(staging, u"H1", id);
        std::ofstream(staging / "commit") << "record H1\nsource " << c.source.string() << "\n";
        SetRecordFolder(Slash(records));

        records::RecoverRecordFolder(Slash(backup));

        EXPECT_TRUE(fs::exists(backup / "H1.rif")) << "the copy is in place either way";
        EXPECT_TRUE(fs::exists(backup / "H1.dat"));
        EXPECT_EQ(fs::exists(records / "H1.rif"), !c.removed && !c.missing);
        EXPECT_EQ(fs::exists(records / "H1.dat"), !c.removed && !c.missing);
        EXPECT_TRUE(fs::exists(records / "H2.rif") && fs::exists(records / "H2.dat"));
        EXPECT_TRUE(fs::exists(outside / "H1.rif") && fs::exists(outside / "H1.dat"));
        EXPECT_FALSE(fs::exists(staging)) << "the commit is finished either way";
    }
    EvtLogger.Close();
    EXPECT_EQ(Count(LogText(root.path / "EvtLog.log"), u"now in both folders"), 7u);
    SetRecordFolder(u"");
}

// An import with "move" cut short once its commit note was written: the next start puts the
// record in the record folder, removes the staging folder and its note, and removes the
// source only while it is the very file the job moved; a source that is another file since
// (here a copy of itself, the same record id and bytes) stays, and the log says the record is
// in both folders. A second start finds nothing left to do.
TEST(RecordRecovery, AnImportMoveCutAfterItsCommitIsFinishedAtTheNextStart) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", incoming = root.path / "incoming";
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    const struct {
        const char* what;
        bool replaced;  // the source's ".rif" is replaced by a copy of itself after the cut
    } cases[] = {
        {"the job's own source", false},
        {"a source that is another file since", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(records);
        fs::remove_all(incoming);
        fs::create_directories(records);
        std::array<uint8_t, rif::kRecordIdSize> id{};
        MakeRecordId(id);
        MakeRecord(incoming, u"H4", id);
        MoveCutAfterCommit(incoming, records, "H4");
        if (c.replaced) {
            fs::copy_file(incoming / "H4.rif", incoming / "H4.copy");
            fs::rename(incoming / "H4.copy", incoming / "H4.rif");
        }
        const size_t logged = Count(LogText(root.path / "EvtLog.log"), u"now in both folders");

        records::RecoverRecordFolder(Slash(records));
        const auto recovered = Tree(root.path);
        records::RecoverRecordFolder(Slash(records));

        EXPECT_EQ(Tree(root.path), recovered) << "the second start finds nothing to do";
        RecordInfo moved;
        EXPECT_TRUE(moved.Load(Slash(records) + u"H4.rif") && moved.recordId == id);
        EXPECT_TRUE(fs::exists(records / "H4.dat"));
        for (const auto& e : fs::directory_iterator(records))
            EXPECT_NE(e.path().filename().string().rfind(".stage-", 0), 0u) << e.path();
        EXPECT_EQ(fs::exists(incoming / "H4.rif"), c.replaced);
        EXPECT_EQ(fs::exists(incoming / "H4.dat"), c.replaced);
        EXPECT_FALSE(fs::exists(incoming / ".deleting"));
        EXPECT_EQ(Count(LogText(root.path / "EvtLog.log"), u"now in both folders") - logged, c.replaced ? 1u : 0u);
    }
    EvtLogger.Close();
}

// A staging folder and its notes lie in a record folder a group may share: a colleague's
// start must be able to read the notes and finish or remove the folder, as far as the
// umask gives the group.
TEST(RecordRecovery, AStagingFolderAndItsNotesGiveTheGroupWhatTheUmaskAllows) {
    const auto modeOf = [](const fs::path& p) {
        return static_cast<unsigned>(fs::symlink_status(p).permissions() & fs::perms::all);
    };
    for (const mode_t umask : {mode_t{002}, mode_t{022}}) {
        SCOPED_TRACE(umask);
        os_testing::TempFolder root;
        const fs::path records = root.path / "records", incoming = root.path / "incoming", backup = root.path / "backup";
        fs::create_directories(records);
        fs::create_directories(backup);
        std::array<uint8_t, rif::kRecordIdSize> id{};
        MakeRecordId(id);
        MakeRecord(incoming, u"H5", id);
        const mode_t before = ::umask(umask);
        MoveCutAfterCommit(incoming, records, "H5");
        {
            records::RecordStaging staging(Slash(backup));
            ASSERT_TRUE(staging.Ok());
            ASSERT_TRUE(staging.NoteIn(Slash(records)));
            const fs::path made = os::ToUtf8(staging.Folder());
            EXPECT_EQ(modeOf(made), 0777u & ~umask);
            EXPECT_EQ(modeOf(records / (made.parent_path().filename().string() + ".note")), 0666u & ~umask);
        }
        ::umask(before);
        size_t commits = 0;
        for (const auto& e : fs::directory_iterator(records)) {
            if (e.path().filename().string().rfind(".stage-", 0) != 0) continue;
            EXPECT_EQ(modeOf(e.path()), 0777u & ~umask) << e.path();
            EXPECT_EQ(modeOf(e.path() / "commit"), 0666u & ~umask);
            ++commits;
        }
        EXPECT_EQ(commits, 1u);
    }
}

// A delete cut short once its ".rif" had become a tombstone in ".deleting": the start removes
// the rest of the record through the record folder itself, never through a link that stands
// where the record's subfolder was; such a tombstone is refused, kept and logged.
TEST(RecordRecovery, AnInterruptedDeleteRemovesTheRecordsOwnFilesAndNothingBehindALink) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", outside = root.path / "outside";
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    const struct {
        const char* what;
        bool subfolder, linked;
    } cases[] = {
        {"a record beside its files", false, false},
        {"a record in its subfolder", true, false},
        {"a record whose subfolder is a link to another folder", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(records);
        fs::remove_all(outside);
        fs::create_directories(records / ".deleting");
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.name = u"X";
        r.dataFileName = u"X.dat";
        if (c.subfolder) r.flags |= rif::kFlagSubfolder;
        ASSERT_TRUE(r.SaveAs(Slash(records / ".deleting") + u"X.rif"));
        const fs::path data = c.linked ? outside / "X" : c.subfolder ? records / "X" : records;
        fs::create_directories(data);
        std::ofstream(data / "X.dat") << "ecg";
        std::ofstream(data / "X.ini") << "[BuiltIn]";
        std::ofstream(data / "letter.txt") << "the user's";
        if (c.linked) fs::create_directory_symlink(data, records / "X");

        records::FinishInterruptedDeletes(Slash(records));

        EXPECT_EQ(fs::exists(data / "X.dat"), c.linked);
        EXPECT_EQ(fs::exists(data / "X.ini"), c.linked);
        EXPECT_TRUE(fs::exists(data / "letter.txt"));
        EXPECT_EQ(fs::is_symlink(records / "X"), c.linked);
        EXPECT_EQ(fs::exists(records / ".deleting" / "X.rif"), c.linked) << "a refused tombstone is kept";
    }
    EvtLogger.Close();
    const std::string log = os_testing::ReadWholeFile(root.path / "EvtLog.log");
    std::string ascii;
    for (size_t i = 0; i < log.size(); i += 2) ascii.push_back(log[i]);
    EXPECT_NE(ascii.find("Interrupted delete refused"), std::string::npos) << ascii;
}

// A committed staging folder whose bin for the replaced record (or a folder in it) is a link
// to another folder: nothing moves or is made through the link, the record it replaces stays
// whole in the folder (one whose ".rif" an earlier run had taken into the bin goes back), and
// the staging folder stays for the next start, which refuses again. Each refusal is logged
// once however often the folder is looked at.
TEST(RecordRecovery, AStagingFolderWhoseBinIsALinkMovesNothingThroughIt) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", outside = root.path / "outside";
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    const struct {
        const char* what;
        fs::path link;  // in the staging folder, to `outside`
        bool rifTaken = false;  // the old ".rif" already in the bin's "leaving", as an earlier run left it
    } cases[] = {
        {"the bin itself", ".replaced"},
        {"the bin's folder of leaving records", fs::path(".replaced") / "leaving"},
        {"the bin's folder of replaced files", fs::path(".replaced") / "files"},
        {"the bin's folder of gone records", fs::path(".replaced") / "gone"},
        {"the bin's folder of replaced files, the old .rif taken", fs::path(".replaced") / "files", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(records);
        fs::remove_all(outside);
        fs::create_directories(outside);
        const fs::path staging = records / (".stage-test0" + std::to_string(++n));
        std::array<uint8_t, rif::kRecordIdSize> oldId{}, newId{};
        MakeRecordId(oldId);
        MakeRecordId(newId);
        MakeRecord(records, u"H1", oldId);
        MakeRecord(staging, u"H1", newId);
        fs::create_directories((staging / c.link).parent_path());
        fs::create_directory_symlink(outside, staging / c.link);
        if (c.rifTaken) {
            fs::create_directories(staging / ".replaced" / "leaving");
            fs::rename(records / "H1.rif", staging / ".replaced" / "leaving" / "H1.rif");
        }
        std::ofstream(staging / "commit") << "record H1\n";
        const size_t logged = Count(LogText(root.path / "EvtLog.log"), u"Staging folder not finished");

        records::RecoverRecordFolder(Slash(records));
        records::RecoverRecordFolder(Slash(records));

        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_TRUE(fs::exists(staging / "commit")) << "an unfinished commit stays";
        EXPECT_TRUE(fs::exists(staging / "H1.rif"));
        RecordInfo old;
        EXPECT_TRUE(old.Load(Slash(records) + u"H1.rif") && old.recordId == oldId) << "the old record is listed";
        EXPECT_TRUE(fs::exists(records / "H1.dat"));
        EXPECT_EQ(Count(LogText(root.path / "EvtLog.log"), u"Staging folder not finished") - logged, 1u);
    }
    EvtLogger.Close();
}

fs::path g_stagedRif;  // moved aside at the first file step: the commit's last rename fails

// A commit whose last rename fails once the old record had left for the bin and the new
// record's files had moved in (a disk error, a file taken away meanwhile): everything it
// moved goes back, so the old record is whole where it was and listed.
TEST(RecordRecovery, ACommitThatFailsMidwayPutsBackWhatItMoved) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", staging = records / ".stage-fails1";
    std::array<uint8_t, rif::kRecordIdSize> oldId{}, newId{};
    MakeRecordId(oldId);
    MakeRecordId(newId);
    MakeRecord(records, u"H1", oldId);
    MakeRecord(staging, u"H1", newId);
    std::ofstream(staging / "H1.dat", std::ios::trunc) << "new ecg";
    std::ofstream(staging / "commit") << "record H1\n";
    g_stagedRif = staging / "H1.rif";
    os::SetFileStepHook([] {
        std::error_code ec;
        if (!g_stagedRif.empty()) fs::rename(g_stagedRif, fs::path(g_stagedRif) += ".aside", ec);
        g_stagedRif.clear();
    });

    records::RecoverStagings(Slash(records));
    os::SetFileStepHook(nullptr);

    RecordInfo old;
    EXPECT_TRUE(old.Load(Slash(records) + u"H1.rif") && old.recordId == oldId);
    EXPECT_EQ(os_testing::ReadWholeFile(records / "H1.dat"), "ecg of H1");
    EXPECT_EQ(os_testing::ReadWholeFile(staging / "H1.dat"), "new ecg");
    EXPECT_TRUE(fs::exists(staging / "commit"));
}

// A commit note naming a record whose file names the file system refuses (longer than a name
// may be) ends no start: that record is skipped and logged, the note's other records are put
// in place and the commit is finished. A name just within the limit is a record like any.
TEST(RecordRecovery, ARecordNameTooLongForTheFileSystemIsSkippedAndLogged) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records";
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    const struct {
        size_t length;
        bool fits;  // "<name>.rif" is a name the file system takes
    } cases[] = {{251, true}, {300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        fs::remove_all(records);
        const fs::path staging = records / ".stage-long01";
        std::array<uint8_t, rif::kRecordIdSize> id{};
        MakeRecordId(id);
        MakeRecord(staging, u"H1", id);
        const std::string name(c.length, 'L');
        if (c.fits)
            for (const char* ext : {".rif", ".dat"}) std::ofstream(staging / (name + ext)) << "staged";
        std::ofstream(staging / "commit") << "record " << name << "\nrecord H1\n";
        const size_t logged = Count(LogText(root.path / "EvtLog.log"), u"file system refuses");

        EXPECT_NO_THROW(records::RecoverRecordFolder(Slash(records)));

        EXPECT_TRUE(fs::exists(records / "H1.rif") && fs::exists(records / "H1.dat"));
        std::error_code ec;
        EXPECT_EQ(fs::exists(records / (name + ".rif"), ec), c.fits);
        EXPECT_FALSE(fs::exists(staging)) << "the commit is finished";
        EXPECT_EQ(Count(LogText(root.path / "EvtLog.log"), u"file system refuses") - logged, c.fits ? 0u : 1u);
    }
    EvtLogger.Close();
}

// The start's sweep of a record folder that two workstations share: a save's temporary goes
// only when its writer is known to be gone, a process of this machine that no longer runs.
TEST(RecordRecovery, TheStartSweepLeavesEverySaveThatMayStillBeWritten) {
    os_testing::TempFolder root;
    const os_testing::WriterTags tags;
    const auto temp = [&](const std::string& tag) { return os::SaveTempPath(root.path / "H1.rif", tag); };
    for (const auto* tag : {&tags.ended, &tags.running, &tags.otherMachine}) std::ofstream(temp(*tag)) << "partial";
    records::RemoveStaleTemporaries(Slash(root.path));
    EXPECT_FALSE(fs::exists(temp(tags.ended)));
    EXPECT_TRUE(fs::exists(temp(tags.running)));
    EXPECT_TRUE(fs::exists(temp(tags.otherMachine))) << "another workstation's";
}

}  // namespace
