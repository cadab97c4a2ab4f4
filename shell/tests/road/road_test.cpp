// The main road through the built program: a copy of the program folder with a card image in
// its drive map, the record database on and an account database that asks for a login; the
// program runs under Xvfb with the tests' driver preloaded, which takes the steps the script
// names and writes what each step saw. Between the steps the test reads the card back as the
// card code sees it; after the program has ended, it checks what the steps left in the files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "card/card_preparation.h"
#include "card/card_session.h"
#include "card/patient_file.h"
#include "card_fixture.h"
#include "cardgen/cardgen.h"
#include "cardgen/record_card.h"
#include "ecg/beat_codes.h"
#include "ecg/beat_info_reader.h"
#include "ecg/ebt_format.h"
#include "ecg/event_list.h"
#include "ecg/filters/baseline_filter.h"
#include "ecg/filters/notch_filter.h"
#include "os/bytes.h"
#include "os/process.h"
#include "os/text.h"
#include "os_testing/program_folder.h"
#include "os_testing/temp_folder.h"
#include "records/accounts/account_types.h"
#include "records/accounts/rq_ext_db_manager.h"
#include "settings/program_settings.h"

namespace fs = std::filesystem;

namespace {

constexpr char kAccount[] = "road";
constexpr char kPassword[] = "Holter-2024";
constexpr char kPatient[] = "Zhang San";
// Operation-log events of the steps.
constexpr int kEventLogin = 2, kEventHookup = 12, kEventAcquire = 14, kEventOpen = 8, kEventDelete = 11, kEventExit = 3;
// The locale of the program's built-in language; English is a library of the language folder.
constexpr char kBuiltinLocale[] = "zh_CN.UTF-8";

// Rows of a query through the library, each row's columns joined by '|'.
std::vector<std::string> Query(const fs::path& db, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        return {"<cannot open " + db.string() + ">"};
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* t = sqlite3_column_text(st, i);
                row += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
            }
            rows.push_back(row);
        }
    } else {
        rows.push_back(std::string("<") + sqlite3_errmsg(h) + ">");
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return rows;
}

bool Exec(const fs::path& db, const std::string& sql, const std::vector<std::u16string>& texts) {
    sqlite3* h = nullptr;
    bool ok = sqlite3_open(db.c_str(), &h) == SQLITE_OK;
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) == SQLITE_OK;
    for (size_t i = 0; ok && i < texts.size(); ++i)
        ok = sqlite3_bind_text16(st, static_cast<int>(i + 1), texts[i].data(),
                                 static_cast<int>(texts[i].size() * 2), SQLITE_TRANSIENT) == SQLITE_OK;
    ok = ok && sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    sqlite3_close(h);
    return ok;
}

// A UTF-16LE log as UTF-8 text.
std::string ReadLog(const fs::path& file) {
    const std::string bytes = os_testing::ReadWholeFile(file);
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return os::ToUtf8(text);
}

// What the card says when read through the card code, as the program would read it.
struct CardView {
    bool detected = false;
    int32_t state = -1;
    bool patientRead = false;
    std::u16string patientName;
};
CardView ReadCard(const fs::path& driveMap, char16_t letter) {
    CardView v;
    ::setenv("HW_DRIVE_MAP", driveMap.c_str(), 1);
    {
        cardtest::InjectedDrives table({cardtest::Drive(letter)});
        card::CardSession s;
        v.detected = s.DetectCard();
        if (v.detected && !s.GetState(v.state)) v.state = -1;
        if (v.detected && card::ReadAllCardFile(s)) {
            v.patientRead = true;
            v.patientName = s.hookup.patient.texts[card::kTextName];
        }
    }
    ::unsetenv("HW_DRIVE_MAP");
    return v;
}

