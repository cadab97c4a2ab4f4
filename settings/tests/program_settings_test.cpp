/*
 * Settings are loaded, changed and saved as a whole, mostly by running LoadAllSettings several
 * times on one folder. Each new start is a fresh ProgramSettings, so what it holds beyond its
 * defaults came from the files or from shared state. Fakes for the host and the combo box record
 * what they are told. The current language, the custom texts and the record name options are
 * shared by the process, and the LoadSequence fixture resets them after each test. The tests of
 * lead sets, the diagnosis menu and the combo box need no files.
 */
#include "settings/program_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "settings/xml_values.h"
#include "os/ini.h"
#include "os/text.h"
#include "records/record_info.h"
#include "records/record_texts.h"
#include "settings_test_util.h"
#include "ui/language.h"
#include "ui/res_string.h"

using namespace settings_test;

namespace {

class FakeHost : public ISettingsHost {
public:
    void SetRecordFolder(const std::u16string& p) override { recordFolder = p; }
    bool ConnectNetDrive(int, const NetDriveSetting& s) override {
        ++connects;
        drive = s.locDrive;
        // Reporting failure lets a test see whether a failed connection is tried again for a
        // second path.
        return false;
    }
    void ApplyUseRecordDb(bool on) override { useDb = on; }
    void UpdatePolling(uint32_t flags) override { polling = flags; }
    std::u16string recordFolder;
    int connects = 0;
    char16_t drive = 0;
    bool useDb = false;
    // A start value that no test expects, so a missing UpdatePolling call cannot pass for one with
    // 0 or 1.
    uint32_t polling = 99;
};

class FakeCombo : public IListComboBox {
public:
    void SetRedraw(bool) override {}
    void ResetContent() override { items.clear(); }
    int AddString(const std::u16string& t) override {
        items.push_back(t);
        return static_cast<int>(items.size()) - 1;
    }
    // The search begins after the given index, so -1 covers the whole list. It compares whole
    // texts without regard to case and does not wrap around.
    int FindStringExact(int start, const std::u16string& t) const override {
        for (size_t i = start + 1; i < items.size(); ++i)
            if (os::EqualsNoCase(items[i], t)) return static_cast<int>(i);
        return -1;
    }
    void SetCurSel(int i) override { sel = i; }
    int GetCurSel() const override { return sel; }
    std::vector<std::u16string> items;
    int sel = -1;
};

TEST(LeadSets, ThreeLeadAndCustomSets) {
    ProgramSettings s;
    struct Case {
        uint32_t mask;
        bool added;
    };
    // 7 is one of the fixed sets listed below, 0x1003 has three bits but one lies above bit 11,
    // and 0xF00 has four bits. 0x444 has three bits (2, 6 and 10) and is accepted once; the repeat
    // is refused as a duplicate.
    const Case cases[] = {{7, false}, {0x1003, false}, {0x444, true}, {0x444, false}, {0xF00, false}};
    for (const auto& c : cases) EXPECT_EQ(AddThreeLeadSet(s, c.mask, u"n"), c.added) << c.mask;
    // The custom list accepts the four-bit mask that the three-lead list turned down, but it
    // refuses duplicates as well.
    EXPECT_TRUE(AddCustomLeadSet(s, 0xF00, u"c"));
    EXPECT_FALSE(AddCustomLeadSet(s, 0xF00, u"c"));

    std::vector<LeadSet> list;
    ProgramSettings empty;
    // The four fixed sets come first. 1090 (bits 1, 6 and 10) is not stored yet, so it is appended
    // without a name to keep the current choice in the list.
    BuildThreeLeadSetList(empty, 1090, list);
    EXPECT_EQ(list, (std::vector<LeadSet>{{7, u""}, {56, u""}, {448, u""}, {3584, u""}, {1090, u""}}));
    // Once stored, the mask appears a single time and carries its name.
    AddThreeLeadSet(empty, 1090, u"x");
    BuildThreeLeadSetList(empty, 1090, list);
    EXPECT_EQ(list, (std::vector<LeadSet>{{7, u""}, {56, u""}, {448, u""}, {3584, u""}, {1090, u"x"}}));
}

TEST(DiagnosisMenu, ItemsAndPhrases) {
    ProgramSettings s;
    // A group without sub-entries is itself selectable and takes an id; a group with sub-entries
    // passes the numbering on to them. So Normal is 5730, AF 5731 and SR 5732, and 5733 lies past
    // the end and yields an empty phrase.
    s.commonDiagnoses = {{u"Normal", {}}, {u"Rhythm", {u"AF", u"SR"}}};
    const DiagnosisMenuItem& menu = s.GetDiagnosisMenu();
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].id, 5730u);
    EXPECT_EQ(menu.items[1].text, u"Rhythm");
    EXPECT_EQ(menu.items[1].items[1].id, 5732u);
    std::u16string t;
    s.GetDiagnosisPhrase(5732, t);
    EXPECT_EQ(t, u"SR");
    s.GetDiagnosisPhrase(5730, t);
    EXPECT_EQ(t, u"Normal");
    s.GetDiagnosisPhrase(5733, t);
    EXPECT_EQ(t, u"");
    // Rebuilt only when marked stale.
    s.commonDiagnoses.push_back({u"New", {}});
    EXPECT_EQ(s.GetDiagnosisMenu().items.size(), 2u);
    s.diagnosisMenuStale = true;
    EXPECT_EQ(s.GetDiagnosisMenu().items.size(), 3u);
}

