// The start's recovery of record folders. A job cut short is finished while every file its note
// recorded is as it was (however the folder was mounted since), and otherwise taken back whole;
// a job that fails at once takes itself back before it says so. Only this user's own jobs of
// this workstation that no longer run are touched: any other job folder, or one anybody else
// could have changed, stays exactly as it is and is named in the log once.
#include "records/record_recovery.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/eventlog.h"
#include "job_test_util.h"
#include "renumbered_share.h"
#include "os/file_step.h"
#include "os/process_tag.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "os_testing/ended_pid.h"
#include "os_testing/forked_child.h"
#include "os_testing/lease_files.h"
#include "os_testing/mount_namespace.h"
#include "os_testing/odd_entries.h"
#include "os_testing/share_mounts.h"
#include "os_testing/temp_folder.h"
#include "os_testing/writer_tags.h"
#include "records/job_folder.h"
#include "records/job_note.h"
#include "records/record_change_rights.h"
#include "records/record_delete.h"
#include "records/record_files.h"
#include "records/record_info.h"

namespace {

using namespace jobtest;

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

// Runs `body` in a child process of this user, as a job of the program runs; whether it ended
// with `code` (9: cut short).
::testing::AssertionResult Child(const std::function<void()>& body, int code = 0) {
    os::HostTag();
    os::WorkstationTag();
    os_testing::ForkedChild child([&] {
        body();
        return 0;
    });
    return os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), code);
}

// The moments a move of the record R from `incoming` into `records` is cut at.
struct CutMoment {
    const char* what;
    std::function<bool(const fs::path& records, const fs::path& incoming)> when;
};
const CutMoment kMoments[] = {
    {"once its note was written", [](const fs::path&, const fs::path&) { return Exists(Staging() / "commit"); }},
    {"once its data had moved in",
     [](const fs::path&, const fs::path&) { return Exists(Staging() / "commit") && !Exists(Staging() / "R.dat"); }},
    {"once its .rif had moved in",
     [](const fs::path&, const fs::path&) { return Exists(Staging() / "commit") && !Exists(Staging() / "R.rif"); }},
    {"once its source's .rif had left",
     [](const fs::path& r, const fs::path& in) { return Exists(r / "R.rif") && !Exists(in / "R.rif"); }},
};

// A move cut short at each of its moments is finished at the next start: the record whole in
// its new folder, its source gone, no job folder left anywhere; a second start finds nothing to
// do. A source changed after the cut (its ".rif" another file of the same bytes, or a newer
// recording in its ".dat") stays whole where it is, and the log says the record is in both.
TEST(RecordRecovery, AMoveCutShortIsFinishedAtTheNextStart) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", incoming = root.path / "incoming";
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    const struct {
        const char* what;
        std::function<void()> change;
        bool stays;
    } changes[] = {
        {"nothing changed", [] {}, false},
        {"its .rif a copy of itself", [&] {
             fs::copy_file(incoming / "R.rif", incoming / "R.copy");
             fs::rename(incoming / "R.copy", incoming / "R.rif");
         }, true},
        {"a newer recording in its .dat", [&] {
             std::ofstream(incoming / "R.new") << "a newer recording";
             fs::rename(incoming / "R.new", incoming / "R.dat");
         }, true},
    };
    for (const CutMoment& moment : kMoments)
        for (const auto& change : changes) {
            // Only a source still whole where it was can change.
            if (change.stays && &moment != &kMoments[0]) continue;
            SCOPED_TRACE(std::string(moment.what) + ", " + change.what);
            fs::remove_all(records);
            fs::remove_all(incoming);
            fs::create_directories(records);
            const Id id = FreshId();
            MakeRecord(incoming, "R", id, "the recording");
            ASSERT_TRUE(Child([&] {
                Cut([&] { return moment.when(records, incoming); });
                Bring(incoming, records, "R", true);
            }, 9));
            change.change();
            const size_t logged = Count(LogText(root.path / "EvtLog.log"), u"as well");

            records::RecoverRecordFolder(Slash(records));
            const auto recovered = Exactly(root.path);
            records::RecoverRecordFolder(Slash(records));

            EXPECT_EQ(Exactly(root.path), recovered) << "the second start finds nothing to do";
            EXPECT_TRUE(Whole(records, "R", id, "the recording"));
            EXPECT_EQ(NoneOf(incoming, "R"), !change.stays);
            if (change.stays) {
                EXPECT_TRUE(Exists(incoming / "R.rif") && Exists(incoming / "R.dat"));
            }
            EXPECT_TRUE(JobFolders(records).empty() && JobFolders(incoming).empty());
            EXPECT_EQ(Count(LogText(root.path / "EvtLog.log"), u"as well") - logged, change.stays ? 1u : 0u);
        }
    EvtLogger.Close();
}

