// Everything here may run inside a fatal signal: system calls, fixed static buffers and the
// report formatter only; no allocation, stdio or locks.
#include "shell/crash/crash_handler.h"

#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "shell/crash/crash_report.h"
#include "shell/crash/crash_state.h"

extern char** environ;

namespace shell::crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr size_t kAltStackSize = 256 * 1024;  // the report under sanitizers needs room
// A fault this close to the stack pointer (the frame being built, in either direction) is
// taken as the stack's guard page.
constexpr uintptr_t kGuardReach = 64 * 1024;

// Copies taken by InstallCrashHandler, so the handler does not depend on the caller's strings when
// a signal arrives.
char g_executable[PATH_MAX];
char g_dumpFolder[PATH_MAX];
// The callbacks used here run inside the signal handler, and Handler checks each for null before
// calling it.
CrashWriterCalls g_calls;
// Entry i holds the earlier action for kSignals[i]; install fills it and uninstall puts it back by
// the same index.
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
std::atomic<int> g_handling{0};

// Buffers of the handler (one fault is handled per process).
char g_dump[PATH_MAX * 3];
char g_report[PATH_MAX * 3];
char g_module[PATH_MAX];
char16_t g_dump16[PATH_MAX];

// Owns one thread's mapped alternate stack. The destructor runs at thread exit and switches the
// stack off before unmapping it, or a signal could still be delivered onto unmapped pages. A null
// base means there is nothing to give back.
struct ThreadStack {
    void* base = nullptr;
    ~ThreadStack() {
        if (!base) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(base, kAltStackSize);
    }
};
thread_local ThreadStack t_altStack;

bool CopyText(char* out, size_t cap, const char* text) {
    const size_t n = strlen(text);
    if (n >= cap) return false;
    memcpy(out, text, n + 1);
    return true;
}

// UTF-16 to UTF-8; false when it does not fit.
bool Utf8From16(const char16_t* in, size_t count, char* out, size_t cap) {
    size_t n = 0;
    auto put = [&](unsigned char c) {
        // Holds one byte back for the terminator, so a text of exactly cap bytes is refused.
        if (n + 1 >= cap) return false;
        out[n++] = static_cast<char>(c);
        return true;
    };
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = in[i];
        // D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600 and goes out as F0 9F 98 80.
        // A surrogate without its partner is not rejected; it is encoded as three bytes like its
        // neighbours.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
        bool ok = true;
        if (c < 0x80) ok = put(static_cast<unsigned char>(c));
        else if (c < 0x800) ok = put(0xC0 | (c >> 6)) && put(0x80 | (c & 0x3F));
        else if (c < 0x10000) ok = put(0xE0 | (c >> 12)) && put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
        else
            ok = put(0xF0 | (c >> 18)) && put(0x80 | ((c >> 12) & 0x3F)) && put(0x80 | ((c >> 6) & 0x3F)) &&
                 put(0x80 | (c & 0x3F));
        if (!ok) return false;
    }
    out[n] = '\0';
    return true;
}

void Append(char* out, size_t cap, const char* text) {
    size_t n = strlen(out);
    while (*text && n + 1 < cap) out[n++] = *text++;
    out[n] = '\0';
}

void AppendDecimal(char* out, size_t cap, uint64_t v) {
    char digits[24];
    int count = 0;
    do digits[count++] = static_cast<char>('0' + v % 10);
    while ((v /= 10) != 0);
    char text[24];
    for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    text[count] = '\0';
    Append(out, cap, text);
}

void Hex8(uint32_t v, char (&out)[9]) {
    for (int i = 0; i < 8; ++i) out[i] = "0123456789ABCDEF"[(v >> (28 - 4 * i)) & 0xF];
    out[8] = '\0';
}

bool OnStackGuard(int sig, const siginfo_t* info, const void* context) {
    // Zero and negative si_code values mark signals sent by a process, such as through kill, where
    // si_addr is no fault address.
    if (sig != SIGSEGV || !info || info->si_code <= 0 || !context) return false;
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    const auto sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    const auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
    // Subtracts the smaller from the larger so nothing wraps: sp 0x10000 and addr 0xFFF8 give 8,
    // which is within reach, while exactly 65536 is not.
    return (addr < sp ? sp - addr : addr - sp) < kGuardReach;
#else
    return false;
#endif
}

