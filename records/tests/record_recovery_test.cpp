// The start's recovery walks of record folders. A job that moved its records and was
// stopped after its commit note is finished: the note's source is removed only when it is
// provably the job's own, else it stays, logged, and the commit is finished all the same. A
// commit that cannot go on leaves every record whole where it was. A delete stopped after its
// tombstone: nothing is removed through a link. Temporaries of saves: only those of writers
// known to be gone. No name in a note stops a start.
#include "records/record_recovery.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/eventlog.h"
#include "os/file_step.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "os_testing/forked_child.h"
#include "os_testing/mount_namespace.h"
#include "os_testing/odd_entries.h"
#include "os_testing/temp_folder.h"
#include "os_testing/writer_tags.h"
#include "records/record_change_rights.h"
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

// A record `name` in `folder` with id `id` that keeps its files in its subfolder: its ".rif"
// and, given `ecg`, its data file there holding those bytes.
bool MakeRecordInSubfolder(const fs::path& folder, const std::u16string& name,
                           const std::array<uint8_t, rif::kRecordIdSize>& id, const char* ecg = nullptr) {
    fs::create_directories(folder);
    RecordInfo r;
    r.Reset(nullptr, 3, rif::kFlagSubfolder);
    r.name = name;
    r.dataFileName = name + u".dat";
    r.recordId = id;
    r.rifPath = Slash(folder) + name + u".rif";
    if (ecg) {
        fs::create_directories(folder / os::ToUtf8(name));
        std::ofstream(folder / os::ToUtf8(name) / os::ToUtf8(name + u".dat")) << ecg;
    }
    return r.SaveAs(r.rifPath);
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

// Every entry under `root` as it is: its mode, inode and owner, and a file's bytes or a link's target.
std::map<std::string, std::string> Exactly(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.path().filename() == "EvtLog.log") continue;
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        std::string& at = tree[fs::relative(e.path(), root).string()];
        at = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_uid) + " ";
        if (S_ISREG(st.st_mode)) at += os_testing::ReadWholeFile(e.path());
        if (S_ISLNK(st.st_mode)) at += fs::read_symlink(e.path()).string();
    }
    return tree;
}

// The line that ties a commit note to the staging folder `staging`, as its job writes it.
std::string StagingLine(const fs::path& staging) {
    struct stat st {};
    EXPECT_EQ(::lstat(staging.c_str(), &st), 0) << staging;
    return "staging " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n";
}

// The staging folder `staging` (made where missing) closed as this user's own job closes it,
// and its commit note as that job writes it: naming the folder, then `text`.
void WriteOwnNote(const fs::path& staging, const std::string& text) {
    fs::create_directories(staging);
    ASSERT_EQ(::chmod(staging.c_str(), 0700), 0);
    std::ofstream(staging / "commit") << StagingLine(staging) << text;
    ASSERT_EQ(::chmod((staging / "commit").c_str(), 0644), 0);
}

fs::path g_cutStaging;     // the staging folder whose commit note ends the job
std::string g_placedRif;   // with it, the ".rif" whose move into place must come first

// Ends the process with 9 at the first file step after the commit note is in `g_cutStaging`
// (and, with `g_placedRif`, that ".rif" has left the staging folder for its place), as a kill
// or a power cut would end a job.
void CutOnceCommitted() {
    std::error_code ec;
    if (fs::exists(g_cutStaging / "commit", ec) && (g_placedRif.empty() || !fs::exists(g_cutStaging / g_placedRif, ec)))
        ::_exit(9);
}

// Moves the record `name` of `source` into `folder` as an import with "move" does (its files
// copied into a staging folder, ".rif" last, then the commit), in a process of its own that
// ends at the first moment after the commit note is written (or, `placed`, after the ".rif"
// moved into place), as a kill or a power cut would.
void MoveCutAfterCommit(const fs::path& source, const fs::path& folder, const std::string& name, bool placed = false) {
    os_testing::ForkedChild child;
    g_placedRif = placed ? name + ".rif" : "";
    ASSERT_TRUE(child.Start([&] {
        os::SetFileStepHook(CutOnceCommitted);
        records::RecordStaging staging(Slash(folder));
        g_cutStaging = os::ToUtf8(staging.Folder());
        for (const char* ext : {".dat", ".rif"})
            fs::copy_file(source / (name + ext), os::ToUtf8(staging.Folder()) + name + ext);
        staging.Commit({os::FromUtf8(name)}, Slash(source) + os::FromUtf8(name) + u".rif");
        return 0;
    }));
    EXPECT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 9)) << "cut after the commit note";
}

// "<device> <inode> <size> <seconds> <nanoseconds>" of `file`, as anyone who may look at it
// can read it.
std::string IdentityOf(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return "0 0 0 0 0";
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
           std::to_string(st.st_mtim.tv_sec) + " " + std::to_string(st.st_mtim.tv_nsec);
}

// What a commit note records of its source: nothing (the oldest notes), the ".rif" alone (the
// version before), the ".rif" and each own file, or those and then a line of identity that
// does not read (a damaged note proves nothing).
enum class Recorded { kNothing, kRif, kEveryFile, kGarbled };

// A commit note staging the record H1 of `staging`, naming `source` as the moved record's
// ".rif" and recording `what` of "H1.rif" and "H1.dat" of `identified`.
std::string NoteNaming(const fs::path& staging, const fs::path& source, Recorded what, const fs::path& identified) {
    std::string note = "record H1\nstagedrif " + IdentityOf(staging / "H1.rif") + "\nsource " + source.string() + "\n";
    if (what == Recorded::kRif) note += "sourcefile " + IdentityOf(identified / "H1.rif") + "\n";
    if (what == Recorded::kEveryFile || what == Recorded::kGarbled)
        note += "sourcerif " + IdentityOf(identified / "H1.rif") + "\nsourceown " + IdentityOf(identified / "H1.dat") +
                " H1.dat\n";
    if (what == Recorded::kGarbled) note += "sourcerif 1 2\n";
    return note;
}