// A backup with move cut short once its source's ".rif" had left, and its copy in the backup
// folder replaced since: by another record of that name, or only its ".rif" by another's (the
// data the job moved in still there). The start brings the source back whole where it was (its
// copy is no longer the one the job moved in) and says so; what replaced the copy stays.
TEST(RecordRecovery, AMovedRecordsSourceComesBackWhenItsCopyIsNoLongerTheOneMovedIn) {
    for (const bool onlyItsRif : {false, true}) {
        SCOPED_TRACE(onlyItsRif ? "its .rif replaced" : "another record over it");
        os_testing::TempFolder root;
        const fs::path records = root.path / "records", backup = root.path / "backup", other = root.path / "other";
        fs::create_directories(backup);
        ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
        const Id mine = FreshId(), theirs = FreshId();
        MakeRecord(records, "R", mine, "the moved recording");
        MakeRecord(other, "R", theirs, "another recording");
        ASSERT_TRUE(Child([&] {
            Cut([&] { return !Exists(records / "R.rif") && Exists(backup / "R.rif"); });
            Bring(records, backup, "R", true, true);
        }, 9));
        if (onlyItsRif) {
            fs::copy_file(other / "R.rif", backup / "R.rif.new");
            fs::rename(backup / "R.rif.new", backup / "R.rif");
        } else {
            ASSERT_EQ(Bring(other, backup, "R", false), "done");
        }

        for (const fs::path& f : {records, backup}) records::RecoverRecordFolder(Slash(f));
        EvtLogger.Close();

        EXPECT_TRUE(Whole(records, "R", mine, "the moved recording"));
        if (onlyItsRif) {
            RecordInfo copy;
            EXPECT_TRUE(copy.Load(Slash(backup) + u"R.rif") && copy.recordId == theirs);
        } else {
            EXPECT_TRUE(Whole(backup, "R", theirs, "another recording"));
        }
        EXPECT_TRUE(JobFolders(records).empty() && JobFolders(backup).empty());
        EXPECT_EQ(Count(LogText(root.path / "EvtLog.log"), u"were taken back"), 1u);
    }
}

// Every entry under `folder` recreated as another file or folder with the same bytes, mode and
// time to the second, as a share shows them once mounted again (new inode numbers, no fraction
// of a second).
void Renumber(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(folder)) entries.push_back(e.path());
    for (const fs::path& p : entries) {
        struct stat st {};
        ASSERT_EQ(::lstat(p.c_str(), &st), 0);
        const fs::path fresh = p.string() + ".renumbered";
        if (S_ISDIR(st.st_mode)) {
            Renumber(p);
            fs::create_directory(fresh);
            for (const auto& e : fs::directory_iterator(p)) fs::rename(e.path(), fresh / e.path().filename());
            fs::remove(p);
        } else {
            fs::copy_file(p, fresh);
            fs::remove(p);
        }
        ::chmod(fresh.c_str(), st.st_mode & 07777);
        const struct timespec times[2] = {{st.st_atim.tv_sec, 0}, {st.st_mtim.tv_sec, 0}};
        ::utimensat(AT_FDCWD, fresh.c_str(), times, AT_SYMLINK_NOFOLLOW);
        fs::rename(fresh, p);
    }
}

// A move of R from <root>/incoming into <root>/records over an older R (`fresh` gives a new root
// each time), cut short at each of its moments; then `remount` (given the root), then the start:
// it finishes the move as it would have without the remount.
void ExpectCutMovesFinishedAfter(const std::function<fs::path()>& fresh, const std::function<void(const fs::path&)>& remount) {
    for (const CutMoment& moment : kMoments) {
        SCOPED_TRACE(moment.what);
        const fs::path root = fresh();
        const fs::path records = root / "records", incoming = root / "incoming";
        fs::create_directories(records);
        const Id id = FreshId(), old = FreshId();
        MakeRecord(incoming, "R", id, "the recording");
        MakeRecord(records, "R", old, "the old recording");
        ASSERT_TRUE(Child([&] {
            Cut([&] { return moment.when(records, incoming); });
            Bring(incoming, records, "R", true);
        }, 9));
        remount(root);

        records::RecoverRecordFolder(Slash(records));

        EXPECT_TRUE(Whole(records, "R", id, "the recording"));
        EXPECT_TRUE(NoneOf(incoming, "R"));
        EXPECT_TRUE(JobFolders(records).empty() && JobFolders(incoming).empty());
    }
}

