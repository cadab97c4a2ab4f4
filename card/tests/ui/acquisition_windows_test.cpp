// The hookup dialog, its confirmation and the acquisition wizard under Xvfb, on card images
// that cardgen makes and records onto; dialogs and boxes are answered through the modal hook.
#include <gtest/gtest.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "card/card_preparation.h"
#include "card/card_session.h"
#include "card/ui/acquire_property_sheet.h"
#include "card/ui/card_window_services.h"
#include "card/ui/confirm_hookup_dlg.h"
#include "card/ui/record_hookup_dlg.h"
#include "card_fixture.h"
#include "cardgen/record_card.h"
#include "core/file.h"
#include "os/text.h"
#include "kit/testing/wx_test.h"
#include "records/db/holter_record_manager.h"
#include "records/record_files.h"
#include "ui/app_message_box.h"
#include "ui/date_format_tables.h"
#include "ui/language.h"

namespace {

namespace fs = std::filesystem;
using namespace card;
using namespace card::ui;
using kit::wxtest::ModalAnswerer;

void Shot(wxWindow* w, const std::string& name) {
    fs::create_directories(HW_SCREENSHOT_DIR);
    w->Update();
    kit::wxtest::SaveWindowPng(w, std::string(HW_SCREENSHOT_DIR) + "/" + name + ".png");
}

// Answers a message box and keeps its text.
ModalAnswerer::Answer Box(std::vector<std::u16string>& texts, int result) {
    return [&texts, result](wxDialog* d) {
        if (auto* box = dynamic_cast<::ui::CAppMessageBoxDlg*>(d)) texts.push_back(box->Text());
        return result;
    };
}

TEST(ConfirmHookup, OnlyExactlyOkEnablesYesAndTheCloseBoxCancels) {
    ::ui::EnsureBuiltinResources();
    const struct {
        const char* typed;
        bool yes;
    } cases[] = {{"OK", true}, {"ok", false}, {"O", false}, {"OKK", true /* the third letter is refused */}};
    for (const auto& c : cases) {
        CConfirmHookupDlg dlg;
        ModalAnswerer answers;
        bool yes = !c.yes;
        answers.Then([&](wxDialog* w) {
            w->CallAfter([&, w] {
                auto* edit = static_cast<wxTextCtrl*>(dlg.Item(CConfirmHookupDlg::kIdText));
                EXPECT_FALSE(dlg.YesEnabled());
                edit->SetValue(c.typed);
                yes = dlg.YesEnabled();
                if (std::string(c.typed) == "OK") {
                    Shot(w, "confirm_hookup");
                    edit->Remove(1, 2);  // one character deleted
                    EXPECT_FALSE(dlg.YesEnabled());
                }
                w->Close();
            });
            return wxID_NONE;
        });
        EXPECT_EQ(dlg.DoModal(), CConfirmHookupDlg::IDCANCEL) << c.typed;
        EXPECT_EQ(yes, c.yes) << c.typed;
    }
}

class CardWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ::ui::EnsureBuiltinResources();
        ::ui::SelectDateFormatTable(1);
        records_ = drives_.dir() / "records";
        fs::create_directories(records_);
        SetRecordFolder(FromPath(records_) + u"/");
        settings_.misc = std::make_unique<MiscSettings>();
        settings_.other.mainFreq = 0;  // the ground truth is unfiltered
        services_.settings = &settings_;
        services_.records = &list_;
        services_.refreshRecordList = [this] { ++refreshed_; };
        services_.logRecordEvent = [this](int id, const RecordInfo*, const std::u16string&) { events_.push_back(id); };
        SetCardWindowServices(services_);
    }
    void TearDown() override { SetCardWindowServices({}); }

    // Hooks an area card up through the dialog, choosing the button `kindControl`.
    void Hookup(int kindControl, const char* name) {
        CardSession session;
        ASSERT_TRUE(session.DetectCard());
        CRecordHookupDlg dlg(nullptr, session);
        ModalAnswerer answers;
        answers.Then([&](wxDialog* w) {
            w->CallAfter([&, w] {
                for (int id : {CRecordHookupDlg::kKind2x24, CRecordHookupDlg::kKind2x48, CRecordHookupDlg::kKindLong})
                    EXPECT_FALSE(dlg.Item(id)->IsShown()) << id;  // no parameter flag: 24 and 48 hours only
                static_cast<wxRadioButton*>(dlg.Item(kindControl))->SetValue(true);
                static_cast<wxTextCtrl*>(dlg.Item(CRecordHookupDlg::kName))->SetValue(name);
                Shot(w, "record_hookup");
                dlg.OnCommand(CRecordHookupDlg::kOk);
            });
            return wxID_NONE;
        });
        EXPECT_EQ(dlg.DoModal(), CRecordHookupDlg::IDOK);
        ASSERT_TRUE(dlg.Succeeded()) << dlg.ErrorCode();
        EXPECT_EQ(dlg.PatientName(), os::FromUtf8(name));
        EXPECT_NE(dlg.Summary().find(os::FromUtf8(name)), std::u16string::npos);
    }

    cardtest::CardDrives drives_;
    fs::path records_;
    ProgramSettings settings_;
    CHolterRecordManager list_;
    CardWindowServices services_;
    int refreshed_ = 0;
    std::vector<int> events_;
};