// A commit note of this user's own job, read back by a start, removes the moved record's
// source where the note spells it (a link in the path is the job's own choice), and only
// while it is every file the note records: never the staging folder's own target, a record
// other than the one staged, a relative path or one that steps through "..". A note that
// records less, or a line of it that does not read, proves nothing.
TEST(RecordRecovery, ACommitNoteRemovesOnlyTheSourceItNamesAndProves) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", backup = root.path / "backup", outside = root.path / "outside";
    fs::create_directory_symlink(records, root.path / "alias");
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    // "records/linkdir" leads to "outside/sub", so "records/linkdir/.." is "outside".
    const fs::path throughLink = records / "linkdir" / ".." / "H1.rif";
    struct Case {
        const char* what;
        fs::path source;   // the ".rif" the note names
        fs::path removed;  // the folder whose H1 goes; empty when none does
        bool missing = false;    // the record folder holds no "H1" when the start looks
        fs::path stagedIn = {};  // the folder of the staging folder; the backup folder when empty
    } const cases[] = {
        {"the record folder's own record", records / "H1.rif", records},
        {"a path outside the record folder", outside / "H1.rif", outside},
        {"a path outside, staged in the record folder", outside / "H1.rif", outside, false, records},
        {"a path through a symbolic link", root.path / "alias" / "H1.rif", records},
        {"the staging folder's own target", backup / "H1.rif", {}},
        {"the record folder, staged in it through a link", records / "H1.rif", {}, false, root.path / "alias"},
        {"another record", records / "H2.rif", {}},
        {"a relative path", fs::path("records") / "H1.rif", {}},
        {"a step through \"..\" behind a link", throughLink, {}},
        {"a source missing where the check looks, there where the removal looks", throughLink, {}, true},
    };
    size_t refused = 0;
    for (const Case& c : cases)
        for (const Recorded what : {Recorded::kNothing, Recorded::kRif, Recorded::kEveryFile, Recorded::kGarbled}) {
            SCOPED_TRACE(std::string(c.what) + ", identities recorded: " + std::to_string(static_cast<int>(what)));
            const bool removes = !c.removed.empty() && what == Recorded::kEveryFile;
            fs::remove_all(records);
            fs::remove_all(outside);
            fs::remove_all(backup);
            fs::create_directories(backup);
            std::array<uint8_t, rif::kRecordIdSize> id{};
            MakeRecordId(id);
            // Every file a note could name holds the staged record's id: only the rule stops it.
            if (!c.missing) MakeRecord(records, u"H1", id);
            MakeRecord(records, u"H2", id);
            MakeRecord(outside, u"H1", id);
            fs::create_directories(outside / "sub");
            fs::create_directory_symlink(outside / "sub", records / "linkdir");
            const fs::path target = c.stagedIn.empty() ? backup : c.stagedIn;
            const fs::path staging = target / ".stage-test01";
            MakeRecord(staging, u"H1", id);
            // The files the rename puts at the target keep the staged files' identities.
            const fs::path identified = c.source.parent_path() == target ? staging : c.source.parent_path();
            WriteOwnNote(staging, NoteNaming(staging, c.source, what, identified));
            SetRecordFolder(Slash(records));

            records::RecoverRecordFolder(Slash(target));

            EXPECT_TRUE(fs::exists(target / "H1.rif")) << "the copy is in place either way";
            EXPECT_TRUE(fs::exists(target / "H1.dat"));
            for (const fs::path& folder : {records, outside}) {
                if (folder == target || (folder == records && c.missing)) continue;
                const bool gone = removes && folder == c.removed;
                EXPECT_NE(fs::exists(folder / "H1.rif"), gone) << folder;
                EXPECT_NE(fs::exists(folder / "H1.dat"), gone) << folder;
            }
            EXPECT_TRUE(fs::exists(records / "H2.rif") && fs::exists(records / "H2.dat"));
            EXPECT_FALSE(fs::exists(staging)) << "the commit is finished either way";
            refused += removes ? 0 : 1;
        }
    EvtLogger.Close();
    EXPECT_EQ(Count(LogText(root.path / "EvtLog.log"), u"now in both folders"), refused);
    SetRecordFolder(u"");
}

// A staging folder or a commit note that anyone but this user's own job could have made or
// changed (a folder open to the group, a note the group may write or one with another name,
// a note of an earlier version that names no staging folder, one moved in from another
// staging folder, another user's folder or note) is left exactly as it is, however often
// the start looks, and logged once: nothing of it replaces the user's record or removes a
// moved record's source. Its owner's own start finishes it.
TEST(RecordRecovery, AStagingFolderAnotherCouldHaveChangedIsLeftAsItIs) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", incoming = root.path / "incoming";
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    SetRecordFolder(Slash(records));
    fs::path staging, other;  // named afresh for each case: each is logged once in a run
    const struct {
        const char* what;
        std::function<void()> change;
        size_t left = 1;  // staging folders left as they are
        bool needsRoot = false;
    } cases[] = {
        {"the staging folder open to the group", [&] { ::chmod(staging.c_str(), 0770); }},
        {"the note writable by the group", [&] { ::chmod((staging / "commit").c_str(), 0664); }},
        {"the note with a second name", [&] { fs::create_hard_link(staging / "commit", root.path / "also"); }},
        {"a note that names no staging folder",
         [&] {
             const std::string text = os_testing::ReadWholeFile(staging / "commit");
             std::ofstream(staging / "commit", std::ios::trunc) << text.substr(text.find('\n') + 1);
         }},
        {"notes swapped between two staging folders",
         [&] {
             std::array<uint8_t, rif::kRecordIdSize> id{};
             MakeRecordId(id);
             MakeRecord(other, u"H2", id);
             WriteOwnNote(other, "record H2\n");
             fs::rename(staging / "commit", root.path / "aside");
             fs::rename(other / "commit", staging / "commit");
             fs::rename(root.path / "aside", other / "commit");
         },
         2},
        {"another user's staging folder", [&] { ::chown(staging.c_str(), 65534, 65534); }, 1, true},
        {"another user's note", [&] { ::chown((staging / "commit").c_str(), 65534, 65534); }, 1, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;  // only root gives a file to another user
        fs::remove_all(records);
        fs::remove_all(incoming);
        fs::remove(root.path / "also");
        staging = records / (".stage-left0" + std::to_string(++n));
        other = records / (".stage-other" + std::to_string(n));
        // The user's H1, and a move of a record H1 of the same id from "incoming", cut short
        // once its note was written.
        std::array<uint8_t, rif::kRecordIdSize> id{};
        MakeRecordId(id);
        MakeRecord(records, u"H1", id);
        MakeRecord(incoming, u"H1", id);
        MakeRecord(staging, u"H1", id);
        std::ofstream(staging / "H1.dat", std::ios::trunc) << "the moved record's ecg";
        WriteOwnNote(staging, NoteNaming(staging, incoming / "H1.rif", Recorded::kEveryFile, incoming));
        c.change();
        const auto before = Exactly(root.path);
        const size_t logged = Count(LogText(root.path / "EvtLog.log"), u"left as it is");

        records::RecoverRecordFolder(Slash(records));
        records::RecoverRecordFolder(Slash(records));

        EXPECT_EQ(Exactly(root.path), before);
        EXPECT_EQ(Count(LogText(root.path / "EvtLog.log"), u"left as it is") - logged, c.left);
    }
    EvtLogger.Close();
    SetRecordFolder(u"");
}