// Its folders shown as a share shows them once mounted again (every file and folder another
// inode, times to the second).
TEST(RecordRecovery, AJobCutShortIsFinishedAfterItsFolderIsMountedAgain) {
    os_testing::TempFolder top;
    ExpectCutMovesFinishedAfter([&, n = 0]() mutable { return top.path / ("run" + std::to_string(++n)); },
                                [](const fs::path& root) { Renumber(root); });
}

// The same on a share really unmounted and mounted again between the cut and the start (the
// mount's device number and every inode number another, times to the second).
TEST(RecordRecovery, AJobCutShortIsFinishedAfterTheShareIsMountedAgain) {
    os_testing::TwoWorkstationShare share({.wholeSeconds = true});
    if (!share.Unavailable().empty()) GTEST_SKIP() << share.Unavailable();
    ExpectCutMovesFinishedAfter(
        [&] {
            fs::remove_all(share.First() / "run");
            return share.First() / "run";
        },
        [&](const fs::path&) { ASSERT_EQ(share.Remount(1), ""); });
}

// The same on a share whose client numbers a file anew whenever the kernel drops it from its
// caches, here before every step of the start that finishes the job; and a delete there.
TEST(RecordRecovery, AJobCutShortIsFinishedOnAShareThatNumbersItsFilesAnew) {
    os_testing::TwoWorkstationShare share;
    if (!share.Unavailable().empty()) GTEST_SKIP() << share.Unavailable();
    ASSERT_EQ(os_testing::RenumberShare(share.First()), "");
    std::optional<rectest::RenumberedAtEachStep> renumbered;
    ExpectCutMovesFinishedAfter(
        [&] {
            renumbered.reset();
            fs::remove_all(share.First() / "run");
            return share.First() / "run";
        },
        [&](const fs::path&) { renumbered.emplace(share.First()); });
    // A delete there, its files renumbered before each of its steps too, goes whole.
    const fs::path folder = share.First() / "run" / "records";
    RecordInfo record;
    ASSERT_TRUE(record.Load(Slash(folder) + u"R.rif"));
    EXPECT_EQ(os::ToUtf8(records::DeleteRecordAsJob(record)), "");
    EXPECT_TRUE(NoneOf(folder, "R"));
    EXPECT_TRUE(JobFolders(folder).empty());
}

// A move another workstation's program was cut in on the share, its data moved in, its lease
// long stale: this workstation's starts, the share mounted again before each, leave everything
// of it as it is (that workstation's own start finishes it) and name it in the log once.
TEST(RecordRecovery, AnotherWorkstationsJobOnTheShareIsLeftAndNamedOnce) {
    os_testing::TwoWorkstationShare share;
    if (!share.Unavailable().empty()) GTEST_SKIP() << share.Unavailable();
    os_testing::TempFolder logs;
    ASSERT_TRUE(EvtLogger.Open(logs.path / "EvtLog.log"));
    const Id id = FreshId(), old = FreshId();
    MakeRecord(share.Second() / "incoming", "R", id, "the recording");
    MakeRecord(share.Second() / "records", "R", old, "the old recording");
    ASSERT_TRUE(Child([&] {
        os::SetHostTagForTesting(os_testing::OtherHostTag());
        Cut([&] { return kMoments[1].when(share.Second() / "records", share.Second() / "incoming"); });
        Bring(share.Second() / "incoming", share.Second() / "records", "R", true);
    }, 9));
    const auto jobs = JobFolders(share.Backing() / "records");
    ASSERT_EQ(jobs.size(), 1u);
    const auto renewed = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch() - std::chrono::hours(1)).count();
    const struct timespec times[2] = {{renewed, 0}, {renewed, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (jobs[0] / records::kJobLeaseName).c_str(), times, 0), 0);
    const auto before = Exactly(share.Backing());

    for (int start = 0; start < 2; ++start) {
        ASSERT_EQ(share.Remount(1), "");
        records::RecoverRecordFolder(Slash(share.First() / "records"));
        records::RecoverRecordFolder(Slash(share.First() / "incoming"));
    }
    EvtLogger.Close();

    EXPECT_EQ(Exactly(share.Backing()), before);
    EXPECT_EQ(Count(LogText(logs.path / "EvtLog.log"), u"left for its own start"), 1u);
}

