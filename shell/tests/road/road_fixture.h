// The main road's fixture: a copy of the program folder with a card image in its drive map,
// the record database on and an account database that asks for a login; the program runs on
// a desktop of the test's own (an X server with a window manager) with the tests' driver
// preloaded, which takes the steps a script names with real input and writes what each step
// saw. The helpers read back what the program left: the card through the card code,
// databases through the library, logs as text, and what it wrote to its standard error.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "card/card_preparation.h"
#include "card/card_session.h"
#include "card/patient_file.h"
#include "cardgen/cardgen.h"
#include "cardgen/record_card.h"
#include "ecg/beat_codes.h"
#include "ecg/beat_info_reader.h"
#include "ecg/ebt_format.h"
#include "ecg/event_list.h"
#include "ecg/filters/baseline_filter.h"
#include "ecg/filters/notch_filter.h"
#include "ecg/record_context.h"
#include "os/bytes.h"
#include "os/ini.h"
#include "os/process.h"
#include "os/text.h"
#include "os_testing/program_folder.h"
#include "os_testing/temp_folder.h"
#include "os_testing/work_watch.h"
#include "road_desktop.h"
#include "records/accounts/account_types.h"
#include "records/accounts/rq_ext_db_manager.h"
#include "settings/program_settings.h"