constexpr uid_t kUser = 64001, kColleague = 64002;
constexpr gid_t kGroup = 64000;

// Runs `body` in a child process as the user `uid` (its own group of the same number, and
// the shared group), under the program's umask over the user's 002; false unless it ended
// with 0, or with `code` (a job cut short).
::testing::AssertionResult As(uid_t uid, const std::function<void()>& body, int code = 0) {
    os_testing::ForkedChild child([&] {
        const gid_t groups[] = {kGroup};
        if (::setgroups(1, groups) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) return 2;
        ::umask(007 | 002);
        body();
        return 0;
    });
    return os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), code);
}

// The record folder `records` shared by the user and a colleague through their group, with
// `mode` (setgid, sticky or neither), in a folder both may pass through.
void ShareRecordFolder(const fs::path& records, mode_t mode) {
    ASSERT_EQ(::chmod(records.parent_path().c_str(), 0755), 0);
    fs::create_directories(records);
    ASSERT_EQ(::chown(records.c_str(), kUser, kGroup), 0);
    ASSERT_EQ(::chmod(records.c_str(), mode), 0);
}

// A colleague's committed staging folder that names the user's record H1, left by a job of
// the colleague's cut short or made by the colleague's hand, in a folder the group shares
// (plain, setgid, or sticky as well): the user's start leaves it exactly as it is, so H1
// stays whole and the user's, whether it keeps its files beside it or in its subfolder. The
// colleague's own start finishes the job, as far as the folder lets the colleague replace
// the user's record.
TEST(RecordRecovery, AColleaguesCommittedStagingFolderLeavesTheUsersRecordAsItIs) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs two real users of one group: run as root, which acts as both";
    for (const mode_t mode : {mode_t{0770}, mode_t{02770}, mode_t{03770}})
        for (const bool subfolder : {false, true})
            for (const bool byJob : {true, false}) {
                SCOPED_TRACE(std::to_string(mode) + (subfolder ? ", in its subfolder" : ", beside its files") +
                             (byJob ? ", a job cut short" : ", made by hand"));
                os_testing::TempFolder root;
                const fs::path records = root.path / "records";
                ShareRecordFolder(records, mode);
                std::array<uint8_t, rif::kRecordIdSize> usersId{}, colleaguesId{};
                MakeRecordId(usersId);
                MakeRecordId(colleaguesId);
                const auto makeH1 = [&](const fs::path& folder, const std::array<uint8_t, rif::kRecordIdSize>& id) {
                    if (subfolder) EXPECT_TRUE(MakeRecordInSubfolder(folder, u"H1", id, "ecg"));
                    else MakeRecord(folder, u"H1", id);
                };
                ASSERT_TRUE(As(kUser, [&] { makeH1(records, usersId); }));
                if (byJob) {
                    g_placedRif.clear();
                    ASSERT_TRUE(As(kColleague, [&] {
                        os::SetFileStepHook(CutOnceCommitted);
                        records::RecordStaging staging(Slash(records));
                        g_cutStaging = os::ToUtf8(staging.Folder());
                        makeH1(os::ToUtf8(staging.Folder()), colleaguesId);
                        staging.Commit({u"H1"});
                    }, 9));
                } else {
                    ASSERT_TRUE(As(kColleague, [&] {
                        makeH1(records / ".stage-abc123", colleaguesId);
                        std::ofstream(records / ".stage-abc123" / "commit") << "record H1\n";
                    }));
                }
                const auto before = Exactly(records);

                ASSERT_TRUE(As(kUser, [&] { records::RecoverRecordFolder(Slash(records)); }));

                EXPECT_EQ(Exactly(records), before);
                if (!byJob) continue;
                ASSERT_TRUE(As(kColleague, [&] { records::RecoverRecordFolder(Slash(records)); }));
                RecordInfo h1;
                struct stat st {};
                ASSERT_TRUE(h1.Load(Slash(records) + u"H1.rif"));
                ASSERT_EQ(::stat((records / "H1.rif").c_str(), &st), 0);
                // Not under the sticky bit, nor through the user's subfolder, which has the
                // user's own group where the folder's setgid bit does not give it the shared one.
                const bool replaces = (mode & S_ISVTX) == 0 && (!subfolder || (mode & S_ISGID) != 0);
                EXPECT_EQ(h1.recordId, replaces ? colleaguesId : usersId) << "the colleague's job finished by its own start";
                EXPECT_EQ(st.st_uid, replaces ? kColleague : kUser);
            }
}

