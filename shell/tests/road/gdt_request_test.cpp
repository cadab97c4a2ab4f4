// GDT requests that practice software leaves in the polled folder of the running program. A
// request the program cannot serve (a card that cannot be written, an account without the
// hookup right) stays in the folder after the box that says why, and is not asked about again;
// once the card can be written, the hookup dialog takes the request's patient, and a hookup
// with pacemaker detection writes the chosen mode to the card.
#include "gdt_test_support.h"
#include "road_fixture.h"

namespace road {
namespace {

// The texts of the steps that depend on the language.
struct Language {
    const char* name;
    const char* locale;
    const char* writeProtected;  // the box of a card that cannot be written
    const char* hookedUp;        // the box of a hookup
};

// The third entry of the pacemaker-mode list, behind the "default" entry: the custom list's
// third mode as the settings start with it.
constexpr int kPaceModeIndex = 3;
constexpr char16_t kPaceMode[] = u"AAI";

class GdtRequests : public MainRoad {
protected:
    void SetUp() override {
        MainRoad::SetUp();
        if (HasFatalFailure()) return;
        gdt_ = root_ / "gdt";
        fs::create_directories(gdt_);
        EnableGdt(gdt_);
    }

    // A hookup request for the patient Anna Meier, left where the polling looks.
    fs::path LeaveRequest() {
        const fs::path file = gdt_ / "HT01RS01.GDT";
        std::ofstream(file, std::ios::binary)
            << gdttest::Record({{"8000", "6302"}, {"3000", "P-77"}, {"3101", "Meier"}, {"3102", "Anna"}});
        return file;
    }

    std::vector<std::string> Login() const {
        return {"wait-dialog 132", "set 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1",
                "wait-idle",       "wait-frame",   "wait-title , " + std::string(kAccount)};
    }

    fs::path gdt_;
};

class GdtRequestsInLanguage : public GdtRequests, public ::testing::WithParamInterface<Language> {};

INSTANTIATE_TEST_SUITE_P(Languages, GdtRequestsInLanguage,
                         ::testing::Values(Language{"Builtin", kBuiltinLocale, "写保护", "记录盒装包成功!"},
                                           Language{"English", "en_US.UTF-8", "write-protected",
                                                    "The recorder was hooked up successfully!"}),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

TEST_P(GdtRequestsInLanguage, AWriteProtectedCardLeavesTheRequestForTheHookupOnceUnlocked) {
    const Language& language = GetParam();
    const std::string unlocked = (root_ / "unlocked").string();
    const std::string cardBefore = os_testing::ReadWholeFile(card_);
    // The card's lock switch is set.
    fs::permissions(card_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const fs::path request = LeaveRequest();
    std::vector<std::string> steps = Login();
    for (const std::string& step : std::vector<std::string>{
             // The polling hands the request over and the hookup stops at the lock.
             "wait-box", "shot 41-write-protected", "click 1", "wait-idle", "mark refused",
             // Unlocked, the card is hooked up by hand: the dialog takes the waiting request.
             "wait-file " + unlocked, "command 146", "wait-dialog 197", "wait-text 1014 P-77", "set 1199 1",
             "select 5143 " + std::to_string(kPaceModeIndex), "shot 42-hookup-pacemaker", "click 1200", "wait-box",
             "shot 43-hooked-up", "click 1", "wait-idle", "close"})
        steps.push_back(step);
    Start(steps, language.locale);
    ASSERT_TRUE(WaitForMark("refused")) << Join(Lines());
    EXPECT_TRUE(fs::exists(request)) << "the request was spent by a command that never read it";
    EXPECT_TRUE(os_testing::ReadWholeFile(card_) == cardBefore) << "the card image changed";
    fs::permissions(card_, fs::perms::owner_write, fs::perm_options::add);
    std::ofstream(unlocked).close();

    const auto lines = Finish(std::chrono::seconds(120));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    EXPECT_NE(Outcome(lines, "wait-box").find(language.writeProtected), std::string::npos) << Join(lines);
    EXPECT_NE(Join(lines).find(language.hookedUp), std::string::npos) << Join(lines);
    EXPECT_FALSE(fs::exists(request)) << "the hookup dialog read the request";

    const CardView seen = ReadCard(program_ / "DriveMap.txt", u'G');
    ASSERT_TRUE(seen.patientRead);
    EXPECT_NE(seen.patientName.find(u"Meier"), std::u16string::npos) << os::ToUtf8(seen.patientName);
    EXPECT_EQ(seen.patient.texts[card::kTextNumber], u"P-77");
    std::u16string mode;
    EXPECT_TRUE(seen.patient.GetValue(card::kKeyPacemakerText, mode));
    EXPECT_EQ(mode, kPaceMode);
    EXPECT_EQ(seen.patient.value, card::kPacemakerOn);
    EXPECT_EQ(OperationLog(), (std::vector<int>{kEventLogin, kEventHookup, kEventExit}));
}

TEST_F(GdtRequests, WithoutTheHookupRightTheRequestStays) {
    ASSERT_TRUE(Exec(program_ / "RQExtDB.dat",
                     "UPDATE RQE_USER SET PERMISSION=" + std::to_string(kAllRights & ~kRightCardHookup) + " WHERE ACCOUNT=?",
                     {os::FromUtf8(kAccount)}));
    const std::string cardBefore = os_testing::ReadWholeFile(card_);
    const fs::path request = LeaveRequest();
    std::vector<std::string> steps = Login();
    for (const char* step : {"wait-box", "shot 44-no-hookup-right", "click 1", "wait-idle", "mark refused"})
        steps.push_back(step);
    const std::string seen = (root_ / "seen").string();
    steps.push_back("wait-file " + seen);
    steps.push_back("close");
    Start(steps, "en_US.UTF-8");
    ASSERT_TRUE(WaitForMark("refused")) << Join(Lines());
    EXPECT_TRUE(fs::exists(request)) << "the request was spent by a command that never read it";
    std::ofstream(seen).close();

    const auto lines = Finish(std::chrono::seconds(60));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    EXPECT_EQ(Outcome(lines, "wait-box"), "You do not have the right to perform this operation!");
    EXPECT_TRUE(fs::exists(request));
    EXPECT_TRUE(os_testing::ReadWholeFile(card_) == cardBefore) << "the card image changed";
    EXPECT_EQ(OperationLog(), (std::vector<int>{kEventLogin, kEventExit}));
}

}  // namespace
}  // namespace road