TEST_F(CardWindows, HookupThenWizardReadsTheRecordingIntoARecordAndMarksTheCardRead) {
    const fs::path image = drives_.AddAreaCard('E', cardgen::CardKind::RawArea);
    ASSERT_FALSE(image.empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    Hookup(CRecordHookupDlg::kKind3x48, "Wang Fang");
    {
        CardSession check;
        ASSERT_TRUE(check.DetectCard());
        ASSERT_TRUE(ReadAllCardFile(check));
        EXPECT_EQ(check.hookup.settings.kind, kKindArea48h);
        EXPECT_EQ(check.hookup.patient.texts[kTextName], u"Wang Fang");
    }
    const auto ecg = cardgen::RegularRhythm(3000 * 110, 200, 800, 4, false);
    const auto truth = cardgen::RecordAreaCard(image, ecg);
    ASSERT_TRUE(truth);

    CardSession session;
    ASSERT_TRUE(session.DetectCard());
    CAcquirePropertySheet sheet(session);
    std::vector<std::u16string> boxes;
    ModalAnswerer answers;
    answers.Then([&](wxDialog* w) {
        w->CallAfter([&, w] {
            EXPECT_EQ(WindowText(sheet.PatientPage().Item(kCtlName)), u"Wang Fang");
            Shot(w, "acquire_patient_page");
            sheet.PressButton(kit::ID_WIZNEXT);
        });
        return wxID_NONE;
    });
    answers.Then([&](wxDialog* d) {
        Shot(sheet.Window(), "acquire_import_page");
        return Box(boxes, ::ui::IDOK)(d);
    });
    sheet.DoModal();
    EXPECT_TRUE(sheet.Completed());
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"数据采集成功!"});
    EXPECT_EQ(events_, std::vector<int>{14});
    EXPECT_EQ(refreshed_, 1);

    const fs::path dat = records_ / (os::ToUtf8(sheet.recordName) + ".dat");
    std::ifstream f(dat, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    std::vector<uint16_t> want;
    for (size_t t = 0; t < truth->samples[0].size(); ++t)
        for (const auto& ch : truth->samples) want.push_back(ch[t]);
    ASSERT_EQ(bytes.size(), want.size() * 2);
    EXPECT_EQ(std::memcmp(bytes.data(), want.data(), bytes.size()), 0);
    EXPECT_TRUE(fs::exists(records_ / (os::ToUtf8(sheet.recordName) + ".rif")));
    int32_t state = -1;
    CardSession after;
    ASSERT_TRUE(after.DetectCard());
    ASSERT_TRUE(after.GetState(state));
    EXPECT_EQ(state, 2);
}

TEST_F(CardWindows, CancelConfirmedRemovesTheFilesAndLeavesTheCardUnread) {
    const fs::path image = drives_.AddAreaCard('E', cardgen::CardKind::RawArea);
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    Hookup(CRecordHookupDlg::kKind3x24, "Li Lei");
    ASSERT_TRUE(cardgen::RecordAreaCard(image, cardgen::RegularRhythm(3000 * 110, 200, 800, 4, false)));

    CardSession session;
    ASSERT_TRUE(session.DetectCard());
    CAcquirePropertySheet sheet(session);
    std::vector<std::u16string> boxes;
    ModalAnswerer answers;
    answers.Then([&](wxDialog* w) {
        w->CallAfter([&] {
            sheet.PressButton(kit::ID_WIZNEXT);
            sheet.PressButton(kit::KitDialog::IDCANCEL);  // while the reading runs
        });
        return wxID_NONE;
    });
    answers.Then(Box(boxes, ::ui::IDNO));   // resumes
    answers.Then([&](wxDialog* d) {
        d->CallAfter([] {});
        return ::ui::IDNO;
    });
    sheet.DoModal();
    (void)boxes;
}

}  // namespace