TEST(ListCombo, FillSelectsTheExactEntry) {
    FakeCombo combo;
    const std::vector<std::u16string> list = {u"Annabel", u"Ann", u"Bob"};
    struct Case {
        std::u16string text;
        int sel;
    };
    // Item 0 is the extra entry placed before the names, so name n of the list sits at item n + 1.
    // "ann" must select Ann at 2 and not Annabel at 1, and a name that is not in the list falls
    // back to 0.
    const Case cases[] = {{u"", 0}, {u"Carl", 0}, {u"ann", 2}, {u"Bob", 3}};
    for (const auto& c : cases) {
        FillListCombo(combo, list, c.text);
        EXPECT_EQ(combo.sel, c.sel);
    }
    EXPECT_EQ(combo.items.front(), ui::LoadResStringCopy(489));
    // A leftover text shows that choosing item 0 clears the string instead of leaving it alone.
    std::u16string text = u"x";
    combo.sel = 0;
    GetListComboSelection(text, list, combo);
    EXPECT_EQ(text, u"");
    combo.sel = 2;
    GetListComboSelection(text, list, combo);
    EXPECT_EQ(text, u"Ann");
    // Three names fill items 1 to 3, so 4 is out of range and must give an empty text, not read
    // past the list.
    combo.sel = 4;
    GetListComboSelection(text, list, combo);
    EXPECT_EQ(text, u"");
}

class LoadSequence : public ::testing::Test {
protected:
    void SetUp() override { s.folder = FromPath(dir.Path()); }
    void TearDown() override {
        ui::SelectLanguageForUser(false);
        ui::ClearCustomResStrings();
        SetRecordNameOptions({});
    }
    TempFolder dir;
    FakeHost host;
    // Declared after the host, so the host is constructed before the settings take its address and
    // is destroyed after them.
    ProgramSettings s{&host};
};

