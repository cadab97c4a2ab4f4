// Saves of the settings files: texts XML cannot carry, failures the user must hear of, and
// saves killed part-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/program_settings.h"
#include "settings/save_report.h"
#include "os/file_step.h"
#include "os/text.h"
#include "os_testing/forked_child.h"
#include "os_testing/kill_rounds.h"
#include "settings_test_util.h"

using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// Installs itself as the receiver of save failures for its own lifetime. The destructor sets the
// receiver to null rather than to an earlier one, so two of these must not overlap.
class FakeSaveReport : public ISettingsSaveReport {
public:
    FakeSaveReport() { SetSettingsSaveReport(this); }
    ~FakeSaveReport() override { SetSettingsSaveReport(nullptr); }
    void ShowSaveFailure(const std::u16string& message) override { messages.push_back(message); }
    std::vector<std::u16string> messages;
};

// Runs the external xmllint tool, which has to be installed: if the shell cannot find it the
// status is non-zero and the file counts as malformed. The path sits in single quotes, so it may
// hold spaces but no single quote.
bool PassesXmllint(const std::u16string& path) {
    const std::string command = "xmllint --noout '" + os::ToUtf8(path) + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Counts the direct entries of the folder whose names are not listed, adding each comparison as 0
// or 1. A listed name that is absent changes nothing, so this detects leftovers, not missing
// files.
int FilesOtherThan(const fs::path& dir, const std::vector<std::string>& names) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        n += std::find(names.begin(), names.end(), e.path().filename().string()) == names.end();
    return n;
}

}  // namespace

