// A reading ended by SIGKILL at each step before its records are saved leaves the card
// unread, and after the next start the folder as it was: the records already there untouched,
// no record or part file of its own. A rerun gives what an uninterrupted reading gives.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "acquisition_test_support.h"
#include "card/acquisition_engine.h"
#include "card/acquisition_records.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using acqtest::TempFolder;

constexpr int kRecover = -2;

int RunDriver(const fs::path& folder, int step = -1, int n = 0) {
    std::vector<std::string> args = {HW_ACQ_KILL_DRIVER, folder.string()};
    if (step == kRecover) args.push_back("recover");
    if (step >= 0) {
        args.push_back(std::to_string(step));
        args.push_back(std::to_string(n));
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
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
    for (const char* name : {"REC_1.dat", "REC_1.pac", "REC_1.beq", "REC_2.dat", "card.marked"})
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

}  // namespace
