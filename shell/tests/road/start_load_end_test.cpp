// The program started on a folder of 100,000 records and ended while it reads them: the
// user closes the main window (Alt+F4 through the window manager) or SIGTERM comes, at moments
// drawn from the span of the start's load, with the list's database off and on, and during the
// reading that follows an acquisition. Every end is clean: exit code 0, no crash report, the
// program's exit logged, and the folder and its database as they were. The window goes on
// meanwhile: a record saved during the load is saved and shown at once, and an end during the
// database's whole check waits for no check.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "os_testing/kill_rounds.h"
#include "os_testing/sanitized.h"
#include "records/db/record_db_manager.h"
#include "records/record_info.h"
#include "road_fixture.h"

namespace road {
namespace {

constexpr int kRecords = 100000;
constexpr int kRounds = 8;

constexpr uint32_t kSamples = 200 * 60;
// The records of the list's first screen have their sample file (a minute of silence): they
// open.
constexpr int kWithSamples = 1000;

// Records as the program's users keep them, every patient text filled, in four stretches
// written side by side.
void MakeRecords(const fs::path& folder, int count = kRecords) {
    fs::create_directories(folder);
    const std::u16string f = os::FromUtf8(folder.string()) + u"/";
    const auto make = [&f, &folder](int from, int to) {
        for (int i = from; i < to; ++i) {
            RecordInfo r;
            r.Reset(nullptr, 3, 0);
            const std::u16string name = os::Format(u"H260101%06d", i);
            r.dataFileName = name + u".dat";
            r.familyName = u"Patient " + name;
            r.startTime = 1767225600 + int64_t(i) * 3600;
            r.signal.sampleCount = kSamples;
            for (size_t t = 0; t < r.texts.size(); ++t) r.texts[t] = os::Format(u"Text %d of record %d", int(t), i);
            r.SaveAs(f + name + u".rif");
            if (i < kWithSamples) {
                const fs::path dat = folder / os::ToUtf8(r.dataFileName);
                std::ofstream(dat).close();
                fs::resize_file(dat, uint64_t{kSamples} * 3 * 2);
            }
        }
    };
    std::vector<std::thread> writers;
    for (int s = 0; s < 4; ++s) writers.emplace_back(make, count * s / 4, count * (s + 1) / 4);
    for (auto& w : writers) w.join();
}

// A folder of the test's own in the shared-memory file system where there is one (100,000
// files written to a busy disk take minutes), else under /tmp; removed with everything in it.
struct ShmFolder {
    fs::path path;
    ShmFolder() {
        char shm[] = "/dev/shm/hwtestXXXXXX", tmp[] = "/tmp/hwtestXXXXXX";
        if (::mkdtemp(shm)) path = shm;
        else if (::mkdtemp(tmp)) path = tmp;
    }
    ~ShmFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// The folder of 100,000 records and their database, made once for the cases that read it.
const fs::path& SharedRecords() {
    static const ShmFolder shm;
    static const fs::path records = [] {
        const fs::path folder = shm.path / "records";
        const auto making = std::chrono::steady_clock::now();
        MakeRecords(folder);
        RunRecordDbTask(kRecordDbRebuild, os::FromUtf8(folder.string()) + u"/", nullptr);
        std::cout << "[ start   ] records and their database made in "
                  << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - making).count()
                  << " s\n";
        return folder;
    }();
    return records;
}

// Whether a connection of another process holds the database's read lock now (the program's
// whole-file check reading it), asked without taking a lock.
bool SomeoneReads(const fs::path& db) {
    const int fd = ::open(db.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The engine's shared lock: a read lock on the bytes after its pending byte.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0x40000000 + 2;
    probe.l_len = 510;
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
    }
    return x.eof() && y.eof();
}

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
    // `first` are steps taken before the login (the faults of the run).
    void StartAndLogIn(const std::vector<std::string>& then, std::chrono::steady_clock::time_point& there,
                       const std::vector<std::string>& first = {}) {
        std::vector<std::string> steps = first;
        for (const std::string& step :
             std::vector<std::string>{"wait-dialog 132", "set 5143 " + std::string(kAccount),
                                      "set 5115 " + std::string(kPassword), "click 1", "wait-frame", "mark there"})
            steps.push_back(step);
        steps.insert(steps.end(), then.begin(), then.end());
        fs::remove(program_ / "FileDbg.txt");
        Start(steps, "en_US.UTF-8");
        ASSERT_TRUE(WaitForMark("there")) << Join(Lines());
        there = std::chrono::steady_clock::now();
    }

