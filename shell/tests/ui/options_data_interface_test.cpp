// The data-interface page under Xvfb, storing into a real data-interface manager.
#include "card/data_interface_manager.h"
#include "core/timer_jobs.h"
#include "options_fixture.h"
#include "shell/ui/options_data_interface_page.h"
#include "shell/ui/options_edits.h"
#include "ui/folder_dialog.h"

namespace optionstest {
namespace {

using shell::CConfigDataInterfaceSettingPage;
using P = CConfigDataInterfaceSettingPage;

// Counts the polling job's registrations.
struct FakeJobs : ITimerJobs {
    // The real manager may register itself more than once; a pointer already listed is ignored, so
    // the list's size is the number of distinct jobs.
    void AddPeriodicJob(ITimerEvent* e) override {
        if (std::find(jobs.begin(), jobs.end(), e) == jobs.end()) jobs.push_back(e);
    }
    // Erasing a pointer that is not listed does nothing, so a removal without a registration is
    // harmless here.
    void RemovePeriodicJob(ITimerEvent* e) override { std::erase(jobs, e); }
    std::vector<ITimerEvent*> jobs;
};

// The manager works directly on `data_`, so what Apply stores can be read there, while `jobs_`
// shows whether polling is registered.
class DataInterfacePageTest : public OptionsTest {
protected:
    // The base runs first because it makes `dir_`. The manager must be in `setup_` before a test
    // calls Open, which builds the sheet from that setup.
    void SetUp() override {
        OptionsTest::SetUp();
        manager_ = std::make_unique<card::CTQDataInterfaceManager>(data_);
        manager_->SetServices(&jobs_, nullptr, nullptr);
        setup_.dataInterface = manager_.get();
        fs::create_directories(dir_ / "gdt");
    }
    // The sheet was built with the manager's raw pointer in its setup, so it goes before the
    // manager. The base's own reset of the sheet then finds it empty.
    void TearDown() override {
        sheet_.reset();
        manager_.reset();
        OptionsTest::TearDown();
    }
    P& Page() { return *sheet_->dataInterfacePage; }
    std::u16string Label(uint32_t id) { return Text(&Page(), id); }
    // Builds the expected message by putting the label's text in place of the two characters "%s".
    // Without that marker in string 2180, replace would throw out_of_range.
    std::u16string Format2180(uint32_t labelId) {
        std::u16string f = ui::LoadResStringCopy(2180);
        return f.replace(f.find(u"%s"), 2, Label(labelId));
    }
    // Call it before Open, so that the page is filled from these settings.
    void EnableGdtWithFolder() {
        data_.gdt.path = os::FromUtf8((dir_ / "gdt").string());
        data_.flags |= DataInterfaceSettings::kGdtEnabled;
    }

