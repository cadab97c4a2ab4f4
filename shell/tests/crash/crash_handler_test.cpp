// The handler in a child process that really faults: what it writes, whom it starts and
// with what.
#include "shell/crash/crash_handler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "os_testing/forked_child.h"
#include "os_testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

char g_module[256];
char16_t g_dump[512];
uint32_t g_dumpLength = 0;

int32_t FakeModule(int32_t, char* out, uint32_t size) noexcept {
    if (!g_module[0] || strlen(g_module) >= size) return 0;
    strcpy(out, g_module);
    return 1;
}
uint32_t FakeDump(char16_t* out, uint32_t capacity) noexcept {
    if (g_dumpLength < capacity) {
        memcpy(out, g_dump, g_dumpLength * sizeof(char16_t));
        out[g_dumpLength] = 0;
    }
    return g_dumpLength;
}

volatile bool g_forever = true;
__attribute__((noinline)) int Recurse(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    return g_forever ? Recurse(depth + 1) + pad[0] : 0;
}

class CrashHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // The reporter stand-in writes the arguments it got, one a line.
        reporter_ = dir_.path / "reporter.sh";
        std::ofstream(reporter_) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (dir_.path / "args").string()
                                 << "\"\n[ -e /proc/$$/fd/57 ] && echo leaked > \"" << (dir_.path / "fds").string() << "\"\n";
        fs::permissions(reporter_, fs::perms::owner_all);
    }

    // Runs `fault` in a child with the handler installed; the child's exit code.
    int CrashChild(void (*fault)()) {
        child_.Start([&] {
            shell::crash::InstallCrashHandler(reporter_.c_str(), dir_.path.c_str(), {FakeModule, FakeDump});
            dup2(open("/dev/null", O_RDONLY), 57);  // a descriptor without close-on-exec
            fault();
            return 0;
        });
        // The reporter it started runs on until the test has read what it wrote.
        const os_testing::ChildEnd end = child_.Wait(std::chrono::seconds(60), false);
        return end.ended && WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1;
    }
    os_testing::ForkedChild child_;
    std::string Args() {
        const fs::path args = dir_.path / "args";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(args) || fs::file_size(args) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return "<no reporter>";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the script's last write
        return os_testing::ReadWholeFile(args);
    }

    os_testing::TempFolder dir_;
    fs::path reporter_;
};

// An overflow on the guard page is reported as such, and a fault in an input method's module
// starts the reporter without the dialog.
TEST_F(CrashHandler, StackOverflowInAnInputMethodIsReportedWithoutDialog) {
    strcpy(g_module, "/usr/lib/x86_64-linux-gnu/fcitx/libSoGouPinyin.so");
    const std::string dump = (dir_.path / "Cardovex_1.dmp").string();
    g_dumpLength = 0;
    for (char c : dump) g_dump[g_dumpLength++] = static_cast<char16_t>(c);
    std::ofstream(dump) << "dump";

    EXPECT_EQ(CrashChild([] { Recurse(0); }), 255);
    const std::string args = Args();
    const std::string report = (dir_.path / "Cardovex_1.Log").string();
    EXPECT_EQ(args.substr(0, args.rfind('\n', args.size() - 2) + 1),
              "/CrashReport\n" + dump + "\n" + report + "\nC00000FD\n0\n");
    const std::string text = os_testing::ReadWholeFile(report);
    EXPECT_NE(text.find("ExceptCode=\t0xC00000FD"), std::string::npos) << text;
    EXPECT_NE(text.find("CrushThreadModule=\tlibSoGouPinyin.so"), std::string::npos) << text;
    // Nothing of the crashed process beyond the standard streams reaches the reporter.
    EXPECT_FALSE(fs::exists(dir_.path / "fds"));
}

// Without a dump of the writer the report still lands in the dump folder, and an ordinary
// fault asks the user.
TEST_F(CrashHandler, WithoutADumpTheReportGoesToTheDumpFolder) {
    g_module[0] = '\0';
    g_dumpLength = 0;
    EXPECT_EQ(CrashChild([] { raise(SIGBUS); }), 255);
    const std::string args = Args();
    EXPECT_NE(args.find("\n\n" + dir_.path.string() + "/Cardovex_"), std::string::npos) << args;
    EXPECT_NE(args.find(".Log\nC0000006\n1\n"), std::string::npos) << args;
}

TEST(InputMethodModule, MatchesTheNameInAnyCase) {
    struct Case {
        const char* name;
        bool match;
    };
    for (const Case& c : {Case{"libsogoupinyin.so", true}, Case{"SOGOU.dll", true}, Case{"libSoGo.so", false},
                          Case{"", false}, Case{"libfcitx.so", false}})
        EXPECT_EQ(shell::crash::IsInputMethodModule(c.name), c.match) << c.name;
}

}  // namespace