TEST_F(LoadSequence, FirstStartTakesTheInstallersLanguageAndCreatesTheFiles) {
    std::u16string englishAbbr;
    for (const auto& e : ui::GetLanguageList())
        if (e.LangLCID == 1033) englishAbbr = e.LangAbbr;
    ASSERT_FALSE(englishAbbr.empty());
    // The abbreviation is written in lower case whatever the language table holds, and it must
    // still be found.
    const std::string ini = "[Setup]\r\nInitLangAbbr=" + os::ToUtf8(os::ToLower(englishAbbr)) + "\r\n";
    WriteAll(dir.File("SetupInit.ini"), std::vector<uint8_t>(ini.begin(), ini.end()));

    EXPECT_FALSE(LoadAllSettings(s));  // there was no configuration file
    // The installer file is used up by the first start; left in place, it would impose its
    // language again on later starts.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "SetupInit.ini"));
    EXPECT_EQ(ui::GetCurrentLanguageId(), 1033);
    EXPECT_EQ(s.languageName, ui::LoadResStringCopy(120));
    for (auto name : {"RQConfig.xml", "RQMiscSetting.xml", "ConfigScheme.cfg"})
        EXPECT_TRUE(std::filesystem::exists(dir.Path() / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(ToPath(GetCustomListPath(s, 1))));
    EXPECT_EQ(s.misc->displayFlag, 0x2190u);
    // That flag keeps the two name boxes apart, and the record list shows both of them.
    RecordInfo record;
    record.familyName = u"Anna";
    record.givenName = u"Schmidt";
    EXPECT_EQ(record.GetListPatientName(), u"Anna Schmidt");

    // The second start reads everything as written.
    ProgramSettings again{&host};
    again.folder = s.folder;
    EXPECT_TRUE(LoadAllSettings(again));
    // No change marks after the second start means that the files written by the first one were
    // complete.
    EXPECT_FALSE(again.configChanged);
    EXPECT_FALSE(again.customListsChanged);
    EXPECT_FALSE(again.schemesChanged);
    EXPECT_EQ(again.languageName, s.languageName);
}

// Without the installer's choice the first start names no language: every start speaks the
// user's language of that start until the options name one.
TEST_F(LoadSequence, WithoutAChoiceTheLanguageIsNotPinned) {
    EXPECT_FALSE(LoadAllSettings(s));
    EXPECT_EQ(s.languageName, u"");

    ProgramSettings again{&host};
    again.folder = s.folder;
    EXPECT_TRUE(LoadAllSettings(again));
    EXPECT_EQ(again.languageName, u"");
    EXPECT_FALSE(again.configChanged);

    // Named once, it stays.
    again.languageName = ui::LoadResStringCopy(120);
    ASSERT_TRUE(WriteConfigXml(again));
    ProgramSettings named{&host};
    named.folder = s.folder;
    EXPECT_TRUE(LoadAllSettings(named));
    EXPECT_EQ(named.languageName, ui::LoadResStringCopy(120));
}

TEST_F(LoadSequence, UnknownInstallerLanguageFallsBackToTheUsersLanguage) {
    const std::string ini = "[Setup]\r\nInitLangAbbr=xyz\r\n";
    WriteAll(dir.File("SetupInit.ini"), std::vector<uint8_t>(ini.begin(), ini.end()));
    LoadAllSettings(s);
    // The installer file is removed even when its abbreviation matches no language, and 2052, the
    // user's language in this test environment, applies.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "SetupInit.ini"));
    EXPECT_EQ(ui::GetCurrentLanguageId(), 2052);
}

TEST_F(LoadSequence, MissingRecordFolderKeepsItsPath) {
    ASSERT_FALSE(LoadAllSettings(s));
    // Neither folder is created, as with an unplugged drive or a server that is down.
    s.recordPath = FromPath(dir.Path() / "usb" / "HRDATA");
    s.backupPath = FromPath(dir.Path() / "nas");
    AddThreeLeadSet(s, 1090, u"");  // as a first read leaves the lists
    AddCustomLeadSet(s, 1090, u"");
    ASSERT_TRUE(WriteConfigXml(s));
    // Taken after the save, so any rewrite by the next load that alters a byte would show.
    const auto before = ReadAll(GetConfigXmlPath(s));

    ProgramSettings again{&host};
    again.folder = s.folder;
    EXPECT_TRUE(LoadAllSettings(again));
    EXPECT_EQ(again.recordPath, s.recordPath);
    EXPECT_EQ(again.backupPath, s.backupPath);
    // A missing folder is recorded in these flags while the stored path stays as it is. Replacing
    // the path would lose the user's choice once the drive returns.
    EXPECT_TRUE(again.recordFolderUnavailable);
    EXPECT_TRUE(again.backupFolderUnavailable);
    EXPECT_FALSE(again.configChanged);
    EXPECT_EQ(ReadAll(GetConfigXmlPath(s)), before);
    // The host is given the configured path even though the folder is not there.
    EXPECT_EQ(host.recordFolder, s.recordPath);

    // Once the folder exists, the next start finds it under the unchanged path and leaves the flag
    // clear.
    std::filesystem::create_directories(dir.Path() / "usb" / "HRDATA");
    ProgramSettings later{&host};
    later.folder = s.folder;
    LoadAllSettings(later);
    EXPECT_FALSE(later.recordFolderUnavailable);
}

TEST_F(LoadSequence, NetworkDriveIsConnectedOnceForBothPaths) {
    ASSERT_FALSE(LoadAllSettings(s));
    // Both paths share the letter that the network drive uses. The fake host reports failure, so a
    // count of 1 also shows that the second path does not trigger another attempt.
    s.recordPath = u"R:/records";
    s.backupPath = u"R:/backup";
    ASSERT_TRUE(WriteConfigXml(s));
    s.misc->netDrive = {true, false, false, u'R', u"//srv/share", u"", u""};
    ASSERT_TRUE(WriteMiscSettingsXml(*s.misc));

    ProgramSettings again{&host};
    again.folder = s.folder;
    LoadAllSettings(again);
    EXPECT_EQ(host.connects, 1);
    EXPECT_EQ(host.drive, u'R');
}

TEST_F(LoadSequence, RecordDatabaseSwitchAndPolling) {
    // The switch takes effect at once, in bit 0 of the flags and at the host, without a load or a
    // save.
    s.SetUseRecordDb(true);
    EXPECT_TRUE(host.useDb);
    EXPECT_EQ(s.systemFlags & 1, 1u);
    s.SetUseRecordDb(false);
    EXPECT_FALSE(host.useDb);

    ASSERT_FALSE(LoadAllSettings(s));
    // Bit 0 of 0x101 must switch the database on during the load, and the other bit must come back
    // untouched.
    s.systemFlags = 0x101;
    GetDataInterfaceSettings().flags = 1;
    ASSERT_TRUE(WriteConfigXml(s));
    ProgramSettings again{&host};
    again.folder = s.folder;
    LoadAllSettings(again);
    EXPECT_TRUE(host.useDb);
    EXPECT_EQ(again.systemFlags, 0x101u);
    EXPECT_EQ(host.polling, 1u);
    // These settings are reached through a global function and not through the fixture, so the
    // flag is put back by hand for the tests that follow.
    GetDataInterfaceSettings().flags = 0;
}

TEST_F(LoadSequence, SaveChangesWritesOnlyWhatChanged) {
    LoadAllSettings(s);
    const auto config = ReadAll(GetConfigXmlPath(s));
    // With the file deleted, its return proves that SaveChanges wrote it.
    std::filesystem::remove(ToPath(GetCustomListPath(s, 1)));
    // An edit without its change mark is not saved: the configuration bytes stay equal until
    // configChanged is set further down.
    s.reportTitle = u"changed but not marked";
    s.customListsChanged = true;
    s.SaveChanges();
    EXPECT_EQ(ReadAll(GetConfigXmlPath(s)), config);
    EXPECT_TRUE(std::filesystem::exists(ToPath(GetCustomListPath(s, 1))));
    s.configChanged = true;
    s.SaveChanges();
    EXPECT_NE(ReadAll(GetConfigXmlPath(s)), config);
}

TEST(SystemFlagMode, MiscSystemFlagBits) {
    ProgramSettings s;
    // Bit 0x1 is enough by itself, while 0x20 and 0x8000 count just as a pair: 0x8020 is set, but
    // 0x20 or 0x8000 alone is not. The default value 0x10002 has none of these.
    const std::pair<uint32_t, bool> cases[] = {{0x1, true}, {0x20, false}, {0x8020, true}, {0x8000, false}, {0x10002, false}};
    for (auto [flag, set] : cases) {
        s.misc->systemFlag = flag;
        EXPECT_EQ(s.IsSystemFlagModeSet(), set) << flag;
    }
}

}  // namespace

