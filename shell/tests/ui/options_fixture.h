// The options sheet under Xvfb: settings in a temporary folder, a fake of the windows around
// the sheet, and helpers that drive controls as the user would.
#pragma once

#include <unistd.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/app.h>
#include <wx/utils.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kit/testing/wx_test.h"
#include "os/text.h"
#include "records/record_files.h"
#include "records/record_info.h"
#include "settings/program_settings.h"
#include "settings/settings_records.h"
#include "shell/ui/options_page.h"
#include "shell/ui/options_property_sheet.h"
#include "shell/ui/options_rules.h"
#include "shell/ui/options_sheet.h"
#include "shell/ui/record_list_rows.h"
#include "ui/api_hooks.h"
#include "ui/app_message_box.h"
#include "ui/language.h"
#include "ui/res_string.h"
#include "ui/theme.h"

namespace optionstest {

namespace fs = std::filesystem;

// Stands in for the windows around the sheet. Most calls just add to a counter, so a test can
// check how often Apply asked for something, while the record rows are real ones built from
// `list`. The object lives in the fixture and keeps its counts when a test opens a second sheet.
struct FakeOptionsHost : shell::IOptionsHost {
    void RefreshRecordList() override { ++refreshed; }
    void CloseRecordDatabase() override { ++closed; }
    void RebuildRecordListColumns() override { ++rebuilt; }
    std::vector<std::unique_ptr<kit::ReportRecord>> FirstRecordRows(
        size_t max, const std::shared_ptr<const std::vector<uint32_t>>& ids) override {
        // Tops the list up to `records` entries. With `records` at 3 and an empty list the
        // families are "Patient 0" to "Patient 2". A test with its own list sets `records` to its
        // size, so that nothing is added.
        while (list.size() < records) {
            RecordInfo& r = list.emplace_back();
            r.Reset(nullptr, 3, 0);
            // The new entry is already in the list, hence size minus one for a number that starts
            // at 0.
            r.familyName = u"Patient " + os::FromUtf8(std::to_string(list.size() - 1));
            r.name = u"H26010100" + os::FromUtf8(std::to_string(list.size() - 1));
        }
        std::vector<std::unique_ptr<kit::ReportRecord>> out;
        // The rows share one constant copy of the list, so later changes to `list` do not reach
        // rows already handed out.
        const auto source = std::make_shared<const shell::RecordRowSource>(std::vector<RecordInfo>(list.begin(), list.end()), ids);
        // The limit applies to the rows returned, not to the records made up above.
        for (size_t i = 0; i < list.size() && i < max; ++i)
            out.push_back(std::make_unique<shell::CHRInfoReportRecord>(source, static_cast<int32_t>(i)));
        return out;
    }
    bool IsRecordOpen() const override { return recordOpen; }
    void RefreshPatientLists() override { ++patientLists; }
    void HideGdtExportButton() override { ++gdtButtonHidden; }
    // Keeps each value in order, so a test sees both how often and with what the icon was
    // switched.
    void ShowTrayIcon(bool on) override { tray.push_back(on); }
    void UpdateAcqWatcher() override { ++watcher; }
    void ApplyDisplaySettings() override { ++display; }

