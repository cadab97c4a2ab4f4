// The main road through the built program. Between the steps the test reads the card back as
// the card code sees it; after the program has ended, it checks what the steps left in the files.
#include "road_fixture.h"

#include "card/aux_file_format.h"

namespace road {
namespace {

// `durationMs` of beats, every `firstRr` ms in the first half and every `secondRr` ms in the
// second; every `pacedEvery`-th beat is paced, its spike 40 ms before it.
cardgen::SyntheticEcg TwoRates(uint32_t durationMs, uint32_t rate, uint32_t firstRr, uint32_t secondRr,
                               uint32_t pacedEvery) {
    cardgen::SyntheticEcg ecg;
    ecg.sampleRate = rate;
    ecg.durationMs = durationMs;
    for (uint32_t t = firstRr / 2; t < durationMs; t += t < durationMs / 2 ? firstRr : secondRr) {
        const bool paced = (ecg.beats.size() + 1) % pacedEvery == 0;
        ecg.beats.push_back({t, paced ? cardgen::BeatKind::Paced : cardgen::BeatKind::Normal});
        if (paced) ecg.paceTimesMs.push_back(t - 40);
    }
    return ecg;
}

// The spike positions of a ".pac".
std::vector<uint64_t> PacePositions(const fs::path& file) {
    const std::string bytes = os_testing::ReadWholeFile(file);
    std::vector<uint64_t> at;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8)
        at.push_back(os::LoadU32(reinterpret_cast<const uint8_t*>(bytes.data()) + i));
    return at;
}

// The generator's rate at a moment: 60 s over the beat interval that holds it; -1 outside.
double RateAt(const cardgen::SyntheticEcg& ecg, int64_t ms) {
    for (size_t i = 0; i + 1 < ecg.beats.size(); ++i)
        if (ecg.beats[i].timeMs <= ms && ms < ecg.beats[i + 1].timeMs)
            return 60000.0 / (ecg.beats[i + 1].timeMs - ecg.beats[i].timeMs);
    return -1;
}

// The texts of the road's windows that depend on the language.
struct Language {
    const char* name;
    const char* locale;
    const char* listTitle;   // the main frame's title shows the record list
    const char* hookedUp;    // the hookup's box says so
    const char* exportItem;  // the record's menu item that exports to a chosen folder
    const char* importItem;  // the program menu's item that imports archives
};

class MainRoadInLanguage : public MainRoad, public ::testing::WithParamInterface<Language> {};

INSTANTIATE_TEST_SUITE_P(Languages, MainRoadInLanguage,
                         ::testing::Values(Language{"Builtin", kBuiltinLocale, "Holter记录管理", "记录盒装包成功!",
                                                    "导出为压缩包", "从压缩包导入记录"},
                                           Language{"English", "en_US.UTF-8", "Holter Record Manager",
                                                    "The recorder was hooked up successfully!", "Export to archive",
                                                    "Import records from archive"}),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

TEST_P(MainRoadInLanguage, FromLoginToTheEnd) {
    const Language& language = GetParam();
    const std::string recorded = (root_ / "recorded").string(),
                      checked = (root_ / "checked").string(), archiveSeen = (root_ / "archive-seen").string(),
                      deleteSeen = (root_ / "delete-seen").string(), importSeen = (root_ / "import-seen").string();
    const fs::path exportFolder = root_ / "exported";
    fs::create_directories(exportFolder);
    // An hour of known beats: the first half at 60 per minute, the second at 100.
    const auto ecg = TwoRates(3600 * 1000, 200, 1000, 600, 50);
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
        "set 1199 1",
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
        // The new record, not analysed yet, chosen by a click and opened by a double click:
        // it opens at its patient view. Then back to the list.
        "click-row 1001",
        "dclick-row 1001",
        "wait-tab 1",
        "shot 08-record-open",
        // The patient view's length of the recording and its channel count.
        "text 1037",
        "text 1040",
        "title",
        "tab 0",
        "wait-tab 0",
        "shot 09-record-list",
        "mark listed",
        // Exported from the row's menu to an archive in a folder of the user's choice, once
        // its beat table lies beside it and its files were looked at.
        "wait-file " + checked,
        "rclick-row 1001",
        "shot 10-record-menu",
        "menu " + std::string(language.exportItem),
        "choose " + exportFolder.string(),
        "wait-box",
        "shot 11-exported",
        "click 1",
        "wait-idle",
        "mark exported",
        // Deleted from the ribbon.
        "wait-file " + archiveSeen,
        "command 143",
        "wait-box",
        "shot 12-delete",
        "click 6",
        "wait-idle",
        "shot 13-deleted",
        "mark deleted",
        // The archive imported again through the program menu.
        "wait-file " + deleteSeen,
        "system-menu",
        "shot 14-program-menu",
        "menu " + std::string(language.importItem),
        "choose " + (exportFolder / "*.rqz").string(),
        "wait-box",
        "shot 15-imported",
        "click 1",
        "wait-idle",
        "mark imported",
        // Opened again, now with its analysis: its events are made from its beats.
        "wait-file " + importSeen,
        "click-row 1001",
        "dclick-row 1001",
        "wait-tab 1",
        "tab 0",
        "wait-tab 0",
        // Backed up, every record of the list, moved out of the record folder.
        "command 142",
        "wait-dialog 194",
        "click 1017",
        "set 1007 1",
        "shot 16-backup",
        "click 1161",
        "wait-box",
        "shot 17-backed-up",
        "click 1",
        "wait-idle",
        "shot 18-record-list",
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

    ASSERT_TRUE(WaitForMark("listed")) << Join(Lines());
    // Opened before any analysis: the patient view showed it, and the title named it.
    {
        const auto lines = Lines();
        EXPECT_EQ(Outcome(lines, "text 1037"), "01 : 00 : 00");
        EXPECT_EQ(Outcome(lines, "text 1040"), "3");
        EXPECT_NE(Outcome(lines, "title").find(name), std::string::npos) << Outcome(lines, "title");
    }
    // The record's files and its row in the list's database.
    // Hooked up with pacemaker detection: the spikes the recorder marked, at their frames.
    // This card's layout carries no side bytes, so there is no ".beq".
    for (const char* ext : {".dat", ".ini", ".pac", ".acc"})
        EXPECT_TRUE(fs::exists(records / (name + ext))) << ext;
    {
        // The recorder's motion as magnitudes, one a motion sample, from the start.
        const std::string acc = os_testing::ReadWholeFile(records / (name + ".acc"));
        ASSERT_GE(acc.size(), card::acc::kHeaderSize);
        const auto* at = reinterpret_cast<const uint8_t*>(acc.data());
        EXPECT_EQ(os::LoadU32(at + card::acc::kMagicAt), card::acc::kMagic);
        EXPECT_EQ(os::LoadU16(at + card::acc::kRateAt), ecg.motionRate);
        ASSERT_FALSE(truth->motion.samples.empty());
        EXPECT_EQ(os::LoadU32(at + card::acc::kCountAt), truth->motion.samples[0].size());
    }
    ASSERT_FALSE(truth->samples.pace.empty());
    EXPECT_EQ(PacePositions(records / (name + ".pac")), truth->samples.pace);
    {
        // What the card told of itself, kept beside the record.
        std::string keys;
        for (const auto& k : os::GetProfileKeyNames(u"BuiltIn", records / (name + ".ini"))) keys += os::ToUtf8(k) + " ";
        for (const char* key : {"HasMisc ", "LogRecorderSN ", "LogSecCount "})
            EXPECT_NE(keys.find(key), std::string::npos) << key << "in " << keys;
    }
    size_t framesStored = 0;
    {
        const std::string dat = os_testing::ReadWholeFile(records / (name + ".dat"));
        framesStored = dat.size() / 6;
        const std::vector<uint16_t> want = FilteredFrames(truth->samples, 200);
        ASSERT_EQ(dat.size(), want.size() * 2);
        EXPECT_EQ(std::memcmp(dat.data(), want.data(), dat.size()), 0) << "the samples differ from the filtered recording";
    }
    EXPECT_EQ(Query(records / "RecInfo.db", "SELECT COUNT(*) FROM RQ_RECORD"), std::vector<std::string>{"1"});

    // The analysis made: the beat table beside the record.
    WriteBeatTable(records / (name + ".ebt"), ecg);
    std::ofstream(checked).close();

    // One archive in the chosen folder. What the record holds now (closed for the export; the
    // beat table the program had none of is the analysis's) is what the archive must give back.
    ASSERT_TRUE(WaitForMark("exported")) << Join(Lines());
    std::vector<fs::path> archives;
    for (const auto& e : fs::directory_iterator(exportFolder)) archives.push_back(e.path());
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(archives[0].extension(), ".rqz");
    auto files = ComparableRecordFiles(records, name, root_ / "scratch");
    EXPECT_EQ(files[".ebt"], os_testing::ReadWholeFile(records / (name + ".ebt")));
    std::ofstream(archiveSeen).close();

    // Deleted: gone from the folder and from the list's database.
    ASSERT_TRUE(WaitForMark("deleted")) << Join(Lines());
    EXPECT_EQ(OnlyRecord(records), "");
    EXPECT_EQ(Query(records / "RecInfo.db", "SELECT COUNT(*) FROM RQ_RECORD"), std::vector<std::string>{"0"});
    std::ofstream(deleteSeen).close();

    // Imported: the same files again, and the row back.
    ASSERT_TRUE(WaitForMark("imported")) << Join(Lines());
    EXPECT_EQ(OnlyRecord(records), name);
    EXPECT_EQ(Differences(files, ComparableRecordFiles(records, name, root_ / "scratch")), "");
    EXPECT_EQ(Query(records / "RecInfo.db", "SELECT COUNT(*) FROM RQ_RECORD"), std::vector<std::string>{"1"});
    std::ofstream(importSeen).close();

    const auto lines = Finish(std::chrono::seconds(180));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    EXPECT_NE(Outcome(lines, "wait-title").find(kAccount), std::string::npos);
    EXPECT_NE(Outcome(lines, "wait-title").find(language.listTitle), std::string::npos);
    EXPECT_NE(Outcome(lines, "wait-box").find(language.hookedUp), std::string::npos);
    // Every frame the recorder wrote (the hour, filled up to its last whole sector).
    EXPECT_EQ(framesStored, truth->samples.samples[0].size());

    const std::string events = ReadLog(program_ / "EvtLog.log");
    for (const std::string& line : std::vector<std::string>{"HookupCard Success!", "Read Card!RecInfo=",
                                                            "Delete Record!RecName=" + name, "Export Record!"})
        EXPECT_NE(events.find(line), std::string::npos) << line << " in\n" << events;

    // Backed up by moving: the record's files in the backup folder as they were, none left
    // in the record folder or its database. Its events are new: the second open made them
    // from the beats, the highest and the lowest rate, each placed where the generator beat
    // at that rate (an event starts a strip's lead before the moment it marks).
    auto backedUp = ComparableRecordFiles(program_ / "Backup", name, root_ / "scratch");
    files.erase(".evt");
    ASSERT_TRUE(backedUp.erase(".evt"));
    EXPECT_EQ(Differences(files, backedUp), "");
    {
        EventList events;
        ASSERT_TRUE(events.LoadEventList(os::FromUtf8((program_ / "Backup" / (name + ".evt")).string()), false));
        for (const auto& [kind, rate] : {std::pair{6, 100.0}, std::pair{7, 60.0}}) {
            EventItem e;
            ASSERT_TRUE(events.FindByKind(kind, &e)) << kind;
            EXPECT_NEAR(RateAt(ecg, e.start + recordctx::kStripLead), rate, 1.0) << kind << " at " << e.start;
        }
    }
    EXPECT_EQ(OnlyRecord(records), "");
    EXPECT_EQ(Query(records / "RecInfo.db", "SELECT COUNT(*) FROM RQ_RECORD"), std::vector<std::string>{"0"});

    // Every step a user took is a row of the account's operation log, in order.
    EXPECT_EQ(OperationLog(), (std::vector<int>{kEventLogin, kEventHookup, kEventAcquire, kEventOpen, kEventDelete,
                                                kEventOpen, kEventBackup, kEventExit}));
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

// The road's input is the user's: a record list that takes none (as when an update pass made
// it insensitive) stops the road at the first click on it.
TEST_F(MainRoad, AListThatTakesNoInputStopsTheRoad) {
    Start({"wait-dialog 132", "set 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1",
           "wait-idle", "wait-frame", "make-insensitive 1001", "click-row 1001", "close"},
          "en_US.UTF-8");
    std::vector<std::string> lines;
    const bool stopped = RunUntil([&] {
        lines = Lines();
        return !lines.empty() && (lines.back() == "stopped" || lines.back() == "end");
    });
    program_run_.Kill();
    ASSERT_TRUE(stopped) << Join(lines);
    EXPECT_EQ(lines.back(), "stopped") << Join(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "fail click-row 1001\tinsensitive"), lines.end()) << Join(lines);
}

}  // namespace
}  // namespace road
