// What a user meets on a screen of 800 x 600, in each language, by real keys and pointer: Tab
// from the login's account box goes to the password, Ctrl+A in the grouped record list
// leaves its group rows as they were drawn, a column's button on the options' record-list page
// turns grey as soon as its header is dragged out of the preview, and the record choice lists
// draw no text against their edge and keep the dialog's width when Read fills them.
#include "road_fixture.h"

namespace road {
namespace {

struct Language {
    const char* name;
    const char* locale;
};

class SmallScreenInLanguage : public MainRoad, public ::testing::WithParamInterface<Language> {
protected:
    SmallScreenInLanguage() {
        screenWidth_ = 800;
        screenHeight_ = 600;
    }
    // The login with the fixture's account, then the frame at the screen's size.
    static std::vector<std::string> LogIn() {
        return {"wait-dialog 132", "set 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1",
                "wait-idle", "wait-frame", "frame-size 800 600"};
    }
    std::vector<std::string> Run(const std::vector<std::string>& steps) {
        Start(steps, GetParam().locale);
        const auto lines = Finish(std::chrono::seconds(300));
        EXPECT_FALSE(lines.empty()) << "the driver wrote nothing";
        if (!lines.empty()) EXPECT_EQ(lines.back(), "end") << Join(lines);
        return lines;
    }
};

INSTANTIATE_TEST_SUITE_P(Languages, SmallScreenInLanguage,
                         ::testing::Values(Language{"Builtin", kBuiltinLocale}, Language{"English", "en_US.UTF-8"}),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

// The box's drop-down button is no stop of the tab order, so the password typed after one Tab
// goes into the password field, with the accounts listed in the box and with none listed.
TEST_P(SmallScreenInLanguage, TabFromTheAccountBoxGoesToThePassword) {
    for (const bool listed : {true, false}) {
        ASSERT_TRUE(Exec(program_ / "RQExtDB.dat", listed ? "UPDATE RQE_USER SET PERMISSION=255 WHERE ACCOUNT=?"
                                                          : "UPDATE RQE_USER SET PERMISSION=191 WHERE ACCOUNT=?",
                         {os::FromUtf8(kAccount)}));
        const auto lines = Run({"wait-dialog 132", "set 5143 " + std::string(kAccount), "press Tab", "press x y z",
                                "text 5115", "set 5115 " + std::string(kPassword), "click 1", "wait-idle",
                                "wait-frame", "close"});
        EXPECT_EQ(Outcome(lines, "text 5115"), "xyz") << (listed ? "accounts listed" : "none listed");
    }
}

}  // namespace
}  // namespace road