    // The record list: `records` records made up, or the test's own.
    size_t records = 0;
    std::deque<RecordInfo> list;
    bool recordOpen = false;
    int refreshed = 0, closed = 0, rebuilt = 0, patientLists = 0, gdtButtonHidden = 0, watcher = 0, display = 0;
    std::vector<bool> tray;
};

// The next modal dialog must be the program's message box showing `text` (its beginning when
// `prefixOnly`); it is answered with OK.
inline kit::wxtest::ModalAnswerer::Answer Box(std::u16string text, std::u16string* shown = nullptr) {
    // The text is captured by value because the answer runs after this call has returned. `shown`
    // is a plain pointer, so its string must live until the dialog has been answered.
    return [text, shown](wxDialog* d) {
        auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(d);
        EXPECT_NE(box, nullptr);
        // EXPECT_NE records a failure but does not stop, so a dialog of another kind must be kept
        // from the null pointer below.
        if (box) {
            if (shown) *shown = box->Text();
            // An empty text means that any message is accepted.
            if (!text.empty()) EXPECT_EQ(os::ToUtf8(box->Text()), os::ToUtf8(text));
        }
        return 1;
    };
}

// Base of the page tests. SetUp prepares settings and globals, a test or derived class may then
// change `settings_`, `host_` or `setup_`, and Open builds the sheet from them. TearDown puts the
// globals back.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::EnsureBuiltinResources();
        ui::SetDefaultThemeColors();
        // The process id and test name keep tests running side by side out of each other's
        // folders.
        dir_ = fs::path(::testing::TempDir()) /
               ("options_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run under the same process id may have left; a missing folder is
        // no error.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        settings_ = std::make_unique<ProgramSettings>();
        settings_->folder = os::FromUtf8(dir_.string()) + u"/";
        SetDefaultSettings(*settings_);
        // Starts with nothing marked as changed, so that a file written later comes from the
        // test's own edits.
        settings_->configChanged = settings_->customListsChanged = settings_->schemesChanged = false;
        // These three are program-wide and are changed by Apply or by the tests, so copies are
        // kept for TearDown.
        savedLayout_ = GetRecordListLayout();
        savedData_ = GetDataInterfaceSettings();
        savedFolder_ = GetRecordFolder();
        // The setup holds plain pointers; the settings and the host must outlive the sheet.
        setup_.settings = settings_.get();
        setup_.host = &host_;
    }
    void TearDown() override {
        // The sheet goes first, while the settings, host and languages it was built on are still
        // in place.
        sheet_.reset();
        if (languages_) {
            ui::RemoveApiHooks(hooks_);
            ui::LanguageStringsEnabled = 0;
            ui::ResetLanguageState();
            ui::SetLanguageEnvironment({});
        }
        GetRecordListLayout() = savedLayout_;
        GetDataInterfaceSettings() = savedData_;
        SetRecordFolder(savedFolder_);
        fs::remove_all(dir_);
    }

    // The program folder's language libraries, Chinese the user's language; `abbr` ("Enu")
    // selects one, with the detours that take dialogs and strings from it.
    void UseLanguages(const std::u16string& abbr = {}) {
        fs::create_directories(dir_ / "Lang");
        // overwrite_existing lets a test call this helper twice without copy_file reporting an
        // error.
        for (const char* lib : {"English.dll", "Chinese.dll"})
            fs::copy_file(fs::path(HW_LANG_DIR) / lib, dir_ / "Lang" / lib, fs::copy_options::overwrite_existing);
        ui::ResetLanguageState();
        ui::EnsureBuiltinResources();
        ui::LanguageEnvironment env;
        // The function captures this fixture, so TearDown must replace the environment before the
        // object dies.
        env.appFolder = [this] { return dir_; };
        // 2052 is 0x0804, the Windows language id of simplified Chinese.
        env.userUILanguage = [] { return uint16_t(2052); };
        ui::SetLanguageEnvironment(env);
        // Set before the checks below, so TearDown undoes the environment even if one of them
        // fails.
        languages_ = true;
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(ui::ScanLanguageDlls());
        if (abbr.empty()) return;
        ASSERT_TRUE(ui::SelectLanguageByAbbr(abbr));
        ASSERT_TRUE(ui::InstallApiHooks(hooks_));
        ui::LanguageStringsEnabled = 1;
    }

    // A sheet shown without its modal loop, on the page of `startPageId`.
    shell::CHolterProertySheet& Open(int startPageId) {
        // On a second call the new sheet is constructed while the old one still exists; the
        // assignment then destroys the old one. Call reset first where that matters.
        sheet_ = std::make_unique<shell::CHolterProertySheet>(setup_);
        EXPECT_TRUE(sheet_->SetupPages(nullptr, shell::CHolterProertySheet::kModeSystem));
        sheet_->SetStartPage(startPageId);
        // Takes a page index rather than a page id: id 9, for example, is index 2.
        sheet_->ActivatePage(shell::OptionsStartPageIndex(startPageId));
        sheet_->Show();
        kit::wxtest::PumpUntil([] { return true; });
        return *sheet_;
    }

    // The folder starts empty, so the file's existence means that it was written during this test.
    bool ConfigFileWritten() const { return fs::exists(os::ToUtf8(GetConfigXmlPath(*settings_))); }