namespace road {

namespace fs = std::filesystem;

constexpr char kAccount[] = "road";
constexpr char kPassword[] = "Holter-2024";
constexpr char kPatient[] = "Zhang San";
// Operation-log events of the steps.
constexpr int kEventLogin = 2, kEventHookup = 12, kEventAcquire = 14, kEventOpen = 8, kEventDelete = 11, kEventBackup = 10,
              kEventExit = 3;
// The locale of the program's built-in language; English is a library of the language folder.
constexpr char kBuiltinLocale[] = "zh_CN.UTF-8";

// How long the main thread of a process has waited, ready to run, for a processor, in
// nanoseconds; -1 once the process is gone (an ended one not yet reaped still tells).
inline int64_t WaitedForAProcessor(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    int64_t running = 0, ready = -1;
    in >> running >> ready;
    return ready;
}

// Rows of a query through the library, each row's columns joined by '|'.
std::vector<std::string> Query(const fs::path& db, const std::string& sql);
// Runs one statement with the texts bound in order; false when any step failed.
bool Exec(const fs::path& db, const std::string& sql, const std::vector<std::u16string>& texts);
// A UTF-16LE log as UTF-8 text.
std::string ReadLog(const fs::path& file);

// What the card says when read through the card code, as the program would read it.
struct CardView {
    bool detected = false;
    int32_t state = -1;
    bool patientRead = false;
    std::u16string patientName;
    card::PatientFile patient;
};
CardView ReadCard(const fs::path& driveMap, char16_t letter);

// The exit code of a read-only check of the FAT volume, and what it said.
int CheckVolume(const fs::path& image, std::string& said);
// The name of the one record of the folder; empty when there is none or more than one.
std::string OnlyRecord(const fs::path& records);
// The beat table the analysis would write: one normal beat at each generated beat.
void WriteBeatTable(const fs::path& file, const cardgen::SyntheticEcg& ecg);
// What the reading of a card with files must write from the recorder's samples with the
// 50 Hz notch and the baseline filter, frames of all channels interleaved.
std::vector<uint16_t> FilteredFrames(const cardgen::GroundTruth& truth, int rate);
std::string Join(const std::vector<std::string>& lines);
// The lines of a program's standard error in which the toolkit (GTK, GDK, GLib, Pango, wx)
// warns or complains.
std::vector<std::string> ToolkitWarnings(const std::string& stderrText);

// A record of three channels and an hour (or `seconds`) at 200 Hz in the program's record
// folder, started at `start` and imported at `imported`, recorded in `parts` equal parts;
// without its data file when `data` is false. Records imported earlier are listed lower.
void AddRecord(const fs::path& program, const char16_t* name, const char16_t* patient, int64_t imported, bool data,
               int64_t start = 1600000000, int parts = 1, int seconds = 3600);

// The files of a record by their extension ("<name>.dat" under ".dat"), with their bytes.
std::map<std::string, std::string> RecordFiles(const fs::path& folder, const std::string& name);
// The same with what every save and an import stamp into the ".rif" (its update counter, the
// import time) cleared through the record code, in a copy under `scratch`, so two copies of
// one record compare byte for byte.
std::map<std::string, std::string> ComparableRecordFiles(const fs::path& folder, const std::string& name,
                                                         const fs::path& scratch);
// What differs between two such sets, one line a file; empty when they are equal.
std::string Differences(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got);

class MainRoad : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = work_.path;
        program_ = root_ / "program";
        fs::create_directories(program_);
        fs::create_directories(root_ / "runtime");
        // Each case's pictures in a folder of its own, so the cases do not overwrite each other's.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        shots_ = fs::path(HW_SCREENSHOT_DIR) / "road" / name;
        fs::create_directories(shots_);
        os_testing::MakeProgramFolder(HW_BIN_DIR, program_, "Cardovex");
        // A blank card with files, served as the first card drive; its sample file has room
        // for the hour the recorder writes.
        card_ = root_ / "card.img";
        cardgen::FileCardSpec spec;
        spec.sampleBytes = 8 * 1024 * 1024;
        ASSERT_TRUE(cardgen::MakeFileCard(card_, spec));
        std::ofstream(program_ / "DriveMap.txt") << cardgen::DriveMapLine('G', cardgen::CardKind::Files, card_) << "\n";
        PrepareSettingsAndAccounts();
        // Locks, the instance record and the channel of this run stay in its own folder, which
        // the program takes only when nobody else may enter it.
        const fs::path runtime = root_ / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        std::string why;
        ASSERT_TRUE(desktop_.Start(root_, why, screenWidth_, screenHeight_)) << why;
    }
    void TearDown() override {
        if (program_run_.Started() && program_run_.Poll(nullptr) == os::ChildProcess::State::Running)
            program_run_.Kill();
        desktop_.Stop();
    }

    // The card as an initialisation through the card code leaves it (no hookup).
    void InitialiseCard();
    // The card initialised and recorded for `minutes`, as the recorder leaves it.
    void RecordCard(int minutes);

    // The record database on, and an account database that asks for a login, with one
    // account holding every right. The secrets are the ones the settings keep, so the
    // program reads the password forms written here.
    void PrepareSettingsAndAccounts() {
        ProgramSettings settings;
        settings.folder = os::FromUtf8(program_.string()) + u"/";
        // A first start: nothing to read, the defaults are taken.
        LoadAllSettings(settings);
        ASSERT_NE(settings.misc, nullptr);
        settings.systemFlags |= 0x1;
        // The language this process found is not the program's: with none named, the program
        // takes the user's, as at its first start.
        settings.languageName.clear();
        ASSERT_TRUE(WriteConfigXml(settings));

        CRQExtDBManager& db = CRQExtDBManager::GetInstance();
        db.SetSettings(settings.misc->accounts);
        ASSERT_TRUE(db.Open(settings.folder));
        const std::u16string form = db.MakePasswordDigest(os::FromUtf8(kAccount), os::FromUtf8(kPassword));
        db.Close();
        ASSERT_FALSE(form.empty());
        const fs::path file = program_ / "RQExtDB.dat";
        ASSERT_TRUE(Exec(file, "INSERT INTO RQE_USER (ACCOUNT,NAME,COMMENT,PSD,PERMISSION) VALUES (?,?,?,?,255)",
                         {os::FromUtf8(kAccount), u"Road", u"every right", form}));
        ASSERT_TRUE(Exec(file, "REPLACE INTO RQE_CONFIG (NAME,DATA1) VALUES (?,1)", {u"Std"}));
    }

    // The GDT interface on, polling `folder` for the program's default request name and
    // opening the dialogs by itself.
    void EnableGdt(const fs::path& folder) {
        ProgramSettings settings;
        settings.folder = os::FromUtf8(program_.string()) + u"/";
        LoadAllSettings(settings);
        DataInterfaceSettings& di = GetDataInterfaceSettings();
        di.gdt.Reset(u"HT01", u"Holter01");
        di.gdt.path = os::FromUtf8(folder.string());
        di.gdt.flag = 5;
        di.flags |= DataInterfaceSettings::kGdtEnabled;
        // As in the fixture: the program takes the user's language.
        settings.languageName.clear();
        ASSERT_TRUE(WriteConfigXml(settings));
        di = DataInterfaceSettings{};
    }

    // Starts the program with the driver on `script`, in the language of `locale`.
    void Start(const std::vector<std::string>& script, const std::string& locale) {
        const fs::path scriptFile = root_ / "script.txt";
        {
            std::ofstream s(scriptFile);
            for (const auto& line : script) s << line << '\n';
        }
        std::string preload = HW_ROAD_PRELOAD;
        preload += (preload.empty() ? "" : " ") + PreloadableDriver().string();
        // Only the program gets the driver: the variables go before the start and are gone after.
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
        ::setenv("ROAD_SCRIPT", scriptFile.c_str(), 1);
        ::setenv("ROAD_OUT", Steps().c_str(), 1);
        ::setenv("ROAD_SHOTS", shots_.c_str(), 1);
        ::setenv("ROAD_STDERR", StderrFile().c_str(), 1);
        // LANG alone decides the language: the variables before it in the search go.
        const char* lang = ::getenv("LANG");
        const std::optional<std::string> langBefore = lang ? std::optional<std::string>(lang) : std::nullopt;
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", locale.c_str(), 1);
        // The steps file keeps the lines of earlier runs: a mark is waited for among this run's.
        linesAtStart_ = Lines().size();
        const bool started = program_run_.Start({(program_ / "Cardovex").string()});
        for (const char* v : {"LD_PRELOAD", "ROAD_SCRIPT", "ROAD_OUT", "ROAD_SHOTS", "ROAD_STDERR", "LANG"})
            ::unsetenv(v);
        if (langBefore) ::setenv("LANG", langBefore->c_str(), 1);
        ASSERT_TRUE(started);
    }
    // The loader splits its preload list at spaces and colons, with no way to quote them: a
    // driver built in a folder whose path holds one is copied into this run's folder first.
    fs::path PreloadableDriver() const {
        const std::string built = HW_ROAD_DRIVER;
        if (built.find_first_of(" :") == std::string::npos) return built;
        const fs::path copy = root_ / "libroad_driver.so";
        EXPECT_EQ(copy.string().find_first_of(" :"), std::string::npos)
            << "the temporary folder's path holds a space or colon: " << copy;
        std::error_code ec;
        fs::copy_file(built, copy, fs::copy_options::overwrite_existing, ec);
        EXPECT_FALSE(ec) << "copying the driver: " << ec.message();
        return copy;
    }
    fs::path Steps() const { return root_ / "steps.txt"; }
    // What the program wrote to its standard error.
    fs::path StderrFile() const { return root_ / "stderr.txt"; }
    // Every run of the road holds the program to a standard error in which the toolkit never
    // warned or complained about the program's windows.
    void ExpectNoToolkitWarnings() const { EXPECT_EQ(Join(ToolkitWarnings(ProgramStderr())), "") << "the toolkit complained"; }
    std::string ProgramStderr() const { return os_testing::ReadWholeFile(StderrFile()); }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::ifstream in(Steps());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Polls `done` while the run goes on: the driver passes steps, or the program (with what
    // it started and its desktop) works on the step at hand, how long that takes on a loaded
    // machine. The driver fails a step that waits past its own limit, with its reason; the
    // wait here gives up only on a program that no longer works (stuck: no processor time for a
    // minute) or loops (`busy` of processor time used for one step), with `why`.
    bool WhileTheRunGoesOn(const std::function<bool()>& done, std::chrono::seconds busy, std::string& why) {
        const os_testing::Processes program = os_testing::RunningProgram(program_ / "Cardovex");
        os_testing::WorkWatch watch(
            [&] {
                std::vector<pid_t> pids = program();
                for (pid_t pid : desktop_.Pids()) pids.push_back(pid);
                return pids;
            },
            {std::chrono::seconds(60), busy});
        for (size_t seen = Lines().size(); !done(); std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
            if (const size_t now = Lines().size(); now != seen) {
                seen = now;
                watch.Restart();
            } else if (!watch.Going()) {
                why = "the program " + watch.Why();
                return false;
            }
        }
        return true;
    }
    // Polls `done` while the run goes on (see WhileTheRunGoesOn); false, with the reason among
    // the test's failures, once it no longer does.
    bool RunUntil(const std::function<bool()>& done, std::chrono::seconds busy = std::chrono::seconds(300)) {
        std::string why;
        if (WhileTheRunGoesOn(done, busy, why)) return true;
        ADD_FAILURE() << why;
        return false;
    }
    // Waits for the driver to pass the step "mark <name>"; false when the script stopped or
    // the program ended first, or it no longer works (`busy`: see WhileTheRunGoesOn).
    bool WaitForMark(const std::string& name, std::chrono::seconds busy = std::chrono::seconds(300)) {
        bool reached = false;
        int code = -1;
        os::ChildProcess::State state = os::ChildProcess::State::Running;
        std::string why;
        WhileTheRunGoesOn(
            [&] {
                const auto lines = Lines();
                for (size_t i = linesAtStart_; i < lines.size(); ++i) {
                    if (lines[i] == "ok mark " + name) reached = true;
                    if (lines[i] == "stopped") return true;
                }
                state = program_run_.Poll(&code);
                return reached || state != os::ChildProcess::State::Running;
            },
            busy, why);
        if (!why.empty()) ADD_FAILURE() << why << " before " << name;
        if (!reached && state != os::ChildProcess::State::Running) {
            // The program ended on its own: what it said last tells why.
            const std::string log = os_testing::ReadWholeFile(program_ / "FileDbg.txt");
            const std::string err = ProgramStderr();
            ADD_FAILURE() << "the program ended with " << code << " before " << name << "; its debug log ends:\n"
                          << log.substr(log.size() > 3000 ? log.size() - 3000 : 0) << "\nits standard error ends:\n"
                          << err.substr(err.size() > 6000 ? err.size() - 6000 : 0);
        }
        return reached;
    }
    // Waits for the end of the program while the run goes on (`busy`: see WhileTheRunGoesOn);
    // the driver's lines.
    std::vector<std::string> Finish(std::chrono::seconds busy) {
        int code = -1;
        bool stopped = false;
        std::string why;
        const bool ended = WhileTheRunGoesOn(
            [&] {
                // A failed step leaves the program waiting: no need to wait for it.
                const auto lines = Lines();
                stopped = !lines.empty() && lines.back() == "stopped";
                return stopped || program_run_.Poll(&code) != os::ChildProcess::State::Running;
            },
            busy, why);
        if (!ended || stopped) program_run_.Kill();
        EXPECT_TRUE(ended && !stopped) << "the program did not end" << (why.empty() ? "" : ": " + why);
        const std::string err = ProgramStderr();
        EXPECT_EQ(code, 0) << Join(Lines()) << "its standard error ends:\n"
                           << err.substr(err.size() > 4000 ? err.size() - 4000 : 0);
        ExpectNoToolkitWarnings();
        return Lines();
    }

    // The driver's line of the step that starts with `step`; fails when it did not pass.
    static std::string Outcome(const std::vector<std::string>& lines, const std::string& step) {
        for (const auto& l : lines)
            // The step as written, or its first words: "text 1" is not "text 1030".
            if (const std::string head = "ok " + step;
                l.rfind(head, 0) == 0 && (l.size() == head.size() || l[head.size()] == ' ' || l[head.size()] == '\t')) {
                const auto tab = l.find('\t');
                return tab == std::string::npos ? std::string() : l.substr(tab + 1);
            }
        ADD_FAILURE() << "step did not pass: " << step;
        return {};
    }

    // The steps that show a window at the frame's smallest size and maximised, with its
    // picture and what a user could not see of it; the window's names go to `layouts`.
    static std::vector<std::string> BothSizes(const std::string& name, std::vector<std::string>& layouts) {
        std::vector<std::string> steps;
        for (const std::string size : {"800", "max"}) {
            layouts.push_back(name + "-" + size);
            steps.insert(steps.end(), {size == "800" ? "frame-size 800 600" : "frame-maximise", "shot " + name + "-" + size,
                                       "layout " + name + "-" + size});
        }
        return steps;
    }

    // Each window's "layout" step, one line a window: the language, its name, and "fits" or
    // what a user could not see of it, which fails the test.
    static std::string LayoutTable(const std::vector<std::string>& lines, const std::string& language,
                                   const std::vector<std::string>& layouts) {
        std::string table;
        for (const std::string& name : layouts) {
            const std::string problems = Outcome(lines, "layout " + name);
            table += language + "\t" + name + "\t" + (problems.empty() ? "fits" : problems) + "\n";
            EXPECT_EQ(problems, "") << name;
        }
        return table;
    }

    std::vector<int> OperationLog() {
        std::vector<int> events;
        for (const auto& row : Query(program_ / "RQExtDB.dat",
                                     "SELECT EVTID FROM RQE_LOG WHERE ACCOUNT='" + std::string(kAccount) + "' ORDER BY ID"))
            events.push_back(std::atoi(row.c_str()));
        return events;
    }

    os_testing::TempFolder work_;
    // The size of the desktop's screen; a case that wants another sets it before SetUp runs.
    int screenWidth_ = 1280, screenHeight_ = 1024;
    fs::path root_, program_, shots_, card_;
    os::ChildProcess program_run_;
    size_t linesAtStart_ = 0;  // lines of the steps file before the last start
    Desktop desktop_;
};

}  // namespace road