// The user's import with "move" from a folder of the user's alone, cut short once its note
// was written, with an older copy of the record (the same id) in the shared record folder.
// Whatever a colleague then does with what the job left (in a staging folder an earlier
// version left open to the group, or in the record folder itself), the user's next start
// leaves the source whole where it was: the note moved into a staging folder of the
// colleague's (with a copy of the staged ".rif" and a data file of the colleague's, or
// empty), swapped with the note of another job of the user's, hard-linked into the
// colleague's staging folder (as a colleague may where fs.protected_hardlinks is 0), the
// staged files removed beside it, or the copy that had moved in replaced by a file of the
// colleague's with the same bytes.
TEST(RecordRecovery, AColleagueCannotTurnTheUsersLeftoverNoteIntoARemovalOfItsSource) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs two real users of one group: run as root, which acts as both";
    fs::path records, ours, second, theirs;  // the user's staging folders, and one of the colleague's
    const struct {
        const char* what;
        std::function<void()> colleague;  // run as the colleague
        bool placed = false;               // the job is cut once its ".rif" moved into place
        std::function<void()> asRoot = {};
    } cases[] = {
        {"moved into the colleague's staging folder with a copy of the staged .rif",
         [&] {
             fs::create_directory(theirs);
             fs::copy_file(ours / "X.rif", theirs / "X.rif");
             std::ofstream(theirs / "X.dat") << "the colleague's";
             fs::rename(ours / "commit", theirs / "commit");
         }},
        {"moved into an empty staging folder of the colleague's",
         [&] {
             fs::create_directory(theirs);
             fs::rename(ours / "commit", theirs / "commit");
         }},
        {"swapped with the note of another job of the user's",
         [&] {
             fs::rename(ours / "commit", records / "aside");
             fs::rename(second / "commit", ours / "commit");
             fs::rename(records / "aside", second / "commit");
         }},
        {"hard-linked into the colleague's staging folder",
         [&] {
             fs::create_directory(theirs);
             fs::copy_file(ours / "X.rif", theirs / "X.rif");
         },
         false, [&] { fs::create_hard_link(ours / "commit", theirs / "commit"); }},
        {"its staged files removed",
         [&] {
             fs::remove(ours / "X.rif");
             fs::remove(ours / "X.dat");
         }},
        {"its copy in place replaced by the colleague's file",
         [&] {
             fs::copy_file(records / "X.rif", records / "X.theirs");
             fs::rename(records / "X.theirs", records / "X.rif");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        os_testing::TempFolder root;
        records = root.path / "records";
        const fs::path incoming = root.path / "incoming", elsewhere = root.path / "elsewhere";
        ShareRecordFolder(records, 02770);
        for (const fs::path& mine : {incoming, elsewhere}) {
            fs::create_directory(mine);
            ASSERT_EQ(::chown(mine.c_str(), kUser, kUser), 0);
            ASSERT_EQ(::chmod(mine.c_str(), 0700), 0);
        }
        std::array<uint8_t, rif::kRecordIdSize> id{};
        MakeRecordId(id);
        ASSERT_TRUE(As(kUser, [&] {
            MakeRecord(records, u"X", id);
            MakeRecord(incoming, u"X", id);
            std::ofstream(incoming / "X.dat", std::ios::trunc) << "the newer recording";
            MakeRecord(elsewhere, u"Y", id);
            MoveCutAfterCommit(incoming, records, "X", c.placed);
            MoveCutAfterCommit(elsewhere, records, "Y");
            // As an earlier version left its staging folders: open to the group.
            if (!c.placed)
                for (const auto& e : fs::directory_iterator(records))
                    if (e.path().filename().string().rfind(".stage-", 0) == 0) fs::permissions(e.path(), fs::perms::group_all, fs::perm_options::add);
        }));
        for (const auto& e : fs::directory_iterator(records))
            if (e.path().filename().string().rfind(".stage-", 0) == 0)
                (fs::exists(e.path() / "Y.rif") ? second : ours) = e.path();
        theirs = records / ".stage-theirs";
        const auto source = Exactly(incoming);
        ASSERT_TRUE(As(kColleague, c.colleague));
        if (c.asRoot) c.asRoot();

        ASSERT_TRUE(As(kUser, [&] { records::RecoverRecordFolder(Slash(records)); }));

        EXPECT_EQ(Exactly(incoming), source) << "the source is whole where it was";
    }
}

// A move cut short once its commit note was written: the next start puts the record in place,
// removes the staging folder and its note, and removes the source only while it is, every file
// of it, what the job moved; a source that is another file since (a copy of its ".rif", the
// same record id and bytes, or a newer ".dat") stays whole, and the log says the record is in
// both folders. A removal of the source that had begun is finished, but a tombstone of another
// user's there proves no removal this user began: the files beside it stay. A second start
// finds nothing left to do.
TEST(RecordRecovery, AMoveCutAfterItsCommitIsFinishedAtTheNextStart) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", backup = root.path / "backup", incoming = root.path / "incoming";
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    SetRecordFolder(Slash(records));
    const struct {
        const char* what;
        bool import = false;       // from a folder of the user's into the record folder, not a backup
        bool rifReplaced = false;  // the source's ".rif" is replaced by a copy of itself after the cut
        bool newerData = false;    // a newer ".dat" is put at the source after the cut
        bool begun = false;        // the source's ".rif" had become a tombstone, as the job moves it first
        bool anothersTombstone = false;  // that tombstone is another user's file (a planted one)
    } cases[] = {
        {"a backup's own source"},
        {"a source whose .rif is another file since", false, true},
        {"a source with a newer .dat since", false, false, true},
        {"an import's source in a folder of the user's", true},
        {"an import's source whose removal had begun", true, false, false, true},
        {"an import's source with another user's tombstone", true, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.anothersTombstone && ::geteuid() != 0) continue;  // only root gives a file to another user
        for (const fs::path& f : {records, backup, incoming}) {
            fs::remove_all(f);
            fs::create_directories(f);
        }
        const fs::path from = c.import ? incoming : records, to = c.import ? records : backup;
        std::array<uint8_t, rif::kRecordIdSize> id{};
        MakeRecordId(id);
        MakeRecord(from, u"H4", id);
        MoveCutAfterCommit(from, to, "H4");
        if (c.rifReplaced) {
            fs::copy_file(from / "H4.rif", from / "H4.copy");
            fs::rename(from / "H4.copy", from / "H4.rif");
        }
        if (c.newerData) {
            std::ofstream(from / "H4.new") << "a newer recording";
            fs::rename(from / "H4.new", from / "H4.dat");
        }
        if (c.begun) {
            fs::create_directory(from / ".deleting");
            fs::rename(from / "H4.rif", from / ".deleting" / "H4.rif");
            if (c.anothersTombstone) {
                ASSERT_EQ(::chown((from / ".deleting" / "H4.rif").c_str(), 65534, 65534), 0);
            }
        }
        const bool stays = c.rifReplaced || c.newerData;
        const bool dataStays = stays || c.anothersTombstone;
        const size_t logged = Count(LogText(root.path / "EvtLog.log"), u"now in both folders");

        records::RecoverRecordFolder(Slash(to));
        const auto recovered = Tree(root.path);
        records::RecoverRecordFolder(Slash(to));

        EXPECT_EQ(Tree(root.path), recovered) << "the second start finds nothing to do";
        RecordInfo moved;
        EXPECT_TRUE(moved.Load(Slash(to) + u"H4.rif") && moved.recordId == id);
        EXPECT_TRUE(fs::exists(to / "H4.dat"));
        for (const auto& e : fs::directory_iterator(to))
            EXPECT_NE(e.path().filename().string().rfind(".stage-", 0), 0u) << e.path();
        EXPECT_EQ(fs::exists(from / "H4.rif"), stays);
        EXPECT_EQ(fs::exists(from / "H4.dat"), dataStays);
        if (c.newerData) {
            EXPECT_EQ(os_testing::ReadWholeFile(from / "H4.dat"), "a newer recording");
        }
        EXPECT_EQ(fs::exists(from / ".deleting"), c.anothersTombstone);
        EXPECT_EQ(Count(LogText(root.path / "EvtLog.log"), u"now in both folders") - logged, stays ? 1u : 0u);
    }
    EvtLogger.Close();
    SetRecordFolder(u"");
}