// A job folder of this user's, by its mark: another workstation's (which its own start
// finishes), or one of this workstation whose lease is fresh (as on a share that carries no
// locks between workstations) is left as it is; the log names another workstation's once.
// One whose process is gone, or whose lease went stale (its process id taken by another
// since), was cut short: never committed, it goes. One without a lease (made before jobs had
// one) runs while its process does.
TEST(RecordRecovery, AJobIsTakenForCutShortOnlyOnItsOwnWorkstationOnceItNoLongerRuns) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records";
    fs::create_directories(records);
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    const os_testing::WriterTags tags;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const int64_t fresh = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    const int64_t stale = fresh - 10 * 60;
    const struct {
        const char* name;
        std::string workstation, process;
        int64_t renewed;  // 0: no lease
        bool left;
    } cases[] = {
        {".stage-other1", os_testing::OtherHostTag(), tags.ended, fresh, true},
        {".stage-runs01", os::WorkstationTag(), tags.running, fresh, true},
        {".stage-stale1", os::WorkstationTag(), tags.running, stale, false},
        {".stage-ended1", os::WorkstationTag(), tags.ended, fresh, false},
        {".stage-olden1", os::WorkstationTag(), tags.running, 0, true},
        {".stage-olden2", os::WorkstationTag(), tags.ended, 0, false},
    };
    for (const auto& c : cases) {
        const fs::path job = records / c.name;
        fs::create_directory(job);
        ::chmod(job.c_str(), 0700);
        records::JobMark mark = records::ThisJobsMark();
        mark.workstation = c.workstation;
        mark.process = c.process;
        std::ofstream(job / "job") << records::FormatJobMark(mark);
        ::chmod((job / "job").c_str(), 0600);
        std::ofstream(job / "R.dat") << "staged";
        if (c.renewed != 0) ASSERT_TRUE(os_testing::WriteLeaseFile(job / records::kJobLeaseName, c.process, c.renewed));
    }

    records::RecoverRecordFolder(Slash(records));
    records::RecoverRecordFolder(Slash(records));
    EvtLogger.Close();

    for (const auto& c : cases) EXPECT_EQ(Exists(records / c.name / "R.dat"), c.left) << c.name;
    EXPECT_EQ(Count(LogText(root.path / "EvtLog.log"), u"left for its own start"), 1u);
}

// What a job writes into a folder gets the mode this user's umask gives it, set explicitly:
// the job folder is its owner's alone (the setgid bit a shared folder gives it kept), its mark
// and note for the group to read but only their writer to change, and a folder a taken-back
// record is kept in open to the group as a new folder is.
TEST(RecordRecovery, WhatAJobMakesGetsTheModeTheUmaskGivesIt) {
    const auto modeOf = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
    };
    for (const mode_t umask : {mode_t{002}, mode_t{022}}) {
        SCOPED_TRACE(umask);
        os_testing::TempFolder root;
        const fs::path records = root.path / "records", incoming = root.path / "incoming";
        fs::create_directories(records);
        ASSERT_EQ(::chmod(records.c_str(), 02777), 0);
        MakeRecord(incoming, "R", FreshId(), "the recording");
        MakeRecord(records, "R", FreshId(), "the old recording");
        const mode_t before = ::umask(umask | 007);
        ASSERT_TRUE(Child([&] {
            Cut([&] { return !Staging().empty() && Exists(incoming / Staging().filename() / "commit"); });
            Bring(incoming, records, "R", true);
        }, 9));
        ::umask(before);
        const std::vector<fs::path> jobs = JobFolders(records);
        ASSERT_EQ(jobs.size(), 1u);
        const unsigned file = 0644 & ~(umask | 007);
        EXPECT_EQ(modeOf(jobs[0]), 02700u);
        EXPECT_EQ(modeOf(jobs[0] / "job"), file);
        EXPECT_EQ(modeOf(jobs[0] / "commit"), file);
        EXPECT_EQ(modeOf(jobs[0] / ".replaced"), 02700u);
        const fs::path bin = incoming / jobs[0].filename();
        EXPECT_EQ(modeOf(bin), 0700u);
        EXPECT_EQ(modeOf(bin / "job"), file);
        EXPECT_EQ(modeOf(bin / "commit"), file);
        // A record of its name saved since: the old one is kept beside it.
        std::ofstream(records / "R.rif", std::ios::trunc) << "another";
        const mode_t start = ::umask(umask | 007);
        records::RecoverRecordFolder(Slash(records));
        ::umask(start);
        const std::vector<fs::path> kept = Named(records, "kept-");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(modeOf(kept[0]), 02777u & ~(umask | 007));
    }
}

