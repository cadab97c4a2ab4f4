// The built program ended by SIGTERM or SIGINT while a dialog, a job or a message box over a
// dialog is on screen, from the login on: it ends by itself with exit code 0 (a sanitizer
// report would end it otherwise), leaves no lock file or instance record, and every record
// stays whole and listed. Files that are no files (FIFOs named as a record's data or as an
// archive) are refused with a box instead of freezing the program.
#include <signal.h>
#include <sys/stat.h>

#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "card_fixture.h"
#include "gdt_test_support.h"
#include "os/ipc_channel.h"
#include "os/open_files_packet.h"
#include "os_testing/kill_rounds.h"
#include "os_testing/sanitized.h"
#include "records/record_info.h"
#include "road_fixture.h"

namespace road {
namespace {

const std::vector<std::string> kLogin = {"wait-dialog 132", "set 5143 " + std::string(kAccount),
                                         "set 5115 " + std::string(kPassword), "click 1", "wait-idle", "wait-frame",
                                         "wait-title , " + std::string(kAccount)};

std::vector<std::string> AfterLogin(std::vector<std::string> steps) {
    steps.insert(steps.begin(), kLogin.begin(), kLogin.end());
    return steps;
}

class SignalEnd : public MainRoad {
protected:
    // A record of the list with its data file (`data`, or 60000 bytes of the tag's first
    // letter); the list's database is made at the first start.
    void MakeRecord(const fs::path& folder, const std::string& name, const std::string& tag,
                    const std::string& data = {}) {
        fs::create_directories(folder);
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.dataFileName = os::FromUtf8(name + ".dat");
        r.name = os::FromUtf8(name);
        r.familyName = u"Patient " + os::FromUtf8(name);
        r.startTime = r.importTime = ::time(nullptr);
        MakeRecordId(r.recordId);
        std::ofstream(folder / (name + ".dat"), std::ios::binary) << (data.empty() ? std::string(60000, tag[0]) : data);
        std::ofstream(folder / (name + ".evt"), std::ios::binary) << tag;
        ASSERT_TRUE(r.SaveAs(os::FromUtf8((folder / (name + ".rif")).string())));
    }

    // Runs the steps, sends the signal `delay` after the driver passed "mark there", and
    // waits for the end: the exit code, and in `took` how long the end took.
    int EndBySignal(std::vector<std::string> steps, int signal, std::chrono::milliseconds& took,
                    std::chrono::milliseconds delay = {}) {
        steps.push_back("mark there");
        // Nothing more to do: the driver waits here until the program ends.
        steps.push_back("wait-file " + (root_ / "never").string());
        Start(steps, "en_US.UTF-8");
        if (!WaitForMark("there")) return -2;
        std::this_thread::sleep_for(delay);
        return SignalAndWait(signal, took);
    }

    // Sends the signal and waits for the end while the program works on it: the exit code
    // (-1: it hung and was killed), and in `took` how long the end took.
    int SignalAndWait(int signal, std::chrono::milliseconds& took) {
        const auto sent = std::chrono::steady_clock::now();
        ::kill(program_run_.Pid(), signal);
        int code = -1;
        const bool ended = RunUntil([&] { return program_run_.Poll(&code) != os::ChildProcess::State::Running; });
        took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        if (!ended) {
            program_run_.Kill();
            return -1;
        }
        return code;
    }

    // What a clean end leaves: no lock file, no instance record, no channel, no crash report,
    // the exit in the debug log.
    void ExpectCleanEnd() {
        for (const auto& e : fs::directory_iterator(program_ / "Temp"))
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
        EXPECT_FALSE(fs::exists(root_ / "runtime" / "instance.rec"));
        for (const auto& e : fs::recursive_directory_iterator(root_ / "runtime"))
            EXPECT_FALSE(e.is_socket()) << e.path();
        std::error_code none;
        for (const auto& e : fs::directory_iterator(program_ / "ErrDump", none))
            EXPECT_NE(e.path().extension(), ".dmp") << e.path();
        EXPECT_NE(os_testing::ReadWholeFile(program_ / "FileDbg.txt").find("Program Exit!"), std::string::npos);
        ExpectNoToolkitWarnings();
    }

