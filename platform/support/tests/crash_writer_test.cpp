// The crash writer is exercised in forked children that install it and then crash; the
// parent checks how the child ended and the report it left in a temporary dump folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os_testing/forked_child.h"
#include "support/morlin.h"

namespace fs = std::filesystem;

namespace {

// A crashing child writes its report and ends in well under a second.
constexpr auto kChildLimit = std::chrono::seconds(60);

constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

enum class Crash { BadWrite, Trap, Abort, RaiseBus, RaiseFpe };

// Whether `path` is a full path of this test binary. The writer may name it by the path it
// was started through, which need not be the resolved one (a build folder behind a link).
bool IsThisBinary(const std::string& path) {
    std::error_code ec;
    return !path.empty() && path[0] == '/' && fs::equivalent(path, "/proc/self/exe", ec);
}

// The "module: " line of a report, empty when there is none.
std::string ModuleLine(const std::string& report) {
    const std::string key = "\nmodule: ";
    size_t at = report.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    return report.substr(at, report.find('\n', at) - at);
}

// __attribute__((noinline)) keeps the faulting instruction inside this binary.
__attribute__((noinline)) void CrashNow(Crash how) {
    volatile uintptr_t unmapped = 16;  // not null, so the sanitizers let the write through
    switch (how) {
        case Crash::BadWrite:
            *reinterpret_cast<volatile int*>(unmapped) = 1;
            break;
        case Crash::Trap:
            __builtin_trap();
        case Crash::Abort:
            abort();
        case Crash::RaiseBus:
            raise(SIGBUS);
            break;
        case Crash::RaiseFpe:
            raise(SIGFPE);
            break;
    }
}

// In the child: no core file, and the default action for the fatal signals (the sanitizer
// runtime installs its own, which would otherwise run after the report).
void PrepareChild() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    for (int s : kFatal) signal(s, SIG_DFL);
}

class CrashWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "crashXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // A program folder with a Chinese name; the writer creates only "ErrDump".
        const fs::path program = root_ / u8"心电";
        fs::create_directory(program);
        dumps_ = program / "ErrDump";
    }
    void TearDown() override { fs::remove_all(root_); }

    std::vector<fs::path> Reports() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dumps_, ec)) out.push_back(e.path());
        return out;
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path root_;
    fs::path dumps_;
};

TEST_F(CrashWriterTest, WritesAReportAndEndsByTheSignal) {
    struct Case {
        Crash how;
        int signal;
        const char* line;
        bool faultInThisBinary;
    };
    const Case cases[] = {
        {Crash::BadWrite, SIGSEGV, "signal: 11 (SIGSEGV)", true},
        {Crash::Trap, SIGILL, "signal: 4 (SIGILL)", true},
        {Crash::Abort, SIGABRT, "signal: 6 (SIGABRT)", false},
        {Crash::RaiseBus, SIGBUS, "signal: 7 (SIGBUS)", false},
        {Crash::RaiseFpe, SIGFPE, "signal: 8 (SIGFPE)", false},
    };
    ASSERT_TRUE(morlin::CrashWriterAvailable());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove_all(dumps_);
        os_testing::ForkedChild child([&] {
            PrepareChild();
            morlin::InstallCrashWriter(dumps_.u16string());
            if (!morlin::SetExceptionFlags(0x38000)) return 3;
            CrashNow(c.how);
            return 2;
        });
        const pid_t pid = child.Pid();
        const os_testing::ChildEnd end = child.Wait(kChildLimit);
        ASSERT_TRUE(end.Signalled(c.signal)) << end.Describe();

        std::vector<fs::path> reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].extension(), ".dmp");
        EXPECT_EQ(fs::status(reports[0]).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        std::string text = Read(reports[0]);
        EXPECT_NE(text.find(std::string(c.line) + " code"), std::string::npos) << text;
        EXPECT_NE(text.find("process: " + std::to_string(pid) + "\n"), std::string::npos);
        EXPECT_NE(text.find("flags: 0x38000\n"), std::string::npos);
        EXPECT_NE(text.find("\nbacktrace:\n"), std::string::npos);
        size_t maps = text.find("\nmaps:\n");
        ASSERT_NE(maps, std::string::npos);
        EXPECT_NE(text.find("libMorlin.so", maps), std::string::npos);
        if (c.faultInThisBinary) {
            EXPECT_TRUE(IsThisBinary(ModuleLine(text))) << text;
        }
        if (c.how == Crash::BadWrite) {
            EXPECT_NE(text.find("fault address: 0x10\n"), std::string::npos);
        }
    }
}

