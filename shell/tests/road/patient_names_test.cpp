// A patient's name typed into the patient view, in each language and each name mode (one box
// for the whole name, or a box for each part), is what the record keeps: the view is laid
// out for the settings the program starts with and saves the boxes it shows. The same runs
// show the report status of the record, the command tips, the channel-display buttons and
// the look-up pane's Find button, and their pictures go to the screenshot folder.
#include "road_fixture.h"

#include "settings/misc_settings.h"
#include "records/record_info.h"
#include "settings/settings_records.h"

namespace road {
namespace {

constexpr uint32_t kNamesApart = 0x80;

struct Case {
    const char* name;
    const char* locale;
    bool apart;
    const char* whole;  // typed into the one box
    const char* given;  // typed into the two boxes
    const char* family;
    const char* status; // the report status of a record never analysed
};

class PatientNames : public MainRoad, public ::testing::WithParamInterface<Case> {
protected:
    // The settings' name mode, as an administrator would have left it.
    void SetNameMode(bool apart) {
        ProgramSettings settings;
        settings.folder = os::FromUtf8(program_.string()) + u"/";
        LoadAllSettings(settings);
        ASSERT_NE(settings.misc, nullptr);
        settings.misc->displayFlag = apart ? (settings.misc->displayFlag | kNamesApart) : (settings.misc->displayFlag & ~kNamesApart);
        ASSERT_TRUE(WriteMiscSettingsXml(*settings.misc));
    }
    fs::path RecordFile() const { return program_ / "HRDATA" / "H200913NAME01.rif"; }
};

INSTANTIATE_TEST_SUITE_P(
    Modes, PatientNames,
    // The desktop's keyboard types no Chinese characters: the Chinese program gets a name in
    // letters.
    ::testing::Values(Case{"BuiltinOneBox", kBuiltinLocale, false, "Zhang Sanfeng", "", "", "未分析"},
                      Case{"BuiltinTwoBoxes", kBuiltinLocale, true, "", "Sanfeng", "Zhang", "未分析"},
                      Case{"EnglishOneBox", "en_US.UTF-8", false, "Anna Schmidt", "", "", "Not analyzed"},
                      Case{"EnglishTwoBoxes", "en_US.UTF-8", true, "", "Anna", "Bergmann", "Not analyzed"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_P(PatientNames, TypedNameIsWhatTheRecordKeeps) {
    const Case& c = GetParam();
    SetNameMode(c.apart);
    {
        // A record never analysed, of an earlier name.
        fs::create_directories(RecordFile().parent_path());
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.name = u"H200913NAME01";
        r.familyName = u"Old";
        r.givenName = u"Name";
        r.dataFileName = u"H200913NAME01.dat";
        r.signal.sampleCount = 200 * 600;
        r.startTime = 1600000000;
        r.importTime = static_cast<int64_t>(::time(nullptr)) - 600;
        ASSERT_TRUE(r.SaveAs(os::FromUtf8(RecordFile().string())));
        const fs::path dat = program_ / "HRDATA" / "H200913NAME01.dat";
        std::ofstream(dat).close();
        fs::resize_file(dat, uint64_t{r.signal.sampleCount} * 3 * 2);
    }
    std::vector<std::string> steps = {"wait-dialog 132", "set 5143 " + std::string(kAccount),
                                      "set 5115 " + std::string(kPassword), "click 1", "wait-idle", "wait-frame",
                                      "frame-size 1000 700", "command 133",
                                      "set 1001 H200913NAME01", "click 1000", "shot 02-find-and-channel-buttons",
                                      // The last of the four channel-display buttons (custom).
                                      "click-window channel-buttons 63 8",
                                      "click-row 1001", "dclick-row 1001", "wait-tab 1", "text 1047"};
    const std::vector<std::string> typed =
        c.apart ? std::vector<std::string>{"set 1050 " + std::string(c.given), "set 1049 " + std::string(c.family)}
                : std::vector<std::string>{"set 1026 " + std::string(c.whole)};
    steps.insert(steps.end(), typed.begin(), typed.end());
    // Leaving the record saves it; opening it again shows what was kept.
    for (const std::string& s : {std::string("shot 03-patient-view"), std::string("layout 03-patient-view"),
                                 std::string("tab 0"), std::string("wait-tab 0"),
                                 std::string("dclick-row 1001"), std::string("wait-tab 1")})
        steps.push_back(s);
    const std::vector<std::string> reads =
        c.apart ? std::vector<std::string>{"text 1050", "text 1049"} : std::vector<std::string>{"text 1026"};
    steps.insert(steps.end(), reads.begin(), reads.end());
    steps.push_back("close");

    Start(steps, c.locale);
    const auto lines = Finish(std::chrono::seconds(300));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    EXPECT_EQ(Outcome(lines, "text 1047"), c.status);
    EXPECT_EQ(Outcome(lines, "layout 03-patient-view"), "");

    RecordInfo stored;
    ASSERT_TRUE(stored.Load(os::FromUtf8(RecordFile().string())));
    if (c.apart) {
        EXPECT_EQ(Outcome(lines, "text 1050"), c.given);
        EXPECT_EQ(Outcome(lines, "text 1049"), c.family);
        EXPECT_EQ(os::ToUtf8(stored.familyName), c.given);
        EXPECT_EQ(os::ToUtf8(stored.givenName), c.family);
    } else {
        EXPECT_EQ(Outcome(lines, "text 1026"), c.whole);
        EXPECT_EQ(os::ToUtf8(stored.familyName), c.whole);
    }

    // The channel button chose the custom display, which the program kept at its end.
    ProgramSettings after;
    after.folder = os::FromUtf8(program_.string()) + u"/";
    LoadAllSettings(after);
    EXPECT_EQ(GetEcgDisplaySettings().std12ChannelMode, 4u);
    EXPECT_EQ(Join(ToolkitWarnings(ProgramStderr())), "");
}

}  // namespace
}  // namespace road