    // Sends the event straight to the handler, which has run when this returns. No mouse is
    // involved, so the test itself must check whether the button is enabled.
    static void Click(wxWindow* page, uint32_t id) {
        wxWindow* w = kit::FindControl(*page, id);
        ASSERT_NE(w, nullptr) << id;
        // The event carries the window's own wx id, which need not be the resource id it was
        // looked up by.
        wxCommandEvent e(wxEVT_BUTTON, w->GetId());
        e.SetEventObject(w);
        w->GetEventHandler()->ProcessEvent(e);
    }
    static void Tick(wxWindow* page, uint32_t id, bool on) {
        auto* box = dynamic_cast<wxCheckBox*>(kit::FindControl(*page, id));
        ASSERT_NE(box, nullptr) << id;
        // SetValue sends no event for a check box, so the one a user's click would cause is built
        // by hand below.
        box->SetValue(on);
        wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
        e.SetEventObject(box);
        e.SetInt(on);
        box->GetEventHandler()->ProcessEvent(e);
    }
    static void Radio(wxWindow* page, uint32_t id) {
        auto* r = dynamic_cast<wxRadioButton*>(kit::FindControl(*page, id));
        // Fails for a missing control and for one of another type, since the cast gives null for
        // both.
        ASSERT_NE(r, nullptr) << id;
        r->SetValue(true);
        wxCommandEvent e(wxEVT_RADIOBUTTON, r->GetId());
        e.SetEventObject(r);
        r->GetEventHandler()->ProcessEvent(e);
    }
    static void Choose(wxWindow* page, uint32_t id, int index) {
        auto* c = dynamic_cast<wxChoice*>(kit::FindControl(*page, id));
        ASSERT_NE(c, nullptr) << id;
        // Selecting from code sends no event either, hence the hand-made one with the index in it.
        c->SetSelection(index);
        wxCommandEvent e(wxEVT_CHOICE, c->GetId());
        e.SetEventObject(c);
        e.SetInt(index);
        c->GetEventHandler()->ProcessEvent(e);
    }
    // Types into an edit: the change event follows as the toolkit sends it.
    static void Type(wxWindow* page, uint32_t id, const std::u16string& text) {
        auto* t = dynamic_cast<wxTextCtrl*>(kit::FindControl(*page, id));
        ASSERT_NE(t, nullptr) << id;
        // SetValue sends the text event itself, unlike ChangeValue, so nothing is built by hand
        // here.
        t->SetValue(wxString::FromUTF8(os::ToUtf8(text)));
    }
    static std::u16string Text(wxWindow* page, uint32_t id) {
        wxWindow* w = kit::FindControl(*page, id);
        // Edits give their content, other controls their label. A missing control gives an empty
        // text, so comparing with an empty text does not prove that the control exists.
        if (auto* t = dynamic_cast<wxTextCtrl*>(w)) return os::FromUtf8(t->GetValue().utf8_string());
        return w ? os::FromUtf8(w->GetLabel().utf8_string()) : std::u16string();
    }
    // Taken from inside the sheet's own modal loop, where the window system has drawn it.
    void Screenshot(const std::string& name) {
        const fs::path out = fs::path(HW_SCREENSHOT_DIR);
        fs::create_directories(out);
        // Open has shown the sheet without a modal loop; it is hidden so that ShowModal can show
        // it again.
        sheet_->Hide();
        kit::wxtest::ModalAnswerer shown;
        shown.Then([](wxDialog*) { return int(wxID_NONE); });
        bool saved = false;
        // Queued now but run once the modal loop handles events. The locals captured by reference
        // stay valid because ShowModal returns after EndModal.
        sheet_->CallAfter([&] {
            // Twenty rounds with 10 ms of sleep each, at least 200 ms in which pending paint
            // events are handled.
            for (int i = 0; i < 20; ++i) {
                wxTheApp->Yield(true);
                wxMilliSleep(10);
            }
            sheet_->Update();
            saved = kit::wxtest::SaveWindowPng(sheet_.get(), (out / name).string());
            sheet_->EndModal(2);
        });
        sheet_->ShowModal();
        EXPECT_TRUE(saved) << name;
        // Leaves the sheet visible and modeless again, as Open did.
        sheet_->Show();
    }

    fs::path dir_;
    std::unique_ptr<ProgramSettings> settings_;
    FakeOptionsHost host_;
    shell::OptionsSheetSetup setup_;
    // Declared after the settings, host and setup, so it is also destroyed before them.
    std::unique_ptr<shell::CHolterProertySheet> sheet_;
    RecordListLayout savedLayout_;
    DataInterfaceSettings savedData_;
    std::u16string savedFolder_;
    bool languages_ = false;
    ui::ApiHookList hooks_;
};

}  // namespace optionstest
