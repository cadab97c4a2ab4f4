// Two choices a user makes with real input, in each language: the system options' "Pace
// modes" button, which chooses no list (the page goes on editing the list it shows), and the
// analysis standard on the acquisition's patient page, which the new record keeps.
#include "road_fixture.h"

#include "os/bytes.h"
#include "records/record_analysis_config.h"

namespace road {
namespace {

struct Texts {
    const char* name;
    const char* locale;
    const char* abbr;  // names the language's custom-list file
};

class ListsAndStandards : public MainRoad, public ::testing::WithParamInterface<Texts> {};

INSTANTIATE_TEST_SUITE_P(Languages, ListsAndStandards,
                         ::testing::Values(Texts{"Builtin", kBuiltinLocale, "Chs"},
                                           Texts{"English", "en_US.UTF-8", "Enu"}),
                         [](const ::testing::TestParamInfo<Texts>& info) { return std::string(info.param.name); });

TEST_P(ListsAndStandards, ThePaceModeButtonKeepsTheListAndTheRecordKeepsItsStandard) {
    const Texts& t = GetParam();
    // A user's standard beside the built-in one, as a scheme file made elsewhere holds it.
    std::vector<uint8_t> user = ConfigSchemeSet::DefaultEntry(scheme::kThresholds);
    os::StoreU32(user.data(), 1);
    for (size_t i = 0; i < 6; ++i) os::StoreU16(user.data() + scheme::kNameOffset + 2 * i, u"Kinder"[i]);
    for (size_t i = scheme::kHeadSize; i < user.size(); ++i) user[i] = static_cast<uint8_t>(i);
    {
        ProgramSettings settings;
        settings.folder = os::FromUtf8(program_.string()) + u"/";
        LoadAllSettings(settings);
        settings.schemes.List(scheme::kThresholds).entries.push_back(user);
        ASSERT_TRUE(settings.SaveConfigSchemes());
    }
    const std::string recorded = (root_ / "recorded").string();
    const std::vector<std::string> steps = {
        "wait-dialog 132", "set 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1",
        "wait-idle", "wait-frame",
        // The system page: doctors chosen, then the pace-mode button clicked.
        "command 156", "wait-modal", "page 0", "set 1143 1", "click 1155", "checked 1155", "checked 1143",
        "shot 30-pace-mode-button",
        "set 1146 Dr Road", "click 1147", "click 1", "wait-idle",
        // A card hooked up with pacemaker detection, recorded for ten minutes (ending well
        // within half an hour: no question before the reading), and acquired with the user's
        // standard.
        "command 146", "wait-dialog 197", "set 1042 " + std::string(kPatient), "set 1195 1", "set 1199 1", "click 1200",
        "wait-box", "click 1", "wait-idle", "mark hooked-up", "wait-file " + recorded,
        "command 151", "wait-dialog 0", "text 1041", "select 1041 1", "text 1041", "shot 31-acquire-standard",
        "click 12324", "wait-box", "click 1", "wait-idle", "close"};
    Start(steps, t.locale);
    ASSERT_TRUE(WaitForMark("hooked-up")) << Join(Lines());
    ASSERT_TRUE(cardgen::RecordFileCard(card_, cardgen::RegularRhythm(600 * 1000, 200, 800, 0, false)));
    std::ofstream(recorded).close();
    const auto lines = Finish(std::chrono::seconds(300));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);

    // The click took, and left the check mark where it was.
    EXPECT_EQ(Outcome(lines, "checked 1155"), "0");
    EXPECT_EQ(Outcome(lines, "checked 1143"), "1");
    ProgramSettings lists;
    ASSERT_TRUE(ReadCustomLists(lists, os::FromUtf8((program_ / ("NameString" + std::string(t.abbr) + ".xml")).string())));
    EXPECT_NE(std::find(lists.doctorNames.begin(), lists.doctorNames.end(), u"Dr Road"), lists.doctorNames.end());
    EXPECT_EQ(lists.paceModes.size(), 12u) << "the default modes, untouched";

    // The list showed the built-in standard first, then the user's; the record keeps the
    // user's first eleven values with the pacemaker byte of the hookup.
    EXPECT_EQ(Outcome(lines, "text 1041"), t.name == std::string("English") ? "Standard" : "标准");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ok text 1041\tKinder"), lines.end()) << Join(lines);
    const std::string name = OnlyRecord(program_ / "HRDATA");
    ASSERT_FALSE(name.empty());
    RecordAnalysisConfig config;
    ASSERT_TRUE(LoadRecordAnalysisConfig(config, os::FromUtf8((program_ / "HRDATA" / (name + ".cfg")).string()), false));
    std::array<uint8_t, cfg::kThresholdsSize> want{};
    InitAnalysisThresholds(want);
    std::copy_n(user.begin() + scheme::kHeadSize, 44, want.begin());
    want[cfg::kPaceFlagOffset] = 1;
    EXPECT_EQ(config.thresholds, want);
}

}  // namespace
}  // namespace road