TEST(SettingsSave, CharactersXmlCannotCarryBecomeSpacesAndTheRestOfTheSaveSurvives) {
    const struct {
        const char* what;
        std::u16string bad;
    } cases[] = {
        {"vertical tab (a soft line break pasted from a word processor)", u"\v"},
        {"NUL", std::u16string(1, u'\0')},
        {"lone surrogate", std::u16string(1, char16_t(0xD800))},
        {"U+FFFF", u"\uFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so a failed write cannot be hidden by the files of the case
        // before.
        TempFolder dir;
        ProgramSettings s;
        s.folder = FromPath(dir.Path());
        SetDefaultSettings(s);
        // The bad unit stands between "Ward" and "3" and must come back as exactly one space,
        // "Ward 3". The record path and the second doctor hold no bad unit and show that the text
        // around it is kept.
        s.reportTitle = u"Ward" + c.bad + u"3";
        s.recordPath = u"/data/holter";
        ASSERT_TRUE(AddThreeLeadSet(s, 0x111, u"Set" + c.bad));
        s.doctorNames = {u"Dr" + c.bad + u"A", u"Dr B"};
        ASSERT_TRUE(WriteConfigXml(s));
        ASSERT_TRUE(WriteCustomLists(s));
        EXPECT_TRUE(PassesXmllint(GetConfigXmlPath(s)));
        EXPECT_TRUE(PassesXmllint(GetCustomListPath(s, 1)));

        // A second object is filled from the files, so the comparisons below cannot pass on values
        // still in memory.
        ProgramSettings back;
        back.folder = s.folder;
        ASSERT_TRUE(ReadConfigXml(back, GetConfigXmlPath(back)));
        ASSERT_TRUE(ReadCustomLists(back, GetCustomListPath(back, 1)));
        EXPECT_EQ(back.reportTitle, u"Ward 3");
        EXPECT_EQ(back.recordPath, u"/data/holter");
        ASSERT_EQ(back.leadSets.threeLead.size(), 1u);
        EXPECT_EQ(back.leadSets.threeLead[0].name, u"Set ");
        EXPECT_EQ(back.doctorNames, (std::vector<std::u16string>{u"Dr A", u"Dr B"}));
    }
}

TEST(SettingsSave, AFailingSaveIsShownOnceAndKeepsTheChangesPending) {
    // Declared before the settings, so it is destroyed after them and is still installed for every
    // save in this test.
    FakeSaveReport report;
    TempFolder dir;
    ProgramSettings s;
    // A folder that has vanished (a read-only one would not stop a test run as root).
    s.folder = FromPath(dir.Path() / "gone");
    SetDefaultSettings(s);
    s.configChanged = s.customListsChanged = true;
    s.SaveChanges();
    // Two files pending and two attempts, yet a single message is expected below: a failure that
    // persists is not reported again.
    s.SaveChanges();
    EXPECT_TRUE(s.configChanged);
    EXPECT_TRUE(s.customListsChanged);
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_NE(report.messages[0].find(s.folder), std::u16string::npos) << os::ToUtf8(report.messages[0]);

    // Once the folder is back the changes are written, and a later failure is shown again.
    fs::create_directory(dir.Path() / "gone");
    s.SaveChanges();
    EXPECT_FALSE(s.configChanged);
    EXPECT_FALSE(s.customListsChanged);
    fs::remove_all(dir.Path() / "gone");
    // Only the configuration is pending this time. The successful save in between ended the
    // earlier failure, so the count goes from 1 to 2.
    s.configChanged = true;
    s.SaveChanges();
    EXPECT_EQ(report.messages.size(), 2u);
}

TEST(SettingsSave, KilledSavesLeaveAWholeFileAndStartRemovesTheirTemporaryFiles) {
    TempFolder dir;
    ProgramSettings s;
    s.folder = FromPath(dir.Path());
    SetDefaultSettings(s);
    // Every title written here starts with "Title ", so the check after a kill holds whichever of
    // the six saves was the last to complete.
    auto saveMany = [&] {
        for (int i = 0; i < 6; ++i) {
            s.reportTitle = u"Title " + os::FromUtf8(std::to_string(i));
            WriteConfigXml(s);
        }
    };
    ASSERT_TRUE(WriteConfigXml(s));
    // The timed run also leaves a "Title " file behind, so a round killed before any of its saves
    // completes still finds a matching title.
    const auto span = os_testing::TimeOnce(saveMany);
    os_testing::KillRounds(os_testing::KillSeed(20261216), 30, span, nullptr, saveMany, [&](int) {
        ProgramSettings back;
        back.folder = s.folder;
        // A failed ASSERT returns from this lambda only; the code after it in the test still runs.
        ASSERT_TRUE(ReadConfigXml(back, GetConfigXmlPath(back)));
        EXPECT_EQ(back.reportTitle.substr(0, 6), u"Title ");
        // The next start sweeps what the killed save left.
        ProgramSettings next;
        next.folder = s.folder;
        LoadAllSettings(next);
        // The custom list's file name is taken from the settings just loaded, because
        // GetCustomListPath derives it from them. Anything beyond these four names is a leftover.
        EXPECT_EQ(FilesOtherThan(dir.Path(), {"RQConfig.xml", "RQMiscSetting.xml", "ConfigScheme.cfg",
                                              os::ToUtf8(FromPath(ToPath(GetCustomListPath(next, 1)).filename()))}),
                  0);
    });
}

namespace {

// The step count is raised before it is compared, so the first step is number 1 and a g_killAt of
// 0 never matches. The hook is installed in the child only, so the parent's count stays 0 and each
// fork starts from there.
int g_killAt = 0, g_steps = 0;
void KillAtStep() {
    // SIGKILL cannot be caught, so no destructor or exit handler gets to tidy the files.
    if (++g_steps == g_killAt) ::raise(SIGKILL);
}

}  // namespace

// The options sheet's OK saves the configuration and the custom lists together. Killed at
// any of the saves' writes and renames, the next start reads both files as before or both
// as after: never a new report title with the doctors of before.
TEST(SettingsSave, AChangeKilledAtAnyWriteIsReadAllAsBeforeOrAllAsAfter) {
    TempFolder dir;
    const std::u16string folder = FromPath(dir.Path()) + u"/";
    {
        ProgramSettings s;
        s.folder = folder;
        LoadAllSettings(s);  // the first start writes every file
        s.reportTitle = u"Before";
        s.doctorNames = {u"Dr Before"};
        s.configChanged = s.customListsChanged = true;
        s.SaveChanges();
    }
    // A sibling of the temporary folder, not a part of it: each run empties that folder and
    // refills it from this copy. TempFolder does not remove it, so the end of the test does.
    const fs::path start = dir.Path().string() + ".start";
    fs::copy(dir.Path(), start, fs::copy_options::recursive);
    // Runs the change in a child that is killed at the n-th moment (0: never); the moments
    // passed when it was not killed.
    auto change = [&](int n) {
        // Starts every run from the same "Before" files, whatever the previous kill left behind.
        fs::remove_all(dir.Path());
        fs::copy(start, dir.Path(), fs::copy_options::recursive);
        os_testing::ForkedChild child([&] {
            ProgramSettings s;
            s.folder = folder;
            LoadAllSettings(s);
            s.reportTitle = u"After";
            s.doctorNames = {u"Dr After"};
            s.configChanged = s.customListsChanged = true;
            // Set up after LoadAllSettings, so only the steps of SaveChanges are counted and can
            // be killed.
            g_killAt = n;
            os::SetFileStepHook(KillAtStep);
            s.SaveChanges();
            // Reached only when the child was not killed; the count is the number that change(0)
            // returns.
            os_testing::ForkedChild::Report(std::to_string(g_steps));
            return 0;
        });
        return os_testing::NumberOfKilledOrDone(child, std::chrono::seconds(120));
    };
    const int steps = change(0);
    // Without this check, a hook that was never called would give 0 steps and the loop below would
    // pass without testing anything.
    ASSERT_GT(steps, 3);
    for (int n = 1; n <= steps; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n) + " of " + std::to_string(steps));
        // Every n up to the counted steps must really kill the child, which is reported as -1. Any
        // other value means that the save finished first.
        EXPECT_EQ(change(n), -1);
        ProgramSettings next;
        next.folder = folder;
        LoadAllSettings(next);
        // The title comes from the configuration file and the doctors from the custom list, so a
        // mix of old and new leaves both flags false.
        const bool before = next.reportTitle == u"Before" && next.doctorNames == std::vector<std::u16string>{u"Dr Before"};
        const bool after = next.reportTitle == u"After" && next.doctorNames == std::vector<std::u16string>{u"Dr After"};
        EXPECT_TRUE(before || after) << os::ToUtf8(next.reportTitle);
        EXPECT_FALSE(fs::exists(dir.Path() / os::ToUtf8(kSettingsCommitNote)));
        for (const auto& e : fs::directory_iterator(dir.Path()))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
    fs::remove_all(start);
}