// The reporter runs without anything of ours: our locks and files must end with us, or the
// restarted program would find this instance still holding them.
void StartReporter(const char* dump, const char* report, uint32_t code, bool dialog) {
    char codeText[9];
    Hex8(code, codeText);
    char pidText[24] = "";
    AppendDecimal(pidText, sizeof pidText, static_cast<uint64_t>(getpid()));
    char dialogText[2] = {dialog ? '1' : '0', '\0'};
    char reporterSwitch[sizeof kReporterSwitch];
    memcpy(reporterSwitch, kReporterSwitch, sizeof kReporterSwitch);
    char* argv[] = {g_executable,        reporterSwitch, const_cast<char*>(dump), const_cast<char*>(report),
                    codeText,            dialogText,     pidText,                 nullptr};
    // The raw call: no fork handlers run inside a broken process.
    const long child = syscall(SYS_fork);
    // The parent leaves here, and so does a failed fork, which returns -1 and means no reporter.
    if (child != 0) return;
    // Closes descriptors one by one when close_range fails. Descriptors 0 to 2 stay open for the
    // reporter.
    if (syscall(SYS_close_range, 3, ~0u, 0) != 0)
        for (int fd = 3; fd < 65536; ++fd) close(fd);
    // The signal being handled is blocked at this point and execve keeps the mask; without this
    // reset the reporter would start with that signal blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(g_executable, argv, environ);
    // Reached only when execve failed. The child must end here rather than return into Handler as
    // a second copy of the process.
    _exit(127);
}

// Fills the crash state first, because the report is formatted from it, then settles the paths,
// writes the report and starts the reporter. A missing dump or a failed report only leaves an
// empty argument; the reporter is still started. Control never goes back to the faulting code.
void Handler(int sig, siginfo_t* info, void* context) {
    // Saved before later calls can change it; it becomes the LastError line of the report.
    const int lastError = errno;
    // A fault while reporting one ends the process at once.
    if (g_handling.exchange(1) != 0) _exit(255);
    CrashState& state = GetCrashState();
    const uint32_t code = ExceptionCodeFor(sig, info ? info->si_code : 0, OnStackGuard(sig, info, context));
    state.exceptionCode = code;

    g_module[0] = '\0';
    bool inputMethod = false;
    if (g_calls.faultingModule &&
        g_calls.faultingModule(static_cast<int32_t>(syscall(SYS_gettid)), g_module, sizeof g_module)) {
        const char* slash = strrchr(g_module, '/');
        const char* name = slash ? slash + 1 : g_module;
        state.faultingModule.Set(name);
        inputMethod = IsInputMethodModule(name);
    }

    g_dump[0] = '\0';
    if (g_calls.lastDumpPath) {
        // Zero means no dump, and a length that fills the buffer is refused. The longest accepted,
        // 4095 units, takes at most 3 bytes each, 12285 plus the terminator, which fits g_dump.
        const uint32_t n = g_calls.lastDumpPath(g_dump16, PATH_MAX);
        if (n == 0 || n >= PATH_MAX || !Utf8From16(g_dump16, n, g_dump, sizeof g_dump)) g_dump[0] = '\0';
    }
    // Without a dump the report still gets a place of its own in the dump folder.
    char base[sizeof g_dump];
    if (g_dump[0]) {
        CopyText(base, sizeof base, g_dump);
    } else {
        // No file is created under this name; WriteCrashReport only swaps its ending. Process 4242
        // gets a report ending in _4242.Log, while g_dump stays empty for the reporter.
        base[0] = '\0';
        Append(base, sizeof base, g_dumpFolder);
        Append(base, sizeof base, "/Cardovex_");
        AppendDecimal(base, sizeof base, static_cast<uint64_t>(getpid()));
        Append(base, sizeof base, ".dmp");
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    g_report[0] = '\0';
    if (!WriteCrashReport(state, base, now.tv_sec, lastError, g_report, sizeof g_report)) g_report[0] = '\0';

    StartReporter(g_dump, g_report, code, !inputMethod);
    _exit(255);
}

}  // namespace

bool IsInputMethodModule(const char* name) {
    static constexpr char kNeedle[] = "sogou";
    const size_t n = strlen(name), m = sizeof kNeedle - 1;
    // Writing the bound as i + m <= n keeps a name shorter than the needle from wrapping the
    // unsigned subtraction n - m.
    for (size_t i = 0; i + m <= n; ++i) {
        size_t j = 0;
        while (j < m) {
            char c = name[i + j];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != kNeedle[j]) break;
            ++j;
        }
        if (j == m) return true;
    }
    return false;
}

// Alternate stacks belong to single threads, so each thread that should survive its own stack
// overflow long enough to report it has to call this itself.
void EnsureThreadAltStack() {
    if (t_altStack.base) return;
    stack_t current{};
    // A stack set up by someone else is kept, and base stays null so that the destructor does not
    // unmap it.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // has one
    void* p = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = p;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(p, kAltStackSize);
        return;
    }
    t_altStack.base = p;
}

bool InstallCrashHandler(const char* executable, const char* dumpFolder, const CrashWriterCalls& calls) {
    if (!CopyText(g_executable, sizeof g_executable, executable) ||
        !CopyText(g_dumpFolder, sizeof g_dumpFolder, dumpFolder))
        return false;
    // Set before the handlers go in, since a signal may arrive as soon as the first sigaction
    // returns.
    g_calls = calls;
    EnsureThreadAltStack();
    struct sigaction sa {};
    sa.sa_sigaction = Handler;
    // SA_ONSTACK moves the handler to the alternate stack; after a stack overflow there is no room
    // left on the normal one.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
    g_installed = true;
    return true;
}

void UninstallCrashHandler() {
    if (!g_installed) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed = false;
}

}  // namespace shell::crash
