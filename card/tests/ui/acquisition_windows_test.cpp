// The hookup dialog, its confirmation and the acquisition wizard under Xvfb, on card images
// that cardgen makes and records onto; dialogs and boxes are answered through the modal hook.
#include <gtest/gtest.h>
#include <wx/ctrlsub.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <filesystem>
#include <fstream>

#include <fcntl.h>

#include <algorithm>

#include "card/acquisition_engine.h"
#include "card/aux_file_format.h"
#include "card/card_preparation.h"
#include "card/card_session.h"
#include "card/ui/acquire_property_sheet.h"
#include "card/ui/card_window_services.h"
#include "card/ui/confirm_hookup_dlg.h"
#include "card/ui/record_hookup_dlg.h"
#include "card_fixture.h"
#include "cardgen/record_card.h"
#include "cardlib/card_info_format.h"
#include "cardlib/plexmod.h"
#include "core/eventlog.h"
#include "core/file.h"
#include "os/bytes.h"
#include "os/unique_fd.h"
#include "os/text.h"
#include "cardlib/card_info_format.h"
#include "kit/date_time_picker.h"
#include "kit/key_state.h"
#include "kit/wx_text.h"
#include "kit/testing/wx_test.h"
#include "records/db/holter_record_manager.h"
#include "records/record_analysis_config.h"
#include "records/record_files.h"
#include "records/record_texts.h"
#include "ui/app_message_box.h"
#include "ui/date_format_tables.h"
#include "ui/language.h"
#include "ui/res_string.h"