    struct EndTimes {
        // Each less the time the program's main thread was ready to run but waited for a
        // processor meanwhile: what a loaded machine adds is not the program's.
        std::chrono::milliseconds logged{-1};  // until the program logged its exit
        std::chrono::milliseconds ended{-1};   // until the process ended
    };
    // How many times over the machine is loaded (1 on a machine no busier than its processors
    // can serve). What the program's other threads do at its end (its files closed, its memory
    // let go) and the disk a save waits for are stretched by it, beyond the main thread's own
    // wait for a processor: their bounds scale with it.
    static double MachineLoad() {
        double load = 0;
        std::ifstream("/proc/loadavg") >> load;
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        return std::max(1.0, cores > 0 ? load / static_cast<double>(cores) : 1.0);
    }
    // What the main thread of the process has waited for a processor; -1 once it is gone.
    static std::chrono::milliseconds QueuedOf(pid_t pid) {
        const int64_t ready = WaitedForAProcessor(pid);
        return std::chrono::milliseconds(ready < 0 ? -1 : ready / 1000000);
    }
    // Waits for the end and checks that it was clean: exit code 0, no crash report, the exit
    // logged as every clean end logs it, no instance left behind. How long the end took.
    EndTimes ExpectCleanEnd(const std::string& what, std::chrono::steady_clock::time_point sent) {
        int code = -1;
        EndTimes times;
        const pid_t pid = program_run_.Pid();
        const std::chrono::milliseconds queuedAtSent = QueuedOf(pid);
        std::chrono::milliseconds queued = queuedAtSent, queuedAtLog{-1};
        const auto since = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        };
        // Waited for while the program works on its end, how long that takes on a loaded machine.
        os_testing::WorkWatch ending(os_testing::RunningProgram(program_ / "Cardovex"));
        // Read until the process is reaped (an ended one not yet reaped still tells).
        for (;;) {
            queued = std::max(queued, QueuedOf(pid));
            if (program_run_.Poll(&code) != os::ChildProcess::State::Running) break;
            if (times.logged.count() < 0 && DebugLog().find("Program Exit!") != std::string::npos) {
                times.logged = since();
                queuedAtLog = queued;
            }
            if (!ending.Going()) {
                ADD_FAILURE() << "the program " << ending.Why();
                program_run_.Kill();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        times.ended = since();
        if (times.logged.count() < 0) {
            times.logged = times.ended;
            queuedAtLog = queued;
        }
        std::cout << "[ start   ] " << what << ": exit " << code << " logged after " << times.logged.count()
                  << " ms, the process ended after " << times.ended.count() << " ms";
        if (queuedAtSent.count() >= 0) {
            times.logged -= std::min(times.logged, queuedAtLog - queuedAtSent);
            times.ended -= std::min(times.ended, queued - queuedAtSent);
            std::cout << "; less the main thread's wait for a processor " << times.logged.count() << " and "
                      << times.ended.count() << " ms";
        }
        std::cout << "\n";
        const std::string err = ProgramStderr();
        EXPECT_EQ(code, 0) << Join(Lines()) << "its standard error ends:\n"
                           << err.substr(err.size() > 4000 ? err.size() - 4000 : 0);
        std::error_code none;
        for (const auto& e : fs::directory_iterator(program_ / "ErrDump", none)) ADD_FAILURE() << e.path();
        EXPECT_NE(DebugLog().find("Program Exit!"), std::string::npos);
        EXPECT_FALSE(fs::exists(root_ / "runtime" / "instance.rec"));
        ExpectNoToolkitWarnings();
        return times;
    }
};

TEST_F(StartLoadEnd, ACloseOrASignalAtAnyMomentOfTheLoadEndsTheProgramCleanly) {
    const fs::path& records = SharedRecords();
    ASSERT_EQ(CountRecordFiles(records), size_t(kRecords));
    ASSERT_EQ(Query(records / "RecInfo.db", "SELECT COUNT(*) FROM RQ_RECORD"),
              std::vector<std::string>{std::to_string(kRecords)});
    const std::string whole = "Record list read: " + std::to_string(kRecords) + " records";

    // The span of the load, with the database off and on, from the frame shown to the whole
    // list: the moments are drawn from it. SIGTERM then ends a program whose list is whole.
    std::chrono::milliseconds span[2];
    for (const bool withDatabase : {false, true}) {
        SCOPED_TRACE(withDatabase ? "the whole load, database on" : "the whole load, database off");
        ASSERT_NO_FATAL_FAILURE(SetRecordFolder(records, withDatabase));
        std::chrono::steady_clock::time_point there;
        ASSERT_NO_FATAL_FAILURE(StartAndLogIn({"wait-file " + (root_ / "never").string()}, there));
        ASSERT_TRUE(RunUntil([&] { return DebugLog().find(whole) != std::string::npos; })) << DebugLog();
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

// A record opened and its patient view left (which saves it) while the start's load reads
// 100,000 records: the save goes ahead at once, the frame's event loop held at no moment longer
// than 50 ms from the save until the list showed again, and once the load is done the list
// holds every record once, the saved one as it was saved. The database lies as on a slow
// share, so that the load lasts longer than a user's steps.
constexpr int kSlowReadMicros = 200;

TEST_F(StartLoadEnd, APatientViewSavedDuringTheLoadIsSavedAtOnceAndListedOnce) {
    const fs::path& records = SharedRecords();
    ASSERT_NO_FATAL_FAILURE(SetRecordFolder(records, true));
    const fs::path db = records / "RecInfo.db";
    const std::vector<std::string> firstCounter = Query(db, "SELECT MIN(UpdateCount) FROM RQ_RECORD");
    ASSERT_EQ(firstCounter.size(), 1u);
    const std::string name = "Saved Meanwhile";
    const std::string log = (program_ / "FileDbg.txt").string();
    const std::string ended = "Record list read:";
    const fs::path go = root_ / "go";
    std::chrono::steady_clock::time_point there;
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(
        {"dclick-row 1001", "wait-tab 1", "set 1026 " + name, "loop-watch", "tab 0", "wait-tab 0", "loop-held",
         "file-has " + log + " " + ended, "mark saved", "wait-file " + go.string(),
         // The load done, the list is searched for the name saved.
         "command 133", "set 1001 " + name, "click 1000", "click-row 1001", "dclick-row 1001", "wait-tab 1", "text 1026",
         "close"},
        there, {"slow-reads RecInfo.db " + std::to_string(kSlowReadMicros)}));
    ASSERT_TRUE(WaitForMark("saved")) << Join(Lines());
    ASSERT_TRUE(RunUntil([&] { return DebugLog().find(ended) != std::string::npos; })) << DebugLog();
    std::ofstream(go).close();
    const auto lines = Finish(std::chrono::seconds(300));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    // The list of 100,000 rows made anew when the view comes back takes the loop a while; the
    // loop's thread waits for nothing meanwhile.
    int held = -1, waited = -1;
    std::istringstream(Outcome(lines, "loop-held")) >> held >> waited;
    std::cout << "[ start   ] the save during the load: the frame's loop held at most " << held << " ms, waited at most "
              << waited << " ms\n";
    EXPECT_EQ(Outcome(lines, "file-has " + log + " " + ended), "0") << "the load had ended before the save";
    EXPECT_GE(waited, 0);
    EXPECT_LE(waited, 50 * MachineLoad()) << "the save waited for the load";
    EXPECT_NE(DebugLog().find("Record list read: " + std::to_string(kRecords) + " records"), std::string::npos)
        << DebugLog();
    EXPECT_NE(Outcome(lines, "click-row 1001").find("1 of 1 records selected"), std::string::npos);
    EXPECT_EQ(Outcome(lines, "text 1026"), name);
    // One record saved, its row as its file.
    const std::vector<std::string> saved =
        Query(db, "SELECT RecID || '|' || UpdateCount FROM RQ_RECORD WHERE UpdateCount > " + firstCounter[0]);
    ASSERT_EQ(saved.size(), 1u) << Join(saved);
    RecordInfo r;
    const std::string id = saved[0].substr(0, saved[0].find('|'));
    ASSERT_TRUE(r.Load(os::FromUtf8((records / (id + ".rif")).string())));
    EXPECT_EQ(os::ToUtf8(r.familyName), name);
    EXPECT_EQ(saved[0], id + "|" + std::to_string(r.UpdateCounter()));
}

// A close or SIGTERM while the database's whole check reads a file of several hundred
// megabytes, on a share a little slower than a disk of the machine's own (the check lasts some
// seconds then): the program ends within 500 ms, with exit code 0 and the database as it was.
TEST_F(StartLoadEnd, ACloseOrASignalDuringTheDatabasesWholeCheckEndsAtOnce) {
    const ShmFolder shm;
    const fs::path records = shm.path / "records";
    MakeRecords(records, 200);
    ASSERT_EQ(RunRecordDbTask(kRecordDbRebuild, os::FromUtf8(records.string()) + u"/", nullptr), 200);
    const fs::path db = records / "RecInfo.db", pristine = shm.path / "pristine.db";
    // Many small rows beside the records' table: the check reads them all.
    ASSERT_TRUE(Exec(db, "CREATE TABLE Padding (v BLOB NOT NULL)", {}));
    ASSERT_TRUE(Exec(db,
                     "INSERT INTO Padding SELECT zeroblob(100) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                     "SELECT i + 1 FROM n WHERE i < 5000000) SELECT i FROM n)",
                     {}));
    fs::copy_file(db, pristine);
    std::cout << "[ start   ] a database of " << fs::file_size(db) / (1024 * 1024) << " MiB\n";
    for (const bool bySignal : {false, true}) {
        const std::string what = std::string(bySignal ? "SIGTERM" : "close") + " during the whole check";
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(SetRecordFolder(records, true));
        const fs::path go = root_ / (bySignal ? "never" : "go");
        std::chrono::steady_clock::time_point there;
        ASSERT_NO_FATAL_FAILURE(StartAndLogIn(
            bySignal ? std::vector<std::string>{"wait-file " + go.string()}
                     : std::vector<std::string>{"wait-file " + go.string(), "close"},
            there, {"slow-reads RecInfo.db 20"}));
        // The check reads the file from the load's start on.
        ASSERT_TRUE(RunUntil([&] { return SomeoneReads(db); }));
        const auto sent = std::chrono::steady_clock::now();
        if (bySignal) ::kill(program_run_.Pid(), SIGTERM);
        else std::ofstream(go).close();
        const EndTimes took = ExpectCleanEnd(what, sent);
        // The sanitizers run the same end some times slower (on a machine loaded by other work,
        // 530-650 ms were seen); the check it no longer waits for lasts tens of seconds there.
        EXPECT_LE(took.logged.count(), os_testing::kSanitized ? 1500 : 500);
        // A build with the sanitizers looks for leaks once the program is done, which takes
        // longer than that whatever the program did.
        if (!os_testing::kSanitized) {
            EXPECT_LE(took.ended.count(), 500 * MachineLoad());
        }
        EXPECT_EQ(DebugLog().find("Record list read:"), std::string::npos) << "the end came after the load:\n" << DebugLog();
        EXPECT_TRUE(SameBytes(db, pristine)) << "the database changed";
        fs::remove(go);
    }
}

// An acquisition completed on a list of 100,000 records whose database lies on a slow share:
// the list is read again beside the window, whose loop is held at no moment longer than 100 ms
// while it reads (and not for long as the box's OK completes the acquisition and begins the
// reading), and SIGTERM during that reading ends the program within 500 ms, with exit code 0
// and the database as the acquisition left it.
TEST_F(StartLoadEnd, ASignalDuringTheReadingAfterAnAcquisitionEndsAtOnce) {
    const fs::path& shared = SharedRecords();
    const ShmFolder shm;
    const fs::path records = shm.path / "records";
    // The shared records, linked: nothing here writes them, and the new record stays here.
    // Their files only: the marks of records open in an earlier test's program are no record's.
    fs::create_directories(records);
    for (const auto& e : fs::directory_iterator(shared))
        if (e.is_regular_file() && e.path().extension() != ".db") fs::create_hard_link(e.path(), records / e.path().filename());
    fs::copy_file(shared / "RecInfo.db", records / "RecInfo.db");
    ASSERT_NO_FATAL_FAILURE(SetRecordFolder(records, true));
    ASSERT_NO_FATAL_FAILURE(RecordCard(5));

    const std::string log = (program_ / "FileDbg.txt").string();
    const fs::path begun = root_ / "begun", measured = root_ / "measured";
    std::chrono::steady_clock::time_point there;
    ASSERT_NO_FATAL_FAILURE(StartAndLogIn(
        {"wait-file " + (root_ / "loaded").string(), "command 151", "wait-dialog 0", "select 5061 0", "select 1203 0",
         "click 12324", "wait-box", "loop-watch", "click 1", "mark reading", "wait-file " + begun.string(), "loop-held",
         "mark begun", "loop-watch", "wait-file " + measured.string(), "loop-held", "mark held",
         "wait-file " + (root_ / "never").string()},
        there, {"slow-reads RecInfo.db " + std::to_string(kSlowReadMicros)}));
    const std::string loaded = "Record list read: " + std::to_string(kRecords) + " records";
    ASSERT_TRUE(RunUntil([&] { return DebugLog().find(loaded) != std::string::npos; })) << DebugLog();
    std::ofstream(root_ / "loaded").close();
    ASSERT_TRUE(WaitForMark("reading")) << Join(Lines());
    const fs::path db = records / "RecInfo.db", acquired = shm.path / "acquired.db";
    fs::copy_file(db, acquired);
    // The acquisition's completion and the reading's start (in the box's OK), then a few seconds
    // of the reading, which lasts far longer on this share, measured apart.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::ofstream(begun).close();
    ASSERT_TRUE(WaitForMark("begun")) << Join(Lines());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::ofstream(measured).close();
    ASSERT_TRUE(WaitForMark("held")) << Join(Lines());
    const std::string reread = "Record list read: " + std::to_string(kRecords + 1) + " records";
    ASSERT_EQ(DebugLog().find(reread), std::string::npos) << "the reading had ended before the signal";
    const auto sent = std::chrono::steady_clock::now();
    ::kill(program_run_.Pid(), SIGTERM);
    const EndTimes took = ExpectCleanEnd("SIGTERM during the reading after an acquisition", sent);
    EXPECT_LE(took.logged.count(), os_testing::kSanitized ? 1500 : 500);
    if (!os_testing::kSanitized) {
        EXPECT_LE(took.ended.count(), 500 * MachineLoad());
    }
    // "<held> <waited> <own>" of each measure, in order: the bounds are on the hold less what
    // the loop's thread waited for a processor, which a loaded machine adds.
    struct Hold {
        int held = -1, waited = -1, own = -1;
    };
    std::vector<Hold> holds;
    for (const std::string& l : Lines())
        if (l.rfind("ok loop-held", 0) == 0 && l.find('\t') != std::string::npos) {
            Hold h;
            std::istringstream(l.substr(l.find('\t') + 1)) >> h.held >> h.waited >> h.own;
            holds.push_back(h);
        }
    ASSERT_EQ(holds.size(), 2u) << Join(Lines());
    std::cout << "[ start   ] the acquisition's completion and the reading's start: the frame's loop held at most "
              << holds[0].held << " ms (" << holds[0].own << " ms less its wait for a processor), waited at most "
              << holds[0].waited << " ms\n"
              << "[ start   ] the reading after an acquisition: the frame's loop held at most " << holds[1].held
              << " ms (" << holds[1].own << " ms less its wait for a processor), waited at most " << holds[1].waited
              << " ms\n";
    EXPECT_GE(holds[1].own, 0);
    // A take of rows costs the sanitizers some times more (132 ms were seen on a loaded machine);
    // a reading that held the window would hold it for the seconds it lasts.
    EXPECT_LE(holds[1].own, os_testing::kSanitized ? 300 : 100) << "the window was held while the list was read again";
    // The box's OK saves the record and begins the reading; a modal wait there would hold it
    // for as long as the reading lasts.
    EXPECT_LE(holds[0].own, 500) << "the window was held as the reading began";
    EXPECT_TRUE(SameBytes(db, acquired)) << "the database changed after the acquisition";
    EXPECT_EQ(Query(db, "SELECT COUNT(*) FROM RQ_RECORD"), std::vector<std::string>{std::to_string(kRecords + 1)});
}

}  // namespace
}  // namespace road