// A job folder of this user's cut short that anyone else could have changed (open to the group,
// its mark or note writable by the group, its note under a second name, notes swapped between
// two job folders, its note a copy from another one), or whose note does not read, is left
// exactly as it is however often the start looks, and named in the log once: nothing of it
// replaces the user's record or removes a moved record's source.
TEST(RecordRecovery, AJobFolderAnotherCouldHaveChangedIsLeftAsItIs) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", incoming = root.path / "incoming", other = root.path / "other";
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    fs::path job, second;
    const struct {
        const char* what;
        std::function<void()> change;
        size_t left = 1;
    } cases[] = {
        {"the job folder open to the group", [&] { ::chmod(job.c_str(), 0770); }},
        {"its mark writable by the group", [&] { ::chmod((job / "job").c_str(), 0660); }},
        {"its note writable by the group", [&] { ::chmod((job / "commit").c_str(), 0664); }},
        {"its note with a second name", [&] { fs::create_hard_link(job / "commit", root.path / "also"); }},
        {"notes swapped between two job folders",
         [&] {
             fs::rename(job / "commit", root.path / "aside");
             fs::rename(second / "commit", job / "commit");
             fs::rename(root.path / "aside", second / "commit");
         },
         2},
        {"its note a copy of another's", [&] { fs::copy_file(second / "commit", job / "commit", fs::copy_options::overwrite_existing); }},
        {"its note damaged", [&] { std::ofstream(job / "commit", std::ios::app) << "record ..\n"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& f : {records, incoming, other}) fs::remove_all(f);
        fs::remove(root.path / "also");
        const Id id = FreshId();
        MakeRecord(records, "R", id, "the user's old recording");
        MakeRecord(incoming, "R", id, "the moved recording");
        MakeRecord(other, "S", FreshId(), "another recording");
        for (const fs::path& from : {incoming, other})
            ASSERT_TRUE(Child([&] {
                Cut([&] { return Exists(Staging() / "commit"); });
                Bring(from, records, from == incoming ? "R" : "S", true);
            }, 9));
        for (const fs::path& j : JobFolders(records)) (Exists(j / "R.rif") ? job : second) = j;
        c.change();
        // The job's folder, its source and the record it would replace (the other job, a
        // sound one, is finished).
        const auto state = [&] {
            std::map<std::string, std::string> tree;
            for (const fs::path& f : {job, incoming})
                for (const auto& [at, is] : Exactly(f)) tree[(f / at).string()] = is;
            for (const char* f : {"R.rif", "R.dat"}) tree[f] = os_testing::ReadWholeFile(records / f);
            return tree;
        };
        const auto before = state();
        const size_t logged = Count(LogText(root.path / "EvtLog.log"), u"left");

        records::RecoverRecordFolder(Slash(records));
        records::RecoverRecordFolder(Slash(records));

        EXPECT_EQ(state(), before);
        EXPECT_EQ(Count(LogText(root.path / "EvtLog.log"), u"left") - logged, c.left);
    }
    EvtLogger.Close();
}

// A commit that fails at once (a file it was to move in taken away meanwhile) takes itself back
// before it says so: the old record whole where it was, nothing left to be finished later.
TEST(RecordRecovery, ACommitThatFailsTakesItselfBackBeforeItSaysSo) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", incoming = root.path / "incoming";
    const Id old = FreshId();
    MakeRecord(records, "R", old, "the old recording");
    MakeRecord(incoming, "R", FreshId(), "the new recording");
    std::string said;
    ASSERT_TRUE(Child([&] {
        os::SetFileStepHook([] {
            std::error_code ec;
            // Once the old record's data left its place, the staged ".rif" goes astray.
            if (!Staging().empty() && !Exists(Staging().parent_path() / "R.dat"))
                fs::rename(Staging() / "R.rif", Staging().parent_path() / "astray", ec);
        });
        said = Bring(incoming, records, "R", false);
        os_testing::ForkedChild::Report(said);
    }));

    EXPECT_TRUE(Whole(records, "R", old, "the old recording"));
    EXPECT_TRUE(JobFolders(records).empty());
    records::RecoverRecordFolder(Slash(records));
    EXPECT_TRUE(Whole(records, "R", old, "the old recording")) << "nothing is finished later";
}

// A record a taken-back commit cannot put back anywhere (its place taken, and no folder to keep
// it in beside) stays in the job folder, which the log names; a job being taken back is only
// ever taken back, and the next start that can keeps it whole beside.
TEST(RecordRecovery, WhatATakenBackJobCannotPutBackStaysWhereTheLogSays) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", incoming = root.path / "incoming";
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    const Id old = FreshId();
    MakeRecord(records, "R", old, "the old recording");
    MakeRecord(incoming, "R", FreshId(), "the new recording");
    fs::path job;
    ASSERT_TRUE(Child([&] {
        Cut([&] { return Exists(Staging() / ".replaced" / "R.dat"); });
        Bring(incoming, records, "R", false);
    }, 9));
    job = JobFolders(records).at(0);
    const fs::path kept = records / ("kept-" + job.filename().string().substr(7));
    std::ofstream(records / "R.rif") << "a record of its name saved since";
    std::ofstream(kept) << "a file where the kept folder goes";

    records::RecoverRecordFolder(Slash(records));
    records::RecoverRecordFolder(Slash(records));

    EXPECT_TRUE(Whole(job / ".replaced", "R", old, "the old recording"));
    EXPECT_TRUE(Exists(job / "takeback"));
    EXPECT_GE(Count(LogText(root.path / "EvtLog.log"), u"stays in " + os::FromUtf8(job.string())), 1u);

    fs::remove(kept);
    records::RecoverRecordFolder(Slash(records));
    EvtLogger.Close();
    EXPECT_TRUE(Whole(kept, "R", old, "the old recording"));
    EXPECT_TRUE(JobFolders(records).empty());
}

