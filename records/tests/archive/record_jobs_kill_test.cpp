// Record jobs ended by SIGKILL at each moment they change a file, and at random moments, then
// the program's start-up recovery: every record is whole, as before the job or as after it,
// in exactly the places it had then; the list's database lists exactly the record folder's
// records; no temporary file, staging folder or half-deleted record is left. The same on a
// network share that is mounted again between the kill and the start (a workstation's restart:
// the share numbers every file anew and shows another device).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "os/text.h"
#include "os_testing/kill_rounds.h"
#include "os_testing/share_mounts.h"
#include "os_testing/temp_folder.h"
#include "records/archive/record_archive.h"
#include "records/record_recovery.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

int Driver(const std::vector<std::string>& words) {
    std::vector<std::string> args = {HW_RECORD_JOBS_KILL_DRIVER};
    args.insert(args.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

bool Killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// Every file under `root` but the list's database and the step count. A ".rif" and an archive
// stand by their presence only: saves and archives stamp times into them.
Files Tree(const fs::path& root) {
    Files files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), root).string();
        const std::string ext = e.path().extension().string();
        if (rel == "steps" || e.path().filename().string().rfind("RecInfo.db", 0) == 0) continue;
        files[rel] = ext == ".rif" || ext == ".rqz" ? std::string("<") + ext + ">" : os_testing::ReadWholeFile(e.path());
    }
    return files;
}

// The files of record `name` in `folder` of a tree.
Files RecordIn(const Files& tree, const std::string& folder, const std::string& name) {
    Files out;
    for (const auto& [path, bytes] : tree) {
        if (path.rfind(folder + "/", 0) != 0) continue;
        const std::string rest = path.substr(folder.size() + 1);
        const std::string top = rest.substr(0, rest.find('/'));
        if (records::BelongsToRecord(os::FromUtf8(top), os::FromUtf8(name))) out[path] = bytes;
    }
    return out;
}

constexpr const char* kFolders[] = {"records", "backup", "incoming", "exported"};
constexpr const char* kRecords[] = {"H1", "H2", "H3", "H4", "H5"};

// Each record is as it was before the job or as the job left it, in every folder at once.
void ExpectWholeRecords(const Files& seen, const Files& before, const Files& after) {
    for (const char* name : kRecords) {
        bool asBefore = true, asAfter = true;
        for (const char* folder : kFolders) {
            const Files s = RecordIn(seen, folder, name);
            asBefore = asBefore && s == RecordIn(before, folder, name);
            asAfter = asAfter && s == RecordIn(after, folder, name);
        }
        EXPECT_TRUE(asBefore || asAfter) << name << " is half there";
    }
}

std::set<std::string> Rows(const fs::path& db) {
    std::set<std::string> rows;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(h, "SELECT RecID FROM RQ_RECORD", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) rows.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(h);
    return rows;
}

std::set<std::string> RecordsOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".rif") names.insert(e.path().stem().string());
    return names;
}

// What an interrupted job may leave and the recovery must not: temporary files of saves and
// copies, staging folders and their notes, half-deleted records, export temporaries, and on a
// share the hidden name of a file removed while still open.
std::vector<std::string> Leftovers(const fs::path& root) {
    static const std::regex temporary(
        R"(.*\.tmp[0-9]*(-[0-9a-f]+)?|.*\.~copy|\.stage-.*|\.import-.*|.*\.deleting|\.fuse_hidden.*)");
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (std::regex_match(name, temporary)) left.push_back(fs::relative(e.path(), root).string());
    }
    return left;
}

// Every archive in the export folder is complete.
void ExpectWholeArchives(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_TRUE(records::IsRecordArchive(os::FromUtf8(e.path().string()), nullptr)) << e.path();
}

struct Job {
    const char* name;  // the driver's
    const char* test;  // the test's: each job's file-step kills have a CTest entry of their
                       // own in records_archive.cmake, named after it
};
constexpr Job kJobs[] = {{"delete", "Delete"},          {"backup", "Backup"}, {"import", "Import"},
                         {"import-move", "ImportMove"}, {"unpack", "Unpack"}, {"export", "Export"}};