// A staging folder lies in a record folder a group may share: while it is staged it is its
// owner's alone (keeping the folder's setgid bit, so what is written into it takes the
// folder's group), and its notes are for the group to read but only their writer to change.
TEST(RecordRecovery, AStagingFolderIsItsOwnersAloneAndItsNotesOnlyItsWritersToChange) {
    const auto modeOf = [](const fs::path& p) {
        return static_cast<unsigned>(fs::symlink_status(p).permissions() & (fs::perms::all | fs::perms::set_gid));
    };
    for (const mode_t umask : {mode_t{002}, mode_t{022}}) {
        SCOPED_TRACE(umask);
        os_testing::TempFolder root;
        const fs::path records = root.path / "records", incoming = root.path / "incoming", backup = root.path / "backup";
        fs::create_directories(records);
        fs::create_directories(backup);
        ASSERT_EQ(::chmod(records.c_str(), 02770), 0);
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
            EXPECT_EQ(modeOf(made), 0700u);
            EXPECT_EQ(modeOf(records / (made.parent_path().filename().string() + ".note")), 0644u & ~umask);
        }
        ::umask(before);
        size_t commits = 0;
        for (const auto& e : fs::directory_iterator(records)) {
            if (e.path().filename().string().rfind(".stage-", 0) != 0) continue;
            EXPECT_EQ(modeOf(e.path()), 02700u) << e.path();
            EXPECT_EQ(modeOf(e.path() / "commit"), 0644u & ~umask);
            ++commits;
        }
        EXPECT_EQ(commits, 1u);
    }
}

// A staging folder nobody committed goes with what it holds, but never what is mounted in
// it: a folder of the same file system bound there keeps all it holds.
TEST(RecordRecovery, AStagingFolderGoesWithoutWhatIsMountedInIt) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", staging = records / ".stage-bind", bound = root.path / "bound";
    fs::create_directories(staging / "H1");
    ASSERT_EQ(::chmod(staging.c_str(), 0700), 0);
    fs::create_directories(bound / "sub");
    for (const fs::path& f : {staging / "H1.dat", bound / "a.dat", bound / "sub" / "b.dat"}) std::ofstream(f) << "ecg";
    os_testing::ForkedChild child([&] {
        if (const std::string why = os_testing::EnterPrivateMountNamespace(); !why.empty()) {
            os_testing::ForkedChild::Report("skip: " + why);
            return 0;
        }
        if (::mount(bound.c_str(), (staging / "H1").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            os_testing::ForkedChild::Report("skip: no bind mount may be made here");
            return 0;
        }
        records::RecoverRecordFolder(Slash(records));
        return 0;
    });
    ASSERT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 0));
    if (child.Report().rfind("skip: ", 0) == 0) GTEST_SKIP() << child.Report().substr(6);
    EXPECT_FALSE(fs::exists(staging / "H1.dat")) << "the staging folder's own file goes";
    EXPECT_TRUE(fs::exists(bound / "a.dat"));
    EXPECT_TRUE(fs::exists(bound / "sub" / "b.dat"));
}