// A commit is refused before anything moves where something that is no part of the record it
// replaces stands where a file of the record goes: a folder of another record named like a file
// of it, a file where its subfolder goes, a file of its name with no record to it. The
// refusal names what stands in the way.
TEST(RecordRecovery, ACommitIsRefusedWhereWhatIsNoPartOfTheOldRecordStandsInItsWay) {
    const struct {
        const char* what;
        std::function<void(const fs::path& records, const fs::path& incoming)> make;
        std::string record, inTheWay;
    } cases[] = {
        {"another record's folder where its data file goes",
         [](const fs::path& records, const fs::path& incoming) {
             MakeRecord(records, "H1", FreshId(), "old");
             fs::remove(records / "H1.dat");
             fs::create_directories(records / "H1.dat");
             std::ofstream(records / "H1.dat" / "H1.dat.dat") << "the other record's";
             MakeRecord(incoming, "H1", FreshId(), "new");
         },
         "H1", "H1.dat"},
        {"a file of its name that no record has",
         [](const fs::path& records, const fs::path& incoming) {
             std::ofstream(records / "H1.dat") << "a file of a job under way";
             MakeRecord(incoming, "H1", FreshId(), "new");
         },
         "H1", "H1.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        os_testing::TempFolder root;
        const fs::path records = root.path / "records", incoming = root.path / "incoming";
        fs::create_directories(records);
        c.make(records, incoming);
        const auto before = Exactly(records);
        const std::string said = Bring(incoming, records, c.record, false);
        EXPECT_NE(said.find((records / c.inTheWay).string() + " is no file of a record"), std::string::npos) << said;
        EXPECT_EQ(Exactly(records), before);
    }
}

// A record `name` in `folder` that keeps its files in its subfolder (made with its data file
// holding `ecg`, when given).
void MakeSubfolderRecord(const fs::path& folder, const std::string& name, const Id& id, const char* ecg) {
    RecordInfo r;
    r.Reset(nullptr, 3, rif::kFlagSubfolder);
    r.name = os::FromUtf8(name);
    r.dataFileName = r.name + u".dat";
    r.recordId = id;
    if (ecg) {
        fs::create_directories(folder / name);
        std::ofstream(folder / name / (name + ".dat")) << ecg;
    }
    ASSERT_TRUE(r.SaveAs(Slash(folder) + r.name + u".rif"));
}

// Records "H1" and "H1.dat" name the same "H1.dat": the data file of the one, the subfolder of
// the other. A staged entry is a record's only as the type its name gives (a folder under the
// record's very name, a file under a longer one), so a commit of both keeps H1's data file, a
// folder "H1.dat" staged beside a record H1 never displaces the folder of a record "H1.dat",
// and of both in subfolders each gets its own.
TEST(RecordRecovery, AStagedEntryIsARecordsOnlyAsTheTypeItsNameGives) {
    const Id h1 = FreshId(), other = FreshId();
    const struct {
        const char* what;
        std::function<void(const fs::path& records, const fs::path& staged)> make;
        std::vector<std::u16string> names;
        std::function<void(const fs::path& records)> check;
    } cases[] = {
        {"both records in one commit",
         [&](const fs::path& records, const fs::path& staged) {
             MakeRecord(records, "H1", h1, "the old ecg");
             MakeRecord(staged, "H1", h1, "the staged ecg");
             MakeSubfolderRecord(staged, "H1.dat", other, nullptr);
         },
         {u"H1.dat", u"H1"},
         [&](const fs::path& records) {
             EXPECT_TRUE(Whole(records, "H1", h1, "the staged ecg"));
             EXPECT_TRUE(Exists(records / "H1.dat.rif"));
         }},
        {"a folder staged under a file's name",
         [&](const fs::path& records, const fs::path& staged) {
             MakeSubfolderRecord(records, "H1.dat", other, "the other record's ecg");
             MakeRecord(staged, "H1", h1, "");
             fs::remove(staged / "H1.dat");
             fs::create_directories(staged / "H1.dat");
         },
         {u"H1"},
         [&](const fs::path& records) {
             EXPECT_EQ(os_testing::ReadWholeFile(records / "H1.dat" / "H1.dat.dat"), "the other record's ecg");
             EXPECT_TRUE(Exists(records / "H1.rif"));
         }},
        {"H1 and H1.dat in subfolders, in one commit",
         [&](const fs::path&, const fs::path& staged) {
             MakeSubfolderRecord(staged, "H1", h1, "H1's ecg");
             MakeSubfolderRecord(staged, "H1.dat", other, "H1.dat's ecg");
         },
         {u"H1", u"H1.dat"},
         [&](const fs::path& records) {
             EXPECT_EQ(os_testing::ReadWholeFile(records / "H1" / "H1.dat"), "H1's ecg");
             EXPECT_EQ(os_testing::ReadWholeFile(records / "H1.dat" / "H1.dat.dat"), "H1.dat's ecg");
             RecordInfo longer;
             EXPECT_TRUE(longer.Load(Slash(records) + u"H1.dat.rif") && longer.recordId == other);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        os_testing::TempFolder root;
        const fs::path records = root.path / "records";
        fs::create_directories(records);
        records::RecordStaging staging(Slash(records));
        c.make(records, os::ToUtf8(staging.Folder()));
        EXPECT_TRUE(staging.Commit(c.names)) << os::ToUtf8(staging.Why());
        c.check(records);
    }
}

// A commit note holds a line a name: a record name or a source with a line break (a file name
// from an archive may hold one) would write lines of its own making. Such a commit is refused,
// and nothing moves.
TEST(RecordRecovery, ACommitOfANameWithALineBreakIsRefused) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records";
    const Id id = FreshId();
    MakeRecord(records, "H2", id, "ecg");
    for (const auto& [names, source] : std::vector<std::pair<std::vector<std::u16string>, std::u16string>>{
             {{u"H1\nrecord H2"}, u""}, {{u"H1"}, Slash(records) + u"in\nsource /x/H1.rif"}}) {
        records::RecordStaging staging(Slash(records));
        ASSERT_FALSE(staging.Folder().empty());
        EXPECT_FALSE(staging.Commit(names, source));
        EXPECT_FALSE(fs::exists(os::ToUtf8(staging.Folder()) + "commit"));
    }
    EXPECT_TRUE(Whole(records, "H2", id, "ecg"));
}

// A delete cut short once its ".rif" had left is finished at the next start through the record
// folder itself; where the record's subfolder was replaced by a link to another folder since,
// nothing is removed through it: the delete is taken back.
TEST(RecordRecovery, ADeleteCutShortIsFinishedAndNothingBehindALinkGoes) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", outside = root.path / "outside";
    const struct {
        const char* what;
        bool subfolder, linked;
    } cases[] = {
        {"a record beside its files", false, false},
        {"a record in its subfolder", true, false},
        {"a record whose subfolder is a link to another folder since", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(records);
        fs::remove_all(outside);
        fs::create_directories(records);
        RecordInfo r;
        r.Reset(nullptr, 3, c.subfolder ? rif::kFlagSubfolder : 0);
        r.name = u"X";
        r.dataFileName = u"X.dat";
        ASSERT_TRUE(r.SaveAs(Slash(records) + u"X.rif"));
        const fs::path data = c.subfolder ? records / "X" : records;
        fs::create_directories(data);
        for (const char* f : {"X.dat", "X.ini"}) std::ofstream(data / f) << f;
        ASSERT_TRUE(Child([&] {
            Cut([&] { return !Exists(records / "X.rif"); });
            r.DeleteFiles();
        }, 9));
        if (c.linked) {
            fs::create_directories(outside);
            for (const char* f : {"X.dat", "X.ini"}) fs::rename(data / f, outside / f);
            fs::remove(data);
            fs::create_directory_symlink(outside, records / "X");
        }

        records::RecoverRecordFolder(Slash(records));

        EXPECT_EQ(Exists(records / "X.rif"), c.linked) << "a delete taken back brings its .rif back";
        EXPECT_EQ(Exists(outside / "X.dat"), c.linked);
        EXPECT_FALSE(Exists(records / "X.dat"));
        EXPECT_EQ(fs::is_symlink(records / "X"), c.linked);
        EXPECT_TRUE(JobFolders(records).empty());
    }
}

// A record whose subfolder is a mount (another folder bound there): neither a delete nor the
// start removes anything of the bound folder, and a delete this user asks for is refused before
// anything of the record changes.
TEST(RecordRecovery, ADeleteLeavesWhatIsMountedWhereTheRecordsSubfolderIs) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", bound = root.path / "bound";
    fs::create_directories(bound);
    for (const char* f : {"X.dat", "letter.txt"}) std::ofstream(bound / f) << "kept";
    RecordInfo x;
    x.Reset(nullptr, 3, rif::kFlagSubfolder);
    x.name = u"X";
    x.dataFileName = u"X.dat";
    fs::create_directories(records / "X");
    ASSERT_TRUE(x.SaveAs(Slash(records) + u"X.rif"));
    os_testing::ForkedChild child([&] {
        if (const std::string why = os_testing::EnterPrivateMountNamespace(); !why.empty()) {
            os_testing::ForkedChild::Report("skip: " + why);
            return 0;
        }
        if (::mount(bound.c_str(), (records / "X").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            os_testing::ForkedChild::Report("skip: no bind mount may be made here");
            return 0;
        }
        const std::u16string why = records::WhyRecordChangeRefused(x, records::RecordChange::kDelete, u"");
        os_testing::ForkedChild::Report(why.find(u"/X:") != std::u16string::npos ? "refused; " : "not refused; ");
        x.DeleteFiles();
        records::RecoverRecordFolder(Slash(records));
        return 0;
    });
    ASSERT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 0));
    if (child.Report().rfind("skip: ", 0) == 0) GTEST_SKIP() << child.Report().substr(6);
    EXPECT_EQ(child.Report(), "refused; ");
    for (const char* f : {"X.dat", "letter.txt"}) EXPECT_TRUE(fs::exists(bound / f)) << f;
}