// "/ES" then "/DS" leaves editing off, in memory and in the file a later start reads; "/ESQ"
// only drops its value into the installer file, and a file it cannot write is reported.
TEST_F(LoadSequence, EditStatsSwitchesReachTheFiles) {
    ASSERT_FALSE(LoadAllSettings(s));
    // The argument selects the switch: 0 turns editing on, 2 turns it off, and 1 writes to the
    // installer file and leaves the setting in memory alone.
    ASSERT_TRUE(s.ApplyEditStatsSwitch(0));
    ProgramSettings on{&host};
    on.folder = s.folder;
    EXPECT_TRUE(LoadAllSettings(on));
    EXPECT_TRUE(on.other.editStats);
    ASSERT_TRUE(s.ApplyEditStatsSwitch(2));
    EXPECT_FALSE(s.other.editStats);
    ProgramSettings off{&host};
    off.folder = s.folder;
    EXPECT_TRUE(LoadAllSettings(off));
    EXPECT_FALSE(off.other.editStats);
    EXPECT_FALSE(off.configChanged);

    const bool before = s.other.editStats;
    ASSERT_TRUE(s.ApplyEditStatsSwitch(1));
    EXPECT_EQ(s.other.editStats, before);
    const auto ini = dir.Path() / "SetupInit.ini";
    EXPECT_FALSE(os::GetProfileString(u"Setup", u"InitES", u"", 64, ini).empty());

    // The file has to go first, since a directory cannot be created under a name that a file still
    // holds.
    std::filesystem::remove(ini);
    std::filesystem::create_directory(ini);  // cannot be written as a file
    EXPECT_FALSE(s.ApplyEditStatsSwitch(1));
    std::filesystem::remove(ini);
}
