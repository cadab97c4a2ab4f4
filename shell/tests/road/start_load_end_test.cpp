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

    std::string DebugLog() const { return os_testing::ReadWholeFile(program_ / "FileDbg.txt"); }

    // Starts the program, logs in and waits until the frame is shown; the moment it was.
    void StartAndLogIn(const std::vector<std::string>& then, std::chrono::steady_clock::time_point& there) {
        std::vector<std::string> steps = {"wait-dialog 132", "set 5143 " + std::string(kAccount),
                                          "set 5115 " + std::string(kPassword), "click 1", "wait-frame", "mark there"};
        steps.insert(steps.end(), then.begin(), then.end());
        fs::remove(program_ / "FileDbg.txt");
        Start(steps, "en_US.UTF-8");
        ASSERT_TRUE(WaitForMark("there")) << Join(Lines());
        there = std::chrono::steady_clock::now();
    }

    // Waits for the end and checks that it was clean: exit code 0, no crash report, the exit
    // logged as every clean end logs it, no instance left behind.
    void ExpectCleanEnd(const std::string& what, std::chrono::steady_clock::time_point sent) {
        int code = -1;
        if (!os_testing::PollUntil([&] { return program_run_.Poll(&code) != os::ChildProcess::State::Running; },
                                   kEndLimit))
            program_run_.Kill();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        std::cout << "[ start   ] " << what << ": exit " << code << " after " << took.count() << " ms\n";
        const std::string err = ProgramStderr();
        EXPECT_EQ(code, 0) << Join(Lines()) << "its standard error ends:\n"
                           << err.substr(err.size() > 4000 ? err.size() - 4000 : 0);
        std::error_code none;
        for (const auto& e : fs::directory_iterator(program_ / "ErrDump", none)) ADD_FAILURE() << e.path();
        EXPECT_NE(DebugLog().find("Program Exit!"), std::string::npos);
        EXPECT_FALSE(fs::exists(root_ / "runtime" / "instance.rec"));
        ExpectNoToolkitWarnings();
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
    const std::string whole = "Record list read: " + std::to_string(kRecords) + " records";

    // The span of the load, with the database off and on, from the frame shown to the whole
    // list: the moments are drawn from it. SIGTERM then ends a program whose list is whole.
    std::chrono::milliseconds span[2];
    for (const bool withDatabase : {false, true}) {
        SCOPED_TRACE(withDatabase ? "the whole load, database on" : "the whole load, database off");
        ASSERT_NO_FATAL_FAILURE(SetRecordFolder(records, withDatabase));
        std::chrono::steady_clock::time_point there;
        ASSERT_NO_FATAL_FAILURE(StartAndLogIn({"wait-file " + (root_ / "never").string()}, there));
        ASSERT_TRUE(os_testing::PollUntil([&] { return DebugLog().find(whole) != std::string::npos; }, kEndLimit))
            << DebugLog();
        span[withDatabase] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - there);
        const auto sent = std::chrono::steady_clock::now();
        ::kill(program_run_.Pid(), SIGTERM);
        ExpectCleanEnd(std::string("SIGTERM after the whole load of ") + std::to_string(span[withDatabase].count()) +
                           " ms, database " + (withDatabase ? "on" : "off"),
                       sent);
        ASSERT_FALSE(HasFailure());
    }

    const uint32_t seed = os_testing::KillSeed(7401);
    std::mt19937 random(seed);
    int duringTheLoad = 0;
    for (int round = 0; round < kRounds; ++round) {
        const bool withDatabase = round % 2 == 1;
        const bool bySignal = round / 2 % 2 == 1;
        std::uniform_int_distribution<int64_t> moment(0, span[withDatabase].count());
        const auto delay = std::chrono::milliseconds(moment(random));
        const std::string what = std::string(bySignal ? "SIGTERM" : "close") + ", database " +
                                 (withDatabase ? "on" : "off") + ", " + std::to_string(delay.count()) +
                                 " ms after the frame showed";
        SCOPED_TRACE("round " + std::to_string(round) + ": " + what + " (seed HW_KILL_SEED=" + std::to_string(seed) +
                     ")");
        ASSERT_NO_FATAL_FAILURE(SetRecordFolder(records, withDatabase));
        const fs::path go = root_ / ("go" + std::to_string(round));
        std::chrono::steady_clock::time_point there;
        ASSERT_NO_FATAL_FAILURE(StartAndLogIn(
            bySignal ? std::vector<std::string>{"wait-file " + (root_ / "never").string()}
                     : std::vector<std::string>{"wait-file " + go.string(), "close"},
            there));
        std::this_thread::sleep_until(there + delay);
        const auto sent = std::chrono::steady_clock::now();
        if (bySignal) ::kill(program_run_.Pid(), SIGTERM);
        else std::ofstream(go).close();
        ExpectCleanEnd(what, sent);
        duringTheLoad += DebugLog().find(whole) == std::string::npos;
        if (HasFailure()) break;
    }
    // The moments fell into the load, not only after it.
    EXPECT_GT(duringTheLoad, 0);
    // Nothing of the folder went, and the database still lists every record.
    EXPECT_EQ(CountRecordFiles(records), size_t(kRecords));
    EXPECT_EQ(Query(records / "RecInfo.db", "SELECT COUNT(*) FROM RQ_RECORD"),
              std::vector<std::string>{std::to_string(kRecords)});
}

}  // namespace
}  // namespace road
