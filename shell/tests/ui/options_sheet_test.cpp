// The options sheet and its system page under Xvfb.
#include <wx/button.h>
#include <wx/listbook.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include <algorithm>
#include <fstream>

#include "options_fixture.h"
#include "records/record_files.h"
#include "shell/ui/options_custom_field_grid.h"
#include "shell/ui/options_other_page.h"
#include "shell/ui/options_sys_info_page.h"
#include "core/appfolder.h"
#include "ui/folder_dialog.h"
#include "ui/tq_list_box.h"

namespace optionstest {
namespace {

using shell::CConfigSysInfoPage;
using shell::CHolterProertySheet;

// Page() goes through sheet_, so a test has to open the sheet before it uses any helper that needs
// the page.
class SystemPageTest : public OptionsTest {
protected:
    CConfigSysInfoPage& Page() { return *sheet_->sysInfoPage; }
    std::vector<std::u16string> ListTexts(wxListBox* box) {
        std::vector<std::u16string> out;
        for (unsigned i = 0; i < box->GetCount(); ++i) out.push_back(os::FromUtf8(box->GetString(i).utf8_string()));
        return out;
    }
    // SetSelection changes the box without sending an event, so the page would not learn of the
    // new selection. The listbox event is therefore built here with the box's id, object and
    // index, as a user's click would deliver it, and sent through the box's own handler chain.
    void Select(wxListBox* box, int i) {
        box->SetSelection(i);
        wxCommandEvent e(wxEVT_LISTBOX, box->GetId());
        e.SetEventObject(box);
        e.SetInt(i);
        box->GetEventHandler()->ProcessEvent(e);
    }
};

TEST_F(OptionsTest, SheetOffersTheFourPagesInOrderAndStartsOnTheAskedOne) {
    UseLanguages();
    // The argument is a page id, not a position. The ids used in this test are 2, 3, 9 and 10, and
    // id 9 has to come out as navigator entry 2, counted from zero.
    CHolterProertySheet& sheet = Open(9);
    ASSERT_EQ(sheet.Pages().size(), 4u);
    // The sheet keeps its pages as base pointers, so the concrete page pointer is converted before
    // the two are compared.
    EXPECT_EQ(sheet.Pages()[0], static_cast<shell::COptionsPage*>(sheet.sysInfoPage));
    EXPECT_EQ(sheet.Pages()[3], static_cast<shell::COptionsPage*>(sheet.otherPage));
    EXPECT_EQ(sheet.Navigator()->GetSelection(), 2);
    EXPECT_EQ(os::FromUtf8(sheet.GetTitle().utf8_string()), ui::LoadResStringCopy(300));
    EXPECT_EQ(os::FromUtf8(sheet.RestartNote()->GetLabel().utf8_string()), ui::LoadResStringCopy(303));
    EXPECT_GE(sheet.NavigatorWidth(), 95);
    // The list inside the navigator has to take the whole navigator width, which may not fall
    // below 95 even when the captions are short.
    EXPECT_EQ(sheet.Navigator()->GetListView()->GetSize().GetWidth(), sheet.NavigatorWidth());
    // The note sits left of the buttons, on their row.
    const wxRect note = sheet.RestartNote()->GetRect();
    const wxRect ok = sheet.FindWindow(CHolterProertySheet::IDOK)->GetRect();
    EXPECT_LE(note.GetRight(), ok.x);
    EXPECT_EQ(note.y, ok.y + 2);
    for (auto [id, name] : {std::pair{2, "options_system_zh.png"}, std::pair{3, "options_record_list_zh.png"},
                            std::pair{9, "options_data_interface_zh.png"}, std::pair{10, "options_other_zh.png"}}) {
        // Each page is made the current one before its picture is taken, going from page id to
        // position through the same mapping that picks the start page.
        sheet.ActivatePage(shell::OptionsStartPageIndex(id));
        Screenshot(name);
    }
}

TEST_F(OptionsTest, PagesInEnglish) {
    UseLanguages(u"Enu");
    CHolterProertySheet& sheet = Open(2);
    EXPECT_EQ(sheet.GetTitle(), "System Options");
    EXPECT_EQ(sheet.sysInfoPage->Caption(), u"System");
    for (auto [id, name] : {std::pair{2, "options_system_en.png"}, std::pair{3, "options_record_list_en.png"},
                            std::pair{9, "options_data_interface_en.png"}, std::pair{10, "options_other_en.png"}}) {
        sheet.ActivatePage(shell::OptionsStartPageIndex(id));
        Screenshot(name);
    }
}

// The sheet goes on the screen with only the page it opens on built, as large as the largest
// page template; the other pages are built once it has been drawn, and every page's controls
// lie inside the page area, the sheet only ever growing for them.
TEST_F(OptionsTest, HiddenPagesAreBuiltAfterTheSheetIsDrawnAndFitInIt) {
    UseLanguages();
    // The sheet is put together step by step here, because the state between ActivatePage and Show
    // is what the first checks look at: exactly one page built, and the size the sheet has by
    // then.
    sheet_ = std::make_unique<CHolterProertySheet>(setup_);
    ASSERT_TRUE(sheet_->SetupPages(nullptr, CHolterProertySheet::kModeSystem));
    const int start = shell::OptionsStartPageIndex(3);
    sheet_->ActivatePage(start);
    const std::vector<shell::COptionsPage*>& pages = sheet_->Pages();
    for (int i = 0; i < static_cast<int>(pages.size()); ++i) EXPECT_EQ(pages[i]->IsInitialized(), i == start) << i;
    const wxSize shown = sheet_->GetSize();
    sheet_->Show();
    // The remaining pages are built while events are being handled, so the loop has to run until
    // the last one reports itself initialized. The list of pages is held by reference and the
    // sheet stays alive throughout, so the condition reads the live pages.
    ASSERT_TRUE(kit::wxtest::PumpUntil(
        [&] { return std::all_of(pages.begin(), pages.end(), [](auto* p) { return p->IsInitialized(); }); }));
    EXPECT_GE(sheet_->GetSize().x, shown.x);
    EXPECT_GE(sheet_->GetSize().y, shown.y);
    for (shell::COptionsPage* page : pages) {
        // Children's rectangles are relative to their page, so the page area is taken as a
        // rectangle of its size starting at 0,0. Hidden controls and those with an empty rectangle
        // are passed over, as they take no room on the page.
        const wxRect area(page->GetSize());
        for (wxWindow* c : page->GetChildren())
            if (c->IsShown() && !c->GetRect().IsEmpty())
                EXPECT_TRUE(area.Contains(c->GetRect())) << page->TemplateId() << ", control " << c->GetId();
    }
}

TEST_F(OptionsTest, RecordOptionsModeShowsNothingAndAMissingSetupShowsNoSheet) {
    // Setting up in record mode fails, and DoModal on such a sheet has to return cancel by itself;
    // if it waited for the user, the test would hang.
    CHolterProertySheet sheet(setup_);
    EXPECT_FALSE(sheet.SetupPages(nullptr, CHolterProertySheet::kModeRecord));
    EXPECT_EQ(sheet.DoModal(), CHolterProertySheet::IDCANCEL);
    kit::wxtest::ModalAnswerer answers;  // nothing may be shown
    // A setup with nothing filled in has to give the same cancel result as a sheet the user
    // dismissed, so a caller needs no separate case for it.
    EXPECT_EQ(shell::ShowOptionsSheet(nullptr, 2, shell::OptionsSheetSetup{}), CHolterProertySheet::IDCANCEL);
    EXPECT_EQ(answers.Answered(), 0);
}

TEST_F(SystemPageTest, RestartMessageOnlyAfterAFormatOrLanguageChange) {
    UseLanguages();
    CHolterProertySheet& sheet = Open(2);
    kit::wxtest::ModalAnswerer answers;

    // Only the record folder: saved, no message.
    const fs::path folder = dir_ / "records";
    fs::create_directories(folder);
    // The seam takes the place of the folder dialog: it checks the title, writes the chosen path
    // and answers OK. Its lambda refers to local variables of this test, so it is taken away right
    // after the click and cannot be called once they are gone.
    ui::SetFolderPickerSeam([&](ui::CTQFolderDialog& d, std::u16string& path) {
        EXPECT_EQ(d.Title(), ui::LoadResStringCopy(302));
        path = os::FromUtf8(folder.string());
        return ui::CTQFolderDialog::IDOK;
    });
    Click(&Page(), CConfigSysInfoPage::kIdRecordBrowse);
    ui::SetFolderPickerSeam(nullptr);
    EXPECT_TRUE(sheet.ApplyNow());
    EXPECT_EQ(answers.Answered(), 0);
    EXPECT_TRUE(ConfigFileWritten());
    EXPECT_EQ(settings_->recordPath, os::FromUtf8(folder.string()));
    EXPECT_EQ(host_.refreshed, 1);

    // Another format and back again still asks for a restart, once.
    Choose(&Page(), CConfigSysInfoPage::kIdDateFormat, 3);
    // The settings still hold the old format, since nothing has been applied, so this second
    // choice brings back the stored value. The net difference is none, yet the page counts the two
    // choices as a change.
    Choose(&Page(), CConfigSysInfoPage::kIdDateFormat, settings_->dateFormatSelector);
    // The answer is queued before ApplyNow, because the message is modal and has to be answered
    // while ApplyNow is still running. The second ApplyNow has no answer waiting and must not ask:
    // the count stays at 1.
    answers.Then(Box(ui::LoadResStringCopy(2055)));
    EXPECT_TRUE(sheet.ApplyNow());
    EXPECT_EQ(answers.Answered(), 1);
    EXPECT_TRUE(sheet.ApplyNow());
    EXPECT_EQ(answers.Answered(), 1);

    // Choosing the language already configured asks for nothing.
    const int current = dynamic_cast<wxChoice*>(Page().Item(CConfigSysInfoPage::kIdLanguage))->GetSelection();
    // GetSelection gives -1 when nothing is selected, and choosing that again would prove nothing
    // about the configured language.
    ASSERT_GE(current, 0);
    Choose(&Page(), CConfigSysInfoPage::kIdLanguage, current);
    EXPECT_TRUE(sheet.ApplyNow());
    EXPECT_EQ(answers.Answered(), 1);
    EXPECT_FALSE(sheet.RestartNeeded());
}

TEST_F(SystemPageTest, TheProgramRecordFolderIsStoredEmptyAndRebuiltThere) {
    // A different folder is configured first, so that the empty path found after Apply must come
    // from the choice made below and not from a default.
    settings_->recordPath = u"/somewhere/else";
    Open(2);
    const std::u16string hrdata = GetAppFolder() + u"HRDATA";
    // create_directories returns true only when it made the folder. The result decides the
    // clean-up at the end, so a folder that was there before the test is left alone.
    const bool made = fs::create_directories(os::ToUtf8(hrdata));
    ui::SetFolderPickerSeam([&](ui::CTQFolderDialog&, std::u16string& path) {
        path = hrdata;
        return ui::CTQFolderDialog::IDOK;
    });
    Click(&Page(), CConfigSysInfoPage::kIdRecordBrowse);
    ui::SetFolderPickerSeam(nullptr);
    // The page keeps two forms of the same choice: the value to store is empty, while the control
    // shows the short folder name. GetRecordFolder later turns the empty value back into the full
    // path with a slash at its end.
    EXPECT_EQ(Page().RecordFolderText(), u"");
    EXPECT_EQ(Text(&Page(), CConfigSysInfoPage::kIdRecordFolder), u"HRDATA");
    EXPECT_TRUE(sheet_->ApplyNow());
    EXPECT_EQ(settings_->recordPath, u"");
    EXPECT_EQ(GetRecordFolder(), hrdata + u"/");
    if (made) fs::remove_all(os::ToUtf8(hrdata));
}

TEST_F(SystemPageTest, DatabaseModeFollowsTheBoxAtOnceAndSwitchesOffOnApply) {
    // The flag is set before the sheet is opened, so that the page starts with the box ticked and
    // the rebuild button enabled.
    settings_->systemFlags |= 0x1;
    Open(2);
    EXPECT_TRUE(Page().Item(CConfigSysInfoPage::kIdRebuild)->IsEnabled());
    Tick(&Page(), CConfigSysInfoPage::kIdUseDb, false);
    EXPECT_FALSE(Page().Item(CConfigSysInfoPage::kIdRebuild)->IsEnabled());
    EXPECT_TRUE(sheet_->ApplyNow());
    EXPECT_EQ(settings_->systemFlags & 0x1, 0u);
    EXPECT_EQ(host_.refreshed, 1);
}

TEST_F(SystemPageTest, CustomListsAddDeleteUpdateMoveAndEnter) {
    settings_->doctorNames = {u"Dr A", u"Dr B", u"Dr C"};
    Open(2);
    auto* list = Page().List();
    Radio(&Page(), CConfigSysInfoPage::kIdDoctors);
    EXPECT_EQ(ListTexts(list), (std::vector<std::u16string>{u"Dr A", u"Dr B", u"Dr C"}));
    EXPECT_FALSE(Page().Item(CConfigSysInfoPage::kIdAdd)->IsEnabled());
    // The button is disabled while the name is empty, so the handler is called directly to show
    // that it guards against the empty name itself.
    Page().OnAdd();  // an empty name adds nothing
    EXPECT_EQ(list->GetCount(), 3u);

    // Enter adds after the selection.
    Select(list, 0);
    Type(&Page(), CConfigSysInfoPage::kIdName, u"Dr X");
    EXPECT_TRUE(Page().Item(CConfigSysInfoPage::kIdAdd)->IsEnabled());
    // Return is sent as a char hook event to the page, the event wxWidgets offers before normal
    // key handling. Without the page taking it there, the key could press a default button instead
    // of adding the name.
    wxKeyEvent enter(wxEVT_CHAR_HOOK);
    enter.m_keyCode = WXK_RETURN;
    Page().GetEventHandler()->ProcessEvent(enter);
    EXPECT_EQ(ListTexts(list), (std::vector<std::u16string>{u"Dr A", u"Dr X", u"Dr B", u"Dr C"}));
    EXPECT_EQ(list->GetSelection(), 1);

    // The new entry at index 1 is still selected, so Update renames Dr X to Dr Y and Up moves it
    // to index 0, where Up has nowhere further to go. Down then puts it back at index 1, giving Dr
    // A, Dr Y, Dr B, Dr C.
    Type(&Page(), CConfigSysInfoPage::kIdName, u"Dr Y");
    Click(&Page(), CConfigSysInfoPage::kIdUpdate);
    Click(&Page(), CConfigSysInfoPage::kIdUp);
    EXPECT_EQ(ListTexts(list), (std::vector<std::u16string>{u"Dr Y", u"Dr A", u"Dr B", u"Dr C"}));
    EXPECT_FALSE(Page().Item(CConfigSysInfoPage::kIdUp)->IsEnabled());
    Click(&Page(), CConfigSysInfoPage::kIdDown);
    EXPECT_EQ(list->GetSelection(), 1);

    // Deleting the last item selects the new last one.
    Select(list, 3);
    Click(&Page(), CConfigSysInfoPage::kIdDelete);
    EXPECT_EQ(ListTexts(list), (std::vector<std::u16string>{u"Dr A", u"Dr Y", u"Dr B"}));
    EXPECT_EQ(list->GetSelection(), 2);
    EXPECT_EQ(Text(&Page(), CConfigSysInfoPage::kIdName), u"");

    EXPECT_EQ(settings_->doctorNames.size(), 3u);  // nothing reaches the settings before Apply
    EXPECT_TRUE(sheet_->ApplyNow());
    EXPECT_EQ(settings_->doctorNames, (std::vector<std::u16string>{u"Dr A", u"Dr Y", u"Dr B"}));
    EXPECT_TRUE(fs::exists(os::ToUtf8(GetCustomListPath(*settings_, 1))));
}

// The pacemaker-mode button is on the page but chooses no list: a click leaves the page as it
// was, the check mark included, and what is typed then goes to the list the page shows. The
// pacemaker modes stay as the custom-list file gave them.
TEST_F(SystemPageTest, ThePaceModeButtonChoosesNoList) {
    settings_->paceModes = {u"AAI", u"VVI", u"DDD"};
    settings_->doctorNames = {u"Dr A"};
    Open(2);
    auto* list = Page().List();
    auto checked = [this](uint32_t id) { return static_cast<wxRadioButton*>(Page().Item(id))->GetValue(); };
    // The first click comes while no list is chosen, so there is nothing to fall back on: no mark,
    // an empty list and a disabled name box.
    Radio(&Page(), CConfigSysInfoPage::kIdPaceModes);
    EXPECT_FALSE(checked(CConfigSysInfoPage::kIdPaceModes));
    EXPECT_FALSE(Page().IsModified());
    EXPECT_EQ(list->GetCount(), 0u);
    EXPECT_FALSE(Page().Item(CConfigSysInfoPage::kIdName)->IsEnabled());

    Radio(&Page(), CConfigSysInfoPage::kIdDoctors);
    // The second click comes with the doctors chosen. A radio button normally takes the mark from
    // its group when clicked, so the page has to end up with the mark back on the doctors.
    Radio(&Page(), CConfigSysInfoPage::kIdPaceModes);
    EXPECT_TRUE(checked(CConfigSysInfoPage::kIdDoctors));
    EXPECT_FALSE(checked(CConfigSysInfoPage::kIdPaceModes));
    EXPECT_EQ(ListTexts(list), std::vector<std::u16string>{u"Dr A"});
    Type(&Page(), CConfigSysInfoPage::kIdName, u"DDDR");
    Click(&Page(), CConfigSysInfoPage::kIdAdd);
    EXPECT_TRUE(sheet_->ApplyNow());
    EXPECT_EQ(settings_->doctorNames, (std::vector<std::u16string>{u"Dr A", u"DDDR"}));
    EXPECT_EQ(settings_->paceModes, (std::vector<std::u16string>{u"AAI", u"VVI", u"DDD"}));
}

TEST_F(SystemPageTest, DiagnosesEditTheActiveLevel) {
    settings_->commonDiagnoses = {{u"Rhythm", {u"Sinus", u"AF"}}, {u"ST", {}}};
    Open(2);
    Radio(&Page(), CConfigSysInfoPage::kIdDiagnoses);
    auto* level1 = Page().List();
    auto* level2 = Page().List2();
    EXPECT_TRUE(level2->IsShown());
    Select(level1, 0);
    EXPECT_EQ(ListTexts(level2), (std::vector<std::u16string>{u"Sinus", u"AF"}));
    // Add works on the level that is active. Level 2 is activated first so that the new name goes
    // under Rhythm and not into the list of groups; with AF selected at index 1, it lands at index
    // 2.
    level2->Activate();
    Select(level2, 1);
    Type(&Page(), CConfigSysInfoPage::kIdName, u"Flutter");
    Click(&Page(), CConfigSysInfoPage::kIdAdd);
    EXPECT_EQ(ListTexts(level2), (std::vector<std::u16string>{u"Sinus", u"AF", u"Flutter"}));
    EXPECT_TRUE(sheet_->ApplyNow());
    EXPECT_EQ(settings_->commonDiagnoses[0].level2, (std::vector<std::u16string>{u"Sinus", u"AF", u"Flutter"}));
    EXPECT_TRUE(settings_->diagnosisMenuStale);
}

TEST_F(SystemPageTest, ADeletedCustomFieldIsStoredEmpty) {
    settings_->custom.recFields[2] = u"Ward";
    host_.recordOpen = true;
    Open(2);
    shell::CCustomFieldGrid* grid = Page().FieldGrid();
    EXPECT_FALSE(grid->DeleteButton(0)->IsEnabled());
    ASSERT_TRUE(grid->DeleteButton(2)->IsEnabled());
    // Deleting clears the field's name but keeps its place, so the other fields keep their index.
    // The button goes dead with the name, just as it is for the unnamed field 0.
    grid->OnDelete(2);
    EXPECT_FALSE(grid->DeleteButton(2)->IsEnabled());
    EXPECT_TRUE(Page().IsModified());
    EXPECT_TRUE(sheet_->ApplyNow());
    // An empty name hides the field on the next acquisition patient page.
    EXPECT_EQ(settings_->custom.recFields[2], u"");
    EXPECT_EQ(host_.patientLists, 1);
}

}  // namespace
}  // namespace optionstest