    // R1 as it was: whole and listed in the record folder (nothing was moved or deleted before
    // the signal), and the backup folder's own R1 untouched.
    void ExpectRecordsAsBefore() {
        const fs::path records = program_ / "HRDATA", backup = program_ / "Backup";
        EXPECT_TRUE(fs::exists(records / "R1.rif"));
        EXPECT_EQ(os_testing::ReadWholeFile(records / "R1.dat"), std::string(60000, 'r'));
        EXPECT_EQ(os_testing::ReadWholeFile(records / "R1.evt"), "r");
        EXPECT_EQ(Query(records / "RecInfo.db", "SELECT COUNT(*) FROM RQ_RECORD WHERE RecID='R1'"),
                  std::vector<std::string>{"1"});
        EXPECT_TRUE(fs::exists(backup / "R1.rif"));
        EXPECT_EQ(os_testing::ReadWholeFile(backup / "R1.dat"), std::string(60000, 'b'));
        for (const fs::path& folder : {records, backup})
            for (const auto& e : fs::directory_iterator(folder))
                EXPECT_EQ(e.path().filename().string().rfind(".stage-", 0), std::string::npos) << e.path();
    }
};

// What a case finds besides the record R1 and the card.
enum class Stage {
    None,
    RecordWithoutData,  // a record "R2" whose data file is gone
    LargeRecord,        // a record "R3" whose data (1.5 MB that do not compress) no full disk takes
    CardFilesDamaged,   // the card's control file overwritten
};

struct Case {
    const char* name;
    int signal;
    std::vector<std::string> steps;
    bool record = false;  // a record "R1" in the record folder (and the backup folder)
    int cardMinutes = 0;  // a card that recorded this long
    int moment = -1;      // which of the drawn moments after the last step the signal comes at
    Stage stage = Stage::None;
    const char* box = nullptr;  // a piece of the text of the box that stands at the signal
};

constexpr size_t kLargeBytes = 3 << 19;

// Below what a large record or an hour's reading writes, far above what a start writes.
const std::string kDiskFull = "disk-full 1000000";

// A card reading is stopped at moments drawn from the span of a reading, from its first
// block to the box that tells it was stored; the seed is printed (HW_KILL_SEED replays it).
constexpr int kReadingMoments = 6;
constexpr auto kReadingSpan = std::chrono::milliseconds(4000);

std::chrono::milliseconds DrawnMoment(int index) {
    std::mt19937 random(os_testing::KillSeed(5701));
    std::uniform_int_distribution<int64_t> moment(0, kReadingSpan.count());
    int64_t drawn = 0;
    for (int i = 0; i <= index; ++i) drawn = moment(random);
    return std::chrono::milliseconds(drawn);
}

// Steps of a case name folders of the test's own root as "{root}".
std::vector<std::string> InRoot(std::vector<std::string> steps, const fs::path& root) {
    for (std::string& step : steps)
        for (size_t at; (at = step.find("{root}")) != std::string::npos;) step.replace(at, 6, root.string());
    return steps;
}

// R1 exported from its row's menu into {root}/exported.
// The recorded card read from the acquisition wizard, told to go on though the recording
// ends after now.
const std::vector<std::string> kCardSteps = {"command 151", "wait-dialog 0", "select 5061 0", "select 1203 0",
                                             "click 12324", "wait-box", "click 6"};
const std::vector<std::string> kReadCard = AfterLogin(kCardSteps);

const std::vector<std::string> kBackupAll = {"command 142", "wait-dialog 194", "click 1017", "click 1161"};

const std::vector<std::string> kExportR1 = {"rclick-row 1001", "menu Export to archive", "choose {root}/exported",
                                            "wait-box", "click 1", "wait-idle"};

std::vector<std::string> Then(std::vector<std::string> steps, const std::vector<std::string>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

class SignalIn : public SignalEnd, public ::testing::WithParamInterface<Case> {};

INSTANTIATE_TEST_SUITE_P(
    Screens, SignalIn,
    ::testing::Values(
        Case{"LoginDialog", SIGTERM, {"wait-dialog 132"}},
        Case{"OptionsSheet", SIGINT, AfterLogin({"command 156", "wait-box"})},
        // A changed date format asks for a restart in a box over the sheet.
        Case{"BoxOverOptionsSheet", SIGTERM,
             AfterLogin({"command 156", "wait-box", "select 1157 1", "click 12321", "wait-box"})},
        Case{"HookupDialog", SIGINT, AfterLogin({"command 146", "wait-dialog 197"})},
        Case{"BackupDialog", SIGTERM, AfterLogin({"command 142", "wait-dialog 194"}), true},
        // The backup job asks whether to replace the record the backup folder has: its box
        // stands over the progress window, over the backup dialog, while the job waits.
        Case{"BackupJobAsking", SIGINT,
             AfterLogin({"command 142", "wait-dialog 194", "click 1017", "set 1007 1", "click 1161", "wait-box"}), true},
        // The delete asks first: its box is owned by the record list.
        Case{"DeleteQuestion", SIGINT, AfterLogin({"click-row 1001", "command 143", "wait-box"}), true},
        Case{"AcquisitionWizard", SIGTERM, AfterLogin({"command 151", "wait-dialog 0"}), false, 5},
        // The recording ends after now: the wizard asks about it in a box over itself.
        Case{"BoxOverAcquisitionWizard", SIGINT,
             AfterLogin({"command 151", "wait-dialog 0", "select 5061 0", "select 1203 0", "click 12324", "wait-box"}),
             false, 5},
        // Told to go on, the wizard reads the card's hour: the signal comes while it reads,
        // or while the read hour becomes a record, or once it is one.
        Case{"CardReading0", SIGTERM, kReadCard, false, 60, 0},
        Case{"CardReading1", SIGINT, kReadCard, false, 60, 1},
        Case{"CardReading2", SIGTERM, kReadCard, false, 60, 2},
        Case{"CardReading3", SIGTERM, kReadCard, false, 60, 3},
        Case{"CardReading4", SIGINT, kReadCard, false, 60, 4},
        Case{"CardReading5", SIGTERM, kReadCard, false, 60, 5},
        // A file that is no archive: the import asks whether to go on, in a box over its
        // progress window.
        Case{"DamagedArchiveImport", SIGTERM,
             AfterLogin({"system-menu", "menu Import records from archive", "choose {root}/bad.rqz", "wait-box"}), true},
        // Imported again, R1 is asked about in a box over the import's progress window.
        Case{"BoxOverArchiveImport", SIGINT,
             AfterLogin(Then(kExportR1, {"system-menu", "menu Import records from archive", "choose {root}/exported/*.rqz",
                                        "wait-box"})),
             true},
        // Exported again into the same folder: the box over the export's progress window.
        Case{"BoxOverExport", SIGTERM,
             AfterLogin(Then(kExportR1, {"rclick-row 1001", "menu Export to archive", "choose {root}/exported", "wait-box"})),
             true},
        // A restore asks whether to replace the record folder's R1 with the backup's.
        Case{"RestoreJobAsking", SIGTERM,
             AfterLogin({"command 141", "wait-dialog 196", "click 1163", "click 1017", "click 1193", "wait-box"}), true, 0,
             -1, Stage::None, "R1"},
        // The backup asks whether to go on without a record whose data file is gone.
        Case{"BackupOfARecordWithoutData", SIGINT, AfterLogin(Then(kBackupAll, {"wait-box"})), false, 0, -1,
             Stage::RecordWithoutData, "R2"},
        // The disk fills during the backup's copy: the job waits on its error box.
        Case{"DiskFullDuringBackup", SIGTERM, AfterLogin(Then({kDiskFull}, Then(kBackupAll, {"wait-box"}))), false, 0, -1,
             Stage::LargeRecord, "too large"},
        // The disk fills during the export: its failure is told in a box once the job ended.
        Case{"DiskFullDuringExport", SIGINT,
             AfterLogin({"rclick-row 1001", "menu Export to archive", kDiskFull, "choose {root}/exported", "wait-box"}), false,
             0, -1, Stage::LargeRecord, "too large"},
        // The disk fills while the card is read: the reading asks whether to keep what it read.
        Case{"DiskFullDuringCardReading", SIGTERM, AfterLogin(Then({kDiskFull}, Then(kCardSteps, {"wait-box"}))), false,
             60, -1, Stage::None, "Keep the data read so far"},
        // The card's files fail their check: the acquisition asks whether to read it all the same.
        Case{"CardFilesFailedTheirCheck", SIGTERM, AfterLogin({"command 151", "wait-box"}), false, 5, -1,
             Stage::CardFilesDamaged, "failed their check"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_P(SignalIn, TheProgramEndsCleanly) {
    const Case& c = GetParam();
    if (c.record) {
        ASSERT_NO_FATAL_FAILURE(MakeRecord(program_ / "HRDATA", "R1", "r"));
        ASSERT_NO_FATAL_FAILURE(MakeRecord(program_ / "Backup", "R1", "b"));
    }
    if (c.cardMinutes > 0) {
        ASSERT_NO_FATAL_FAILURE(RecordCard(c.cardMinutes));
    }
    if (c.stage == Stage::RecordWithoutData) {
        ASSERT_NO_FATAL_FAILURE(MakeRecord(program_ / "HRDATA", "R2", "n"));
        fs::remove(program_ / "HRDATA" / "R2.dat");
    }
    if (c.stage == Stage::LargeRecord) {
        std::mt19937 random(57);
        std::string data(kLargeBytes, '\0');
        for (char& b : data) b = static_cast<char>(random());
        ASSERT_NO_FATAL_FAILURE(MakeRecord(program_ / "HRDATA", "R3", "l", data));
    }
    if (c.stage == Stage::CardFilesDamaged) {
        const fs::path junk = root_ / "HMHLTR01.CEC";
        std::ofstream(junk, std::ios::binary) << std::string(512, 'x');
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        const std::string put = "mcopy -o -i '" + card_.string() + "' '" + junk.string() + "' ::HMHLTR01.CEC";
        ASSERT_EQ(std::system(put.c_str()), 0);
    }
    fs::create_directories(root_ / "exported");
    std::ofstream(root_ / "bad.rqz", std::ios::binary) << std::string(4096, 'x');
    const auto delay = c.moment >= 0 ? DrawnMoment(c.moment) : std::chrono::milliseconds(0);
    SCOPED_TRACE("signal " + std::to_string(delay.count()) + " ms after the last step (seed HW_KILL_SEED=" +
                 std::to_string(os_testing::KillSeed(5701)) + ")");
    std::chrono::milliseconds took{};
    const int code = EndBySignal(InRoot(c.steps, root_), c.signal, took, delay);
    ASSERT_NE(code, -2) << "the screen was not reached: " << Join(Lines());
    EXPECT_EQ(code, 0) << "ended after " << took.count() << " ms\n" << Join(Lines());
    std::cout << "[ signal  ] " << c.name << " (" << delay.count() << " ms after the last step) ended "
              << took.count() << " ms after the signal\n";
    if (c.box) {
        // The box the case is about stood at the signal: the last one the driver saw.
        std::string box;
        for (const std::string& line : Lines())
            if (line.rfind("ok wait-box", 0) == 0) box = line;
        EXPECT_NE(box.find(c.box), std::string::npos) << box;
    }
    ExpectCleanEnd();
    if (c.record) ExpectRecordsAsBefore();
    // What the full disk kept from being copied or exported stays whole where it was.
    if (c.stage == Stage::LargeRecord) {
        EXPECT_TRUE(fs::exists(program_ / "HRDATA" / "R3.rif"));
        EXPECT_EQ(fs::file_size(program_ / "HRDATA" / "R3.dat"), kLargeBytes);
    }
    // A reading, a backup or a restore stopped by the end leaves no data without its record,
    // and no staged copy.
    std::error_code none;
    for (const char* folder : {"HRDATA", "Backup"})
        for (const auto& e : fs::directory_iterator(program_ / folder, none)) {
            EXPECT_EQ(e.path().filename().string().rfind(".stage-", 0), std::string::npos) << e.path();
            for (const char* data : {".dat", ".beq", ".pef", ".pac"}) {
                if (e.path().extension() == data)
                    EXPECT_TRUE(fs::exists(fs::path(e.path()).replace_extension(".rif"))) << e.path();
            }
        }
    // Nor does an export its temporary archive.
    for (const auto& e : fs::directory_iterator(root_ / "exported"))
        EXPECT_EQ(e.path().extension(), ".rqz") << e.path();
}

// A backup that moves its record, signalled at each moment from the source's ".rif" gone to the
// box that tells the backup is done: the source's bin (its job folder in the record folder) and
// then the staging folder removed (the record's change told to the list on the way), its
// progress window ended by the job and its loop returned, the box beginning. The driver sends
// the signal at the moment and lets the program go on only once its signal thread has taken it.
// The program ends with exit code 0 within 500 ms of the signal, not counting the time its main
// thread waited for a processor (a loaded machine's, not the program's); the record is whole in
// the backup folder and gone from the record folder and its list.
struct BackupMoment {
    const char* name;
    const char* moment;
};

const BackupMoment kBackupMoments[] = {
    {"SourceRifGone", "removed */HRDATA/.stage-??????" "/R1.rif"},  // split: "??/" would be a trigraph
    {"SourceGone", "removed */HRDATA/.stage-??????"},
    {"StagingGone", "removed */Backup/.stage-??????"},
    {"ProgressEnding", "hidden dialog-195"},
    {"ProgressLoopReturned", "returned dialog-195"},
    {"CompletionBox", "box"},
};

class SignalDuringABackupWithMove : public SignalEnd,
                                    public ::testing::WithParamInterface<BackupMoment> {
protected:
    // The driver's line of the signal: when it was sent (monotonic nanoseconds) and how long
    // the main thread had waited for a processor until then; false while there is none.
    bool Signalled(int64_t& sent, int64_t& waited) const {
        for (const std::string& line : Lines())
            if (line.rfind("signalled ", 0) == 0 && line.find('\t') != std::string::npos) {
                std::istringstream(line.substr(line.find('\t') + 1)) >> sent >> waited;
                return true;
            }
        return false;
    }
    // The program's state letter ('Z' once it has ended and is not yet reaped); 0 when gone.
    static char StateOf(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
    }
};

INSTANTIATE_TEST_SUITE_P(Moments, SignalDuringABackupWithMove, ::testing::ValuesIn(kBackupMoments),
                         [](const ::testing::TestParamInfo<BackupMoment>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(SignalDuringABackupWithMove, EndsAtOnce) {
    const BackupMoment& m = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeRecord(program_ / "HRDATA", "R1", "r"));
    fs::create_directories(program_ / "Backup");
    Start(AfterLogin({"command 142", "wait-dialog 194", "click 1017", "set 1007 1",
                      "signal-at TERM " + std::string(m.moment), "click 1161",
                      "wait-file " + (root_ / "never").string()}),
          "en_US.UTF-8");
    const pid_t pid = program_run_.Pid();
    int64_t sent = 0, waitedBefore = 0;
    ASSERT_TRUE(RunUntil([&] {
        const char state = StateOf(pid);
        return Signalled(sent, waitedBefore) || state == 'Z' || state == 0;
    })) << Join(Lines());
    ASSERT_TRUE(Signalled(sent, waitedBefore)) << "the moment never came: " << Join(Lines());
    // Two moments of the end: the program has logged its exit (its own end is done; a
    // sanitizer's leak check follows), and the process has ended. How long the main thread had
    // waited for a processor by then is read as long as it can be (until the process is reaped).
    // Waited for while the program works on its end, how long that takes on a loaded machine.
    os_testing::WorkWatch ending(os_testing::RunningProgram(program_ / "Cardovex"));
    const auto since = [&](std::chrono::steady_clock::time_point at, int64_t waitedAt) {
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            at.time_since_epoch() - std::chrono::nanoseconds(sent));
        return std::make_pair(took, std::chrono::milliseconds(
                                        std::max<int64_t>(waitedAt - waitedBefore, 0) / 1000000));
    };
    std::pair<std::chrono::milliseconds, std::chrono::milliseconds> logged{-1, 0}, ended{-1, 0};
    int64_t waited = waitedBefore;
    int code = -1;
    while (ending.Going()) {
        if (StateOf(pid) != 0) waited = std::max(waited, WaitedForAProcessor(pid));
        if (logged.first.count() < 0 &&
            os_testing::ReadWholeFile(program_ / "FileDbg.txt").find("Program Exit!") !=
                std::string::npos)
            logged = since(std::chrono::steady_clock::now(), waited);
        if (program_run_.Poll(&code) != os::ChildProcess::State::Running) {
            ended = since(std::chrono::steady_clock::now(), waited);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (program_run_.Pid() > 0) {
        program_run_.Kill();
        FAIL() << "still running after the signal at " << m.moment << ": the program " << ending.Why()
               << "\n"
               << Join(Lines());
    }
    EXPECT_EQ(code, 0) << Join(Lines());
    if (logged.first.count() < 0) logged = ended;
    std::cout << "[ signal  ] backup with move, signalled at " << m.moment << ": exit logged after "
              << logged.first.count() << " ms, the process ended after " << ended.first.count()
              << " ms; its main thread waited " << logged.second.count() << " and "
              << ended.second.count() << " ms of them for a processor\n";
    // The program's own end within 500 ms on a quiet machine; a loaded one's waits for a
    // processor are not the program's.
    EXPECT_LE((logged.first - logged.second).count(), os_testing::kSanitized ? 1500 : 500);
    if (!os_testing::kSanitized) {
        EXPECT_LE((ended.first - ended.second).count(), 500);
    }
    ExpectCleanEnd();
    // Moved: whole in the backup folder, gone from the record folder and its list.
    const fs::path records = program_ / "HRDATA", backup = program_ / "Backup";
    EXPECT_EQ(os_testing::ReadWholeFile(backup / "R1.dat"), std::string(60000, 'r'));
    EXPECT_EQ(os_testing::ReadWholeFile(backup / "R1.evt"), "r");
    EXPECT_TRUE(fs::exists(backup / "R1.rif"));
    for (const fs::path& folder : {records, backup})
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name.rfind(".stage-", 0), std::string::npos) << e.path();
            if (folder == records) {
                EXPECT_NE(name.rfind("R1", 0), 0u) << e.path();
            }
        }
    EXPECT_EQ(Query(records / "RecInfo.db", "SELECT COUNT(*) FROM RQ_RECORD WHERE RecID='R1'"),
              std::vector<std::string>{"0"});
}

// The desktop's file and folder choosers and the pop-up menus the program opens, each ended
// by SIGTERM and by SIGINT while it is open: closed as by Cancel or Escape, nothing done of
// what it was opened for, and the program ends with exit code 0, leaving nothing behind.
struct Opened {
    const char* name;
    std::vector<std::string> steps;  // after the login, up to the chooser or menu standing open
    bool record = false;             // the record R1, in the record and the backup folder
};

const Opened kOpened[] = {
    {"ImportChooser", {"system-menu", "menu Import records from archive", "chooser-folder"}},
    {"ExportChooser", {"rclick-row 1001", "menu Export to archive", "chooser-folder"}, true},
    {"BackupTargetChooser", {"command 142", "wait-dialog 194", "click 1188", "chooser-folder"}, true},
    {"OptionsRecordFolderChooser", {"command 156", "wait-modal", "click 1158", "chooser-folder"}},
    {"OptionsGdtFolderChooser", {"command 156", "wait-modal", "page 2", "set 5097 1", "click 5107", "chooser-folder"}},
    {"FileMenu", {"system-menu"}},
    {"RowMenu", {"rclick-row 1001"}, true},
    // The list's first row is its date group's: the group's own menu, once the rows are drawn.
    {"GroupRowMenu", {"click-row 1001", "rclick-at 1001 60 40"}, true},
};

struct OpenedCase {
    Opened opened;
    int signal;
};

std::vector<OpenedCase> OpenedCases() {
    std::vector<OpenedCase> cases;
    for (const Opened& o : kOpened)
        for (int signal : {SIGTERM, SIGINT}) cases.push_back({o, signal});
    return cases;
}

class SignalWhileOpen : public SignalEnd, public ::testing::WithParamInterface<OpenedCase> {};

INSTANTIATE_TEST_SUITE_P(ChoosersAndMenus, SignalWhileOpen, ::testing::ValuesIn(OpenedCases()),
                         [](const ::testing::TestParamInfo<OpenedCase>& info) {
                             return std::string(info.param.opened.name) +
                                    (info.param.signal == SIGTERM ? "_SIGTERM" : "_SIGINT");
                         });

TEST_P(SignalWhileOpen, ClosesItAndEndsCleanly) {
    const OpenedCase& c = GetParam();
    if (c.opened.record) {
        ASSERT_NO_FATAL_FAILURE(MakeRecord(program_ / "HRDATA", "R1", "r"));
        ASSERT_NO_FATAL_FAILURE(MakeRecord(program_ / "Backup", "R1", "b"));
    }
    std::chrono::milliseconds took{};
    const int code = EndBySignal(AfterLogin(c.opened.steps), c.signal, took);
    ASSERT_NE(code, -2) << "the chooser or menu was not reached: " << Join(Lines());
    EXPECT_EQ(code, 0) << "ended after " << took.count() << " ms\n" << Join(Lines());
    std::cout << "[ signal  ] " << c.opened.name << " (" << (c.signal == SIGTERM ? "SIGTERM" : "SIGINT")
              << ") ended " << took.count() << " ms after the signal\n";
    ExpectCleanEnd();
    if (c.opened.record) ExpectRecordsAsBefore();
    // Nothing the chooser was opened for was done: no archive was written.
    for (const auto& e : fs::recursive_directory_iterator(root_, std::filesystem::directory_options::skip_permission_denied))
        EXPECT_NE(e.path().extension(), ".rqz") << e.path();
}

// A GDT request handed over the channel (as the practice software's helper does) opens the
// hookup dialog while its sender waits for the answer: a signal still ends the program, and
// the sender is answered or sees the channel close, instead of waiting for ever.
TEST_F(SignalEnd, AHookupDialogARequestOverTheChannelOpenedEndsOnTheSignal) {
    const fs::path polled = root_ / "gdt";
    fs::create_directories(polled);
    ASSERT_NO_FATAL_FAILURE(EnableGdt(polled));
    // Outside the polled folder: only the channel brings it.
    const fs::path request = root_ / "request.gdt";
    std::ofstream(request, std::ios::binary)
        << gdttest::Record({{"8000", "6302"}, {"3000", "P-77"}, {"3101", "Meier"}, {"3102", "Anna"}});
    Start(AfterLogin({"mark in", "wait-dialog 197", "mark there", "wait-file " + (root_ / "never").string()}),
          "en_US.UTF-8");
    ASSERT_TRUE(WaitForMark("in")) << Join(Lines());
    std::vector<uint8_t> path;
    for (char16_t c : os::FromUtf8(request.string())) {
        path.push_back(uint8_t(c & 0xFF));
        path.push_back(uint8_t(c >> 8));
    }
    constexpr uint32_t kGdtPathFrame = 2;
    const os::ipc::Frame frame{kGdtPathFrame, path};
    const fs::path channel = os::ipc::ChannelPath(program_run_.Pid());
    // The sender waits as long as the dialog stands (far longer than the test runs).
    auto answer = std::async(std::launch::async, [&] { return os::ipc::Send(channel, frame, 600000); });
    ASSERT_TRUE(WaitForMark("there")) << Join(Lines());
    std::chrono::milliseconds took{};
    const int code = SignalAndWait(SIGTERM, took);
    EXPECT_EQ(code, 0) << "ended after " << took.count() << " ms\n" << Join(Lines());
    std::cout << "[ signal  ] the hookup dialog of a request over the channel ended " << took.count()
              << " ms after the signal\n";
    // Answered (the dialog was cancelled: not taken) or closed with the program; never left
    // waiting.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ExpectCleanEnd();
}

// A record whose data file is a FIFO: opening it is refused with a box, the program goes on,
// and a signal still ends it.
TEST_F(SignalEnd, AFifoAsDataFileIsRefusedWithoutBlocking) {
    ASSERT_NO_FATAL_FAILURE(MakeRecord(program_ / "HRDATA", "R1", "r"));
    fs::remove(program_ / "HRDATA" / "R1.dat");
    ASSERT_EQ(::mkfifo((program_ / "HRDATA" / "R1.dat").c_str(), 0600), 0);
    std::chrono::milliseconds took{};
    const int code = EndBySignal(AfterLogin({"dclick-row 1001", "wait-box"}), SIGTERM, took);
    ASSERT_NE(code, -2) << "no box: " << Join(Lines()) << os_testing::ReadWholeFile(program_ / "FileDbg.txt");
    EXPECT_EQ(code, 0) << os_testing::ReadWholeFile(program_ / "FileDbg.txt");
    // The program's refusal of a data file it cannot read (in the language of its box texts).
    const std::string box = Outcome(Lines(), "wait-box");
    EXPECT_TRUE(box == "Failed to read the data file!" || box == "读取数据文件失败!") << box;
    ExpectCleanEnd();
}

// A FIFO named like an archive, dropped on the running program: refused with a box that
// names it, the import thread never waits on it, and a signal still ends the program.
TEST_F(SignalEnd, ADroppedFifoArchiveIsRefusedWithoutBlocking) {
    const fs::path fifo = root_ / "dropped.rqz";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Start(AfterLogin({"mark in", "wait-box", "mark there", "wait-file " + (root_ / "never").string()}), "en_US.UTF-8");
    ASSERT_TRUE(WaitForMark("in")) << Join(Lines());
    const auto packet = os::BuildOpenFilesPacket({os::FromUtf8(fifo.string())});
    EXPECT_EQ(os::ipc::Send(os::ipc::ChannelPath(program_run_.Pid()), {os::kOpenFilesFrame, packet}),
              std::optional<bool>(true));
    ASSERT_TRUE(WaitForMark("there")) << Join(Lines());
    EXPECT_NE(Outcome(Lines(), "wait-box").find("dropped.rqz"), std::string::npos);
    ::kill(program_run_.Pid(), SIGTERM);
    int code = -1;
    ASSERT_TRUE(RunUntil([&] { return program_run_.Poll(&code) != os::ChildProcess::State::Running; }));
    EXPECT_EQ(code, 0);
    ExpectCleanEnd();
}

}  // namespace
}  // namespace road