// A staging folder of an earlier version that nobody committed goes with what it holds, but
// never what is mounted in it: a folder of the same file system bound there keeps all it holds.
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

// Marks and notes lie where others may write: a fifo in the place of one holds up no start.
TEST(RecordRecovery, AMarkOrNoteThatIsAFifoHoldsUpNoStart) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records";
    for (const char* job : {".stage-fifo01", ".stage-fifo03", ".stage-fifo04"}) {
        fs::create_directories(records / job);
        ASSERT_EQ(::chmod((records / job).c_str(), 0700), 0);
    }
    std::ofstream(records / ".stage-fifo04" / "job") << records::FormatJobMark(records::ThisJobsMark());
    ASSERT_EQ(::chmod((records / ".stage-fifo04" / "job").c_str(), 0600), 0);
    ASSERT_TRUE(os_testing::MakeOddEntry(records / ".stage-fifo02.note", "fifo"));
    ASSERT_TRUE(os_testing::MakeOddEntry(records / ".stage-fifo01" / "commit", "fifo"));
    ASSERT_TRUE(os_testing::MakeOddEntry(records / ".stage-fifo03" / "job", "fifo"));
    ASSERT_TRUE(os_testing::MakeOddEntry(records / ".stage-fifo04" / "commit", "fifo"));
    os_testing::ForkedChild child([&] {
        records::RecoverRecordFolder(Slash(records));
        return 0;
    });
    EXPECT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(20)), 0));
    EXPECT_FALSE(fs::exists(records / ".stage-fifo01")) << "an earlier version's uncommitted staging folder";
}