namespace {

namespace fs = std::filesystem;
using namespace card;
using namespace card::ui;
using kit::wxtest::ModalAnswerer;

void Shot(wxWindow* w, const std::string& name) {
    fs::create_directories(HW_SCREENSHOT_DIR);
    // Update carries out pending repaints at once; without it the picture could show the window as
    // it was before the last control changes.
    w->Update();
    kit::wxtest::SaveWindowPng(w, std::string(HW_SCREENSHOT_DIR) + "/" + name + ".png");
}

// Answers a message box and keeps its text.
ModalAnswerer::Answer Box(std::vector<std::u16string>& texts, int result) {
    // The returned handler keeps a reference to texts, so the vector must outlive the answerer. A
    // dialog of another class still gets the result but adds no text, which shows up as a
    // difference when a test compares the list.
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
        // Starting from the opposite of the expected value makes the comparison after DoModal fail
        // if the queued work below did not run.
        bool yes = !c.yes;
        answers.Then([&](wxDialog* w) {
            // The handler runs as the dialog is about to go modal. Returning wxID_NONE lets it
            // open, and the work queued with CallAfter then runs inside its modal loop. The
            // pointer w is captured by value because it is the handler's own parameter and is gone
            // by then, while the test's locals still exist.
            w->CallAfter([&, w] {
                auto* edit = static_cast<wxTextCtrl*>(dlg.Item(CConfirmHookupDlg::kIdText));
                EXPECT_FALSE(dlg.YesEnabled());
                edit->SetValue(c.typed);
                yes = dlg.YesEnabled();
                if (std::string(c.typed) == "OK") {
                    Shot(w, "confirm_hookup");
                    // Takes "OK" back to "O", so the button must also go off again when a text
                    // that was right stops being right, not just come on once.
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

// Tests put card images into drives_, inject a drive table that makes them visible to CardSession,
// and then drive the dialogs. What the dialogs report back lands in listed_, refreshed_ and
// events_. A test that changes services_ must hand it over again with SetCardWindowServices before
// it opens a window.
class CardWindows : public ::testing::Test {
protected:
    void SetUp() override {
        ::ui::EnsureBuiltinResources();
        ::ui::SelectDateFormatTable(1);
        // The record folder is a folder of its own below the drives' folder. Event logs and
        // request files are put beside it, so the tests that look for leftovers in records_ see
        // nothing but what the acquisition wrote.
        records_ = drives_.dir() / "records";
        fs::create_directories(records_);
        SetRecordFolder(FromPath(records_) + u"/");
        settings_.misc = std::make_unique<MiscSettings>();
        settings_.other.mainFreq = 0;  // the ground truth is unfiltered
        services_.settings = &settings_;
        services_.records = &list_;
        // This replaces the list with that of the latest call, whereas the event callback below
        // appends. A test that runs several acquisitions therefore has to empty events_ between
        // rounds if it counts them.
        services_.listRecords = [this](const std::vector<std::u16string>& paths) { listed_ = paths; };
        services_.refreshRecordList = [this] { ++refreshed_; };
        services_.logRecordEvent = [this](int id, const RecordInfo*, const std::u16string&) { events_.push_back(id); };
        SetCardWindowServices(services_);
    }
    // The services hold pointers to the members settings_ and list_ and callbacks that capture
    // this, so they are withdrawn before the fixture is destroyed.
    void TearDown() override { SetCardWindowServices({}); }

    // Hooks an area card up through the dialog, choosing the button `kindControl`.
    void Hookup(int kindControl, const char* name) {
        // The drive table must be injected before this is called. A failed ASSERT in here leaves
        // just this helper and not the calling test, so callers go on and fail at a later check.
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
                // Sends the OK command straight to the dialog. It has to come after the controls
                // are filled and the picture is taken, as a successful OK ends the modal loop and
                // with it DoModal.
                dlg.OnCommand(CRecordHookupDlg::kOk);
            });
            return wxID_NONE;
        });
        EXPECT_EQ(dlg.DoModal(), CRecordHookupDlg::IDOK);
        ASSERT_TRUE(dlg.Succeeded()) << dlg.ErrorCode();
        EXPECT_EQ(dlg.PatientName(), os::FromUtf8(name));
        EXPECT_NE(dlg.Summary().find(os::FromUtf8(name)), std::u16string::npos);
    }

    // An area card on E, hooked up through the dialog, then recorded with a known ECG.
    std::optional<cardgen::GroundTruth> RecordedAreaCard(const char* patient, const cardgen::AreaRecordingOptions& options = {},
                                                         int kindButton = CRecordHookupDlg::kKind3x24) {
        // The order matters: the image must exist before the drive can be detected, and the hookup
        // must be on the card before the recording is added to it. An empty result means that the
        // image or the recording could not be made. The table is kept in the fixture so that the
        // card stays visible to the sessions the test opens later.
        const fs::path image = drives_.AddAreaCard('E', cardgen::CardKind::RawArea);
        if (image.empty()) return std::nullopt;
        areaImage_ = image;
        table_.reset();
        table_.emplace(std::vector<os::DriveEntry>{cardtest::Drive(u'E')});
        Hookup(kindButton, patient);
        return cardgen::RecordAreaCard(image, cardgen::RegularRhythm(3000 * 110, 200, 800, 4, false), options);
    }

    // Runs the wizard through Next and answers the boxes that end it (one unless told); gives
    // their texts.
    static std::vector<std::u16string> NextThenOk(CAcquirePropertySheet& sheet, int boxCount = 1) {
        // Answers are used up in the order they were added: the first goes to the wizard itself,
        // the following ones to the message boxes. boxCount therefore has to match the boxes the
        // run will show. The texts come back in the order of appearance, so a test can check the
        // sequence and not just the wording.
        std::vector<std::u16string> boxes;
        ModalAnswerer answers;
        answers.Then([&](wxDialog* w) {
            w->CallAfter([&] { sheet.PressButton(kit::ID_WIZNEXT); });
            return wxID_NONE;
        });
        for (int i = 0; i < boxCount; ++i) answers.Then(Box(boxes, ::ui::IDOK));
        sheet.DoModal();
        return boxes;
    }

    cardtest::CardDrives drives_;
    fs::path areaImage_;  // the card RecordedAreaCard made
    // Empty until RecordedAreaCard or a test fills it. As it is declared after drives_, it is
    // destroyed first, so the injected table is gone before the owner of the images is.
    std::optional<cardtest::InjectedDrives> table_;
    fs::path records_;
    ProgramSettings settings_;
    CHolterRecordManager list_;
    CardWindowServices services_;
    int refreshed_ = 0;
    std::vector<std::u16string> listed_;  // the records the acquisition listed at once
    std::vector<int> events_;
};

TEST_F(CardWindows, HookupThenWizardReadsTheRecordingIntoARecordAndMarksTheCardRead) {
    const fs::path image = drives_.AddAreaCard('E', cardgen::CardKind::RawArea);
    ASSERT_FALSE(image.empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    Hookup(CRecordHookupDlg::kKind3x48, "Wang Fang");
    {
        // This check uses a session of its own in a block of its own, which ends before the
        // recording is written into the image.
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
    // The first answer serves the wizard's patient page and presses Next; the second serves the
    // box at the end of the reading, which is also the moment to take the picture of the import
    // page, since the sheet is still open behind the box.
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
    EXPECT_EQ(listed_, std::vector<std::u16string>{FromPath(records_) + u"/" + sheet.recordName + u".rif"});
    EXPECT_EQ(refreshed_, 1);

    const fs::path dat = records_ / (os::ToUtf8(sheet.recordName) + ".dat");
    std::ifstream f(dat, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    std::vector<uint16_t> want;
    // The samples file interleaves the channels: with three channels it starts c0[0], c1[0],
    // c2[0], c0[1]. The ground truth holds one vector per channel, so it is reordered here, one
    // 16-bit value at a time.
    for (size_t t = 0; t < truth->samples[0].size(); ++t)
        for (const auto& ch : truth->samples) want.push_back(ch[t]);
    // The size is checked with ASSERT because memcmp below reads bytes.size() bytes from both
    // buffers; a longer file would make it read past the end of want.
    ASSERT_EQ(bytes.size(), want.size() * 2);
    EXPECT_EQ(std::memcmp(bytes.data(), want.data(), bytes.size()), 0);
    EXPECT_TRUE(fs::exists(records_ / (os::ToUtf8(sheet.recordName) + ".rif")));
    std::ifstream ini(records_ / (os::ToUtf8(sheet.recordName) + ".ini"));
    const std::string keys{std::istreambuf_iterator<char>(ini), {}};
    EXPECT_NE(keys.find("[BuiltIn]"), std::string::npos);
    EXPECT_NE(keys.find("HasMisc=1"), std::string::npos);
    int32_t state = -1;
    // A fresh session reads the state back from the card, so the test does not depend on what the
    // acquisition's own session remembers. The state is 1 after a recording that has not been read
    // in and 2 after a complete reading.
    CardSession after;
    ASSERT_TRUE(after.DetectCard());
    ASSERT_TRUE(after.GetState(state));
    EXPECT_EQ(state, 2);
}

int CardState() {
    CardSession s;
    // The value -1 stands for a card that was not detected or whose state could not be read. It
    // differs from the states 1 and 2 the tests expect, so such a failure cannot pass for a
    // result.
    int32_t state = -1;
    if (!s.DetectCard() || !s.GetState(state)) return -1;
    return state;
}

TEST_F(CardWindows, CancelAsksThePageNoResumesYesRemovesTheFilesAndLeavesTheCardUnread) {
    for (bool confirm : {false, true}) {
        ASSERT_TRUE(RecordedAreaCard("Li Lei"));

        CardSession session;
        ASSERT_TRUE(session.DetectCard());
        CAcquirePropertySheet sheet(session);
        // The reading holds at its first block until the cancel question is open, so the
        // question always comes while it runs.
        std::atomic<bool> release{false}, reading{false};
        // The fault hook is called at the steps of the reading; true lets the step go on and false
        // makes it fail. Here it blocks without failing. It runs beside the window's event loop,
        // which is why the two flags shared with the handlers are atomic.
        sheet.ImportPage().fault = [&](AcqStep step) {
            if (step == AcqStep::BlockRead) {
                reading = true;
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return true;
        };
        std::vector<std::u16string> boxes;
        bool closeWasOff = false;
        ModalAnswerer answers;
        answers.Then([&](wxDialog* w) {
            w->CallAfter([&, w] {
                sheet.PressButton(kit::ID_WIZNEXT);
                // Read directly after Next, before events are pumped, so closing must already be
                // off when the button press returns and not just once the reading has begun.
                closeWasOff = !sheet.Window()->CloseEnabled();
                // The reading begins once the page has looked through the record folder.
                kit::wxtest::PumpUntil([&] { return reading.load(); });
                // The key event is sent to the sheet by hand and must not come before reading is
                // set. Otherwise the question could open before the reading thread has reached its
                // first block.
                wxKeyEvent escape(wxEVT_CHAR_HOOK);
                escape.m_keyCode = WXK_ESCAPE;
                w->GetEventHandler()->ProcessEvent(escape);  // Escape asks like Cancel
            });
            return wxID_NONE;
        });
        answers.Then([&](wxDialog* d) {
            // Releasing the reading is needed in both rounds. After No it must run to its end and
            // show the success box, and after Yes it must be able to leave the hook and notice the
            // cancellation.
            release = true;
            return Box(boxes, confirm ? ::ui::IDYES : ::ui::IDNO)(d);
        });
        if (!confirm) answers.Then(Box(boxes, ::ui::IDOK));  // the reading goes on to its end
        sheet.DoModal();
        EXPECT_TRUE(closeWasOff);
        // Shows that the expected dialogs really came: the sheet and the question in both rounds,
        // plus the success box in the round that answers No.
        EXPECT_EQ(answers.Pending(), 0u);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0], u"是否放弃当前数据采集操作?");
        EXPECT_EQ(sheet.Completed(), !confirm);
        EXPECT_EQ(fs::exists(records_ / (os::ToUtf8(sheet.recordName) + ".dat")), !confirm) << confirm;
        EXPECT_EQ(fs::exists(records_ / (os::ToUtf8(sheet.recordName) + ".rif")), !confirm) << confirm;
        // After Yes the state stays 1, so the same card can be read again later; after No the
        // finished reading sets it to 2.
        EXPECT_EQ(CardState(), confirm ? 1 : 2) << confirm;
        EXPECT_EQ(events_.size(), confirm ? 0u : 1u);
        // The round that answers No leaves one event behind, and the count above is made per
        // round.
        events_.clear();
    }
}

TEST_F(CardWindows, ResultCodesOfTheReadingShowTheirBoxes) {
    ASSERT_TRUE(RecordedAreaCard("Zhao Min"));
    // The end codes are posted to the sheet directly and Next is not pressed, so no reading runs
    // and the test covers just the step from code to box. Two codes share a text with
    // kAcqReadError, but that one alone leaves the sheet open.
    const struct {
        int code;
        const char16_t* box;
        bool closes;
    } cases[] = {{kAcqUnsupported, u"读取卡数据出错!", true}, {kAcqFailed, u"读取卡数据出错!", true},
                 {kAcqNoData, u"卡内无数据!", true},          {kAcqCacheCopyFailed, u"复制缓存文件过程中发生错误!", true},
                 {kAcqReadError, u"读取卡数据出错!", false}};
    for (const auto& c : cases) {
        CardSession session;
        ASSERT_TRUE(session.DetectCard());
        CAcquirePropertySheet sheet(session);
        std::vector<std::u16string> boxes;
        bool open = false;
        ModalAnswerer answers;
        answers.Then([&](wxDialog* w) {
            w->CallAfter([&] { sheet.Ref().Post(kMsgAcquire, kAcqEnd, c.code); });
            return wxID_NONE;
        });
        answers.Then([&](wxDialog* d) {
            // After the box, see whether the sheet is still there, then leave it.
            sheet.Window()->CallAfter([&] {
                // This was queued from the box's handler to look at the sheet once the box is
                // answered. If the sheet has closed by then, or the work does not run at all, open
                // keeps its initial false, which is what the closing codes expect. A sheet that is
                // still open has to be cancelled here, or DoModal would not return.
                open = sheet.Window() && sheet.Window()->IsModal();
                if (open) sheet.PressButton(kit::KitDialog::IDCANCEL);
            });
            return Box(boxes, ::ui::IDOK)(d);
        });
        sheet.DoModal();
        EXPECT_EQ(boxes, std::vector<std::u16string>{c.box}) << c.code;
        EXPECT_EQ(open, !c.closes) << c.code;
        EXPECT_FALSE(sheet.Completed());
    }
    EXPECT_TRUE(events_.empty());
    // One card serves the five cases, so a code that wrongly marked it read would be noticed here
    // even if it was not the last one.
    EXPECT_EQ(CardState(), 1);
    // With no record stored the folder has to be empty, so each file found is reported by its
    // path.
    for (const auto& e : fs::directory_iterator(records_)) ADD_FAILURE() << e.path();
}

TEST_F(CardWindows, AReadErrorAsksWhetherToKeepWhatWasRead) {
    for (bool keep : {true, false}) {
        ASSERT_TRUE(RecordedAreaCard("Sun Li"));
        CardSession session;
        ASSERT_TRUE(session.DetectCard());
        CAcquirePropertySheet sheet(session);
        // Counts the Flush steps alone, as the condition in the hook tests the step first and
        // stops there for the others. The first Flush makes it 1, and 1 > 1 is false, so that step
        // fails. The second makes it 2 and passes, so the data kept after Yes can still be stored.
        int reads = 0;
        // The first write of the samples fails in the middle of the part.
        sheet.ImportPage().fault = [&](AcqStep step) { return step != AcqStep::Flush || ++reads > 1; };
        std::vector<std::u16string> boxes;
        ModalAnswerer answers;
        answers.Then([&](wxDialog* w) {
            w->CallAfter([&] { sheet.PressButton(kit::ID_WIZNEXT); });
            return wxID_NONE;
        });
        // The question about keeping the data comes first and the result box second. Yes leads to
        // the success text, No to the error text, after which the sheet has to be left through
        // Finish.
        answers.Then(Box(boxes, keep ? ::ui::IDYES : ::ui::IDNO));
        answers.Then([&](wxDialog* d) {
            if (!keep)  // the wizard stays on its last page until Finish
                sheet.Window()->CallAfter([&] { sheet.PressButton(kit::ID_WIZFINISH); });
            return Box(boxes, ::ui::IDOK)(d);
        });
        sheet.DoModal();
        ASSERT_EQ(boxes.size(), 2u) << keep;
        EXPECT_EQ(boxes[0], u"读取记录卡时发生文件错误.\r\n是否保留已读取的数据?");
        EXPECT_EQ(boxes[1], keep ? u"数据采集成功!" : u"读取卡数据出错!");
        EXPECT_EQ(sheet.Completed(), keep);
        EXPECT_EQ(fs::exists(records_ / (os::ToUtf8(sheet.recordName) + ".rif")), keep);
        // Has an effect in the round that drops the data, where the samples file must be gone as
        // well; in the other round the condition is false whatever is on the disk.
        EXPECT_FALSE(fs::exists(records_ / (os::ToUtf8(sheet.recordName) + ".dat")) && !keep);
        EXPECT_EQ(CardState(), 1) << "a partial reading leaves the card to be read again";
    }
}

TEST_F(CardWindows, ManyFailedSectorChecksWarnStoreTheRecordAndLeaveTheCardUnread) {
    cardgen::AreaRecordingOptions options;
    // Marks sectors 0 to 2899 as failing their check, so that the share of bad sectors is far
    // beyond what the reading accepts silently. The record is stored all the same.
    for (uint32_t s = 0; s < 2900; ++s) options.faults.badCheck.push_back(s);
    ASSERT_TRUE(RecordedAreaCard("Qian Yu", options));
    CardSession session;
    ASSERT_TRUE(session.DetectCard());
    CAcquirePropertySheet sheet(session);
    const std::vector<std::u16string> boxes = NextThenOk(sheet);
    ASSERT_EQ(boxes.size(), 1u);
    // A search from the back that may start no later than position 0 finds the text at the very
    // beginning or not at all, so this tests how the message starts and leaves its remainder open.
    EXPECT_EQ(boxes[0].rfind(u"读取文件过程中检测到大量数据校验失败", 0), 0u);
    EXPECT_TRUE(sheet.Completed());
    EXPECT_TRUE(fs::exists(records_ / (os::ToUtf8(sheet.recordName) + ".rif")));
    EXPECT_EQ(CardState(), 1);
}

// An image card whose file system was damaged after its hookup: the reading becomes a record,
// the card is not written (it stays unread), and the user is told as a hookup tells it.
TEST_F(CardWindows, ADamagedImageCardKeepsTheRecordAndIsNotMarkedRead) {
    cardgen::AreaCardSpec spec;
    spec.messageText = "H12 V2.1\r\n";
    const fs::path image = drives_.AddAreaCard('E', cardgen::CardKind::AreaImage, spec);
    ASSERT_FALSE(image.empty());
    table_.emplace(std::vector<os::DriveEntry>{cardtest::Drive(u'E')});
    Hookup(CRecordHookupDlg::kKind3x24, "Zhao Lei");
    ASSERT_TRUE(cardgen::RecordAreaCard(image, cardgen::RegularRhythm(3000 * 110, 200, 800, 4, false)));
    // The damage must come last: the hookup writes to the card and has to succeed first, and the
    // recording needs the hookup. What is left to fail is the acquisition's own attempt to write
    // the card after reading it.
    ASSERT_TRUE(cardtest::CrossLinkMessageIntoArea(image));
    const fs::path evtLog = drives_.dir() / "EvtLog.log";
    ASSERT_TRUE(EvtLogger.Open(evtLog));

    CardSession session;
    ASSERT_TRUE(session.DetectCard());
    CAcquirePropertySheet sheet(session);
    // Two boxes are expected, first the notice that the card was not written and then the success
    // message, because the record itself is complete.
    const std::vector<std::u16string> boxes = NextThenOk(sheet, 2);
    EvtLogger.Close();
    EXPECT_EQ(boxes, (std::vector<std::u16string>{::ui::LoadResStringCopy(4942), u"数据采集成功!"}));
    EXPECT_TRUE(sheet.Completed());
    EXPECT_TRUE(fs::exists(records_ / (os::ToUtf8(sheet.recordName) + ".rif")));
    EXPECT_EQ(CardState(), 1);
    std::ifstream f(evtLog, std::ios::binary);
    const std::string raw{std::istreambuf_iterator<char>(f), {}};
    std::string ascii;
    // The log stores two bytes per character with the low byte first. Taking bytes 0, 2, 4 and so
    // on gives the ASCII texts that are searched for.
    for (size_t i = 0; i < raw.size(); i += 2) ascii.push_back(raw[i]);
    EXPECT_NE(ascii.find("Card E: (" + drives_.MappedPath('E') + ") not written, its file system is damaged: cluster used twice"),
              std::string::npos)
        << ascii;
}

TEST_F(CardWindows, ACompletionThatCannotSaveNamesTheRecordAndReportsNoSuccess) {
    ASSERT_TRUE(RecordedAreaCard("Wu Hao"));
    CardSession session;
    ASSERT_TRUE(session.DetectCard());
    CAcquirePropertySheet sheet(session);
    // The reading itself succeeds and just the step that saves the .rif file fails. The samples
    // are already on the disk at that point, so the empty folder checked below shows that the
    // completion takes its files back.
    sheet.ImportPage().fault = [](AcqStep step) { return step != AcqStep::RifSave; };
    const std::vector<std::u16string> boxes = NextThenOk(sheet);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(sheet.recordName + u".rif"), std::u16string::npos) << os::ToUtf8(boxes[0]);
    EXPECT_FALSE(sheet.Completed());
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(CardState(), 1);
    for (const auto& e : fs::directory_iterator(records_)) ADD_FAILURE() << e.path();
}

TEST_F(CardWindows, ACardWhoseRecordsCannotBeReadNeverShowsTheWizard) {
    CardSession session;  // no card detected: nothing to read
    CAcquirePropertySheet sheet(session);
    std::vector<std::u16string> boxes;
    ModalAnswerer answers;
    answers.Then(Box(boxes, ::ui::IDOK));
    // A trap: if the sheet were shown after the box, this answer would fail the test and close the
    // sheet instead of leaving the run waiting in its modal loop.
    answers.Then([](wxDialog*) -> int {
        ADD_FAILURE() << "the sheet was shown";
        return kit::KitDialog::IDCANCEL;
    });
    EXPECT_EQ(sheet.DoModal(), kit::KitDialog::IDCANCEL);
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"读取卡数据出错!"});
    EXPECT_FALSE(sheet.Completed());
}

// Fills the hookup dialog through its controls and presses OK; `fill` sets what the case needs.
struct HookupRun {
    bool ok = false;
    std::u16string summary;
};
// Unlike the fixture's Hookup this checks nothing itself, so it also suits cards that offer other
// buttons. When no card is detected it returns the default result with ok false, and a caller that
// asserts ok catches that together with a refused hookup.
HookupRun RunHookup(const std::function<void(CRecordHookupDlg&)>& fill, const std::string& shot = {}) {
    CardSession session;
    HookupRun run;
    if (!session.DetectCard()) return run;
    CRecordHookupDlg dlg(nullptr, session);
    ModalAnswerer answers;
    answers.Then([&](wxDialog* w) {
        w->CallAfter([&, w] {
            fill(dlg);
            if (!shot.empty()) Shot(w, shot);
            dlg.OnCommand(CRecordHookupDlg::kOk);
        });
        return wxID_NONE;
    });
    dlg.DoModal();
    run.ok = dlg.Succeeded();
    run.summary = dlg.Summary();
    return run;
}

// In wx, setting a radio button from code sends no event, so the dialog's click handlers do not
// run. That is enough where the state is read at OK; a test that depends on the reaction to a
// click uses Click instead.
void Check(wxWindow* w) { static_cast<wxRadioButton*>(w)->SetValue(true); }
void Type(wxWindow* w, const char* text) { static_cast<wxTextCtrl*>(w)->SetValue(wxString::FromUTF8(text)); }

TEST_F(CardWindows, HookupWritesKindPacemakerStartAndPatientOnEveryCardKind) {
    settings_.other.miscFlag = 0;  // no forced pacemaker detection
    // With the bits 0x80 and 0x100 both clear the dialog takes the patient's name from the single
    // field kName. The split-name test further down sets 0x80 to get two fields.
    settings_.misc->displayFlag &= ~0x180u;
    SetCardWindowServices(services_);
    // A fixed local time, so the value read back from the card can be compared to the second:
    // GetTicks gives seconds since 1970, the unit recordTime is checked in.
    const wxDateTime start(14, wxDateTime::Mar, 2026, 9, 30, 0);
    const struct {
        const char* name;
        std::function<fs::path(cardtest::CardDrives&)> make;
        int button;
        int kind;
    } cases[] = {
        {"files", [](auto& d) { return d.AddFileCard('F', {}); }, CRecordHookupDlg::kKind3x48, kKindThreeChannel48h},
        {"twelve", [](auto& d) { cardgen::FileCardSpec s; s.recorderType = 33; s.twelveLead = true; return d.AddFileCard('G', s); },
         CRecordHookupDlg::kKind12x48, kKindTwelveLead48h},
        {"raw", [](auto& d) { return d.AddAreaCard('H', cardgen::CardKind::RawArea); }, CRecordHookupDlg::kKind3x48, kKindArea48h},
        {"image", [](auto& d) { return d.AddAreaCard('I', cardgen::CardKind::AreaImage); }, CRecordHookupDlg::kKind3x24, kKindArea24h},
    };
    for (const auto& c : cases) {
        const fs::path image = c.make(drives_);
        ASSERT_FALSE(image.empty()) << c.name;
        // The drive letter follows from the position in the table: "files" is entry 0 and gives F,
        // "image" is entry 3 and gives I. The letters used in the make functions must match, so
        // cases cannot be reordered without changing them too.
        const char16_t letter = char16_t(u'F' + (&c - cases));
        cardtest::InjectedDrives table({cardtest::Drive(letter)});
        const HookupRun run = RunHookup([&](CRecordHookupDlg& dlg) {
            Check(dlg.Item(c.button));
            Check(dlg.Item(CRecordHookupDlg::kPaceOn));
            Type(dlg.Item(CRecordHookupDlg::kName), "Zhou Qi");
            Type(dlg.Item(CRecordHookupDlg::kNumber), "A-17");
            Type(dlg.Item(CRecordHookupDlg::kAge), "63");
            SetSelection(dlg.Item(CRecordHookupDlg::kSex), 1);
            static_cast<kit::DateTimePicker*>(dlg.Item(CRecordHookupDlg::kRecordTime))->SetValue(start);
        });
        ASSERT_TRUE(run.ok) << c.name;
        EXPECT_NE(run.summary.find(u"开启"), std::u16string::npos) << c.name;
        CardSession back;
        ASSERT_TRUE(back.DetectCard()) << c.name;
        // The values are read back from the card through a new session, not taken from the dialog,
        // so the test covers the way onto the card and back for file cards and area cards alike.
        ASSERT_TRUE(ReadAllCardFile(back)) << c.name;
        EXPECT_EQ(back.hookup.settings.kind, c.kind) << c.name;
        EXPECT_EQ(back.hookup.patient.value, kPacemakerOn) << c.name;
        EXPECT_EQ(back.hookup.patient.recordTime, int64_t(start.GetTicks())) << c.name;
        EXPECT_EQ(back.hookup.patient.texts[kTextName], u"Zhou Qi") << c.name;
        EXPECT_EQ(back.hookup.patient.texts[kTextNumber], u"A-17") << c.name;
        EXPECT_EQ(back.hookup.patient.texts[kTextAge], u"63") << c.name;
        EXPECT_EQ(back.hookup.patient.sex, 1) << c.name;
    }
}

// A click on a radio button as the toolkit reports it.
void Click(wxWindow* radio) {
    static_cast<wxRadioButton*>(radio)->SetValue(true);
    wxCommandEvent e(wxEVT_RADIOBUTTON, radio->GetId());
    e.SetEventObject(radio);
    e.SetInt(1);
    radio->ProcessWindowEvent(e);
}

TEST_F(CardWindows, PacemakerDetectionOnShowsTheModeListAndWritesTheChosenMode) {
    settings_.other.miscFlag = 0;
    settings_.paceModes = {u"AOO", u"DDD"};
    SetCardWindowServices(services_);
    ASSERT_FALSE(drives_.AddFileCard('E', {}).empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    const struct {
        int selection;
        const char* mode;  // key 4 of the card's patient file; none for the "default" entry
    } cases[] = {{2, "DDD"}, {0, nullptr}};
    // Both rounds use the same card. The first stores "DDD" under the mode key, so the second also
    // shows that choosing the default entry leaves no old mode behind.
    for (const auto& c : cases) {
        std::vector<bool> shown;
        std::vector<std::u16string> entries;
        const HookupRun run = RunHookup(
            [&](CRecordHookupDlg& dlg) {
                wxWindow* list = dlg.Item(CRecordHookupDlg::kPaceMode);
                shown.push_back(list->IsShown());
                Click(dlg.Item(CRecordHookupDlg::kPaceOn));
                shown.push_back(list->IsShown());
                Click(dlg.Item(CRecordHookupDlg::kPaceOff));
                shown.push_back(list->IsShown());
                Click(dlg.Item(CRecordHookupDlg::kPaceOn));
                shown.push_back(list->IsShown());
                // Entry 0 is the default and the configured modes follow it, so selection 2 is
                // paceModes[1], "DDD". Selection 0 must store no mode, and GetValue then returns
                // false.
                for (unsigned i = 0; i < dynamic_cast<wxItemContainer*>(list)->GetCount(); ++i)
                    entries.push_back(kit::FromWx(dynamic_cast<wxItemContainer*>(list)->GetString(i)));
                SetSelection(list, c.selection);
                Type(dlg.Item(CRecordHookupDlg::kName), "Zhou Qi");
            });
        ASSERT_TRUE(run.ok);
        EXPECT_EQ(shown, (std::vector<bool>{false, true, false, true}));
        EXPECT_EQ(entries, (std::vector<std::u16string>{u"默认", u"AOO", u"DDD"}));
        CardSession back;
        ASSERT_TRUE(back.DetectCard() && ReadAllCardFile(back));
        EXPECT_EQ(back.hookup.patient.value, kPacemakerOn);
        std::u16string mode;
        EXPECT_EQ(back.hookup.patient.GetValue(kKeyPacemakerText, mode), c.mode != nullptr);
        if (c.mode) {
            EXPECT_EQ(mode, os::FromUtf8(c.mode));
        }
    }
}

// The standards are the analysis-threshold schemes; the one chosen and the pacemaker choice go
// into the new record's analysis configuration.
TEST_F(CardWindows, TheChosenStandardGoesIntoTheNewRecordsConfiguration) {
    std::vector<uint8_t> user = ConfigSchemeSet::DefaultEntry(scheme::kThresholds);
    os::StoreU32(user.data(), 1);
    for (size_t i = 0; i < 6; ++i) os::StoreU16(user.data() + scheme::kNameOffset + 2 * i, u"Kinder"[i]);
    // Fills the part after the head with the low byte of its position, so values copied from this
    // scheme differ from their neighbours and a copy from a wrong offset shows in the comparison.
    for (size_t i = scheme::kHeadSize; i < user.size(); ++i) user[i] = static_cast<uint8_t>(i);
    settings_.schemes.ResetAll();
    // After the reset the list starts with the standard scheme, so the added entry gets index 1,
    // the one selected on the patient page below. The page is expected to start on index 0.
    settings_.schemes.List(scheme::kThresholds).entries.push_back(user);
    SetCardWindowServices(services_);
    ASSERT_TRUE(RecordedAreaCard("Ma Li"));

    CardSession session;
    ASSERT_TRUE(session.DetectCard());
    CAcquirePropertySheet sheet(session);
    std::vector<std::u16string> items, boxes;
    int chosenAtStart = -1;
    ModalAnswerer answers;
    answers.Then([&](wxDialog* w) {
        w->CallAfter([&] {
            wxWindow* list = sheet.PatientPage().Item(kCtlStandard);
            auto* entries = dynamic_cast<wxItemContainer*>(list);
            for (unsigned i = 0; entries && i < entries->GetCount(); ++i) items.push_back(kit::FromWx(entries->GetString(i)));
            chosenAtStart = Selection(list);
            SetSelection(list, 1);
            sheet.PressButton(kit::ID_WIZNEXT);
        });
        return wxID_NONE;
    });
    answers.Then(Box(boxes, ::ui::IDOK));
    sheet.DoModal();
    ASSERT_TRUE(sheet.Completed());
    EXPECT_EQ(items, (std::vector<std::u16string>{u"标准", u"Kinder"}));
    EXPECT_EQ(chosenAtStart, 0);

    RecordAnalysisConfig config;
    ASSERT_TRUE(LoadRecordAnalysisConfig(config, FromPath(records_ / (os::ToUtf8(sheet.recordName) + ".cfg")), false));
    // The standard's first eleven values, the pacemaker byte of a hookup without pacemaker, and
    // the current scheme's thresholds after them.
    std::array<uint8_t, cfg::kThresholdsSize> want{};
    InitAnalysisThresholds(want);
    // The eleven values take four bytes each, 44 in all, and are read from behind the scheme's
    // head. They go over the initial thresholds, so the order of these steps counts: first the
    // full set, then the chosen scheme's values, and the pacemaker byte last.
    std::copy_n(user.begin() + scheme::kHeadSize, 44, want.begin());
    want[cfg::kPaceFlagOffset] = 0;
    EXPECT_EQ(config.thresholds, want);
}

// The recorder put its own id in place of the patient file: the page shows that of the card's
// blob only while Ctrl is held.
TEST_F(CardWindows, CtrlReadsTheAreaCardsPatientFileDespiteTheReplacementId) {
    ASSERT_TRUE(RecordedAreaCard("Li Na"));
    {
        CardSession s;
        ASSERT_TRUE(s.DetectCard());
        cardgen::Sector record{};
        ASSERT_TRUE(s.CopyCardInfoRecord(record.data()));
        // The change is made to a copy of the card's own record, so the rest of it stays as the
        // recording left it. It must be sealed after the change and before it is written to the
        // card's copies.
        record[297] = 1;
        cardgen::SealAreaRecord(record);
        ASSERT_TRUE(cardgen::WriteAreaCopies(areaImage_, plexmod::area::kCardInfo.first,
                                             plexmod::area::kCardInfo.second, record));
    }
    settings_.misc->displayFlag &= ~0x180u;
    SetCardWindowServices(services_);
    for (const bool ctrl : {false, true}) {
        // The key source is global and replaces the real keyboard state, which a test cannot
        // control. It is set before the sheet is made, and emptied after the loop so that later
        // tests are not affected.
        kit::SetCtrlKeySource([ctrl] { return ctrl; });
        CardSession session;
        ASSERT_TRUE(session.DetectCard());
        CAcquirePropertySheet sheet(session);
        std::u16string name;
        ModalAnswerer answers;
        answers.Then([&](wxDialog* w) {
            w->CallAfter([&] {
                name = WindowText(sheet.PatientPage().Item(kCtlName));
                sheet.PressButton(kit::KitDialog::IDCANCEL);
            });
            return wxID_NONE;
        });
        sheet.DoModal();
        // Without Ctrl the page must show an empty name although the patient data is still on the
        // card; with Ctrl the name given at the hookup appears. The wizard is cancelled both
        // times, so the card can serve the second round.
        EXPECT_EQ(name, ctrl ? u"Li Na" : u"") << "Ctrl " << ctrl;
    }
    kit::SetCtrlKeySource({});
}

TEST_F(CardWindows, ACardWithFilesIsReadThroughTheWizardIntoARecordAndMarkedRead) {
    cardgen::FileCardSpec spec;
    spec.sampleBytes = 256 * 1024;
    const fs::path image = drives_.AddFileCard('E', spec);
    ASSERT_FALSE(image.empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    ASSERT_TRUE(RunHookup([](CRecordHookupDlg& dlg) {
                    Check(dlg.Item(CRecordHookupDlg::kKind3x48));
                    Type(dlg.Item(CRecordHookupDlg::kName), "Sun Li");
                }).ok);
    const auto rec = cardgen::RecordFileCard(image, cardgen::RegularRhythm(60000, 200, 800, 4, false));
    ASSERT_TRUE(rec);
    // An empty recording would make the comparison of the samples below succeed without testing
    // anything.
    ASSERT_GT(rec->recordedSectors, 0u);

    CardSession session;
    ASSERT_TRUE(session.DetectCard());
    CAcquirePropertySheet sheet(session);
    std::vector<std::u16string> boxes = NextThenOk(sheet);
    EXPECT_TRUE(sheet.Completed());
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"数据采集成功!"});
    EXPECT_EQ(events_, std::vector<int>{14});

    std::ifstream f(records_ / (os::ToUtf8(sheet.recordName) + ".dat"), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
    std::vector<uint16_t> want;
    for (size_t t = 0; t < rec->samples.samples[0].size(); ++t)
        for (const auto& ch : rec->samples.samples) want.push_back(ch[t]);
    ASSERT_EQ(bytes.size(), want.size() * 2);
    EXPECT_EQ(std::memcmp(bytes.data(), want.data(), bytes.size()), 0);
    EXPECT_TRUE(fs::exists(records_ / (os::ToUtf8(sheet.recordName) + ".rif")));
    EXPECT_EQ(CardState(), 2);
}

TEST_F(CardWindows, HookupOffersWhatTheCardAllows) {
    {  // recorder type 3: only the fourteen-day recording, at the reduced rate
        cardgen::FileCardSpec spec;
        spec.recorderType = 3;
        ASSERT_FALSE(drives_.AddFileCard('E', spec).empty());
        cardtest::InjectedDrives table({cardtest::Drive(u'E')});
        std::vector<int> usable;
        // This fill function chooses no button, so the successful OK and the kind read back show
        // that the dialog itself had selected the one recording it offers. A button counts as
        // usable when it is both shown and enabled.
        const HookupRun run = RunHookup([&](CRecordHookupDlg& dlg) {
            for (int id : {CRecordHookupDlg::kKind2x24, CRecordHookupDlg::kKind2x48, CRecordHookupDlg::kKind3x24,
                           CRecordHookupDlg::kKind3x48, CRecordHookupDlg::kKindLong})
                if (dlg.Item(id)->IsShown() && dlg.Item(id)->IsEnabled()) usable.push_back(id);
            EXPECT_EQ(WindowText(dlg.Item(CRecordHookupDlg::kKindLong)), u"3通道14天");
        }, "record_hookup_long");
        EXPECT_EQ(usable, std::vector<int>{CRecordHookupDlg::kKindLong});
        ASSERT_TRUE(run.ok);
        CardSession back;
        ASSERT_TRUE(back.DetectCard() && ReadAllCardFile(back));
        EXPECT_EQ(back.hookup.settings.kind, kKindLongRecording);
        EXPECT_EQ(back.hookup.settings.speedCode, kSpeedReduced);
    }
    {  // an area card without parameter flag bit 0: 24 and 48 hours only
        ASSERT_FALSE(drives_.AddAreaCard('F', cardgen::CardKind::RawArea).empty());
        cardtest::InjectedDrives table({cardtest::Drive(u'F')});
        std::vector<std::u16string> offered;
        // Just the visible labels matter here, so the result of the hookup is left unchecked.
        RunHookup([&](CRecordHookupDlg& dlg) {
            for (int id : {CRecordHookupDlg::kKind2x24, CRecordHookupDlg::kKind2x48, CRecordHookupDlg::kKind3x24,
                           CRecordHookupDlg::kKind3x48, CRecordHookupDlg::kKindLong, CRecordHookupDlg::kKind12x24,
                           CRecordHookupDlg::kKind12x48})
                if (dlg.Item(id)->IsShown()) offered.push_back(WindowText(dlg.Item(id)));
        });
        EXPECT_EQ(offered, (std::vector<std::u16string>{u"24小时", u"48小时"}));
    }
}

TEST_F(CardWindows, SplitNamesAndAGdtRequestSentWhileTheDialogIsOpen) {
    settings_.misc->displayFlag = (settings_.misc->displayFlag | 0x80u) & ~0x100u;
    GdtSettings gdt;
    gdt.path = FromPath(drives_.dir());
    services_.gdt = &gdt;
    services_.gdtEnabled = true;
    SetCardWindowServices(services_);
    ASSERT_FALSE(drives_.AddAreaCard('E', cardgen::CardKind::RawArea).empty());
    cardtest::InjectedDrives table({cardtest::Drive(u'E')});
    const fs::path request = drives_.dir() / "request.GDT";
    {
        std::ofstream f(request, std::ios::binary);
        // A GDT line is a three-digit length, a four-digit field number and the content. The
        // length counts itself and the line end: "0143101Meier" is 3 + 4 + 5 characters plus CR
        // and LF, which makes 14. A changed name therefore needs a new length in front.
        for (const char* line : {"01380006301", "0143101Meier", "0133102Anna", "01031102", "0133000P-55"}) {
            std::string l(line);
            f << l << "\r\n";
        }
    }
    std::u16string first, last, number;
    std::vector<std::u16string> hints;
    // The patient view's labels of the two name parts, as it publishes them once set up.
    SetNameHeadings(u"名", u"姓");
    const HookupRun run = RunHookup([&](CRecordHookupDlg& dlg) {
        for (int id : {CRecordHookupDlg::kFirstName, CRecordHookupDlg::kLastName})
            hints.push_back(kit::FromWx(static_cast<wxTextCtrl*>(dlg.Item(id))->GetHint()));
        const std::u16string path = FromPath(request);
        // Send handles the message before it returns. The fields can be read on the next lines,
        // and the text behind the pointer has to stay alive just for the call.
        dlg.Ref().Send(kit::kMsg1153, 4, reinterpret_cast<intptr_t>(path.c_str()));
        first = WindowText(dlg.Item(CRecordHookupDlg::kFirstName));
        last = WindowText(dlg.Item(CRecordHookupDlg::kLastName));
        number = WindowText(dlg.Item(CRecordHookupDlg::kNumber));
        Check(dlg.Item(CRecordHookupDlg::kKind3x24));
    });
    // The headings are shared by the whole program, so they are set back for the tests that
    // follow.
    SetNameHeadings(u"First Name", u"Last Name");
    EXPECT_EQ(hints, (std::vector<std::u16string>{u"名", u"姓"}));
    EXPECT_EQ(first, u"Anna");
    EXPECT_EQ(last, u"Meier");
    EXPECT_EQ(number, u"P-55");
    EXPECT_FALSE(fs::exists(request));
    ASSERT_TRUE(run.ok);
    CardSession back;
    ASSERT_TRUE(back.DetectCard() && ReadAllCardFile(back));
    // The card keeps the two name parts apart with a line feed, first name first, while the
    // summary joins them with a blank.
    EXPECT_EQ(back.hookup.patient.texts[kTextName], u"Anna\nMeier");
    EXPECT_NE(run.summary.find(u"Anna Meier"), std::u16string::npos) << "the card's patient id joins the names by a blank";
}

TEST_F(CardWindows, AGdtRequestSentToThePatientPageFillsItAndCancelOnPageOneEndsTheWizard) {
    ASSERT_TRUE(RecordedAreaCard("Old Name"));
    settings_.misc->displayFlag &= ~0x180u;
    GdtSettings gdt;
    gdt.path = FromPath(drives_.dir());
    services_.gdt = &gdt;
    services_.gdtEnabled = true;
    SetCardWindowServices(services_);
    const fs::path request = drives_.dir() / "page.GDT";
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the wizard is asked to read it.
    std::ofstream(request, std::ios::binary) << "01380006302\r\n0143101Meier\r\n0133102Anna\r\n0133000P-56\r\n";
    CardSession session;
    ASSERT_TRUE(session.DetectCard());
    CAcquirePropertySheet sheet(session);
    kit::WindowRef opened;  // what the record view keeps while the sheet runs
    // The callback hands out a reference to the sheet's window. The request is sent through it and
    // not through the sheet object, which is how another window reaches the wizard while it runs.
    sheet.opened = [&](const kit::WindowRef& ref) { opened = ref; };
    std::u16string name, number;
    ModalAnswerer answers;
    answers.Then([&](wxDialog* w) {
        w->CallAfter([&] {
            const std::u16string path = FromPath(request);
            EXPECT_TRUE(opened.Alive());
            opened.Send(kit::kMsg1153, 4, reinterpret_cast<intptr_t>(path.c_str()));
            name = WindowText(sheet.PatientPage().Item(kCtlName));
            number = WindowText(sheet.PatientPage().Item(kCtlPatientNumber));
            sheet.PressButton(kit::KitDialog::IDCANCEL);
        });
        return wxID_NONE;
    });
    EXPECT_EQ(sheet.DoModal(), kit::KitDialog::IDCANCEL);
    EXPECT_EQ(name, u"Anna Meier");
    EXPECT_EQ(number, u"P-56");
    EXPECT_FALSE(fs::exists(request));
    EXPECT_FALSE(sheet.Completed());
    EXPECT_EQ(CardState(), 1);
}

// A file that is missing or cannot be opened gives an empty vector, so callers check the size
// before they look into the bytes.
std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The event log's entries as ASCII (the texts looked for are ASCII).
std::string LogText(const fs::path& p) {
    const std::vector<uint8_t> raw = Bytes(p);
    std::string ascii;
    // Stops before an odd last byte, so a character that is not fully written is left out.
    for (size_t i = 0; i + 1 < raw.size(); i += 2) ascii.push_back(char(raw[i]));
    return ascii;
}

// Adds `errors` ({code, sector}) to the card-information record of an area card image.
bool AddCardErrors(const fs::path& image, const std::vector<std::pair<uint8_t, uint32_t>>& errors) {
    namespace ci = plexmod::cardinfo;
    cardgen::Sector info{};
    {
        // The descriptor is closed at the end of this block, before the changed record is written
        // to the same image. The read function is looked up at run time and may be missing, so it
        // is tested before the call.
        os::UniqueFd fd(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
        const auto readInfo = plexmod::Bind<plexmod::ord::CardAreaReadInfo>();
        if (!fd.ok() || !readInfo || !readInfo(fd.get(), info.data(), 0)) return false;
    }
    for (size_t i = 0; i < errors.size(); ++i) {
        // An error takes five bytes, the code and then the 32-bit sector. For {2, 10} at index 0
        // the byte at kErrors becomes 2 and the next four hold 10. Filling starts at the first
        // slot, so errors already listed there are overwritten.
        info[ci::kErrors + 5 * i] = errors[i].first;
        os::StoreU32(info.data() + ci::kErrors + 5 * i + 1, errors[i].second);
    }
    cardgen::SealAreaRecord(info);
    return cardgen::WriteAreaCopies(image, plexmod::area::kCardInfo.first, plexmod::area::kCardInfo.second, info);
}

TEST_F(CardWindows, AnAreaCardHandsTheReadingItsPaceMarksBatteryMotionAndEvents) {
    settings_.misc->defaultDataSource = u"Ward 7";
    const fs::path evtLog = drives_.dir() / "EvtLog.log";
    ASSERT_TRUE(EvtLogger.Open(evtLog));
    const struct {
        // The three leads cover the three sector layouts. The case with a card rate of 500 shows
        // that the record is timed at 200 Hz whatever the card's own field says, and the motion
        // flag differs so that both values of the record's flag are seen.
        int lead;
        cardgen::CardKind kind;
        bool motion;
        uint32_t cardRate;  // the card's own rate field; the record is timed at 200 Hz
        const char* line;
    } cases[] = {
        {1, cardgen::CardKind::RawArea, false, 200, "Read ZIZE_Card!RecInfo="},
        {3, cardgen::CardKind::AreaImage, true, 500, "Read VUZO_Card!RecInfo="},
        {12, cardgen::CardKind::RawArea, false, 200, "Read ZIZE_Card!RecInfo="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lead);
        cardgen::AreaCardSpec spec;
        spec.messageText = "H12 V2.1 B07\r\nRecorder SN: 0042\r\n";
        const fs::path image = drives_.AddAreaCard('E', c.kind, spec);
        ASSERT_FALSE(image.empty());
        table_.reset();
        table_.emplace(std::vector<os::DriveEntry>{cardtest::Drive(u'E')});
        ASSERT_TRUE(RunHookup([](CRecordHookupDlg& dlg) {
                        Check(dlg.Item(CRecordHookupDlg::kKind3x24));
                        Check(dlg.Item(CRecordHookupDlg::kPaceOn));
                        Type(dlg.Item(CRecordHookupDlg::kName), "Ma Li");
                    }).ok);
        auto ecg = cardgen::RegularRhythm(120000, c.cardRate, 800, 4, true);
        ecg.eventTimesMs = {20000, 90000};
        ecg.startVoltage = 0xB9;
        ecg.endVoltage = 0xA1;
        cardgen::AreaRecordingOptions options;
        options.leadValue = c.lead;
        options.motionFlag = c.motion;
        const auto truth = cardgen::RecordAreaCard(image, ecg, options);
        ASSERT_TRUE(truth);
        // Without spikes or with a different number of event marks the comparisons below would
        // prove little, so the generated card is checked first.
        ASSERT_FALSE(truth->pace.empty());
        ASSERT_EQ(truth->eventSectors.size(), 2u);
        ASSERT_TRUE(AddCardErrors(image, {{2, 10}}));

        CardSession session;
        ASSERT_TRUE(session.DetectCard());
        CAcquirePropertySheet sheet(session);
        EXPECT_EQ(NextThenOk(sheet), std::vector<std::u16string>{u"数据采集成功!"});
        ASSERT_TRUE(sheet.Completed());
        const std::string name = os::ToUtf8(sheet.recordName);
        const fs::path base = records_ / name;
        // A sector holds 320, 110 or 41 sample times for 1, 3 or 12 leads. A twelve-lead recording
        // stores 8 channels, so one of its sectors adds 41 * 8 * 2 = 656 bytes to the samples
        // file.
        const uint32_t perSector = c.lead == 1 ? 320 : c.lead == 3 ? 110 : 41;
        const uint32_t stored = c.lead == 12 ? 8 : uint32_t(c.lead);
        const uint64_t samples = uint64_t{truth->sectors} * perSector;
        EXPECT_EQ(fs::file_size(base.string() + ".dat"), samples * stored * 2);

        // The recorder's spikes, each at its sample.
        const auto pac = Bytes(base.string() + ".pac");
        std::vector<uint64_t> marks;
        // Marks are 64-bit sample numbers, eight bytes each; the loop condition keeps the last
        // read inside the file when its size is not a multiple of eight.
        for (size_t i = 0; i + 8 <= pac.size(); i += 8) marks.push_back(os::LoadU64(pac.data() + i));
        EXPECT_EQ(marks, truth->pace);

        // One side byte a sector, timed at the record's rate, with the card's battery.
        const double msPerSector = perSector * 1000.0 / 200.0;
        const auto beq = Bytes(base.string() + ".beq");
        ASSERT_EQ(beq.size(), beq::kHeaderSize + truth->sectors);
        EXPECT_EQ(os::LoadU16(beq.data() + beq::kPeriodAt), uint16_t(msPerSector));
        EXPECT_EQ(beq[beq::kStartVoltageAt], 0xB9);
        EXPECT_EQ(beq[beq::kEndVoltageAt], 0xA1);
        EXPECT_EQ(os::LoadU32(beq.data() + beq::kCountAt), truth->sectors);
        EXPECT_TRUE(std::equal(truth->sideBytes.begin(), truth->sideBytes.end(), beq.begin() + beq::kHeaderSize));

        // The event marks at the same times as the samples they fall on.
        const auto pef = Bytes(base.string() + ".pef");
        ASSERT_EQ(pef.size(), pef::kHeaderSize + 2 * pef::kEntrySize);
        // An entry begins with its time in ms, taken from the sector and not from the exact moment
        // of the event: a mark in sector 36 of a three-lead card is expected at 36 * 550 = 19800.
        for (size_t i = 0; i < 2; ++i)
            EXPECT_EQ(os::LoadU32(pef.data() + pef::kHeaderSize + i * pef::kEntrySize),
                      uint32_t(truth->eventSectors[i] * msPerSector));

        RecordInfo record;
        ASSERT_TRUE(record.Load(FromPath(base) + u".rif"));
        EXPECT_EQ(record.signal.samplingRate, 200.0f);
        EXPECT_EQ(record.signal.sampleCount, samples);
        EXPECT_EQ((record.flags & 0x20000) != 0, c.motion);
        EXPECT_EQ(record.extraText, u"Ward 7");
        ASSERT_EQ(record.entries.size(), 1u);  // the card's error log, timed as the samples
        // The error was put at sector 10, so its time is 16000, 5500 or 2050 ms for the three
        // cases. The time stands four bytes into the entry.
        EXPECT_EQ(os::LoadU32(record.entries[0].data() + 4), uint32_t(10 * msPerSector));
        std::u16string value;
        EXPECT_TRUE(record.ReadBuiltInValue(record.GetIniPath(), value, u"MsgLineCount"));
        EXPECT_EQ(value, u"2");
        EXPECT_TRUE(record.ReadBuiltInValue(record.GetIniPath(), value, u"MsgRecorderSN"));
        EXPECT_EQ(value, u"0042");
        // The log is still open at this point, so an entry must have reached the file by the time
        // the wizard has finished.
        EXPECT_NE(LogText(evtLog).find(c.line + name + ","), std::string::npos);
        EXPECT_EQ(CardState(), 2);
    }
    EvtLogger.Close();
}

TEST_F(CardWindows, ARecordingLongerThanOnePartIsReadIntoEveryPart) {
    // Parts of three minutes for the 48-hour kinds: a ten-minute recording makes four.
    SplitSettings split;
    // 0.05 hours are 180 seconds or 36000 samples at 200 Hz. The recording has 120000, which gives
    // three full parts and a shorter fourth.
    split.r48hHours = 0.05f;
    services_.split = &split;
    SetCardWindowServices(services_);
    for (bool area : {true, false}) {
        SCOPED_TRACE(area);
        // The records of the round before must go, because the parts are found by listing the
        // folder and are expected to be exactly four.
        for (const auto& e : fs::directory_iterator(records_)) fs::remove(e.path());
        const auto ecg = cardgen::RegularRhythm(600000, 200, 800, 4, true);
        std::vector<std::vector<uint16_t>> samples;
        uint32_t perSector = 110, sectors = 0;
        cardgen::FileCardSpec spec;
        // Ten minutes at 200 Hz in three 16-bit channels come to 720000 bytes, more than the 256 *
        // 1024 that was enough for the one-minute recording above.
        spec.sampleBytes = 1024 * 1024;
        const char letter = area ? 'E' : 'F';
        const fs::path image =
            area ? drives_.AddAreaCard(letter, cardgen::CardKind::RawArea) : drives_.AddFileCard(letter, spec);
        ASSERT_FALSE(image.empty());
        table_.reset();
        table_.emplace(std::vector<os::DriveEntry>{cardtest::Drive(char16_t(letter))});
        ASSERT_TRUE(RunHookup([](CRecordHookupDlg& dlg) {
                        Check(dlg.Item(CRecordHookupDlg::kKind3x48));
                        Type(dlg.Item(CRecordHookupDlg::kName), "Hu Jun");
                    }).ok);
        if (area) {
            const auto truth = cardgen::RecordAreaCard(image, ecg);
            ASSERT_TRUE(truth);
            samples = truth->samples;
            sectors = truth->sectors;
        } else {
            const auto rec = cardgen::RecordFileCard(image, ecg);
            ASSERT_TRUE(rec);
            samples = rec->samples.samples;
            sectors = rec->samples.sectors;
            // A file card's sector holds 85 sample times of three channels, not the 110 of an area
            // card; the total checked at the end depends on it.
            perSector = 85;
        }
        CardSession session;
        ASSERT_TRUE(session.DetectCard());
        CAcquirePropertySheet sheet(session);
        EXPECT_EQ(NextThenOk(sheet), std::vector<std::u16string>{u"数据采集成功!"});
        EXPECT_TRUE(sheet.Completed());
        EXPECT_EQ(CardState(), 2);

        std::vector<std::pair<fs::path, RecordInfo>> parts;  // each record's files without extension
        for (const auto& e : fs::directory_iterator(records_)) {
            // A journal file that is still there after a completed acquisition counts as a
            // failure.
            EXPECT_NE(e.path().extension(), ".journal") << e.path();
            if (e.path().extension() != ".rif") continue;
            parts.emplace_back(fs::path(e.path()).replace_extension(), RecordInfo());
            ASSERT_TRUE(parts.back().second.Load(FromPath(e.path())));
        }
        ASSERT_EQ(parts.size(), 4u);
        // A directory listing has no defined order, so the parts are sorted by start time before
        // they are compared as a sequence.
        std::sort(parts.begin(), parts.end(),
                  [](const auto& a, const auto& b) { return a.second.startTime < b.second.startTime; });
        // The parts follow each other: together the whole recording, sample for sample.
        std::vector<uint8_t> joined;
        uint64_t before = 0;
        for (const auto& [base, part] : parts) {
            const auto dat = Bytes(base.string() + ".dat");
            EXPECT_EQ(dat.size(), uint64_t{part.signal.sampleCount} * 3 * 2);
            joined.insert(joined.end(), dat.begin(), dat.end());
            // A part starts as many whole seconds after the first as there are samples before it
            // divided by 200: with 36000 samples before it, 180 seconds later.
            EXPECT_EQ(part.startTime, parts[0].second.startTime + int64_t(before / 200));
            EXPECT_TRUE(part.flags & 0x100);
            if (area) {
                const auto beq = Bytes(base.string() + ".beq");
                ASSERT_GE(beq.size(), beq::kHeaderSize);
                // Rounds up, since a part may end inside a sector and still needs that sector's
                // side byte: 36000 samples make 36109 / 110 = 328.
                EXPECT_EQ(os::LoadU32(beq.data() + beq::kCountAt), (part.signal.sampleCount + 109) / 110);
            }
            before += part.signal.sampleCount;
        }
        // The parts add up to what was recorded, so no sample is lost or stored twice where one
        // part ends and the next begins.
        EXPECT_EQ(before, uint64_t{sectors} * perSector);
        std::vector<uint16_t> want;
        for (size_t t = 0; t < samples[0].size(); ++t)
            for (const auto& ch : samples) want.push_back(ch[t]);
        ASSERT_EQ(joined.size(), want.size() * 2);
        EXPECT_EQ(std::memcmp(joined.data(), want.data(), joined.size()), 0);
    }
}

TEST(ProgressGate, RedrawsAtMostEvery17MsButAlwaysAtTheEnd) {
    // One gate goes through the steps in order. The interval counts from the last redraw and not
    // from the last call: 1016 is 16 ms after 1000 and is refused, 1017 is 17 ms after it and
    // passes. At 1019 just 2 ms have gone by, but 100 percent passes regardless, and again at
    // 1020.
    ProgressGate gate;
    const struct {
        int64_t ms;
        int percent;
        bool redraw;
    } steps[] = {{1000, 1, true}, {1005, 2, false}, {1016, 3, false}, {1017, 4, true},
                 {1018, 5, false}, {1019, 100, true}, {1020, 100, true}};
    for (const auto& s : steps) EXPECT_EQ(gate.Pass(s.ms, s.percent), s.redraw) << s.ms;
}

}  // namespace