    // Declared before the manager, as is `jobs_`, so that both outlive it: members are destroyed
    // in reverse order.
    DataInterfaceSettings data_;
    FakeJobs jobs_;
    std::unique_ptr<card::CTQDataInterfaceManager> manager_;
};

TEST_F(DataInterfacePageTest, ChecksKeepThePageOpenWithAMessageNamingTheField) {
    Open(9);
    kit::wxtest::ModalAnswerer answers;
    Tick(&Page(), P::kIdGdt, true);
    // An empty folder.
    answers.Then(Box(Format2180(45930)));
    // A refused Apply leaves the stored flags as they were, though the box is ticked.
    EXPECT_FALSE(sheet_->ApplyNow());
    EXPECT_EQ(data_.flags & DataInterfaceSettings::kGdtEnabled, 0u);

    // A short id of three characters: the length message with 4.
    ui::SetFolderPickerSeam([&](ui::CTQFolderDialog&, std::u16string& path) {
        path = os::FromUtf8((dir_ / "gdt").string());
        return ui::CTQFolderDialog::IDOK;
    });
    Click(&Page(), P::kIdBrowse);
    ui::SetFolderPickerSeam(nullptr);
    Type(&Page(), P::kIdLocalShort, u"HT1");
    std::u16string shown;
    // With an empty expected text Box compares nothing and just hands back the message, which is
    // then checked piece by piece.
    answers.Then(Box({}, &shown));
    EXPECT_FALSE(sheet_->ApplyNow());
    EXPECT_NE(shown.find(Label(45924)), std::u16string::npos) << os::ToUtf8(shown);
    EXPECT_NE(shown.find(u"4"), std::u16string::npos) << os::ToUtf8(shown);
    // A leftover percent sign would mean a placeholder was not filled in.
    EXPECT_EQ(shown.find(u"%"), std::u16string::npos) << os::ToUtf8(shown);

    // HL7 with an incomplete address: the message names the address.
    Type(&Page(), P::kIdLocalShort, u"HT01");
    Tick(&Page(), P::kIdHl7, true);
    // Index 2 is the third of the four address fields.
    Page().AddressCtrl()->Field(2)->ChangeValue("");
    answers.Then(Box(Format2180(45932)));
    EXPECT_FALSE(sheet_->ApplyNow());
    EXPECT_EQ(answers.Answered(), 3);

    Page().AddressCtrl()->Field(2)->ChangeValue("5");
    Page().PortEdit()->ChangeValue("2575");
    EXPECT_TRUE(sheet_->ApplyNow());
    EXPECT_EQ(data_.flags, DataInterfaceSettings::kGdtEnabled | DataInterfaceSettings::kHl7Enabled);
    EXPECT_EQ(data_.hl7Address, 0x7F000501u);
    EXPECT_EQ(data_.hl7Port, 2575);
    EXPECT_EQ(jobs_.jobs.size(), 1u);  // polling now
    // One call in total, counted over the three refused attempts as well.
    EXPECT_EQ(host_.gdtButtonHidden, 1);
    EXPECT_TRUE(ConfigFileWritten());
}

TEST_F(DataInterfacePageTest, DefaultNamingAndCustomNamesKept) {
    EnableGdtWithFolder();
    Open(9);
    Type(&Page(), P::kIdLocalShort, u"AAAA");
    Type(&Page(), P::kIdRemoteShort, u"BBBB");
    // Import is the local short id followed by the remote one; export is the reverse. Both follow
    // the typing at once.
    EXPECT_EQ(Text(&Page(), P::kIdImport), u"AAAABBBB");
    EXPECT_EQ(Text(&Page(), P::kIdExport), u"BBBBAAAA");
    EXPECT_FALSE(Page().Item(P::kIdImport)->IsEnabled());

    Radio(&Page(), P::kIdCustomNaming);
    EXPECT_TRUE(Page().Item(P::kIdImport)->IsEnabled());
    Type(&Page(), P::kIdImport, u"IN000001");
    Type(&Page(), P::kIdExport, u"OUT00001");
    // Default naming shows the derived name again, but the custom ones must come back when the
    // user returns to them.
    Radio(&Page(), P::kIdDefaultNaming);
    EXPECT_EQ(Text(&Page(), P::kIdImport), u"AAAABBBB");
    Radio(&Page(), P::kIdCustomNaming);
    EXPECT_EQ(Text(&Page(), P::kIdImport), u"IN000001");
    EXPECT_EQ(Text(&Page(), P::kIdExport), u"OUT00001");

    // Forbidden characters never reach the edit; the length is capped.
    Type(&Page(), P::kIdRemoteLong, u"Re:mo*te0123");
    // The colon and asterisk go first, leaving "Remote0123", which is then cut to eight
    // characters. Cutting first would have left just "Remote".
    EXPECT_EQ(Text(&Page(), P::kIdRemoteLong), u"Remote01");

    EXPECT_TRUE(sheet_->ApplyNow());
    EXPECT_EQ(data_.gdt.cstImport, u"IN000001");
    EXPECT_EQ(data_.gdt.locShortName, u"AAAA");
    EXPECT_EQ(data_.gdt.rmtName, u"Remote01");
    EXPECT_EQ(data_.gdt.cstEnable, 1);
}

TEST_F(DataInterfacePageTest, DisablingGdtKeepsItsSettingsAndStopsPolling) {
    EnableGdtWithFolder();
    data_.gdt.locName = u"Keep0001";
    // Registers the job before the sheet opens, so the empty list at the end proves a removal.
    manager_->UpdatePolling();
    ASSERT_EQ(jobs_.jobs.size(), 1u);
    Open(9);
    Tick(&Page(), P::kIdGdt, false);
    Type(&Page(), P::kIdLocalLong, u"Changed1");  // disabled in the window, ignored anyway
    EXPECT_TRUE(sheet_->ApplyNow());
    EXPECT_EQ(data_.flags & DataInterfaceSettings::kGdtEnabled, 0u);
    EXPECT_EQ(data_.gdt.locName, u"Keep0001");
    EXPECT_TRUE(jobs_.jobs.empty());
}

TEST_F(DataInterfacePageTest, ResetTurnsBothOffWithTheProgramIds) {
    EnableGdtWithFolder();
    data_.flags |= DataInterfaceSettings::kHl7Enabled;
    data_.hl7Address = 0x0A000001;
    Open(9);
    Click(&Page(), P::kIdReset);
    EXPECT_TRUE(sheet_->ApplyNow());
    EXPECT_EQ(data_.flags, 0u);
    // Both interfaces off: what they had stored stays.
    EXPECT_EQ(data_.hl7Address, 0x0A000001u);
    EXPECT_EQ(Text(&Page(), P::kIdLocalShort), u"HT01");
    EXPECT_EQ(Text(&Page(), P::kIdLocalLong), u"Holter01");
}

}  // namespace
}  // namespace optionstest