// What an earlier version left: its note in a backup's record folder stays while the staging
// folder it names stands (that folder too: its note acts on nothing), and goes once the staging
// folder is gone; its delete cut short is taken back, since its tombstone never said which
// files it was to remove.
TEST(RecordRecovery, WhatAnEarlierVersionLeftLosesNothing) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", backup = root.path / "backup";
    const fs::path staging = backup / ".stage-old001", note = records / ".stage-old001.note";
    fs::create_directories(staging);
    fs::create_directories(records);
    ASSERT_EQ(::chmod(staging.c_str(), 0700), 0);
    MakeRecord(staging, "H1", FreshId(), "staged");
    std::ofstream(staging / "commit") << "staging 1 2\nrecord H1\n";
    ASSERT_EQ(::chmod((staging / "commit").c_str(), 0644), 0);
    std::ofstream(note) << staging.string() << "\n";
    ASSERT_EQ(::chmod(note.c_str(), 0644), 0);
    const Id deleted = FreshId();
    MakeRecord(records / ".deleting", "H2", deleted, "ecg");
    fs::rename(records / ".deleting" / "H2.dat", records / "H2.dat");

    for (const fs::path& f : {records, backup}) records::RecoverRecordFolder(Slash(f));

    EXPECT_TRUE(Exists(note) && Exists(staging / "H1.rif"));
    EXPECT_TRUE(Whole(records, "H2", deleted, "ecg"));
    EXPECT_FALSE(Exists(records / ".deleting"));
    fs::remove_all(staging);
    records::RecoverRecordFolder(Slash(records));
    EXPECT_FALSE(Exists(note));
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