// Notes lie where others may write: one that is a fifo holds up no start.
TEST(RecordRecovery, ANoteThatIsAFifoHoldsUpNoStart) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records";
    fs::create_directories(records / ".stage-fifo01");
    ASSERT_EQ(::chmod((records / ".stage-fifo01").c_str(), 0700), 0);
    ASSERT_TRUE(os_testing::MakeOddEntry(records / ".stage-fifo02.note", "fifo"));
    ASSERT_TRUE(os_testing::MakeOddEntry(records / ".stage-fifo01" / "commit", "fifo"));
    os_testing::ForkedChild child([&] {
        records::RecoverRecordFolder(Slash(records));
        return 0;
    });
    EXPECT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(20)), 0));
    EXPECT_FALSE(fs::exists(records / ".stage-fifo01")) << "an uncommitted staging folder";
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

// A record whose subfolder is a mount (another folder bound there): neither a delete, nor the
// start finishing one cut short, removes anything of the bound folder, and a delete this user
// asks for is refused before anything of the record changes.
TEST(RecordRecovery, ADeleteLeavesWhatIsMountedWhereTheRecordsSubfolderIs) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", bound = root.path / "bound";
    fs::create_directories(records / ".deleting");
    fs::create_directories(bound);
    for (const char* f : {"X.dat", "Y.dat", "letter.txt"}) std::ofstream(bound / f) << "kept";
    const auto record = [&](const char16_t* name, const fs::path& folder) {
        RecordInfo r;
        r.Reset(nullptr, 3, rif::kFlagSubfolder);
        r.name = name;
        r.dataFileName = std::u16string(name) + u".dat";
        fs::create_directory(records / os::ToUtf8(name));
        EXPECT_TRUE(r.SaveAs(Slash(folder) + name + u".rif"));
        r.rifPath = Slash(records) + name + u".rif";
        return r;
    };
    RecordInfo x = record(u"X", records);
    record(u"Y", records / ".deleting");  // a delete of Y cut short
    os_testing::ForkedChild child([&] {
        if (const std::string why = os_testing::EnterPrivateMountNamespace(); !why.empty()) {
            os_testing::ForkedChild::Report("skip: " + why);
            return 0;
        }
        for (const char* name : {"X", "Y"})
            if (::mount(bound.c_str(), (records / name).c_str(), nullptr, MS_BIND, nullptr) != 0) {
                os_testing::ForkedChild::Report("skip: no bind mount may be made here");
                return 0;
            }
        const std::u16string why = records::WhyRecordChangeRefused(x, records::RecordChange::kDelete, u"");
        os_testing::ForkedChild::Report(why.find(u"/X:") != std::u16string::npos ? "refused; " : "not refused; ");
        x.DeleteFiles();
        records::FinishInterruptedDeletes(Slash(records));
        return 0;
    });
    ASSERT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 0));
    if (child.Report().rfind("skip: ", 0) == 0) GTEST_SKIP() << child.Report().substr(6);
    EXPECT_EQ(child.Report(), "refused; ");
    for (const char* f : {"X.dat", "Y.dat", "letter.txt"}) EXPECT_TRUE(fs::exists(bound / f)) << f;
    EXPECT_TRUE(fs::exists(records / ".deleting" / "Y.rif")) << "a refused tombstone is kept";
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
        WriteOwnNote(staging, "record H1\n");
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
    WriteOwnNote(staging, "record H1\n");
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

// A commit whose bin already holds a ".rif" of the record's name (an old record an earlier run
// took, and a record of that name made in its place since) moves nothing over it: both stay
// whole, and so does the staged record.
TEST(RecordRecovery, ACommitNeverMovesARecordOverOneInItsBin) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", staging = records / ".stage-binned", leaving = staging / ".replaced" / "leaving";
    std::array<uint8_t, rif::kRecordIdSize> takenId{}, madeId{}, stagedId{};
    for (auto* id : {&takenId, &madeId, &stagedId}) MakeRecordId(*id);
    MakeRecord(leaving, u"H1", takenId);
    fs::create_directories(staging / ".replaced" / "files");
    fs::rename(leaving / "H1.dat", staging / ".replaced" / "files" / "H1.dat");
    MakeRecord(records, u"H1", madeId);
    MakeRecord(staging, u"H1", stagedId);
    WriteOwnNote(staging, "record H1\n");

    records::RecoverStagings(Slash(records));

    RecordInfo taken, made, staged;
    EXPECT_TRUE(taken.Load(Slash(leaving) + u"H1.rif") && taken.recordId == takenId);
    EXPECT_TRUE(made.Load(Slash(records) + u"H1.rif") && made.recordId == madeId);
    EXPECT_EQ(os_testing::ReadWholeFile(records / "H1.dat"), "ecg of H1");
    EXPECT_TRUE(staged.Load(Slash(staging) + u"H1.rif") && staged.recordId == stagedId);
}

// Two committed staging folders that name one record, one of them a move's cut short after
// its commit: whichever is placed last stands, and the move's source goes only when its own
// copy is the one that stands. Both orders of the folder's listing are tried by the other
// staging folder's name.
TEST(RecordRecovery, AMovedRecordReplacedByAnotherCommitKeepsItsSource) {
    for (const char* other : {".stage-000000", ".stage-zzzzzz", ".stage-MMMMMM"}) {
        SCOPED_TRACE(other);
        os_testing::TempFolder root;
        const fs::path records = root.path / "records", incoming = records / "incoming";
        SetRecordFolder(Slash(records));
        std::array<uint8_t, rif::kRecordIdSize> movedId{}, otherId{};
        MakeRecordId(movedId);
        MakeRecordId(otherId);
        MakeRecord(incoming, u"H1", movedId);
        MoveCutAfterCommit(incoming, records, "H1");
        MakeRecord(records / other, u"H1", otherId);
        std::ofstream(records / other / "H1.dat", std::ios::trunc) << "the other's ecg";
        WriteOwnNote(records / other, "record H1\n");

        records::RecoverStagings(Slash(records));

        RecordInfo placed, source;
        ASSERT_TRUE(placed.Load(Slash(records) + u"H1.rif"));
        if (placed.recordId == movedId) {
            EXPECT_EQ(os_testing::ReadWholeFile(records / "H1.dat"), "ecg of H1");
            EXPECT_FALSE(fs::exists(incoming / "H1.rif"));
        } else {
            EXPECT_EQ(placed.recordId, otherId);
            EXPECT_EQ(os_testing::ReadWholeFile(records / "H1.dat"), "the other's ecg");
            EXPECT_TRUE(source.Load(Slash(incoming) + u"H1.rif") && source.recordId == movedId) << "the moved record is lost";
            EXPECT_EQ(os_testing::ReadWholeFile(incoming / "H1.dat"), "ecg of H1");
        }
    }
    SetRecordFolder(u"");
}

