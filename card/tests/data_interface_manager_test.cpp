/*
 * Drives CTQDataInterfaceManager with real files in a temporary folder and with fakes for the
 * window state, the timer list and the card view. PracticeSoftware leaves a request file, then
 * Steps calls OnTimer or a test names the path itself. Once the manager finds the file complete,
 * it passes a GdtRecord to FakeView, which can read and remove the file as a card dialog would.
 * The tests compare the record types FakeView collected with what is left in the folder. Settings
 * have to be filled in after the manager is constructed, because its constructor resets them.
 */
#include "card/data_interface_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "card/hookup_field_table.h"
#include "core/eventlog.h"
#include "gdt_test_support.h"
#include "os/format.h"
#include "settings/program_settings.h"
#include "settings/startup.h"
#include "os/text.h"
#include "os_testing/writer_tags.h"

namespace fs = std::filesystem;

namespace {

using card::CTQDataInterfaceManager;
using card::GdtRecord;

// The three-digit prefix counts the whole line: 3 digits of length, 4 of field id, the content and
// 2 for CR LF, hence the 9. Line("8000", "6302") gives "01380006302", 11 characters plus the line
// end, which the caller adds.
std::string Line(std::string_view id, std::string_view content) {
    return os::FormatA("%03u", static_cast<unsigned>(content.size() + 9)) + std::string(id) + std::string(content);
}

// A request of type `type` (none when empty). `length`: -1 the size counted with CR LF,
// -2 no 8100 line, else the value written.
std::string Request(std::string_view type, long length = -1, std::string_view eol = "\r\n") {
    std::vector<std::string> lines;
    if (!type.empty()) lines.push_back(Line("8000", type));
    // The placeholder is as long as the final five-digit value, so the total can be summed before
    // the value is known.
    if (length != -2) lines.push_back("0148100xxxxx");
    for (auto l : {Line("3000", "2345"), Line("3101", "Mustermann"), Line("3102", "Franz")}) lines.push_back(l);
    size_t total = 0;
    // Each end counts as two bytes whatever `eol` is. Request("6302") sums 13 + 14 + 13 + 19 + 14
    // = 73; written with LF only, the file has 68 bytes but still states 73.
    for (const auto& l : lines) total += l.size() + 2;
    if (length != -2) {
        // The 8100 line comes second after 8000, or first when there is no 8000 line.
        const size_t at = type.empty() ? 0 : 1;
        lines[at] = "0148100" + os::FormatA("%05u", static_cast<unsigned>(length == -1 ? total : length));
    }
    std::string out;
    for (const auto& l : lines) out += l + std::string(eol);
    return out;
}

// The practice software's side: leaves requests in the shared folder.
class PracticeSoftware {
public:
    explicit PracticeSoftware(fs::path dir) : dir_(std::move(dir)) {}
    fs::path Write(const std::string& bytes, const std::string& name = "HT01RS01.GDT") {
        // The temporary stream is destroyed at the end of the statement, so the bytes are flushed
        // and the file closed before the path is returned and a step can look at it.
        std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << bytes;
        return dir_ / name;
    }
    void Append(const std::string& bytes, const std::string& name = "HT01RS01.GDT") {
        std::ofstream(dir_ / name, std::ios::binary | std::ios::app) << bytes;
    }

private:
    fs::path dir_;
};

// Stands in for both the main window and the timer list, so one object is passed twice to
// SetServices. The three flags start in the state in which a request can be taken; a test turns
// one of them to block it.
struct FakeFrame : card::IGdtWindowState, ITimerJobs {
    bool viewShown = true, enabled = true, minimised = false;
    std::vector<ITimerEvent*> jobs;
    bool IsRecordViewShown() const override { return viewShown; }
    bool IsMainWindowEnabled() const override { return enabled; }
    bool IsMainWindowMinimised() const override { return minimised; }
    void AddPeriodicJob(ITimerEvent* job) override {
        // Null and a job already in the list are ignored, so calling UpdatePolling twice with the
        // flag set leaves one entry.
        if (job && std::find(jobs.begin(), jobs.end(), job) == jobs.end()) jobs.push_back(job);
    }
    void RemovePeriodicJob(ITimerEvent* job) override { std::erase(jobs, job); }
};

using Fate = card::GdtRequestFate;

struct FakeView : card::IGdtRequestSink {
    std::vector<std::string> taken;  // record types handed over
    std::function<void()> during;    // runs inside the hand-over, like a modal dialog's loop
    Fate fate = Fate::Taken;
    // A card dialog that takes a request reads it from its path and removes it.
    bool dialogReads = true;
    std::optional<GdtRecord> read;  // what the dialog read
    // The order matters to the tests: the type is recorded first, then `during` runs, and only
    // then is `fate` read. A callback can therefore count the hand-overs so far and choose the
    // outcome of the one in progress.
    Fate OnGdtFile(const GdtRecord& request) override {
        taken.push_back(request.recordType);
        if (during) during();
        if (fate == Fate::Taken && dialogReads) {
            // Only the path goes into a fresh record, so `read` holds what was read from the file
            // at this moment, not what the manager had read before.
            GdtRecord r;
            r.filePath = request.pathRead;
            if (card::TakeGdtRequest(r, GdtSettings{})) read = r;
        }
        return fate;
    }
};

class DataInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep the folders of parallel runs and of different tests apart;
        // a folder left under the same name is removed first.
        dir_ = fs::path(::testing::TempDir()) / ("dim." + std::to_string(::getpid()) + "." +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        manager_.SetServices(&frame_, &frame_, &view_);
        // Path and flag are set here and not in an initialiser, since constructing manager_ has
        // already reset settings_.
        settings_.gdt.path = os::FromUtf8(dir_.string());
        settings_.flags = DataInterfaceSettings::kGdtEnabled;
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Steps(int n) {
        // The tick values begin again at 2 with each call, so Steps(1) twice passes 2 both times.
        // What carries over between calls is the manager's own state.
        for (int i = 0; i < n; ++i) manager_.OnTimer(2 * (i + 1));
    }
    bool Handed(const fs::path& p) { return manager_.ProcessGdtFile(os::FromUtf8(p.string()), false); }

    fs::path dir_;
    // Declared before manager_, which is constructed from it and keeps working on the same object:
    // later changes to settings_ steer the manager without another call.
    DataInterfaceSettings settings_;
    CTQDataInterfaceManager manager_{settings_};
    FakeFrame frame_;
    FakeView view_;
    PracticeSoftware Sender() { return PracticeSoftware(dir_); }
};

TEST(DataInterfaceManager, ConstructionResetsSettingsAndPollingFollowsTheFlag) {
    DataInterfaceSettings s;
    // Flags, port and short name start with values other than the expected ones, so the checks
    // below show that the constructor overwrites the caller's object.
    s.flags = 3;
    s.hl7Port = 99;
    s.gdt.locShortName = u"XX";
    CTQDataInterfaceManager m(s);
    EXPECT_EQ(s.gdt.locShortName, u"HT01");
    EXPECT_EQ(s.gdt.locName, u"Holter01");
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(s.hl7Address, 0x7F000001u);
    EXPECT_EQ(s.hl7Port, 0);
    EXPECT_EQ(m.GetPeriod(), 2);

    FakeFrame frame;
    m.SetServices(&frame, &frame, nullptr);
    s.flags = DataInterfaceSettings::kGdtEnabled;
    m.UpdatePolling();
    m.UpdatePolling();
    ASSERT_EQ(frame.jobs, std::vector<ITimerEvent*>{&m});
    // With only the HL7 flag set the job goes away again: the GDT flag alone decides whether the
    // manager is in the timer list.
    s.flags = DataInterfaceSettings::kHl7Enabled;
    m.UpdatePolling();
    EXPECT_TRUE(frame.jobs.empty());
}

TEST(DataInterfaceManager, StartUpBuildsTheProgramsManagerAndSettingsReachItsPolling) {
    // The startup sequence is shared by the whole process, so it is reset here and again at the
    // end to keep other tests independent of this one.
    ResetStartupSequenceForTests();
    DataInterfaceSettings& program = GetDataInterfaceSettings();
    program.flags = 3;
    program.gdt.locName = u"stale";
    // Registering builds nothing yet; the manager exists only after RunStartupSequence, as the
    // next check shows.
    card::RegisterDataInterfaceStartup();
    EXPECT_EQ(card::GetDataInterfaceManager(), nullptr);
    const auto built = RunStartupSequence();
    // A name that was not built gets the position built.size(). The two ASSERT_LT lines together
    // therefore prove that both the manager and the field table were built, in that order.
    auto pos = [&built](const std::string& n) { return std::find(built.begin(), built.end(), n) - built.begin(); };
    ASSERT_LT(pos("CTQDataInterfaceManager"), pos("HookupFieldTable"));
    ASSERT_LT(pos("HookupFieldTable"), static_cast<long>(built.size()));
    EXPECT_LT(pos("KernelErrorLogger"), pos("CTQDataInterfaceManager"));
    EXPECT_LT(pos("HookupFieldTable"), pos("DefaultShortcutTable"));

    CTQDataInterfaceManager* m = card::GetDataInterfaceManager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(&m->Settings(), &program);
    EXPECT_EQ(program.flags, 0u);
    EXPECT_EQ(program.gdt.locName, u"Holter01");
    ASSERT_NE(card::GetHookupFieldTable(), nullptr);
    EXPECT_TRUE(card::GetHookupFieldTable()->empty());

    // The settings' own host, as the configuration loader and the options page call it.
    FakeFrame frame;
    m->SetServices(&frame, &frame, nullptr);
    // A plain ISettingsHost is not given the manager, yet its UpdatePolling must reach the one
    // built at startup. The flag is set in the program's settings as well as passed on.
    ISettingsHost host;
    program.flags = DataInterfaceSettings::kGdtEnabled;
    host.UpdatePolling(program.flags);
    EXPECT_EQ(frame.jobs, std::vector<ITimerEvent*>{m});
    program.flags = 0;
    host.UpdatePolling(program.flags);
    EXPECT_TRUE(frame.jobs.empty());

    RunShutdownSequence();
    EXPECT_EQ(card::GetDataInterfaceManager(), nullptr);
    EXPECT_EQ(card::GetHookupFieldTable(), nullptr);
    // After the shutdown the call must have no effect, although FakeFrame is still there to accept
    // a job.
    host.UpdatePolling(DataInterfaceSettings::kGdtEnabled);  // nothing left to reach
    EXPECT_TRUE(frame.jobs.empty());
    ResetStartupSequenceForTests();
}

TEST(DataInterfaceManager, HoldsAreCounted) {
    DataInterfaceSettings s;
    CTQDataInterfaceManager m(s);
    // Letting go without a hold leaves the count at 0. Were it to become -1, the first real hold
    // would only bring it back to 0 and polling would go on.
    m.HoldPolling(false);
    EXPECT_EQ(m.HoldCount(), 0);
    EXPECT_FALSE(m.IsPollingHeld());
    m.HoldPolling(true);
    m.HoldPolling(true);
    m.HoldPolling(false);
    EXPECT_EQ(m.HoldCount(), 1);
    EXPECT_TRUE(m.IsPollingHeld());
    m.HoldPolling(false);
    EXPECT_FALSE(m.IsPollingHeld());
}

TEST_F(DataInterfaceTest, ARequestWrittenInTwoHalvesIsHandedOverOnceAfterTheSecond) {
    const std::string request = Request("6302");
    auto sender = Sender();
    // Half of the 73 bytes is 36, which already includes the 27 bytes of the 8000 and 8100 lines.
    // The manager can thus read the stated length and see that the file is shorter.
    const fs::path p = sender.Write(request.substr(0, request.size() / 2));
    Steps(3);
    EXPECT_TRUE(view_.taken.empty());
    sender.Append(request.substr(request.size() / 2));
    // One step is enough: the size now agrees with the 8100 value, so no waiting for the file to
    // keep still is needed.
    Steps(1);
    EXPECT_EQ(view_.taken.size(), 1u);
    EXPECT_FALSE(fs::exists(p));
    Steps(2);
    EXPECT_EQ(view_.taken.size(), 1u);
}

// A deletion killed between moving a request aside and removing it left the patient's data
// in the exchange folder. The first look after the start removes what processes of this
// machine that no longer run left, once the request under its name has been handled;
// another machine's, or a running process's, may be a deletion in progress and stays.
// Whether or not a request waits at the first look (the deletion of one sweeps them too), and
// each time with a manager just made, as at a start.
TEST_F(DataInterfaceTest, RequestsLeftMovedAsideGoAtTheFirstLook) {
    const std::string request = Request("6302");
    const os_testing::WriterTags tags;
    const std::pair<const std::string*, bool> cases[] = {
        {&tags.ended, true},
        {&tags.own, true},  // an earlier process with this one's id
        {&tags.running, false},
        {&tags.otherMachine, false},
    };
    const auto aside = [&](const std::string& tag) { return dir_ / (".HT01RS01.GDT.taken." + tag); };
    for (const bool waiting : {false, true}) {
        SCOPED_TRACE(waiting ? "a request waits" : "no request waits");
        view_.taken.clear();
        // Written anew in each round, because the first round removes two of the four.
        for (const auto& [tag, removed] : cases) std::ofstream(aside(*tag), std::ios::binary) << request;
        const fs::path p = waiting ? Sender().Write(request) : fs::path();
        CTQDataInterfaceManager manager(settings_);
        manager.SetServices(&frame_, &frame_, &view_);
        // Constructing the local manager has just reset settings_, so path and flag are set again
        // before its first step.
        settings_.gdt.path = os::FromUtf8(dir_.string());
        settings_.flags = DataInterfaceSettings::kGdtEnabled;
        manager.OnTimer(2);
        EXPECT_EQ(view_.taken.size(), waiting ? 1u : 0u);
        EXPECT_FALSE(waiting && fs::exists(p));
        for (const auto& [tag, removed] : cases) EXPECT_EQ(fs::exists(aside(*tag)), !removed) << *tag;
    }
}

TEST_F(DataInterfaceTest, WithoutALengthTheFileMustStayUnchangedForOneStep) {
    // -2 leaves the 8100 line out and 0 writes it as 00000; neither gives a length to compare the
    // file with.
    for (long length : {-2L, 0L}) {
        SCOPED_TRACE(length);
        view_.taken.clear();
        const std::string request = Request("6301", length);
        auto sender = Sender();
        // Step one sees 20 bytes, step two sees a grown file and must wait, step three finds it
        // unchanged and takes it.
        sender.Write(request.substr(0, 20));
        Steps(1);
        sender.Append(request.substr(20));
        Steps(1);
        EXPECT_TRUE(view_.taken.empty()) << "taken while it was still growing";
        Steps(1);
        EXPECT_EQ(view_.taken.size(), 1u);
        EXPECT_FALSE(fs::exists(dir_ / "HT01RS01.GDT"));
    }
}

TEST_F(DataInterfaceTest, WhatIsNotARequestStays) {
    struct Case {
        const char* what;
        std::string bytes;
        bool taken;
    };
    // The LF row has 68 bytes and states 73: the 5 missing bytes are one for each of its five
    // lines, so it counts as complete. The row stating 900 is far beyond such a difference and
    // stays.
    const std::vector<Case> cases = {
        {"6311", Request("6311"), false},
        {"no 8000", Request(""), false},
        {"8100 larger than the file", Request("6302", 900), false},
        {"LF only, 8100 counting CR LF", Request("6302", -1, "\n"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_.taken.clear();
        const fs::path p = Sender().Write(c.bytes);
        // Three steps are more than the one step of stillness a file without a length needs, so a
        // request still there was refused and not merely waiting.
        Steps(3);
        EXPECT_EQ(view_.taken.size(), c.taken ? 1u : 0u);
        EXPECT_EQ(fs::exists(p), !c.taken);
        fs::remove(p);
    }
}

TEST_F(DataInterfaceTest, ARequestWaitsWhileTheWindowCannotTakeIt) {
    const fs::path p = Sender().Write(Request("6302"));
    // Each of the three conditions is tried with the other two in order, so each must block by
    // itself.
    frame_.minimised = true;
    Steps(2);
    frame_.minimised = false;
    frame_.enabled = false;  // a modal dialog runs
    Steps(2);
    frame_.enabled = true;
    frame_.viewShown = false;
    Steps(2);
    EXPECT_TRUE(view_.taken.empty());
    EXPECT_TRUE(fs::exists(p));
    frame_.viewShown = true;
    Steps(1);
    EXPECT_EQ(view_.taken.size(), 1u);
}

TEST_F(DataInterfaceTest, ANestedStepInsideAHandOverDoesNothing) {
    Sender().Write(Request("6302"));
    // A step that did hand over in here would reach OnGdtFile and run this callback again, so a
    // missing guard shows up as further entries in `taken`.
    view_.during = [this] {
        Sender().Write(Request("6301"), "HT01RS01.GDT.next");
        // The new request is written under another name and renamed over the old one, so the
        // nested steps find a complete file.
        fs::rename(dir_ / "HT01RS01.GDT.next", dir_ / "HT01RS01.GDT");
        Steps(2);
    };
    Steps(1);
    EXPECT_EQ(view_.taken, std::vector<std::string>{"6302"});
}

TEST_F(DataInterfaceTest, ModeAndHoldDecideWhatThePollingDoes) {
    // With this mode alone the timer steps leave the request where it is, while the same file
    // named directly is taken.
    settings_.gdt.flag = CTQDataInterfaceManager::kModeCommandLine;
    const fs::path p = Sender().Write(Request("6302"));
    Steps(3);
    EXPECT_TRUE(view_.taken.empty());
    EXPECT_TRUE(Handed(p));
    EXPECT_EQ(view_.taken.size(), 1u);

    settings_.gdt.flag = 5;
    Sender().Write(Request("6302"));
    manager_.HoldPolling(true);
    manager_.HoldPolling(true);
    // Two holds and one release leave one hold, so the steps that follow still take nothing; the
    // second release lets the next step take the waiting request.
    manager_.HoldPolling(false);
    Steps(2);
    EXPECT_EQ(view_.taken.size(), 1u);
    manager_.HoldPolling(false);
    Steps(1);
    EXPECT_EQ(view_.taken.size(), 2u);

    // Steps calls OnTimer directly, whatever the timer list holds, so this shows that a step
    // checks the flag itself.
    settings_.flags = 0;
    Sender().Write(Request("6302"));
    Steps(2);
    EXPECT_EQ(view_.taken.size(), 2u);
}

TEST_F(DataInterfaceTest, PathsFromTheChannelAreTakenWithTheirHolds) {
    const auto path = [this](const fs::path& p) { return os::FromUtf8(p.string()); };
    struct Case {
        uint32_t flags, mode, kind;
        int heldBefore;
        size_t taken;
        // Kind 3 gives back one hold and kind 2 none: wherever kind 3 comes in with one hold the
        // count ends at 0, even if the path is not taken. Leaving that out for an ignored path
        // would keep the polling stopped.
        int heldAfter;
    } const cases[] = {
        {DataInterfaceSettings::kGdtEnabled, 1, 2, 0, 1, 0},
        {DataInterfaceSettings::kGdtEnabled, 1, 3, 1, 1, 0},
        {DataInterfaceSettings::kGdtEnabled, 4, 3, 1, 0, 0},  // no command-line support
        {0, 5, 2, 0, 0, 0},
        {0, 5, 3, 1, 0, 0},  // ignored, but the start's hold is let go
    };
    for (const auto& c : cases) {
        settings_.flags = c.flags;
        settings_.gdt.flag = c.mode;
        for (int i = 0; i < c.heldBefore; ++i) manager_.HoldPolling(true);
        const size_t before = view_.taken.size();
        const fs::path p = Sender().Write(Request("6302"), "handed.GDT");
        // True is expected in the rows that take nothing too, so the result does not tell whether
        // the request was handed over; the count of `taken` does.
        EXPECT_TRUE(manager_.OnHandedOverPath(c.kind, path(p)));
        EXPECT_EQ(view_.taken.size() - before, c.taken) << c.flags << " " << c.mode << " " << c.kind;
        EXPECT_EQ(manager_.HoldCount(), c.heldAfter);
        fs::remove(p);
    }
}

TEST_F(DataInterfaceTest, AHandedOverPathMustBeACompleteGdtFileAndNoLink) {
    // The polled folder is one that is not created, so whatever is taken here came by its path and
    // not from the polling.
    settings_.gdt.path = os::FromUtf8((dir_ / "elsewhere").string());
    auto sender = Sender();
    const fs::path target = sender.Write(Request("6302"), "patient.txt");
    const fs::path link = dir_ / "X.GDT";
    // The link has the right extension but is a link, and its target is a regular file with the
    // wrong one. Each is refused for its own reason, and both must still exist afterwards.
    fs::create_symlink(target, link);
    EXPECT_FALSE(Handed(link));
    EXPECT_FALSE(Handed(target));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(link));
    fs::create_directory(dir_ / "D.GDT");
    EXPECT_FALSE(Handed(dir_ / "D.GDT"));
    EXPECT_TRUE(view_.taken.empty());

    // Without a length it is taken at the next step, once it has kept still.
    const fs::path lower = sender.Write(Request("6301", -2), "handed.gdt");
    // False here means not yet: the manager keeps the path and looks at it again at the next step,
    // although it lies outside the polled folder.
    EXPECT_FALSE(Handed(lower));
    Steps(1);
    EXPECT_EQ(view_.taken.size(), 1u);
    EXPECT_FALSE(fs::exists(lower));
}

TEST_F(DataInterfaceTest, ARequestNoDialogReadIsHandedOverOnceUntilItChanges) {
    struct Case {
        const char* what;
        Fate fate;
        bool dialogReads, deletes;
        bool remains;
    } const cases[] = {
        {"read and removed by the dialog", Fate::Taken, true, true, false},
        {"handed to a dialog that could not read it", Fate::Taken, false, true, true},
        {"dropped by the user", Fate::Dropped, false, true, false},
        {"dropped, but the folder refuses the deletion", Fate::Dropped, false, false, true},
        {"kept: no dialog ran", Fate::Kept, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_.taken.clear();
        view_.fate = c.fate;
        view_.dialogReads = c.dialogReads;
        int deletions = 0;
        // The lambda refers to this round's counter and case, so each round must install its own
        // before any step runs.
        manager_.SetDeleter([&](const GdtRecord& r) {
            ++deletions;
            return c.deletes && card::DeleteGdtRequest(r);
        });
        auto sender = Sender();
        const fs::path p = sender.Write(Request("6302"));
        Steps(4);
        // Naming the path directly does not get round the rule: a request already handed over and
        // unchanged is refused here too.
        EXPECT_FALSE(Handed(p));
        EXPECT_EQ(view_.taken.size(), 1u);
        EXPECT_EQ(fs::exists(p), c.remains);
        // Only a dropped request is the manager's to remove.
        EXPECT_EQ(deletions, c.fate == Fate::Dropped ? 1 : 0);

        // Changed by the sender: a new request.
        sender.Write(Request("6301") + Line("3622", "180") + "\r\n");
        Steps(2);
        EXPECT_EQ(view_.taken.size(), 2u);
        fs::remove(p);
    }
}

// A dialog that found the request no longer the one the manager read showed nothing: the
// request is not set aside but handed over again once it is read whole, whether the polling
// found it or a path from the channel named it.
TEST_F(DataInterfaceTest, ARequestTheDialogFoundChangedIsHandedOverAgain) {
    settings_.gdt.flag = CTQDataInterfaceManager::kModeCommandLine | CTQDataInterfaceManager::kModeOpenDialog;
    for (const std::string name : {"HT01RS01.GDT", "handed.GDT"}) {
        SCOPED_TRACE(name);
        view_.taken.clear();
        // The first hand-over ends as Changed, for which FakeView reads nothing and leaves the
        // file; the second ends as Taken. The bytes stay the same in between, so it is the fate,
        // not a new file, that permits the second hand-over.
        view_.during = [this] { view_.fate = view_.taken.size() == 1 ? Fate::Changed : Fate::Taken; };
        const fs::path p = Sender().Write(Request("6302"), name);
        if (name == "handed.GDT") EXPECT_TRUE(manager_.OnHandedOverPath(2, os::FromUtf8(p.string())));
        else Steps(1);
        EXPECT_EQ(view_.taken.size(), 1u);
        EXPECT_TRUE(fs::exists(p));
        // For "handed.GDT" the polling has no name of its own to find it by; the step returns to
        // the path the channel gave.
        Steps(1);
        EXPECT_EQ(view_.taken.size(), 2u);
        EXPECT_FALSE(fs::exists(p)) << "the second dialog took it";
        Steps(2);
        EXPECT_EQ(view_.taken.size(), 2u);
    }
}

// Request files as practice software leaves them, taken by the polling and read by a card
// dialog: what it took, and whether the file is still there.
TEST_F(DataInterfaceTest, RequestFilesOfPracticeSoftware) {
    using gdttest::Fields;
    using gdttest::Record;
    const auto patient = [](std::string type, std::string surname, std::string extra = {}) {
        Fields f = {{"8000", type}, {"3000", "P-1"}, {"3101", surname}, {"3102", "Anna"}, {"3103", "01101945"}};
        // Field 9206 goes directly behind 8000. The rows use "2" for the CP437 bytes and "3" for
        // ISO 8859-1, where 0x81 and 0xFC both have to be read as u-umlaut.
        if (!extra.empty()) f.insert(f.begin() + 1, {"9206", extra});
        return f;
    };
    Fields large = patient("6302", "Meier");
    for (int i = 0; i < 1200; ++i) large.push_back({"6227", std::string(60, 'c')});  // about 81 KB of remarks
    // Lines enough that counting each end twice would make the cut file look whole.
    Fields longer = patient("6302", "Meier");
    for (const auto& f : Fields{{"3110", "2"}, {"3622", "168"}, {"3623", "61"}, {"6200", "24122025"}, {"6201", "073005"}})
        longer.push_back(f);
    const std::string oneByteEnds = Record(longer, "\n", 1);
    struct Case {
        const char* what;
        std::string bytes;
        // The defaults describe the usual row: polled name, nothing appended, taken at once, Meier
        // born 1945. A row spells out only what differs, up to the last value it needs.
        std::string name = "HT01RS01.GDT";
        std::string later = {};  // what the sender appends after the first steps
        bool takenFirst = true, takenAtEnd = true;
        std::u16string surname = u"Meier";
        int birthYear = 1945;
    };
    const std::vector<Case> cases = {
        {"CR LF, CP437", Record(patient("6302", "M\x81ller", "2")), "HT01RS01.GDT", {}, true, true, u"M\u00fcller"},
        {"ISO 8859-1", Record(patient("6301", "M\xfcller", "3")), "HT01RS01.GDT", {}, true, true, u"M\u00fcller"},
        {"LF only, 8100 counting CR LF", Record(patient("6302", "Meier"), "\n")},
        {"CR only, 8100 counting CR LF", Record(patient("6302", "Meier"), "\r")},
        {"two records: only the first patient",
         Record(patient("6302", "Meier")) + Record({{"8000", "6302"}, {"3101", "Huber"}, {"3103", "02021950"}})},
        {"81 KB with a correct 8100", Record(large)},
        {"the name in lower case", Record(patient("6302", "Meier")), "ht01rs01.gdt"},
        {"LF only counted as one byte, cut 7 bytes short", oneByteEnds.substr(0, oneByteEnds.size() - 7), "HT01RS01.GDT",
         oneByteEnds.substr(oneByteEnds.size() - 7), false, true},
        {"larger than any 8100 can state", Record(large) + std::string(card::kGdtMaxFileSize, 'x'), "HT01RS01.GDT", {},
         false, false},
    };
    // 1200 remark lines of 69 bytes are 82,800 bytes: above 81,920, and below the limit, so this
    // row is refused for neither reason.
    ASSERT_GT(Record(large).size(), 80u * 1024);
    ASSERT_LT(Record(large).size(), card::kGdtMaxFileSize);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_.taken.clear();
        // Without this, a case whose dialog read nothing would pass on the record of the case
        // before.
        view_.read.reset();
        auto sender = Sender();
        const fs::path p = sender.Write(c.bytes, c.name);
        Steps(3);
        EXPECT_EQ(view_.taken.size(), c.takenFirst ? 1u : 0u);
        if (!c.later.empty()) {
            sender.Append(c.later, c.name);
            Steps(1);
        }
        ASSERT_EQ(view_.taken.size(), c.takenAtEnd ? 1u : 0u);
        EXPECT_EQ(fs::exists(p), !c.takenAtEnd);
        fs::remove(p);
        // A refused file was not read by the dialog, so there is no record to compare.
        if (!c.takenAtEnd) continue;
        ASSERT_TRUE(view_.read) << "the dialog could not read it";
        std::u16string text;
        EXPECT_TRUE(view_.read->GetText(card::kGdtSurname, text));
        EXPECT_EQ(text, c.surname);
        OleDate birth;
        EXPECT_TRUE(view_.read->GetBirthDate(birth));
        EXPECT_EQ(birth.Year(), c.birthYear);
    }
}

TEST_F(DataInterfaceTest, AnOversizedRequestIsNamedInTheEventLogOnce) {
    const fs::path log = dir_ / "EvtLog.log";
    ASSERT_TRUE(EvtLogger.Open(log));
    const fs::path p = Sender().Write(Request("6302") + std::string(card::kGdtMaxFileSize, 'x'));
    Steps(3);
    // Closed before the file is read back, and before any check that could end the test with the
    // shared logger still open.
    EvtLogger.Close();
    std::ifstream in(log, std::ios::binary);
    std::string raw{std::istreambuf_iterator<char>(in), {}}, text;
    for (size_t i = 0; i < raw.size(); i += 2) text.push_back(raw[i]);  // the ASCII of UTF-16LE
    const std::string line = "GDT request refused, larger than 99999 bytes: " + p.string();
    // This has to come with the next check: for a line that is missing, find and rfind return the
    // same npos and would agree.
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << "said more than once";
    EXPECT_TRUE(view_.taken.empty());
    EXPECT_TRUE(fs::exists(p));
}

TEST_F(DataInterfaceTest, AnEnabledInterfaceWithoutAFolderPollsNothing) {
    settings_.gdt.path.clear();
    GdtRecord r;
    // An empty folder must read as Missing with no path tried, and GdtFilePath must return nothing
    // rather than a bare file name, which would point into the current directory.
    EXPECT_FALSE(card::ReadGdtFile(r, settings_.gdt));
    EXPECT_EQ(r.failure, card::GdtReadFailure::Missing);
    EXPECT_TRUE(r.pathRead.empty());
    std::u16string path;
    card::GdtFilePath(settings_.gdt, path);
    EXPECT_TRUE(path.empty());
}

}  // namespace