// The exit code of a read-only check of the FAT volume, and what it said.
int CheckVolume(const fs::path& image, std::string& said) {
    const fs::path out = image.string() + ".fsck";
    const int rc = std::system(("fsck.fat -n '" + image.string() + "' >'" + out.string() + "' 2>&1").c_str());
    said = os_testing::ReadWholeFile(out);
    return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The name of the one record of the folder; empty when there is none or more than one.
std::string OnlyRecord(const fs::path& records) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(records, ec))
        if (e.path().extension() == ".rif") names.push_back(e.path().stem().string());
    return names.size() == 1 ? names[0] : std::string();
}

// The beat table the analysis would write: one normal beat at each generated beat.
void WriteBeatTable(const fs::path& file, const cardgen::SyntheticEcg& ecg) {
    std::vector<uint8_t> bytes(ebt::kHeaderSize + ecg.beats.size() * ebt::kRecordSize);
    os::StoreU32(bytes.data(), ebt::kMagic);
    os::StoreU32(bytes.data() + 4, ebt::kVersion);
    os::StoreU32(bytes.data() + 8, ebt::kRecordSize);
    for (size_t i = 0; i < ecg.beats.size(); ++i) {
        BeatInfoRecord r;
        r.position = static_cast<uint32_t>(uint64_t(ecg.beats[i].timeMs) * ecg.sampleRate / 1000);
        r.code = beatcode::kN;
        r.labelMarker = 127;
        r.templateNo = 1;
        r.st[0] = r.st[1] = r.st[2] = 0xFFFF;
        EncodeBeatRecord(r, bytes.data() + ebt::kHeaderSize + i * ebt::kRecordSize);
    }
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What the reading of a card with files must write from the recorder's samples with the
// 50 Hz notch and the baseline filter: each channel through both filters as one stream, the
// baseline filter's delay dropped at the start and not made up at the end; frames of all
// channels interleaved.
std::vector<uint16_t> FilteredFrames(const cardgen::GroundTruth& truth, int rate) {
    const size_t channels = truth.samples.size(), n = truth.samples[0].size();
    CNotchFilter notch;
    notch.SetParameters(50.0f, float(rate), static_cast<int>(channels));
    CECGBaseLineFIRFilter probe;
    probe.SetSampleRate(rate);
    const size_t d = static_cast<size_t>(probe.GetGroupDelay());
    std::vector<uint16_t> frames((n - d) * channels);
    for (size_t ch = 0; ch < channels; ++ch) {
        std::vector<uint16_t> x = truth.samples[ch];
        notch.FilterInPlace(x.data(), static_cast<int>(ch), static_cast<int>(n));
        CECGBaseLineFIRFilter baseline;
        baseline.SetDcOffset(2047);
        baseline.SetSampleRate(rate);
        const SampleHistory none;
        auto* y = reinterpret_cast<int16_t*>(x.data());
        baseline.FilterInPlace(y, static_cast<int>(n), &none);
        for (size_t t = 0; t + d < n; ++t) frames[t * channels + ch] = static_cast<uint16_t>(y[t + d]);
    }
    return frames;
}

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
        // Locks, the instance record and the channel of this run stay in its own folder.
        ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    }
    void TearDown() override {
        if (program_run_.Started() && program_run_.Poll(nullptr) == os::ChildProcess::State::Running)
            program_run_.Kill();
    }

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

    // Starts the program with the driver on `script`, in the language of `locale`.
    void Start(const std::vector<std::string>& script, const std::string& locale) {
        const fs::path scriptFile = root_ / "script.txt";
        {
            std::ofstream s(scriptFile);
            for (const auto& line : script) s << line << '\n';
        }
        std::string preload = HW_ROAD_PRELOAD;
        preload += (preload.empty() ? "" : " ") + std::string(HW_ROAD_DRIVER);
        // Only the program gets the driver: the variables go before the start and are gone after.
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
        ::setenv("ROAD_SCRIPT", scriptFile.c_str(), 1);
        ::setenv("ROAD_OUT", Steps().c_str(), 1);
        ::setenv("ROAD_SHOTS", shots_.c_str(), 1);
        // LANG alone decides the language: the variables before it in the search go.
        const char* lang = ::getenv("LANG");
        const std::optional<std::string> langBefore = lang ? std::optional<std::string>(lang) : std::nullopt;
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", locale.c_str(), 1);
        const bool started = program_run_.Start({(program_ / "Cardovex").string()});
        for (const char* v : {"LD_PRELOAD", "ROAD_SCRIPT", "ROAD_OUT", "ROAD_SHOTS", "LANG"}) ::unsetenv(v);
        if (langBefore) ::setenv("LANG", langBefore->c_str(), 1);
        ASSERT_TRUE(started);
    }
    fs::path Steps() const { return root_ / "steps.txt"; }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::ifstream in(Steps());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Waits for the driver to pass the step "mark <name>"; false when the script stopped or
    // the program ended first.
    bool WaitForMark(const std::string& name) {
        bool reached = false;
        os_testing::PollUntil(
            [&] {
                for (const auto& l : Lines()) {
                    if (l == "ok mark " + name) reached = true;
                    if (l == "stopped") return true;
                }
                return reached || program_run_.Poll(nullptr) != os::ChildProcess::State::Running;
            },
            std::chrono::seconds(120));
        return reached;
    }
    // Waits for the end of the program; the driver's lines.
    std::vector<std::string> Finish(std::chrono::seconds limit) {
        int code = -1;
        bool stopped = false;
        const bool ended = os_testing::PollUntil(
            [&] {
                // A failed step leaves the program waiting: no need to wait for it.
                const auto lines = Lines();
                stopped = !lines.empty() && lines.back() == "stopped";
                return stopped || program_run_.Poll(&code) != os::ChildProcess::State::Running;
            },
            limit);
        if (!ended || stopped) program_run_.Kill();
        EXPECT_TRUE(ended && !stopped) << "the program did not end";
        EXPECT_EQ(code, 0);
        return Lines();
    }

    // The driver's line of the step that starts with `step`; fails when it did not pass.
    static std::string Outcome(const std::vector<std::string>& lines, const std::string& step) {
        for (const auto& l : lines)
            if (l.rfind("ok " + step, 0) == 0) {
                const auto tab = l.find('\t');
                return tab == std::string::npos ? std::string() : l.substr(tab + 1);
            }
        ADD_FAILURE() << "step did not pass: " << step;
        return {};
    }

    std::vector<int> OperationLog() {
        std::vector<int> events;
        for (const auto& row : Query(program_ / "RQExtDB.dat",
                                     "SELECT EVTID FROM RQE_LOG WHERE ACCOUNT='" + std::string(kAccount) + "' ORDER BY ID"))
            events.push_back(std::atoi(row.c_str()));
        return events;
    }

    os_testing::TempFolder work_;
    fs::path root_, program_, shots_, card_;
    os::ChildProcess program_run_;
};

