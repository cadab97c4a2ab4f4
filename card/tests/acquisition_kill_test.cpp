// A reading ended by SIGKILL at each step before its records are saved leaves the card
// unread, and after the next start the folder as it was: the records already there untouched,
// no record or part file of its own. A rerun gives what an uninterrupted reading gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>

#include "acquisition_test_support.h"
#include "card/acquisition_engine.h"
#include "card/acquisition_records.h"
#include "os/text.h"
#include "records/record_recovery.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using acqtest::TempFolder;

constexpr int kRecover = -2;
constexpr int kMoment = -3;

// The driver's exit status; what it prints goes to `output` when one is given.
int RunDriver(const fs::path& folder, int step = -1, int n = 0, const fs::path& output = {}) {
    std::vector<std::string> args = {HW_ACQ_KILL_DRIVER, folder.string()};
    if (step == kRecover) args.push_back("recover");
    if (step == kMoment) args.push_back("moment");
    if (step >= 0 || step == kMoment) {
        if (step >= 0) args.push_back(std::to_string(step));
        args.push_back(std::to_string(n));
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!output.empty()) ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

std::map<std::string, std::string> DataFiles(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const auto ext = e.path().extension();
        if (ext == ".rif" || ext == ".ini") continue;  // ids and times differ from run to run
        std::ifstream f(e.path(), std::ios::binary);
        files[e.path().filename().string()] = {std::istreambuf_iterator<char>(f), {}};
    }
    return files;
}

std::vector<std::string> Records(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".rif" || e.path().extension() == ".journal") names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST(AcquisitionKill, KilledBeforeItsRecordsAreSavedTheReadingLeavesNothingAfterTheNextStart) {
    TempFolder reference;
    ASSERT_EQ(RunDriver(reference.path), 0);
    const auto expected = DataFiles(reference.path);
    for (const char* name : {"REC_1.dat", "REC_1.pac", "REC_1.beq", "REC_1.cfg", "REC_2.dat", "REC_2.cfg", "card.marked"})
        ASSERT_TRUE(expected.count(name)) << name;

    struct Case {
        card::AcqStep step;
        int n;
    } cases[] = {
        {card::AcqStep::BlockRead, 3},  // in the first part
        {card::AcqStep::BlockRead, 9},  // in the second, the first part complete
        {card::AcqStep::Flush, 5},
        {card::AcqStep::PaceSave, 2},
        {card::AcqStep::RifSave, 1},
        {card::AcqStep::IniSave, 1},    // the first record without its ".ini"
        {card::AcqStep::IniSave, 2},
        {card::AcqStep::CfgSave, 1},    // the first record without its ".cfg"
        {card::AcqStep::CfgSave, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step) * 100 + c.n);
        TempFolder dir;
        std::ofstream(dir.path / "OLD.rif", std::ios::binary) << "an earlier record";
        std::ofstream(dir.path / "OLD.dat", std::ios::binary) << std::string(4096, '\x5a');
        const auto before = DataFiles(dir.path);
        const int status = RunDriver(dir.path, static_cast<int>(c.step), c.n);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_FALSE(fs::exists(dir.path / "card.marked"));

        // The next start: the folder is as it was before the reading, its list included.
        ASSERT_EQ(RunDriver(dir.path, kRecover), 0);
        EXPECT_EQ(DataFiles(dir.path), before);
        EXPECT_EQ(Records(dir.path), std::vector<std::string>{"OLD.rif"});
        EXPECT_EQ(Text(dir.path / "OLD.rif"), "an earlier record");

        // Read again: what an uninterrupted reading gives.
        ASSERT_EQ(RunDriver(dir.path), 0);
        auto after = DataFiles(dir.path);
        after.erase("OLD.dat");
        EXPECT_EQ(after, expected);
        EXPECT_EQ(Records(dir.path), (std::vector<std::string>{"OLD.rif", "REC_1.rif", "REC_2.rif"}));
    }
}

TEST(AcquisitionKill, KilledOnceItsRecordsAreSavedTheRecordsStay) {
    TempFolder reference;
    ASSERT_EQ(RunDriver(reference.path), 0);
    auto expected = DataFiles(reference.path);
    expected.erase("card.marked");
    TempFolder dir;
    std::ofstream(dir.path / "OLD.rif", std::ios::binary) << "an earlier record";
    // Every record saved, the card not yet marked.
    const int status = RunDriver(dir.path, static_cast<int>(card::AcqStep::CardMark), 1);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(RunDriver(dir.path, kRecover), 0);
    EXPECT_EQ(Records(dir.path), (std::vector<std::string>{"OLD.rif", "REC_1.rif", "REC_2.rif"}));
    EXPECT_EQ(DataFiles(dir.path), expected);
    EXPECT_FALSE(fs::exists(dir.path / "card.marked"));
}