// A delete of H1 cut short after its tombstone, then H1 brought in again by a commit cut
// short once the record's subfolder had moved in and before its ".rif" did: the start
// finishes the commit first, so the subfolder is the new record's and stays.
TEST(RecordRecovery, ARecordBroughtInAgainAfterACutDeleteKeepsWhatHadMovedIn) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", staging = records / ".stage-again1";
    std::array<uint8_t, rif::kRecordIdSize> deletedId{}, newId{};
    MakeRecordId(deletedId);
    MakeRecordId(newId);
    fs::create_directories(records / ".deleting");
    fs::create_directories(records / "H1");
    fs::create_directories(staging);
    ASSERT_TRUE(MakeRecordInSubfolder(records / ".deleting", u"H1", deletedId));
    std::ofstream(records / "H1" / "H1.dat") << "the new record's ecg";
    ASSERT_TRUE(MakeRecordInSubfolder(staging, u"H1", newId));
    WriteOwnNote(staging, "record H1\n");

    records::RecoverRecordFolder(Slash(records));

    RecordInfo placed;
    EXPECT_TRUE(placed.Load(Slash(records) + u"H1.rif") && placed.recordId == newId);
    EXPECT_EQ(os_testing::ReadWholeFile(records / "H1" / "H1.dat"), "the new record's ecg");
    EXPECT_FALSE(fs::exists(records / ".deleting")) << "the tombstone is finished";
}

// A record named "H1.dat" keeps its files in the folder "H1.dat", where a file of a record H1
// would lie: a commit replacing H1 (one without a data file) takes that folder for none of
// H1's, and since its own "H1.dat" cannot go where a folder stands, it is refused with
// everything left where it was.
TEST(RecordRecovery, ACommitLeavesAnotherRecordsFolderNamedLikeAFileOfTheOldRecord) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", staging = records / ".stage-named1";
    std::array<uint8_t, rif::kRecordIdSize> oldId{}, otherId{}, newId{};
    for (auto* id : {&oldId, &otherId, &newId}) MakeRecordId(*id);
    MakeRecord(records, u"H1", oldId);
    fs::remove(records / "H1.dat");
    ASSERT_TRUE(MakeRecordInSubfolder(records, u"H1.dat", otherId, "the other record's ecg"));
    MakeRecord(staging, u"H1", newId);
    WriteOwnNote(staging, "record H1\n");

    records::RecoverStagings(Slash(records));

    EXPECT_EQ(os_testing::ReadWholeFile(records / "H1.dat" / "H1.dat.dat"), "the other record's ecg");
    RecordInfo old, staged;
    EXPECT_TRUE(old.Load(Slash(records) + u"H1.rif") && old.recordId == oldId);
    EXPECT_TRUE(staged.Load(Slash(staging) + u"H1.rif") && staged.recordId == newId);
}

// What a commit cannot read or place is never thrown away. A record "H1.dat" keeps its files
// in a folder "H1.dat", where a record "H1" keeps its data file: a commit of "H1.dat" meeting
// that file is refused, the file never taken into the bin. A commit note that does not read
// (here a name that is no plain name) was a commit all the same: the staging folder stays
// with the old record its bin holds.
TEST(RecordRecovery, ACommitNeverBinsAFileWhereItsFolderGoesNorDropsABinItCannotRead) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records";
    std::array<uint8_t, rif::kRecordIdSize> id{}, stagedId{};
    MakeRecordId(id);
    MakeRecordId(stagedId);
    {
        SCOPED_TRACE("a file where the staged record's folder goes");
        const fs::path staging = records / ".stage-folder1";
        MakeRecord(records, u"H1", id);
        ASSERT_TRUE(MakeRecordInSubfolder(staging, u"H1.dat", stagedId, "staged ecg"));
        WriteOwnNote(staging, "record H1.dat\n");

        records::RecoverStagings(Slash(records));

        EXPECT_EQ(os_testing::ReadWholeFile(records / "H1.dat"), "ecg of H1");
        EXPECT_EQ(os_testing::ReadWholeFile(staging / "H1.dat" / "H1.dat.dat"), "staged ecg");
        fs::remove_all(records);
    }
    {
        SCOPED_TRACE("a commit note that does not read, the old record in its bin");
        const fs::path staging = records / ".stage-unread", leaving = staging / ".replaced" / "leaving";
        MakeRecord(leaving, u"H1", id);
        MakeRecord(staging, u"H1", stagedId);
        WriteOwnNote(staging, "record H1\nrecord ..\n");

        records::RecoverRecordFolder(Slash(records));

        RecordInfo binned;
        EXPECT_TRUE(binned.Load(Slash(leaving) + u"H1.rif") && binned.recordId == id);
        EXPECT_TRUE(fs::exists(staging / "H1.rif"));
    }
}