// The program's own handler, installed before the writer, runs after the report and can
// ask for the faulting module and the report's path.
int g_pipe = -1;
void ProgramHandler(int, siginfo_t*, void*) {
    auto tid = static_cast<int32_t>(syscall(SYS_gettid));
    char module[PATH_MAX];
    char16_t dump[PATH_MAX];
    int32_t found = morlin::Entry<81>()(tid, module, sizeof module);
    int32_t otherThread = morlin::Entry<81>()(tid + 1, module + 0, 0);
    uint32_t units = morlin::Entry<4>()(dump, PATH_MAX);
    char ok = found == 1 && otherThread == 0 ? 'y' : 'n';
    (void)!write(g_pipe, &ok, 1);
    (void)!write(g_pipe, module, strlen(module) + 1);
    (void)!write(g_pipe, &units, sizeof units);
    (void)!write(g_pipe, dump, units * sizeof(char16_t));
    _exit(42);
}

TEST_F(CrashWriterTest, EarlierHandlerRunsAfterTheReportAndSeesModuleAndPath) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    os_testing::ForkedChild child([&] {
        close(fds[0]);
        g_pipe = fds[1];
        PrepareChild();
        struct sigaction sa {};
        sa.sa_sigaction = ProgramHandler;
        sa.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &sa, nullptr);
        morlin::InstallCrashWriter(dumps_.u16string());
        CrashNow(Crash::BadWrite);
        return 2;
    });
    close(fds[1]);
    // Read once the child and its group are gone: nobody holds the pipe then.
    const os_testing::ChildEnd ended = child.Wait(kChildLimit);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    EXPECT_TRUE(os_testing::EndedWith(ended, 42));

    std::vector<fs::path> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_GT(got.size(), 1u);
    EXPECT_EQ(got[0], 'y');
    size_t end = got.find('\0', 1);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(IsThisBinary(got.substr(1, end - 1))) << got.substr(1, end - 1);
    uint32_t units = 0;
    ASSERT_GE(got.size(), end + 1 + sizeof units);
    std::memcpy(&units, got.data() + end + 1, sizeof units);
    ASSERT_EQ(got.size(), end + 1 + sizeof units + units * sizeof(char16_t));
    std::u16string dump(units, u'\0');
    std::memcpy(dump.data(), got.data() + end + 1 + sizeof units, units * sizeof(char16_t));
    EXPECT_EQ(dump, reports[0].u16string());
}

TEST_F(CrashWriterTest, UnwritableFolderStillEndsTheProcessByTheSignal) {
    std::ofstream(dumps_.string()) << "a file where the folder should be";
    os_testing::ForkedChild child([&] {
        PrepareChild();
        morlin::InstallCrashWriter(dumps_.u16string());
        CrashNow(Crash::BadWrite);
        return 2;
    });
    const os_testing::ChildEnd end = child.Wait(kChildLimit);
    EXPECT_TRUE(end.Signalled(SIGSEGV)) << end.Describe();
}

TEST_F(CrashWriterTest, UninstallRestoresPreviousHandlersAndStack) {
    struct sigaction before[5];
    for (int i = 0; i < 5; ++i) sigaction(kFatal[i], nullptr, &before[i]);
    stack_t stackBefore{};
    sigaltstack(nullptr, &stackBefore);

    morlin::InstallCrashWriter(dumps_.u16string());
    struct sigaction during {};
    sigaction(SIGSEGV, nullptr, &during);
    EXPECT_NE(during.sa_sigaction, before[0].sa_sigaction);
    EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
    stack_t stackDuring{};
    sigaltstack(nullptr, &stackDuring);
    EXPECT_NE(stackDuring.ss_sp, stackBefore.ss_sp);

    morlin::UninstallCrashWriter();
    for (int i = 0; i < 5; ++i) {
        struct sigaction after {};
        sigaction(kFatal[i], nullptr, &after);
        EXPECT_EQ(after.sa_sigaction, before[i].sa_sigaction) << kFatal[i];
        // The C library adds its restorer flag whenever an action is set.
        constexpr int kRestorer = 0x04000000;
        EXPECT_EQ(after.sa_flags & ~kRestorer, before[i].sa_flags & ~kRestorer) << kFatal[i];
    }
    stack_t stackAfter{};
    sigaltstack(nullptr, &stackAfter);
    EXPECT_EQ(stackAfter.ss_sp, stackBefore.ss_sp);
    EXPECT_EQ(stackAfter.ss_flags, stackBefore.ss_flags);
    // Nothing crashed in this process: no module and no dump to report.
    std::string module;
    EXPECT_FALSE(morlin::FaultingModule(static_cast<int32_t>(syscall(SYS_gettid)), module));
    EXPECT_EQ(morlin::LastDumpPath(), u"");
}

}  // namespace