std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// The texts of the road's windows that depend on the language.
struct Language {
    const char* name;
    const char* locale;
    const char* listTitle;  // the main frame's title shows the record list
    const char* hookedUp;   // the hookup's box says so
};

class MainRoadInLanguage : public MainRoad, public ::testing::WithParamInterface<Language> {};

INSTANTIATE_TEST_SUITE_P(Languages, MainRoadInLanguage,
                         ::testing::Values(Language{"Builtin", kBuiltinLocale, "Holter记录管理", "记录盒装包成功!"},
                                           Language{"English", "en_US.UTF-8", "Holter Record Manager",
                                                    "The recorder was hooked up successfully!"}),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

TEST_P(MainRoadInLanguage, FromLoginToTheEnd) {
    const Language& language = GetParam();
    const std::string recorded = (root_ / "recorded").string(), beatsWritten = (root_ / "beats").string(),
                      checked = (root_ / "checked").string();
    // An hour of known beats at 75 per minute.
    const auto ecg = cardgen::RegularRhythm(3600 * 1000, 200, 800, 0, false);
    const std::vector<std::string> steps = {
        // Login with the account that holds every right.
        "wait-dialog 132",
        "set 5143 " + std::string(kAccount),
        "set 5115 " + std::string(kPassword),
        "shot 01-login",
        "click 1",
        "wait-idle",
        "wait-frame",
        "wait-title , " + std::string(kAccount),
        "shot 02-record-list",
        // Hookup: patient name, three channels for 24 hours.
        "command 146",
        "wait-dialog 197",
        "set 1042 " + std::string(kPatient),
        "set 1195 1",
        "shot 03-hookup",
        "click 1200",
        "wait-box",
        "shot 04-hooked-up",
        "click 1",
        "wait-idle",
        "mark hooked-up",
        // The recorder records; then the acquisition, notch 50 Hz and the baseline filter.
        "wait-file " + recorded,
        "command 151",
        "wait-dialog 0",
        "select 5061 1",
        "select 1203 1",
        "shot 05-acquire-patient",
        "click 12324",
        // The card was hooked up for now and holds an hour: its end lies ahead, which the
        // wizard asks about before it reads.
        "wait-box",
        "click 6",
        "wait-box",
        "shot 06-acquired",
        "click 1",
        "wait-idle",
        "shot 07-record-list",
        "mark acquired",
        // Opened by a double click once its beat table lies beside it; then back to the list.
        "wait-file " + beatsWritten,
        "dclick-row 1001",
        "wait-tab 1",
        "shot 08-record-open",
        // The patient view's length of the recording and its channel count.
        "text 1037",
        "text 1040",
        "tab 0",
        "wait-tab 0",
        "shot 09-record-list",
        "mark listed",
        // Deleted, after its files were looked at; the row chosen by the double click.
        "wait-file " + checked,
        "command 143",
        "wait-box",
        "shot 10-delete",
        "click 6",
        "wait-idle",
        "shot 11-deleted",
        "close",
    };
    std::optional<cardgen::FileCardRecording> truth;
    std::string fsck;
    Start(steps, language.locale);
    ASSERT_TRUE(WaitForMark("hooked-up")) << Join(Lines());
    {
        // The hookup left the patient on the card, a card waiting to record, and a sound volume.
        const CardView seen = ReadCard(program_ / "DriveMap.txt", u'G');
        ASSERT_TRUE(seen.detected);
        EXPECT_TRUE(seen.patientRead);
        EXPECT_EQ(os::ToUtf8(seen.patientName), kPatient);
        EXPECT_EQ(seen.state, 0);
        EXPECT_EQ(CheckVolume(card_, fsck), 0) << fsck;
    }
    {
        // The recorder writes the hour onto the card.
        truth = cardgen::RecordFileCard(card_, ecg);
        ASSERT_TRUE(truth);
        std::ofstream(recorded).close();
    }
    ASSERT_TRUE(WaitForMark("acquired")) << Join(Lines());
    {
        // Read: the card is marked so, and its volume is still sound.
        const CardView seen = ReadCard(program_ / "DriveMap.txt", u'G');
        ASSERT_TRUE(seen.detected);
        EXPECT_EQ(seen.state, 2);
        EXPECT_EQ(CheckVolume(card_, fsck), 0) << fsck;
    }
    const fs::path records = program_ / "HRDATA";
    const std::string name = OnlyRecord(records);
    ASSERT_FALSE(name.empty());
    WriteBeatTable(records / (name + ".ebt"), ecg);
    std::ofstream(beatsWritten).close();

    ASSERT_TRUE(WaitForMark("listed")) << Join(Lines());
    // The new record: its files and its row in the list's database; opening it gave it its
    // event list.
    {
        // The highest and the lowest rate, each an automatic event inside the hour.
        EventList events;
        ASSERT_TRUE(events.LoadEventList(os::FromUtf8((records / (name + ".evt")).string()), false));
        for (int32_t kind : {6, 7}) {
            EventItem e;
            EXPECT_TRUE(events.FindByKind(kind, &e)) << kind;
            EXPECT_GE(e.start, 0) << kind;
            EXPECT_LT(e.start, 3600 * 1000) << kind;
        }
    }
    // No pace marks without pacemaker detection, so no ".pac"; no side bytes on this card, so
    // no ".beq".
    for (const char* ext : {".dat", ".ini"})
        EXPECT_TRUE(fs::exists(records / (name + ext))) << ext;
    size_t framesStored = 0;
    {
        const std::string dat = os_testing::ReadWholeFile(records / (name + ".dat"));
        framesStored = dat.size() / 6;
        const std::vector<uint16_t> want = FilteredFrames(truth->samples, 200);
        ASSERT_EQ(dat.size(), want.size() * 2);
        EXPECT_EQ(std::memcmp(dat.data(), want.data(), dat.size()), 0) << "the samples differ from the filtered recording";
    }
    EXPECT_EQ(Query(records / "RecInfo.db", "SELECT COUNT(*) FROM RQ_RECORD"), std::vector<std::string>{"1"});

    std::ofstream(checked).close();

    const auto lines = Finish(std::chrono::seconds(180));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    EXPECT_NE(Outcome(lines, "wait-title").find(kAccount), std::string::npos);
    EXPECT_NE(Outcome(lines, "wait-title").find(language.listTitle), std::string::npos);
    EXPECT_NE(Outcome(lines, "wait-box").find(language.hookedUp), std::string::npos);
    {
        // The view gives the length the record holds, in whole seconds.
        const size_t s = framesStored / 200;
        char want[32];
        std::snprintf(want, sizeof want, "%02zu : %02zu : %02zu", s / 3600, s / 60 % 60, s % 60);
        EXPECT_EQ(Outcome(lines, "text 1037"), want);
        EXPECT_EQ(Outcome(lines, "text 1040"), "3");
    }

    const std::string events = ReadLog(program_ / "EvtLog.log");
    EXPECT_NE(events.find("HookupCard Success!"), std::string::npos) << events;

    // The record is gone, from the folder and from the list's database.
    EXPECT_EQ(OnlyRecord(records), "");
    EXPECT_EQ(Query(records / "RecInfo.db", "SELECT COUNT(*) FROM RQ_RECORD"), std::vector<std::string>{"0"});
    EXPECT_NE(events.find("Delete Record!RecName=" + name), std::string::npos) << events;

    // Every step a user took is a row of the account's operation log, in order.
    EXPECT_EQ(OperationLog(),
              (std::vector<int>{kEventLogin, kEventHookup, kEventAcquire, kEventOpen, kEventDelete, kEventExit}));

    // A clean end: no lock file, no instance record, no channel left.
    for (const auto& e : fs::directory_iterator(program_ / "Temp"))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    EXPECT_FALSE(fs::exists(root_ / "runtime" / "instance.rec"));
    EXPECT_NE(os_testing::ReadWholeFile(program_ / "FileDbg.txt").find("Program Exit!"), std::string::npos);
}

// An account without the hookup right is refused before the card is touched: the box says
// so, the card stays as it was and the operation log has no hookup.
TEST_F(MainRoad, HookupNeedsTheRight) {
    ASSERT_TRUE(Exec(program_ / "RQExtDB.dat",
                     "UPDATE RQE_USER SET PERMISSION=" + std::to_string(kAllRights & ~kRightCardHookup) + " WHERE ACCOUNT=?",
                     {os::FromUtf8(kAccount)}));
    const std::string cardBefore = os_testing::ReadWholeFile(card_);
    ASSERT_FALSE(cardBefore.empty());
    Start({"wait-dialog 132", "set 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1",
           "wait-idle", "wait-frame", "wait-title , " + std::string(kAccount), "command 146", "wait-box",
           "shot 21-no-hookup-right", "click 1", "wait-idle", "close"},
          "en_US.UTF-8");
    const auto lines = Finish(std::chrono::seconds(60));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    EXPECT_EQ(Outcome(lines, "wait-box"), "You do not have the right to perform this operation!");
    EXPECT_EQ(OperationLog(), (std::vector<int>{kEventLogin, kEventExit}));
    EXPECT_TRUE(os_testing::ReadWholeFile(card_) == cardBefore) << "the card image changed";
}

}  // namespace