// The files of the folder that no record there names (the driver's card mark aside).
std::vector<std::string> NamedByNoRecord(const fs::path& dir) {
    std::vector<std::u16string> records;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".rif") records.push_back(os::FromUtf8(e.path().stem().string()));
    std::vector<std::string> unnamed;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == "card.marked") continue;
        if (std::none_of(records.begin(), records.end(),
                         [&](const std::u16string& r) { return records::BelongsToRecord(os::FromUtf8(name), r); }))
            unnamed.push_back(name);
    }
    std::sort(unnamed.begin(), unnamed.end());
    return unnamed;
}

TEST(AcquisitionKill, KilledAtDrawnMomentsTheNextStartLeavesNoFileNoRecordNames) {
    // Every moment of an uninterrupted reading: each step and each file written, renamed or
    // removed, from the reading's list to the card's mark.
    TempFolder reference;
    const fs::path count = reference.path.string() + ".moments";
    ASSERT_EQ(RunDriver(reference.path, kMoment, 0, count), 0);
    const int moments = std::stoi(Text(count));
    fs::remove(count);
    ASSERT_GE(moments, 24);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // 24 moments, two thirds of them from the first half of the run.
    std::vector<int> early(static_cast<size_t>(moments / 2)), late(static_cast<size_t>(moments - moments / 2));
    std::iota(early.begin(), early.end(), 1);
    std::iota(late.begin(), late.end(), moments / 2 + 1);
    std::shuffle(early.begin(), early.end(), random);
    std::shuffle(late.begin(), late.end(), random);
    std::vector<int> drawn(early.begin(), early.begin() + std::min<size_t>(16, early.size()));
    drawn.insert(drawn.end(), late.begin(), late.begin() + (24 - drawn.size()));
    for (int moment : drawn) {
        SCOPED_TRACE(moment);
        TempFolder dir;
        std::ofstream(dir.path / "OLD.rif", std::ios::binary) << "an earlier record";
        std::ofstream(dir.path / "OLD.dat", std::ios::binary) << "its samples";
        const int status = RunDriver(dir.path, kMoment, moment);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_EQ(RunDriver(dir.path, kRecover), 0);
        EXPECT_EQ(NamedByNoRecord(dir.path), std::vector<std::string>{});
        EXPECT_EQ(Text(dir.path / "OLD.dat"), "its samples");
    }
}

// A record folder is shared through its group: every file of a record a reading makes gets
// what the umask gives a new file, whichever of the program's writers made it, and so does
// what a reading killed part-way leaves for the next start of any workstation to finish.
TEST(AcquisitionFiles, EveryFileOfTheRecordsGetsWhatTheUmaskGivesANewFile) {
    for (const mode_t umask : {mode_t{002}, mode_t{022}})
        for (const bool killed : {false, true}) {
            SCOPED_TRACE(std::to_string(umask) + (killed ? " killed" : ""));
            TempFolder dir;
            const mode_t before = ::umask(umask);
            const int status = killed ? RunDriver(dir.path, static_cast<int>(card::AcqStep::BlockRead), 3)
                                      : RunDriver(dir.path);
            ::umask(before);
            ASSERT_TRUE(killed ? WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL : status == 0) << status;
            std::map<std::string, mode_t> modes, expected;
            for (const auto& e : fs::directory_iterator(dir.path)) {
                struct stat st {};
                ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
                const std::string name = e.path().filename();
                modes[name.ends_with(".journal") ? "journal" : name] = st.st_mode & 07777;
                expected[name.ends_with(".journal") ? "journal" : name] = 0666 & ~umask;
            }
            const std::vector<std::string> made =
                killed ? std::vector<std::string>{"REC_1.dat", "journal"}
                       : std::vector<std::string>{"REC_1.rif", "REC_1.dat", "REC_1.pac", "REC_1.beq",
                                                  "REC_1.pef", "REC_1.cfg", "REC_1.ini"};
            for (const std::string& name : made) EXPECT_EQ(modes.count(name), 1u) << name;
            EXPECT_EQ(modes, expected);
        }
}

}  // namespace