// Records "H1" and "H1.dat" name the same "H1.dat": the data file of the one, the subfolder
// of the other. A staged entry is a record's only as the type its name gives: a folder under
// the record's very name, a file under a longer one. So a commit of both keeps H1's data
// file, and a folder "H1.dat" staged beside a record H1 never displaces the folder of a
// record "H1.dat".
TEST(RecordRecovery, AStagedEntryIsARecordsOnlyAsTheTypeItsNameGives) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records";
    std::array<uint8_t, rif::kRecordIdSize> id{}, otherId{};
    MakeRecordId(id);
    MakeRecordId(otherId);
    {
        SCOPED_TRACE("both records in one commit");
        const fs::path staging = records / ".stage-both1";
        MakeRecord(records, u"H1", id);
        MakeRecord(staging, u"H1", id);
        std::ofstream(staging / "H1.dat", std::ios::trunc) << "the staged ecg";
        ASSERT_TRUE(MakeRecordInSubfolder(staging, u"H1.dat", otherId));
        WriteOwnNote(staging, "record H1.dat\nrecord H1\n");

        records::RecoverStagings(Slash(records));

        EXPECT_EQ(os_testing::ReadWholeFile(records / "H1.dat"), "the staged ecg");
        EXPECT_TRUE(fs::exists(records / "H1.dat.rif"));
        fs::remove_all(records);
    }
    {
        SCOPED_TRACE("a folder staged under a file's name");
        const fs::path staging = records / ".stage-junk1";
        ASSERT_TRUE(MakeRecordInSubfolder(records, u"H1.dat", otherId, "the other record's ecg"));
        MakeRecord(staging, u"H1", id);
        fs::remove(staging / "H1.dat");
        fs::create_directories(staging / "H1.dat");
        WriteOwnNote(staging, "record H1\n");

        records::RecoverStagings(Slash(records));

        EXPECT_EQ(os_testing::ReadWholeFile(records / "H1.dat" / "H1.dat.dat"), "the other record's ecg");
        EXPECT_TRUE(fs::exists(records / "H1.rif"));
        fs::remove_all(records);
    }
    {
        SCOPED_TRACE("H1 and H1.dat in subfolders, in one commit: H1.dat.rif is H1.dat's");
        const fs::path staging = records / ".stage-subs1";
        ASSERT_TRUE(MakeRecordInSubfolder(staging, u"H1", otherId, "the other record's ecg"));
        ASSERT_TRUE(MakeRecordInSubfolder(staging, u"H1.dat", otherId, "the other record's ecg"));
        WriteOwnNote(staging, "record H1\nrecord H1.dat\n");

        records::RecoverStagings(Slash(records));

        RecordInfo longer;
        EXPECT_TRUE(longer.Load(Slash(records) + u"H1.dat.rif") && longer.recordId == otherId);
        EXPECT_EQ(os_testing::ReadWholeFile(records / "H1.dat" / "H1.dat.dat"), "the other record's ecg");
        EXPECT_EQ(os_testing::ReadWholeFile(records / "H1" / "H1.dat"), "the other record's ecg");
    }
}

// A commit note holds a line a name: a record name or a source with a line break (a file
// name from an archive may hold one) would write lines of its own making, other records to
// place or a source to remove. Such a commit is refused, and nothing moves.
TEST(RecordRecovery, ACommitOfANameWithALineBreakIsRefused) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records";
    std::array<uint8_t, rif::kRecordIdSize> id{};
    MakeRecordId(id);
    MakeRecord(records, u"H2", id);
    for (const auto& [names, source] : std::vector<std::pair<std::vector<std::u16string>, std::u16string>>{
             {{u"H1\nrecord H2"}, u""}, {{u"H1"}, Slash(records) + u"in\nsource /x/H1.rif"}}) {
        records::RecordStaging staging(Slash(records));
        ASSERT_FALSE(staging.Folder().empty());
        EXPECT_FALSE(staging.Commit(names, source));
        EXPECT_FALSE(fs::exists(os::ToUtf8(staging.Folder()) + "commit"));
    }
    RecordInfo kept;
    EXPECT_TRUE(kept.Load(Slash(records) + u"H2.rif") && kept.recordId == id);
}

int g_steps = 0;
fs::path g_leaving;  // the bin's folder of leaving records, taken away at the seventh step

// The same commit, whose taking back fails as well: the bin's folder the old ".rif" goes back
// through is gone by the time the taking back reaches it (the seventh rename: four done, the
// fifth failed, the first two taken back). The log names each file that stays out of its
// place, and where it belongs, instead of saying every record is where it was.
TEST(RecordRecovery, WhatACommitCannotPutBackIsNamedInTheLog) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", staging = records / ".stage-fails2";
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    std::array<uint8_t, rif::kRecordIdSize> oldId{}, newId{};
    MakeRecordId(oldId);
    MakeRecordId(newId);
    MakeRecord(records, u"H1", oldId);
    MakeRecord(staging, u"H1", newId);
    WriteOwnNote(staging, "record H1\n");
    g_stagedRif = staging / "H1.rif";
    g_leaving = staging / ".replaced" / "leaving";
    g_steps = 0;
    os::SetFileStepHook([] {
        std::error_code ec;
        if (++g_steps == 1) fs::rename(g_stagedRif, fs::path(g_stagedRif) += ".aside", ec);
        if (g_steps == 7) fs::rename(g_leaving, fs::path(g_leaving) += ".away", ec);
    });

    records::RecoverStagings(Slash(records));
    os::SetFileStepHook(nullptr);
    EvtLogger.Close();

    const std::u16string log = LogText(root.path / "EvtLog.log");
    EXPECT_EQ(Count(log, u"every record left where it was"), 0u) << os::ToUtf8(log);
    EXPECT_EQ(Count(log, u"what could not be put back stays where it is: "), 1u) << os::ToUtf8(log);
    EXPECT_EQ(Count(log, os::FromUtf8((staging / ".replaced" / "gone" / "H1.rif").string()) + u" (its place: " +
                             os::FromUtf8((g_leaving / "H1.rif").string()) + u")"),
              1u)
        << os::ToUtf8(log);
    EXPECT_TRUE(fs::exists(staging / ".replaced" / "gone" / "H1.rif")) << "where the log says it is";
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
        WriteOwnNote(staging, "record " + name + "\nrecord H1\n");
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
