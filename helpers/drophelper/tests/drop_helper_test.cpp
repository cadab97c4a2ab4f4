#include "drophelper/drop_helper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "os/instance_record.h"
#include "os/open_files_packet.h"
#include "os/text.h"
#include "os_testing/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using os_testing::ReadWholeFile;
using os_testing::TempFolder;

// The switch counts in any case, after a slash or one or two dashes, and with a value behind it,
// but not as a bare word. Names are taken only from behind it, so "x" in the second case is passed
// over, and empty ones are dropped.
TEST(DropHelper, TheSwitchAndTheNamesAfterIt) {
    struct Case {
        std::vector<std::string> args;
        bool embedding;
        std::vector<std::string> names;
    } const cases[] = {
        {{"-Embedding", "a", "", "b"}, true, {"a", "b"}},
        {{"x", "/EMBEDDING", "c"}, true, {"c"}},
        {{"--EmBedding=1"}, true, {}},
        {{"Embedding", "a"}, false, {}},
        {{}, false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drophelper::HasEmbeddingSwitch(c.args), c.embedding) << ::testing::PrintToString(c.args);
        EXPECT_EQ(drophelper::DroppedNames(c.args), c.names) << ::testing::PrintToString(c.args);
    }
    EXPECT_EQ(drophelper::BuildOpenArchivesSwitch({"a", "b"}), "/OA:a|b");
}

// The function `answer` plays two parts: while unset, no main window is found; once set, its
// result is what Send reports. Send counts before it calls `answer`, so the count holds even when
// that call re-enters the helper.
struct FakeServices : drophelper::IDropServices {
    std::function<std::optional<bool>()> answer;
    int sends = 0;
    std::vector<std::string> boxes;
    std::optional<fs::path> FindRunningMainWindow() override {
        return answer ? std::optional<fs::path>("/run/x.sock") : std::nullopt;
    }
    std::optional<bool> Send(const fs::path&, const os::ipc::Frame&, int) override {
        ++sends;
        return answer();
    }
    bool Launch(const std::vector<std::string>&) override { return true; }
    void ShowBox(const std::string& text, const std::string&) override { boxes.push_back(text); }
};

TEST(DropHelper, ADropDuringADropIsIgnored) {
    FakeServices services;
    // Starts as true so that the check below also proves the inner call ran.
    bool nested = true;
    // Runs inside the outer drop's Send, so the inner HandleDrop begins while the outer one is
    // unfinished. It must return false without a second send or a box.
    services.answer = [&] {
        nested = drophelper::HandleDrop({"inner"}, "/p/Cardovex", services);
        return true;
    };
    EXPECT_TRUE(drophelper::HandleDrop({"outer"}, "/p/Cardovex", services));
    EXPECT_FALSE(nested);
    EXPECT_EQ(services.sends, 1);
    EXPECT_TRUE(services.boxes.empty());
}

// Quillet as the desktop runs it: a copy beside a stand-in program, in a session of its own
// (its runtime folder), without a display, so its messages go to the standard error stream.
class DropHelperProcess : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(HW_QUILLET_PATH, dir_.path / "Quillet");
        // The script writes args.tmp and then renames it, so args.txt is complete as soon as it
        // exists. StartedWith waits only for that.
        std::ofstream(dir_.path / "Cardovex")
            << "#!/bin/sh\n"
               "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.tmp\"\n"
               "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n";
        fs::permissions(dir_.path / "Cardovex", fs::perms::owner_all);
        runtime_ = dir_.path / "run";
        fs::create_directory(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        // Copied before setenv, which may invalidate the pointer from getenv. The optional lets
        // TearDown tell an unset variable from an empty one.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) oldRuntime_ = old;
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override {
        if (oldRuntime_) setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
    }

    // Returns without waiting; the pid goes to Wait. The pointer arrays are filled only once their
    // string vectors are complete, because a growing vector moves its strings and would leave the
    // pointers dangling.
    pid_t Start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{(dir_.path / "Quillet").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) env.push_back(*e);
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Each start truncates the file, so Messages shows only the latest run.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir_.path / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, a[0], &actions, nullptr, a.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    static int Wait(pid_t pid) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Run(const std::vector<std::string>& args) { return Wait(Start(args)); }
    std::string Messages() const { return ReadWholeFile(dir_.path / "stderr.txt"); }
    std::string StartedWith() const {
        const fs::path file = dir_.path / "args.txt";
        // At most 500 waits of 10 ms, about 5 seconds: the started program runs on its own and may
        // finish after the helper has exited.
        for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadWholeFile(file);
    }
    std::string Program() const { return (dir_.path / "Cardovex").string(); }

    // This test process plays the running program: a live instance record and a channel.
    void ListenAsTheProgram() {
        ASSERT_TRUE(os::WriteInstanceRecord(os::InstanceRecordPath()));
        ASSERT_TRUE(listener_.Open(os::ipc::ChannelPath(::getpid())));
    }
    // Serves one drop with `answer`; the frame received.
    os::ipc::Frame Serve(const std::vector<std::string>& args, bool answer) {
        // Start and not Run: the frame has to be answered while the helper is still running, so
        // its exit is awaited only after ServeOne.
        const pid_t pid = Start(args);
        os::ipc::Frame got;
        EXPECT_TRUE(listener_.ServeOne(
            [&](const os::ipc::Frame& f) {
                got = f;
                return answer;
            },
            10000));
        EXPECT_EQ(Wait(pid), 0);
        return got;
    }

    TempFolder dir_;
    fs::path runtime_;
    std::optional<std::string> oldRuntime_;
    os::ipc::Listener listener_;
};

