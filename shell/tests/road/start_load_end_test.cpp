// The program started on a folder of 100,000 records and ended while it reads them: the
// user closes the main window (Alt+F4 through the window manager) or SIGTERM comes, at moments
// drawn from the span of the start's load, with the list's database off and on. Every end is
// clean: exit code 0, no crash report, the program's exit logged, and the folder and its
// database as they were.
#include <signal.h>

#include <random>
#include <thread>

#include "os_testing/kill_rounds.h"
#include "records/db/record_db_manager.h"
#include "records/record_info.h"
#include "road_fixture.h"

namespace road {
namespace {

constexpr int kRecords = 100000;
constexpr int kRounds = 8;
// The moments are drawn from the first seconds after the login, where the load runs; a
// moment after its end is a case too (the load is over, the end must still be clean).
constexpr auto kSpan = std::chrono::milliseconds(4000);
constexpr auto kEndLimit = std::chrono::seconds(120);

// Records as the program's users keep them, every patient text filled, in four stretches
// written side by side.
void MakeRecords(const fs::path& folder) {
    fs::create_directories(folder);
    const std::u16string f = os::FromUtf8(folder.string()) + u"/";
    const auto make = [&f](int from, int to) {
        for (int i = from; i < to; ++i) {
            RecordInfo r;
            r.Reset(nullptr, 3, 0);
            const std::u16string name = os::Format(u"H260101%06d", i);
            r.dataFileName = name + u".dat";
            r.familyName = u"Patient " + name;
            r.startTime = 1767225600 + int64_t(i) * 3600;
            for (size_t t = 0; t < r.texts.size(); ++t) r.texts[t] = os::Format(u"Text %d of record %d", int(t), i);
            r.SaveAs(f + name + u".rif");
        }
    };
    std::vector<std::thread> writers;
    for (int s = 0; s < 4; ++s) writers.emplace_back(make, kRecords * s / 4, kRecords * (s + 1) / 4);
    for (auto& w : writers) w.join();
}

// A folder of the test's own in the shared-memory file system, removed with everything in it;
// empty when there is none.
struct ShmFolder {
    fs::path path;
    ShmFolder() {
        char pattern[] = "/dev/shm/hwtestXXXXXX";
        if (::mkdtemp(pattern)) path = pattern;
    }
    ~ShmFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

size_t CountRecordFiles(const fs::path& folder) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".rif";
    return n;
}

class StartLoadEnd : public MainRoad {
protected:
    // The record folder and the database switch of the next start.
    void SetRecordFolder(const fs::path& folder, bool database) {
        ProgramSettings settings;
        settings.folder = os::FromUtf8(program_.string()) + u"/";
        LoadAllSettings(settings);
        if (database) settings.systemFlags |= 0x1;
        else settings.systemFlags &= ~0x1u;
        settings.recordPath = os::FromUtf8(folder.string()) + u"/";
        settings.languageName.clear();
        ASSERT_TRUE(WriteConfigXml(settings));
    }

    // Waits for the end: the exit code, -1 when it did not end and was killed.
    int WaitForEnd() {
        int code = -1;
        if (!os_testing::PollUntil([&] { return program_run_.Poll(&code) != os::ChildProcess::State::Running; },
                                   kEndLimit)) {
            program_run_.Kill();
            return -1;
        }
        return code;
    }
};

TEST_F(StartLoadEnd, ACloseOrASignalAtAnyMomentOfTheLoadEndsTheProgramCleanly) {
    // In memory where there is room: 100,000 files written to a busy disk take minutes.
    const ShmFolder shm;
    const fs::path records = (shm.path.empty() ? root_ : shm.path) / "records";
    const auto making = std::chrono::steady_clock::now();
    MakeRecords(records);
    ASSERT_EQ(CountRecordFiles(records), size_t(kRecords));
    ASSERT_EQ(RunRecordDbTask(kRecordDbRebuild, os::FromUtf8(records.string()) + u"/", nullptr), kRecords);
    std::cout << "[ start   ] records and their database made in "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - making).count()
              << " s\n";
    const fs::path database = records / "RecInfo.db";

    const uint32_t seed = os_testing::KillSeed(7401);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> moment(0, kSpan.count());
    for (int round = 0; round < kRounds; ++round) {
        const bool withDatabase = round % 2 == 1;
        const bool bySignal = round / 2 % 2 == 1;
        const auto delay = std::chrono::milliseconds(moment(random));
        const std::string what = std::string(bySignal ? "SIGTERM" : "close") + ", database " +
                                 (withDatabase ? "on" : "off") + ", " + std::to_string(delay.count()) +
                                 " ms after the login";
        SCOPED_TRACE("round " + std::to_string(round) + ": " + what + " (seed HW_KILL_SEED=" + std::to_string(seed) +
                     ")");
        ASSERT_NO_FATAL_FAILURE(SetRecordFolder(records, withDatabase));
        const fs::path go = root_ / ("go" + std::to_string(round));
        std::vector<std::string> steps = {"wait-dialog 132", "set 5143 " + std::string(kAccount),
                                          "set 5115 " + std::string(kPassword), "click 1", "wait-frame", "mark there"};
        if (bySignal) steps.push_back("wait-file " + (root_ / "never").string());
        else steps.insert(steps.end(), {"wait-file " + go.string(), "close"});
        fs::remove(program_ / "FileDbg.txt");
        Start(steps, "en_US.UTF-8");
        ASSERT_TRUE(WaitForMark("there")) << Join(Lines());
        std::this_thread::sleep_for(delay);
        const auto sent = std::chrono::steady_clock::now();
        if (bySignal) ::kill(program_run_.Pid(), SIGTERM);
        else std::ofstream(go).close();
        const int code = WaitForEnd();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        std::cout << "[ start   ] " << what << ": exit " << code << " after " << took.count() << " ms\n";
        const std::string err = ProgramStderr();
        EXPECT_EQ(code, 0) << Join(Lines()) << "its standard error ends:\n"
                           << err.substr(err.size() > 4000 ? err.size() - 4000 : 0);
        // No crash report, and the exit logged as every clean end logs it.
        std::error_code none;
        for (const auto& e : fs::directory_iterator(program_ / "ErrDump", none)) ADD_FAILURE() << e.path();
        EXPECT_NE(os_testing::ReadWholeFile(program_ / "FileDbg.txt").find("Program Exit!"), std::string::npos);
        EXPECT_FALSE(fs::exists(root_ / "runtime" / "instance.rec"));
        ExpectNoToolkitWarnings();
        if (::testing::Test::HasFailure()) break;
    }
    // Nothing of the folder went, and the database still lists every record.
    EXPECT_EQ(CountRecordFiles(records), size_t(kRecords));
    EXPECT_EQ(Query(database, "SELECT COUNT(*) FROM RQ_RECORD"), std::vector<std::string>{std::to_string(kRecords)});
}

}  // namespace
}  // namespace road
