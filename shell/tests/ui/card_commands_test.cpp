/*
 * Runs the card commands (hookup, initialisation, acquisition) and the GDT request path against
 * card image files, with the host, the card dialogs and the message boxes replaced by scripted
 * fakes. A test puts a card in with Make, runs a command or hands over a request, then compares
 * box texts, dialog counts, log text and image bytes. The fakes form a loop: the commands call the
 * host and the windows, and a frame command sent to the host runs the matching card command before
 * it returns. The table tests share one set of fakes, so each case resets what it uses before its
 * command runs.
 */
#include "shell/ui/card_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/frame.h>
#include <wx/modalhook.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "card/card_preparation.h"
#include "card_fixture.h"
#include "cardgen/record_card.h"
#include "core/eventlog.h"
#include "kit/key_state.h"
#include "os/fat16_volume.h"
#include "os/format.h"
#include "os/raw_device.h"
#include "os_testing/cross_linked_card.h"
#include "os/text.h"
#include "kit/res_module.h"
#include "records/accounts/account_types.h"
#include "resources/builtin_module.h"
#include "ui/app_message_box.h"
#include "ui/res_string.h"

namespace {

namespace fs = std::filesystem;
using cardgen::CardKind;
using shell::CCardCommands;
using namespace ui;

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Joins the log's bytes in pairs, low byte first: 0x41 0x00 becomes 'A'. An odd last byte is
// dropped. A byte order mark would stay in the result, so look for a line with find and do not
// compare the whole text.
std::string Utf16LogText(const fs::path& p) {
    const std::string raw = ReadBytes(p);
    std::u16string u;
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        u.push_back(static_cast<char16_t>(uint8_t(raw[i]) | (uint8_t(raw[i + 1]) << 8)));
    return os::ToUtf8(u);
}

// The fixed part of a string: up to its first placeholder.
std::u16string Stem(uint32_t id) {
    // Without a '%', find gives npos and substr keeps the whole string. A string that began with
    // '%' would give an empty stem, which Said would find in every box.
    std::u16string s = LoadResStringCopy(id);
    return s.substr(0, s.find(u'%'));
}

// Answers every message box from a script (the box's default once the script is used up)
// and keeps what the boxes said.
class BoxScript : public wxModalDialogHook {
public:
    // While registered, the hook is asked about each modal dialog of the process. wx keeps only a
    // pointer to it, so the destructor must take it out again.
    BoxScript() { Register(); }
    ~BoxScript() override { Unregister(); }
    std::deque<std::function<int()>> answers;
    std::vector<std::u16string> texts;
    void Then(int result) {
        answers.push_back([result] { return result; });
    }
    // A box that never came up counts as not said. The stem is searched for inside the text
    // because a command may put other words before it, such as the hookup summary.
    bool Said(size_t i, uint32_t id) const { return i < texts.size() && texts[i].find(Stem(id)) != std::u16string::npos; }

protected:
    // wx does not show the dialog when this returns anything but wxID_NONE; the value becomes the
    // result of ShowModal. A dialog that is no message box is cancelled, and it leaves no text and
    // uses up no answer.
    int Enter(wxDialog* dialog) override {
        auto* box = dynamic_cast<CAppMessageBoxDlg*>(dialog);
        if (!box) return wxID_CANCEL;
        texts.push_back(box->Text());
        if (answers.empty()) return box->DefaultResult();
        // The answer leaves the queue before it runs, since it may do more than return a number:
        // one test changes the card inside it. A box opened from within an answer would then take
        // the next entry, not the same one again.
        auto a = std::move(answers.front());
        answers.pop_front();
        return a();
    }
    void Exit(wxDialog*) override {}
};

// A window that takes message 1153 as a card dialog does.
class FakeCardDialog : public wxFrame {
public:
    FakeCardDialog() : wxFrame(nullptr, wxID_ANY, "card dialog"), target(this) {
        // The long parameter carries a pointer to the path's text. The handler copies it into
        // handedPaths at once, so the sender's string need not outlive the message. Other values
        // of the first parameter are answered with 1 as well, but record nothing.
        target.On(kit::kMsg1153, [this](uintptr_t w, intptr_t l) {
            if (w == shell::kGdtHandOver) handedPaths.push_back(reinterpret_cast<const char16_t*>(l));
            return intptr_t{1};
        });
    }
    kit::MessageTarget target;
    std::vector<std::u16string> handedPaths;
};

// Settings and record of the host side. `commands` has to be set before a frame command can
// arrive, because SendFrameCommand calls through it unchecked; the fixture's SetUp does that.
struct FakeHost : shell::ICardCommandHost {
    bool right = true;
    uint32_t misc = 2;
    bool mainEnabled = true;
    CCardCommands* commands = nullptr;
    std::vector<std::pair<int32_t, std::u16string>> rows;
    std::vector<int> sent;
    wxWindow* BoxOwner() override { return nullptr; }
    bool HasCardCommandRight() override { return right; }
    uint32_t MiscFlag() override { return misc; }
    void LogRecordEvent(const std::u16string& text, int32_t id) override { rows.emplace_back(id, text); }
    void SendFrameCommand(int id) override {
        // Noted before the command runs, so commands that send further ones would still be listed
        // in the order they were sent.
        sent.push_back(id);
        // The frame routes the command back to the view.
        if (id == shell::kCmdHookupCard) commands->HookupCard();
        if (id == shell::kCmdInitCard) commands->InitCard();
    }
    bool IsMainWindowEnabled() override { return mainEnabled; }
};

struct FakeWindows : shell::ICardWindows {
    int confirm = IDOK, confirmRuns = 0, hookupRuns = 0, sheetRuns = 0;
    // The first flag is false for a cancelled dialog, the second tells whether the hookup
    // succeeded, and the number is the error code, with 0 for none. The summary goes into the
    // success box and the name into the event row.
    shell::HookupOutcome hookup{true, true, 0, u"summary", u"Mustermann"};
    // The flag is false for a cancelled sheet; the number counts failed sector checks.
    shell::AcquisitionOutcome sheet{true, 0};
    std::vector<std::u16string> gdtPaths;
    std::vector<int32_t> sheetKinds;
    // Runs where the real dialog would be open, with the command's session still alive. The
    // outcome is read only after it returns, so it may set `hookup` or `sheet` itself.
    std::function<void(card::CardSession&, const shell::CardDialogOpened&)> during;
    // A card dialog handed a request reads it and removes its file.
    void Take(const card::GdtRecord* gdt) {
        if (!gdt) return;
        gdtPaths.push_back(gdt->pathRead);
        // The error is ignored because several tests use a path where no file exists.
        std::error_code ec;
        fs::remove(os::ToUtf8(gdt->pathRead), ec);
    }
    int RunConfirmHookup(wxWindow*) override {
        ++confirmRuns;
        return confirm;
    }
    shell::HookupOutcome RunHookupDialog(wxWindow*, card::CardSession& s, const card::GdtRecord* gdt,
                                         const shell::CardDialogOpened& opened) override {
        ++hookupRuns;
        Take(gdt);
        if (during) during(s, opened);
        return hookup;
    }
    shell::AcquisitionOutcome RunAcquisitionSheet(wxWindow*, card::CardSession& s, const card::GdtRecord* gdt,
                                                  const shell::CardDialogOpened& opened) override {
        ++sheetRuns;
        sheetKinds.push_back(s.kind);
        Take(gdt);
        if (during) during(s, opened);
        return sheet;
    }
};

// The card situations Make can build. The blank cards are prepared but hold no recording.
// MixedArea is a recorded area card that also carries the files of a recorded file card,
// RecordedDamagedCec has an intact recording beside a junk control file, and DamagedFs has
// cross-linked files.
enum class Card { None, Blank, BlankProtected, Recorded, RecordedDamagedCec, MixedArea, RecordedArea, DamagedFs };
enum class Command { Hookup, Init, Acquire };

cardgen::SyntheticEcg Ecg() { return cardgen::RegularRhythm(20000, 200, 800, 4, true); }

// Puts the card files of a card with files onto the small volume of an area card.
bool CopyCardFiles(const fs::path& from, const fs::path& to, const fs::path& scratch) {
    // Turns off most of mtools' own sanity checks of the image. It is set in this process because
    // the shells started by std::system inherit the environment.
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    for (const char* name : {"HRSPF.DFT", "HMHLTR01.SMP", "HMHLTR01.CFG", "HMHLTR01.LOG", "HMHLTR01.CEC"}) {
        // -n here and -o below overwrite without asking; a prompt would leave the test waiting for
        // a key.
        const std::string get = "mcopy -n -i '" + from.string() + "' ::" + name + " '" + (scratch / name).string() + "'";
        const std::string put = "mcopy -o -i '" + to.string() + "' '" + (scratch / name).string() + "' ::" + name;
        if (std::system(get.c_str()) != 0 || std::system(put.c_str()) != 0) return false;
    }
    return true;
}

class CardCommands : public ::testing::Test {
protected:
    void SetUp() override {
        kit::RegisterBuiltinModule(resources::BuiltinModuleBytes());
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and work_ can be set
        // only after the call.
        std::string tmpl = (fs::path(::testing::TempDir()) / "cardcommands.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        work_ = tmpl;
        EvtLogger.Open(work_ / "EvtLog.log");
        KernelErrorLogger.Open(work_ / "KernelError.log");
        commands_.SetDumpFolder(os::FromUtf8(work_.string()));
        host_.commands = &commands_;
        NoCard();
    }
    void TearDown() override {
        table_.reset();
        drives_.reset();
        // Both loggers are global and have files open in work_, so they are closed before the
        // folder is removed.
        EvtLogger.Close();
        KernelErrorLogger.Close();
        // The key source is global too, and a test's source may refer to that test's locals. It is
        // replaced here so that no later test calls it.
        kit::SetCtrlKeySource({});
        std::error_code ec;
        fs::remove_all(work_, ec);
    }

    // Takes every card out.
    void NoCard() {
        // The table goes before the images its drives stand for. The explicit reset of drives_
        // also matters: assignment alone would construct the new CardDrives while the old one
        // still exists.
        table_.reset();
        drives_.reset();
        drives_ = std::make_unique<cardtest::CardDrives>();
        image_.clear();
    }
    // The card of a situation as drive E.
    void Make(Card c) {
        NoCard();
        if (c == Card::None) return;
        const bool area = c == Card::MixedArea || c == Card::RecordedArea;
        fs::path files;
        if (c == Card::MixedArea) {  // a recorded card with files lends its files
            files = drives_->AddFileCard('F');
            ASSERT_FALSE(files.empty());
            // Detection sees only drive F while the lending card is prepared. This ends with the
            // block, before the table for drive E is put in place.
            cardtest::InjectedDrives only({cardtest::Drive(u'F')});
            card::CardSession s;
            ASSERT_TRUE(s.DetectCard());
            ASSERT_TRUE(card::PrepareCardInit(s, 2));
            ASSERT_TRUE(cardgen::RecordFileCard(files, Ecg()));
        }
        image_ = area ? drives_->AddAreaCard('E', CardKind::RawArea) : drives_->AddFileCard('E');
        ASSERT_FALSE(image_.empty());
        // Kept in a member, not in a local, because the command under test detects the card again
        // after Make has returned.
        table_ = std::make_unique<cardtest::InjectedDrives>(
            std::vector<os::DriveEntry>{cardtest::Drive(u'E', true, c == Card::BlankProtected)});
        {
            // The session closes with this block, so it no longer has the card when the image is
            // recorded on, cross-linked or changed by mcopy below.
            card::CardSession s;
            ASSERT_TRUE(s.DetectCard());
            ASSERT_TRUE(card::PrepareCardInit(s, 2));
        }
        if (c == Card::Recorded || c == Card::RecordedDamagedCec) ASSERT_TRUE(cardgen::RecordFileCard(image_, Ecg()));
        if (c == Card::DamagedFs) os_testing::CrossLinkCardFiles(image_);
        if (area) ASSERT_TRUE(cardgen::RecordAreaCard(image_, Ecg()));
        if (c == Card::MixedArea) {
            const fs::path scratch = drives_->dir() / "scratch";
            fs::create_directories(scratch);
            ASSERT_TRUE(CopyCardFiles(files, image_, scratch));
        }
        // The control file is spoilt only after the recording was made, so the recording itself is
        // intact and the 512 bytes of 'x' are the only damage.
        if (c == Card::RecordedDamagedCec) {
            const fs::path junk = drives_->dir() / "HMHLTR01.CEC";
            std::ofstream(junk, std::ios::binary) << std::string(512, 'x');
            setenv("MTOOLS_SKIP_CHECK", "1", 1);
            const std::string put = "mcopy -o -i '" + image_.string() + "' '" + junk.string() + "' ::HMHLTR01.CEC";
            ASSERT_EQ(std::system(put.c_str()), 0);
        }
    }
    void Run(Command c) {
        if (c == Command::Hookup) commands_.HookupCard();
        if (c == Command::Init) commands_.InitCard();
        if (c == Command::Acquire) commands_.AcquireRecord();
    }
    size_t Dumps() const {
        // The folder need not exist when nothing was dumped, and directory_iterator would throw on
        // it, so that case counts as 0.
        const fs::path d = work_ / "ErrDump";
        return fs::exists(d) ? std::distance(fs::directory_iterator(d), fs::directory_iterator()) : 0;
    }
    void ClearDumps() { fs::remove_all(work_ / "ErrDump"); }
    std::string EvtLog() const { return Utf16LogText(work_ / "EvtLog.log"); }
    std::string KernelLog() const { return Utf16LogText(work_ / "KernelError.log"); }

    fs::path work_, image_;
    std::unique_ptr<cardtest::CardDrives> drives_;
    std::unique_ptr<cardtest::InjectedDrives> table_;
    FakeHost host_;
    FakeWindows windows_;
    // Declared after host_ and windows_, which it refers to for its whole life. Tests assign a new
    // value to windows_ in place, so the reference stays good. boxes_ comes last and is therefore
    // unregistered first.
    CCardCommands commands_{host_, windows_};
    BoxScript boxes_;
};

TEST_F(CardCommands, SituationsOnCardImages) {
    if (std::system("command -v mcopy >/dev/null 2>&1") != 0) GTEST_SKIP() << "mtools are missing";
    // One row is one card, one command and what must come of it. Take "initialisation asks both
    // questions": the confirmation returns IDOK, box 2093 uses up the only answer, IDYES, and box
    // 2082 finds the queue empty and gets its default. That makes one confirmation, two texts and
    // no hookup dialog or sheet.
    struct Case {
        const char* what;
        Card card;
        Command command;
        bool right = true;
        std::vector<int> answers = {};   // the boxes' answers, in turn
        int confirm = IDOK;
        std::vector<uint32_t> said = {};  // the boxes' texts, in turn
        int confirms = 0, dialogs = 0;   // confirmation runs; hookup dialogs or sheets
        bool untouched = false;          // the card image keeps every byte
        size_t dumps = 0;
        // An answer of 0x1 must lead to a dump without a question, 0x10 to a dump and box 2078.
        uint32_t loaderAnswer = 0xFFFFFFFF;  // the control-header load's answer; none: the library's
        bool ctrl = false;
    } cases[] = {
        {"no right: box before any card access", Card::None, Command::Hookup, false, {}, IDOK, {2569}},
        {"no right to initialise", Card::Blank, Command::Init, false, {}, IDOK, {2569}, 0, 0, true},
        {"acquisition needs no right", Card::Recorded, Command::Acquire, false, {}, IDOK, {}, 0, 1},
        {"no card", Card::None, Command::Hookup, true, {}, IDOK, {2081}},
        {"no card to acquire", Card::None, Command::Acquire, true, {}, IDOK, {2081}},
        {"write-protected hookup", Card::BlankProtected, Command::Hookup, true, {}, IDOK, {2083}},
        {"write-protected initialisation", Card::BlankProtected, Command::Init, true, {}, IDOK, {2083}},
        {"blank card: hookup without confirmation", Card::Blank, Command::Hookup, true, {}, IDOK, {2084}, 0, 1},
        {"unread recording, confirmation accepted", Card::Recorded, Command::Hookup, true, {}, IDOK, {2084}, 1, 1},
        {"unread recording, confirmation cancelled", Card::Recorded, Command::Hookup, true, {}, IDCANCEL, {}, 1, 0, true},
        {"initialisation asks both questions", Card::Recorded, Command::Init, true, {IDYES}, IDOK, {2093, 2082}, 1},
        {"initialisation, second question refused", Card::Recorded, Command::Init, true, {IDNO}, IDOK, {2093}, 1, 0, true},
        {"initialisation, confirmation cancelled", Card::Recorded, Command::Init, true, {}, IDCANCEL, {}, 1, 0, true},
        {"valid control file: no dump", Card::Recorded, Command::Acquire, true, {}, IDOK, {}, 0, 1, false, 0},
        {"silent repair: dump, no question", Card::Recorded, Command::Acquire, true, {}, IDOK, {}, 0, 1, false, 1, 0x1},
        {"restored from the backup, refused", Card::Recorded, Command::Acquire, true, {IDNO}, IDOK, {2078}, 0, 0, false, 1, 0x10},
        {"damaged control file, accepted", Card::RecordedDamagedCec, Command::Acquire, true, {IDYES}, IDOK, {2078}, 0, 1, false, 1},
        {"area card with card files refused", Card::MixedArea, Command::Acquire, true, {}, IDOK, {3680}, 0, 0},
        {"area card with card files taken with Ctrl", Card::MixedArea, Command::Acquire, true, {}, IDOK, {3680}, 0, 1, false, 0, 0xFFFFFFFF, true},
        {"nothing recorded", Card::Blank, Command::Acquire, true, {}, IDOK, {2090}},
        {"damaged file system: hookup refused before its dialog", Card::DamagedFs, Command::Hookup, true, {}, IDOK, {4942}, 0, 0, true},
        {"damaged file system: initialisation refused before its question", Card::DamagedFs, Command::Init, true, {}, IDOK, {4942}, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds the card anew for each row, since an earlier command may have written to the
        // image.
        Make(c.card);
        ClearDumps();
        host_.right = c.right;
        windows_ = FakeWindows{};
        windows_.confirm = c.confirm;
        boxes_.texts.clear();
        boxes_.answers.clear();
        for (int a : c.answers) boxes_.Then(a);
        kit::SetCtrlKeySource([&c] { return c.ctrl; });
        // Cleared first, so a row without an answer of its own does not run with the loader of the
        // row before it.
        commands_.SetControlHeaderLoader({});
        if (c.loaderAnswer != 0xFFFFFFFF) commands_.SetControlHeaderLoader([&c](char16_t) { return c.loaderAnswer; });
        // Taken after Make, which writes to the image itself, and before the command, so that a
        // difference can only come from the command.
        const std::string before = c.untouched ? ReadBytes(image_) : std::string();

        Run(c.command);

        // Ends the test on a wrong count, which keeps the indexes into boxes_.texts below in
        // range.
        ASSERT_EQ(boxes_.texts.size(), c.said.size());
        for (size_t i = 0; i < c.said.size(); ++i)
            EXPECT_TRUE(boxes_.Said(i, c.said[i])) << os::ToUtf8(boxes_.texts[i]) << " / " << os::ToUtf8(Stem(c.said[i]));
        EXPECT_EQ(windows_.confirmRuns, c.confirms);
        EXPECT_EQ(windows_.hookupRuns + windows_.sheetRuns, c.dialogs);
        EXPECT_EQ(Dumps(), c.dumps);
        // Compared inside EXPECT_TRUE so that a failure does not print two whole card images.
        if (c.untouched) EXPECT_TRUE(ReadBytes(image_) == before) << "the card was written";
        // Once the user lets a mixed card through with Ctrl, the session must treat it as a file
        // card although its medium is an area card.
        if (c.card == Card::MixedArea && c.dialogs) EXPECT_EQ(windows_.sheetKinds.at(0), card::kFileCard);
        if (c.card == Card::DamagedFs)
            EXPECT_NE(EvtLog().find("Card E: (" + drives_->MappedPath('E') + ") not written, its file system is damaged: cluster used twice"),
                      std::string::npos) << EvtLog();
        if (c.loaderAnswer == 0x10) {
            // The loader's 0x10 does not appear in the text: the number shown is 0x8000 alone. A
            // header found invalid, as in the next check, adds its own bit to that.
            EXPECT_EQ(boxes_.texts.at(0), os::Format(LoadResStringCopy(2078), 0x8000));
            EXPECT_NE(KernelLog().find("AcquireRecord:Use Backup File to Fix CEC File!"), std::string::npos);
        }
        if (c.card == Card::RecordedDamagedCec) {
            // The card was prepared with its backup in use, so the library restores the header.
            EXPECT_EQ(boxes_.texts.at(0), os::Format(LoadResStringCopy(2078), card::kControlHeaderInvalid | 0x8000));
            EXPECT_NE(KernelLog().find("AcquireRecord:CEC File Check Fail!"), std::string::npos);
        }
    }
}

// Follows single outcomes into the box, the host's event rows and the event log. The box texts add
// up over the test, so each step looks at the next index.
TEST_F(CardCommands, OutcomesReachTheEventAndOperationLogs) {
    Make(Card::Blank);
    commands_.HookupCard();
    ASSERT_EQ(boxes_.texts.size(), 1u);
    EXPECT_EQ(boxes_.texts[0], u"summary\n\n" + LoadResStringCopy(2084));
    ASSERT_EQ(host_.rows.size(), 1u);
    EXPECT_EQ(host_.rows[0], std::make_pair(int32_t{kEvtCardHookup}, std::u16string(u"Mustermann")));

    // A failure with code 0x31 gives text 2083, a blank line and text 4941 with the code filled
    // in. With code 0, as in the next step, the second part is left out and the log line has no
    // ErrCode.
    windows_.hookup = {true, false, 0x31, u"", u""};
    commands_.HookupCard();
    EXPECT_EQ(boxes_.texts.at(1), LoadResStringCopy(2083) + u"\n\n" + os::Format(LoadResStringCopy(4941), 0x31));
    windows_.hookup = {true, false, 0, u"", u""};
    commands_.HookupCard();
    EXPECT_EQ(boxes_.texts.at(2), LoadResStringCopy(2083)) << "no code to add";
    windows_.hookup = {false, false, 0, u"", u""};
    commands_.HookupCard();
    EXPECT_EQ(boxes_.texts.size(), 3u) << "a cancelled dialog reports nothing";

    boxes_.Then(IDYES);
    commands_.InitCard();
    // One row comes from the first hookup and one from the initialisation. The two failed hookups
    // and the cancelled one between them add none.
    EXPECT_EQ(host_.rows.size(), 2u) << "failures write no row";
    EXPECT_EQ(host_.rows.back(), std::make_pair(int32_t{kEvtCardInit}, std::u16string()));

    const std::string log = EvtLog();
    for (const char* line : {"\tHookupCard Success!\r\n", "\tHookupCard Fail!,ErrCode=0x31\r\n", "\tHookupCard Fail!\r\n",
                             "\tInitCard Success!\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// Which command follows an acquisition hangs on the host's misc flag, and on a sheet that was
// neither cancelled nor reported too many failed checks. In the first row, sheet {true, 0} makes
// the commands send 146; FakeHost then runs HookupCard, which gives one hookup dialog and box
// 2084. Five failed checks give box 4940 and send nothing.
TEST_F(CardCommands, FollowUpsAfterAnAcquisition) {
    struct Case {
        const char* what;
        uint32_t misc;
        shell::AcquisitionOutcome sheet;
        std::vector<int> sent;
        int hookups;
        std::vector<uint32_t> said;
    } cases[] = {
        {"hookup of the same card follows", shell::kMiscHookupAfterAcquisition, {true, 0}, {146}, 1, {2084}},
        {"initialisation follows", shell::kMiscInitAfterAcquisition, {true, 0}, {147}, 0, {2093}},
        {"cancelled acquisition", shell::kMiscHookupAfterAcquisition, {false, -1}, {}, 0, {}},
        {"many failed sector checks", shell::kMiscInitAfterAcquisition, {true, 5}, {}, 0, {4940}},
        {"no follow-up asked", 0, {true, 0}, {}, 0, {}},
    };
    // Made once for all rows, so no row may erase or replace the recording.
    Make(Card::Recorded);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host_.misc = c.misc;
        host_.sent.clear();
        windows_ = FakeWindows{};
        windows_.sheet = c.sheet;
        boxes_.texts.clear();
        boxes_.Then(IDNO);  // keeps the recording when the initialisation asks
        commands_.AcquireRecord();
        // Not every row shows a box. An IDNO left over would pass to the next row's first box.
        boxes_.answers.clear();
        EXPECT_EQ(host_.sent, c.sent);
        EXPECT_EQ(windows_.hookupRuns, c.hookups);
        ASSERT_EQ(boxes_.texts.size(), c.said.size());
        for (size_t i = 0; i < c.said.size(); ++i) EXPECT_TRUE(boxes_.Said(i, c.said[i]));
        EXPECT_FALSE(commands_.OpenCardDialog().Alive());
    }
}

// The `during` hook plays an open dialog: it announces its window through `opened`, then a request
// arrives while HookupCard is still running. The request must reach that window by message 1153
// and must not start a command of its own.
TEST_F(CardCommands, GdtRequestWhileTheHookupDialogIsOpenGoesToIt) {
    Make(Card::Blank);
    FakeCardDialog dialog;
    card::GdtRecord request;
    request.pathRead = u"/tmp/gdt/HT01RS01.GDT";
    // Starts as the value the test does not expect, so a hook that never ran would fail the check
    // below.
    auto fate = card::GdtRequestFate::Kept;
    windows_.during = [&](card::CardSession&, const shell::CardDialogOpened& opened) {
        opened(kit::WindowRef(dialog.target));
        host_.mainEnabled = false;  // the dialog runs modally
        fate = commands_.OnGdtFile(request);
        host_.mainEnabled = true;
    };
    commands_.HookupCard();
    EXPECT_EQ(fate, card::GdtRequestFate::Taken);
    EXPECT_EQ(dialog.handedPaths, std::vector<std::u16string>{request.pathRead});
    EXPECT_EQ(windows_.hookupRuns, 1) << "no second command";
    EXPECT_FALSE(commands_.OpenCardDialog().Alive()) << "cleared after the dialog";
}

// Open descriptors of this process on `path`.
int OpenDescriptorsOn(const fs::path& path) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        // With an error code, a descriptor that vanishes during the walk gives an empty path and
        // is not counted; it would throw otherwise. `path` has to be written as the kernel reports
        // it, absolute and with links resolved.
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) == path) ++n;
    }
    return n;
}

// Without an open dialog, the request looks at the card first and picks the command from it: a
// blank card is hooked up, a waiting recording is acquired.
TEST_F(CardCommands, GdtRequestPicksTheCommandAndNeverHoldsTwoSessions) {
    struct Case {
        Card card;
        int hookups, sheets;
    } cases[] = {{Card::Blank, 1, 0}, {Card::RecordedArea, 0, 1}};
    for (const auto& c : cases) {
        Make(c.card);
        windows_ = FakeWindows{};
        int held = -1;
        // Counted while the dialog's own session is alive. A session left over from the first look
        // at the card would show as a second descriptor on the image.
        windows_.during = [&](card::CardSession&, const shell::CardDialogOpened&) { held = OpenDescriptorsOn(image_); };
        card::GdtRecord request;
        request.pathRead = u"/tmp/gdt/HT01RS01.GDT";
        EXPECT_EQ(commands_.OnGdtFile(request), card::GdtRequestFate::Taken);
        EXPECT_EQ(windows_.hookupRuns, c.hookups);
        EXPECT_EQ(windows_.sheetRuns, c.sheets);
        EXPECT_EQ(windows_.gdtPaths, std::vector<std::u16string>{request.pathRead});
        EXPECT_LE(held, 1) << "the probe still held the card";
    }
}

TEST_F(CardCommands, GdtRequestWithoutACardWaitsForRetryOrCancel) {
    // A request the practice software left, read and handed over by the data-interface manager.
    const fs::path gdt = work_ / "HT01RS01.GDT";
    // Each GDT line begins with its own length, CR LF included: 013, 014 and 012. Their sum is the
    // 39 at the end of the second line, so a longer field changes two numbers.
    std::ofstream(gdt, std::ios::binary) << "01380006302\r\n014810000039\r\n0123000123\r\n";
    DataInterfaceSettings settings;
    card::CTQDataInterfaceManager manager(settings);
    struct Window : card::IGdtWindowState {
        bool IsRecordViewShown() const override { return true; }
        bool IsMainWindowEnabled() const override { return true; }
        bool IsMainWindowMinimised() const override { return false; }
    } window;
    manager.SetServices(nullptr, &window, &commands_);

    // Retry without a card asks again; the card plugged in before the next Retry is served.
    boxes_.Then(IDRETRY);
    // The second box's answer puts the card in before it returns Retry, so the next look finds it.
    // The order is box, Retry, box, card and Retry, then the sheet, which gives two texts and one
    // sheet run.
    boxes_.answers.push_back([this] {
        Make(Card::Recorded);
        return IDRETRY;
    });
    EXPECT_TRUE(manager.ProcessGdtFile(os::FromUtf8(gdt.string()), false));
    EXPECT_EQ(boxes_.texts.size(), 2u);
    EXPECT_TRUE(boxes_.Said(0, 2081));
    EXPECT_EQ(windows_.sheetRuns, 1) << "a waiting recording is acquired";
    ASSERT_EQ(windows_.gdtPaths.size(), 1u);
    EXPECT_EQ(windows_.gdtPaths[0], os::FromUtf8(gdt.string()));

    // Cancel gives the request up: it is deleted and the event log names it.
    NoCard();
    // Written again because the fake sheet removed the first file when it took the request.
    std::ofstream(gdt, std::ios::binary) << "01380006302\r\n014810000039\r\n0123000124\r\n";
    boxes_.texts.clear();
    boxes_.Then(IDCANCEL);
    EXPECT_TRUE(manager.ProcessGdtFile(os::FromUtf8(gdt.string()), false));
    EXPECT_EQ(boxes_.texts.size(), 1u);
    EXPECT_FALSE(fs::exists(gdt));
    EXPECT_NE(EvtLog().find("GDT request dropped, no card: " + gdt.string()), std::string::npos) << EvtLog();
}

// Damage that appears between the command's check and the dialog's write: the write is
// refused whole, the user is told so, and the request stays.
TEST_F(CardCommands, DamageFoundOnlyAtTheWriteKeepsTheCardAndTheRequest) {
    Make(Card::Blank);
    std::vector<char> damaged;
    windows_.during = [&](card::CardSession& s, const shell::CardDialogOpened&) {
        os_testing::CrossLinkCardFiles(image_);
        // Saved after the damage and before the write attempt, so the comparison at the end shows
        // only what the write did to the card.
        const std::string bytes = ReadBytes(image_);
        damaged.assign(bytes.begin(), bytes.end());
        int32_t error = 0;
        const bool ok = card::WriteAllCardFiles(s, &error);
        // Hands the refusal's code to the command as a real dialog would. This code must lead to
        // box 4942, not to the general failure text with a number.
        windows_.hookup = {true, ok, static_cast<uint32_t>(error), u"", u""};
    };
    card::GdtRecord request;
    request.pathRead = os::FromUtf8((work_ / "HT01RS01.GDT").string());
    // Kept although a dialog ran: after a write refused for damage, the request is still wanted.
    EXPECT_EQ(commands_.OnGdtFile(request), card::GdtRequestFate::Kept);
    ASSERT_EQ(windows_.hookupRuns, 1);
    ASSERT_EQ(boxes_.texts.size(), 1u);
    EXPECT_TRUE(boxes_.Said(0, 4942)) << os::ToUtf8(boxes_.texts[0]);
    const std::string after = ReadBytes(image_);
    EXPECT_TRUE(std::vector<char>(after.begin(), after.end()) == damaged) << "the damaged card was written";
    EXPECT_NE(EvtLog().find("its file system is damaged: cluster used twice"), std::string::npos) << EvtLog();
}

// A request is spent only once a card dialog read it or the user gave it up; a command that
// stops before its dialog leaves it in the folder and the polling does not ask again.
TEST_F(CardCommands, AGdtRequestNoDialogReadStaysInItsFolder) {
    const fs::path gdt = work_ / "HT01RS01.GDT";
    struct Window : card::IGdtWindowState {
        bool IsRecordViewShown() const override { return true; }
        bool IsMainWindowEnabled() const override { return true; }
        bool IsMainWindowMinimised() const override { return false; }
    } window;
    using Fate = card::GdtRequestFate;
    // `fate` fixes the rest of a row. For "no card, given up", box 2081 is answered with Cancel,
    // the request is Dropped, no dialog runs, and the file must be gone.
    struct Case {
        const char* what;
        Card card;
        bool right;
        std::vector<int> answers;
        std::vector<uint32_t> said;
        Fate fate;
        int dialogs;
    } const cases[] = {
        {"no hookup right", Card::Blank, false, {}, {2569}, Fate::Kept, 0},
        {"write-protected card", Card::BlankProtected, true, {}, {2083}, Fate::Kept, 0},
        {"card-file check declined", Card::RecordedDamagedCec, true, {IDNO}, {2078}, Fate::Kept, 0},
        {"mixed-format card refused", Card::MixedArea, true, {}, {3680}, Fate::Kept, 0},
        {"card with a damaged file system", Card::DamagedFs, true, {}, {4942}, Fate::Kept, 0},
        {"the hookup dialog read it", Card::Blank, true, {}, {2084}, Fate::Taken, 1},
        {"no card, given up", Card::None, true, {IDCANCEL}, {2081}, Fate::Dropped, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A manager of its own: what an earlier case left alone is not this one's business.
        DataInterfaceSettings settings;
        card::CTQDataInterfaceManager manager(settings);
        manager.SetServices(nullptr, &window, &commands_);
        Make(c.card);
        host_.right = c.right;
        windows_ = FakeWindows{};
        boxes_.texts.clear();
        boxes_.answers.clear();
        for (int a : c.answers) boxes_.Then(a);
        // Held Ctrl would let the mixed card through, so the key is fixed as not pressed.
        kit::SetCtrlKeySource([] { return false; });
        std::ofstream(gdt, std::ios::binary | std::ios::trunc) << "01380006302\r\n014810000039\r\n0123000123\r\n";
        // Taken and Dropped both count as spent: ProcessGdtFile returns true and the file is gone.
        // For Taken it is the fake dialog that removes the file. Kept gives false and leaves the
        // file in place.
        const bool spent = c.fate != Fate::Kept;

        EXPECT_EQ(manager.ProcessGdtFile(os::FromUtf8(gdt.string()), false), spent);
        EXPECT_EQ(fs::exists(gdt), !spent);
        EXPECT_EQ(windows_.hookupRuns + windows_.sheetRuns, c.dialogs);
        ASSERT_EQ(boxes_.texts.size(), c.said.size());
        for (size_t i = 0; i < c.said.size(); ++i) EXPECT_TRUE(boxes_.Said(i, c.said[i])) << os::ToUtf8(boxes_.texts[i]);
        // Not asked about again while it stays as it is.
        boxes_.texts.clear();
        // Holds for all rows: a kept request is unchanged and is passed over, and a spent one has
        // no file left. A box would show up in the texts even with no answer queued.
        EXPECT_FALSE(manager.ProcessGdtFile(os::FromUtf8(gdt.string()), false));
        EXPECT_TRUE(boxes_.texts.empty());
        // Clears away a kept request. When the file is already gone, remove just returns false.
        fs::remove(gdt);
    }
}

}  // namespace