TEST_F(DropHelperProcess, WithoutTheSwitchItEndsAtOnce) {
    EXPECT_EQ(Run({"a.rqz"}), 0);
    EXPECT_EQ(Run({}), 0);
    EXPECT_FALSE(fs::exists(dir_.path / "args.txt"));
    EXPECT_EQ(Messages(), "");
}

TEST_F(DropHelperProcess, WithoutAProgramItStartsOneWithTheNames) {
    EXPECT_EQ(Run({"-Embedding", "a", "b"}), 0);
    EXPECT_EQ(StartedWith(), Program() + "\n/OA:a|b\n");
    EXPECT_EQ(Messages(), "");
}

// The bar separates names inside /OA:, so a name that holds one cannot travel there and is
// reported instead. The long name has to arrive uncut.
TEST_F(DropHelperProcess, NamesWithABarAreRefusedTheOthersGoWhole) {
    const std::string longName = "/d/" + std::string(296, 'n') + ".rqz";  // 300 characters
    EXPECT_EQ(Run({"/EMBEDDING", "/d/x|y.rqz", longName}), 0);
    EXPECT_EQ(StartedWith(), Program() + "\n/OA:" + longName + "\n");
    EXPECT_NE(Messages().find("\n/d/x|y.rqz"), std::string::npos) << Messages();
    EXPECT_EQ(Messages().find(longName), std::string::npos);
}

TEST_F(DropHelperProcess, ARunningProgramGetsTheNamesInOnePacket) {
    ListenAsTheProgram();
    const os::ipc::Frame three = Serve({"-Embedding", "a", "bb", "ccc"}, true);
    EXPECT_EQ(three.kind, 1u);
    EXPECT_EQ(three.bytes, os::BuildOpenFilesPacket({u"a", u"bb", u"ccc"}));
    // A literal size, independent of BuildOpenFilesPacket, so a layout change that reaches both
    // sides still shows.
    EXPECT_EQ(three.bytes.size(), 74u);

    const std::string n259(259, 'p'), n300(300, 'q');
    const os::ipc::Frame whole = Serve({"-embedding", n259, n300, "x|y"}, true);
    // In the packet a bar is an ordinary character: x|y arrives as one name, unlike on the command
    // line.
    EXPECT_EQ(os::ParseOpenFilesPacket(whole.bytes),
              (std::vector<std::u16string>{os::FromUtf8(n259), os::FromUtf8(n300), u"x|y"}));
    EXPECT_EQ(Messages(), "");
    EXPECT_FALSE(fs::exists(dir_.path / "args.txt"));

    // A main window that is disabled (a dialog runs) answers FALSE: the user is told.
    Serve({"-Embedding", "/d/late.rqz"}, false);
    EXPECT_NE(Messages().find("were not opened:\n/d/late.rqz"), std::string::npos) << Messages();
    // A refused drop does not fall back to starting another program.
    EXPECT_FALSE(fs::exists(dir_.path / "args.txt"));
}

}  // namespace