// The jobs' runs from the folders as the set-up made them in `start`.
class JobRuns {
protected:
    // A fresh copy of the folders as the set-up made them.
    void Fresh(const fs::path& root) {
        fs::remove_all(root);
        fs::copy(start_, root, fs::copy_options::recursive);
    }
    // The job once without a kill in `root`: the state it leaves and the moments it passed.
    int Reference(const Job& job, const fs::path& root, Files& after) {
        Fresh(root);
        EXPECT_EQ(Driver({job.name, root.string()}), 0) << job.name;
        after = Tree(root);
        return std::stoi(os_testing::ReadWholeFile(root / "steps"));
    }
    // The job in `root` killed at its n-th moment (a run may pass a moment fewer than the
    // reference, as a copy's chunks follow the clock: one that ended well before its n-th
    // moment is checked all the same).
    static void KillAt(const Job& job, const fs::path& root, int n) {
        const int status = Driver({job.name, root.string(), std::to_string(n)});
        ASSERT_TRUE(Killed(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    }
    // What the start-up recovery leaves after a kill.
    static void ExpectRecovered(const fs::path& root, const Files& before, const Files& after) {
        ASSERT_EQ(Driver({"recover", root.string()}), 0);
        ExpectWholeRecords(Tree(root), before, after);
        EXPECT_EQ(Rows(root / "records" / "RecInfo.db"), RecordsOf(root / "records"));
        EXPECT_EQ(Leftovers(root), std::vector<std::string>{});
        ExpectWholeArchives(root / "exported");
    }

    fs::path start_;  // set by the fixture, once its folder stands
};

class RecordJobsKill : public ::testing::TestWithParam<Job>, protected JobRuns {
protected:
    RecordJobsKill() { start_ = folder_.path; }
    void SetUp() override { ASSERT_EQ(Driver({"setup", start_.string()}), 0); }

    int Reference(const Job& job, Files& after) {
        os_testing::TempFolder ref;
        return JobRuns::Reference(job, ref.path, after);
    }

    os_testing::TempFolder folder_;
};

TEST_P(RecordJobsKill, KilledAtEachFileStepEveryRecordIsWholeListedAndNothingIsLeft) {
    const Job& job = GetParam();
    const Files before = Tree(start_);
    Files after;
    const int steps = Reference(job, after);
    ASSERT_GT(steps, 0);
    ASSERT_NE(after, before);
    for (int n = 1; n <= steps; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n) + " of " + std::to_string(steps));
        os_testing::TempFolder run;
        Fresh(run.path);
        KillAt(job, run.path, n);
        ExpectRecovered(run.path, before, after);
        if (HasFailure()) return;
    }
}

TEST_P(RecordJobsKill, KilledAtRandomMomentsEveryRecordIsWholeListedAndNothingIsLeft) {
    const Job& job = GetParam();
    const Files before = Tree(start_);
    Files after;
    Reference(job, after);
    os_testing::TempFolder run;
    const std::string root = run.path.string();
    const auto span = os_testing::TimeOnce([&] {
        Fresh(run.path);
        Driver({job.name, root});
    });
    os_testing::KillRounds(
        os_testing::KillSeed(20261219), 5, span, [&](int) { Fresh(run.path); },
        [&] {
            const std::string driver = HW_RECORD_JOBS_KILL_DRIVER;
            ::execl(driver.c_str(), driver.c_str(), job.name, root.c_str(), nullptr);
            ::_exit(127);
        },
        [&](int) { ExpectRecovered(run.path, before, after); });
}

INSTANTIATE_TEST_SUITE_P(Jobs, RecordJobsKill, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<Job>& info) { return std::string(info.param.test); });

}  // namespace

// On a share mounted again before the start: the share shows the folders under a new device
// number and numbers every file anew, so nothing a cut job wrote down may tie itself to either.
class RecordJobsKillOnShare : public ::testing::TestWithParam<Job>, protected JobRuns {
protected:
    RecordJobsKillOnShare() { start_ = share_.First() / "start"; }
    void SetUp() override {
        if (!share_.Unavailable().empty()) GTEST_SKIP() << share_.Unavailable();
        ASSERT_EQ(Driver({"setup", start_.string()}), 0);
    }

    os_testing::TwoWorkstationShare share_;
};

TEST_P(RecordJobsKillOnShare, KilledAtEachFileStepAndRemountedEveryRecordIsWholeInOnePlaceAndListedOnce) {
    const Job& job = GetParam();
    const Files before = Tree(start_);
    const fs::path run = share_.First() / "run";
    Files after;
    const int steps = Reference(job, run, after);
    ASSERT_GT(steps, 0);
    ASSERT_NE(after, before);
    for (int n = 1; n <= steps; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n) + " of " + std::to_string(steps));
        Fresh(run);
        KillAt(job, run, n);
        ASSERT_EQ(share_.Remount(1), "");
        ExpectRecovered(run, before, after);
        if (HasFailure()) return;
    }
}

constexpr Job kJobsOnShare[] = {{"import-move", "ImportMove"}, {"delete", "Delete"}};
INSTANTIATE_TEST_SUITE_P(Jobs, RecordJobsKillOnShare, ::testing::ValuesIn(kJobsOnShare),
                         [](const ::testing::TestParamInfo<Job>& info) { return std::string(info.param.test); });
