// The crash writer: on a fatal signal it writes a plain-text report into the dump folder
// and then lets the signal take its course.
//
// The handler runs on a process that is already broken, so it restricts itself to system
// calls and fixed static buffers: no allocation, no stdio, no locks of ours. Two calls are
// not formally async-signal-safe and are accepted for what they give: dladdr (the faulting
// module and symbol) and backtrace, whose one allocating step, loading the unwinder, is
// done once at installation.
//
// After the report, the action that was in place before installation is restored (the
// default when there was none) and the signal delivered again, so a handler the program
// installed earlier still runs, after the report is on disk.
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include "entries.h"
#include "os/civil_time.h"
#include "utf.h"

namespace morlin_impl {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr size_t kAltStackSize = 256 * 1024;  // room for the handler under sanitizers too
constexpr int kMaxFrames = 64;

// Set up under the install lock; read by the handler.
struct Installation {
    bool installed = false;
    char folder[PATH_MAX] = {};
    char program[64] = {};
    uint32_t flags = 0;
    struct sigaction previous[kSignalCount] = {};
    void* altStack = nullptr;
    stack_t previousAltStack = {};
    bool altStackSet = false;
};

std::mutex g_installLock;
Installation g_install;

// Written by the handler, read afterwards (by the program's own handler or a later call).
std::atomic<int> g_handling{0};
char g_lastDump[PATH_MAX];
std::atomic<bool> g_hasDump{false};
char g_faultModule[PATH_MAX];
std::atomic<int32_t> g_faultThread{0};

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "?";
    }
}

// A small formatter into a fixed buffer; Flush writes it out with write(2).
class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    ~Writer() { Flush(); }

    Writer& Str(const char* s) {
        while (s != nullptr && *s != 0) Char(*s++);
        return *this;
    }
    Writer& Char(char c) {
        if (n_ == sizeof buf_) Flush();
        buf_[n_++] = c;
        return *this;
    }
    Writer& Dec(long long v) {
        char t[24];
        int i = 0;
        unsigned long long u =
            v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            t[i++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0) Char('-');
        while (i > 0) Char(t[--i]);
        return *this;
    }
    Writer& Pad2(int v) {
        Char(static_cast<char>('0' + v / 10 % 10));
        return Char(static_cast<char>('0' + v % 10));
    }
    Writer& Hex(uintptr_t v) {
        Str("0x");
        char t[2 * sizeof v];
        int i = 0;
        do {
            t[i++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v != 0);
        while (i > 0) Char(t[--i]);
        return *this;
    }
    void Flush() {
        size_t off = 0;
        while (off < n_) {
            ssize_t w = write(fd_, buf_ + off, n_ - off);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            off += static_cast<size_t>(w);
        }
        n_ = 0;
    }

private:
    int fd_;
    char buf_[512];
    size_t n_ = 0;
};

// Civil date from a Unix time, without localtime (which takes locks).
struct Utc {
    int year, month, day, hour, minute, second;
};
Utc ToUtc(time_t t) {
    const os::CivilTime c = os::CivilFromUnix(t);
    return {static_cast<int>(c.year), c.month, c.day, c.hour, c.minute, c.second};
}

// Appends `s` to the buffer at `*n`; false when it does not fit.
bool Append(char* buf, size_t cap, size_t* n, const char* s) {
    while (*s != 0) {
        if (*n + 1 >= cap) return false;
        buf[(*n)++] = *s++;
    }
    buf[*n] = '\0';
    return true;
}
bool AppendDec(char* buf, size_t cap, size_t* n, unsigned long long v, int minWidth) {
    char t[24];
    int i = 0;
    do {
        t[i++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 || i < minWidth);
    char s[25];
    int k = 0;
    while (i > 0) s[k++] = t[--i];
    s[k] = '\0';
    return Append(buf, cap, n, s);
}

uintptr_t InstructionAddress(const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (uc == nullptr) return 0;
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

uintptr_t ParseHex(const char*& p) {
    uintptr_t v = 0;
    for (;; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<uintptr_t>(c - 'a' + 10);
        else
            break;
    }
    return v;
}

// The path of the file mapping that holds `address`, from /proc/self/maps; used when
// dladdr gives no absolute path (it names the main program as it was started).
bool MappedPath(uintptr_t address, char* out, size_t cap) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char line[PATH_MAX + 128];
    size_t len = 0;
    bool found = false;
    char chunk[1024];
    for (;;) {
        ssize_t r = read(fd, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        for (ssize_t i = 0; i < r && !found; ++i) {
            if (chunk[i] != '\n') {
                if (len + 1 < sizeof line) line[len++] = chunk[i];
                continue;
            }
            line[len] = '\0';
            len = 0;
            const char* p = line;
            uintptr_t lo = ParseHex(p);
            if (*p != '-') continue;
            ++p;
            uintptr_t hi = ParseHex(p);
            if (address < lo || address >= hi) continue;
            const char* path = std::strchr(p, '/');
            if (path == nullptr) break;
            size_t n = 0;
            found = Append(out, cap, &n, path);
        }
        if (found) break;
    }
    close(fd);
    return found;
}

void CopyFile(Writer& w, const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        w.Str("(unreadable)\n");
        return;
    }
    char chunk[1024];
    for (;;) {
        ssize_t r = read(fd, chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        for (ssize_t i = 0; i < r; ++i) w.Char(chunk[i]);
    }
    close(fd);
}

// The report file: <folder>/<program>_<yyyymmdd>_<hhmmss>_<pid>.dmp, created new.
int CreateReport(const Utc& now, pid_t pid, char* path, size_t cap) {
    size_t n = 0;
    bool ok = Append(path, cap, &n, g_install.folder) && Append(path, cap, &n, "/") &&
              Append(path, cap, &n, g_install.program) && Append(path, cap, &n, "_") &&
              AppendDec(path, cap, &n, static_cast<unsigned>(now.year), 4) &&
              AppendDec(path, cap, &n, static_cast<unsigned>(now.month), 2) &&
              AppendDec(path, cap, &n, static_cast<unsigned>(now.day), 2) &&
              Append(path, cap, &n, "_") &&
              AppendDec(path, cap, &n, static_cast<unsigned>(now.hour), 2) &&
              AppendDec(path, cap, &n, static_cast<unsigned>(now.minute), 2) &&
              AppendDec(path, cap, &n, static_cast<unsigned>(now.second), 2) &&
              Append(path, cap, &n, "_") &&
              AppendDec(path, cap, &n, static_cast<unsigned long long>(pid), 1) &&
              Append(path, cap, &n, ".dmp");
    if (!ok) return -1;
    mkdir(g_install.folder, 0700);
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

void WriteReport(int fd, int sig, const siginfo_t* info, uintptr_t pc, const Dl_info* dl,
                 const char* module, pid_t pid, int32_t tid, const Utc& now) {
    Writer w(fd);
    w.Str("Crash report\n");
    w.Str("time: ").Dec(now.year).Char('-').Pad2(now.month).Char('-').Pad2(now.day);
    w.Char(' ').Pad2(now.hour).Char(':').Pad2(now.minute).Char(':').Pad2(now.second);
    w.Str(" UTC\n");
    w.Str("process: ").Dec(pid).Str("\nthread: ").Dec(tid).Char('\n');
    w.Str("signal: ").Dec(sig).Str(" (").Str(SignalName(sig)).Str(")");
    w.Str(" code ").Dec(info != nullptr ? info->si_code : 0).Char('\n');
    w.Str("fault address: ").Hex(info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0);
    w.Str("\ninstruction address: ").Hex(pc).Char('\n');
    w.Str("module: ").Str(module).Char('\n');
    if (dl != nullptr && dl->dli_fbase != nullptr)
        w.Str("module base: ").Hex(reinterpret_cast<uintptr_t>(dl->dli_fbase)).Char('\n');
    if (dl != nullptr && dl->dli_sname != nullptr) {
        w.Str("symbol: ").Str(dl->dli_sname).Str(" + ");
        w.Hex(pc - reinterpret_cast<uintptr_t>(dl->dli_saddr)).Char('\n');
    }
    w.Str("flags: ").Hex(g_install.flags).Char('\n');
    w.Str("\nbacktrace:\n");
    w.Flush();
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, count, fd);
    w.Str("\nmaps:\n");
    CopyFile(w, "/proc/self/maps");
}

void Handler(int sig, siginfo_t* info, void* context) {
    int savedErrno = errno;
    if (g_handling.exchange(1) != 0) {
        // Another thread is writing the report; it ends the process when done.
        for (;;) pause();
    }
    pid_t pid = getpid();
    auto tid = static_cast<int32_t>(syscall(SYS_gettid));
    uintptr_t pc = InstructionAddress(context);
    if (pc == 0 && info != nullptr && sig != SIGSEGV && sig != SIGBUS)
        pc = reinterpret_cast<uintptr_t>(info->si_addr);

    Dl_info dl{};
    bool haveDl = pc != 0 && dladdr(reinterpret_cast<void*>(pc), &dl) != 0;
    g_faultModule[0] = '\0';
    if (haveDl && dl.dli_fname != nullptr && dl.dli_fname[0] == '/') {
        size_t n = 0;
        if (!Append(g_faultModule, sizeof g_faultModule, &n, dl.dli_fname)) g_faultModule[0] = '\0';
    }
    if (g_faultModule[0] == '\0' && pc != 0) MappedPath(pc, g_faultModule, sizeof g_faultModule);
    g_faultThread.store(tid);

    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    Utc now = ToUtc(ts.tv_sec);
    static char path[PATH_MAX];
    int fd = CreateReport(now, pid, path, sizeof path);
    if (fd >= 0) {
        WriteReport(fd, sig, info, pc, haveDl ? &dl : nullptr, g_faultModule, pid, tid, now);
        close(fd);
        std::memcpy(g_lastDump, path, sizeof g_lastDump);
        g_hasDump.store(true);
    }

    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction sa = g_install.previous[i];
        if (!(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_IGN) sa.sa_handler = SIG_DFL;
        sigaction(kSignals[i], &sa, nullptr);
    }
    // A fault caused by the instruction happens again when the handler returns, now under
    // the restored action and with its real details; a signal that was sent (abort, kill,
    // raise) has to be sent again.
    if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) raise(sig);
    errno = savedErrno;
}

void CopyProgramName() {
    const char* name = program_invocation_short_name;
    size_t n = 0;
    for (; name != nullptr && name[n] != 0 && n + 1 < sizeof g_install.program; ++n) {
        char c = name[n];
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.';
        g_install.program[n] = plain ? c : '_';
    }
    g_install.program[n] = '\0';
    if (n == 0) std::strcpy(g_install.program, "crash");
}

void Uninstall() {
    if (!g_install.installed) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_install.previous[i], nullptr);
    if (g_install.altStackSet) {
        stack_t current{};
        sigaltstack(nullptr, &current);
        // Only undo the alternate stack when it is still ours (and this is its thread).
        if (current.ss_sp == g_install.altStack) {
            stack_t restore = g_install.previousAltStack;
            if (restore.ss_sp == nullptr) restore.ss_flags = SS_DISABLE;
            sigaltstack(&restore, nullptr);
            munmap(g_install.altStack, kAltStackSize);
        }
        // Otherwise it stays mapped: another thread may still run on it.
    }
    g_install.altStack = nullptr;
    g_install.altStackSet = false;
    g_install.installed = false;
}

}  // namespace

int32_t CrashWriterAvailable() noexcept {
    return 1;
}

void InstallCrashWriter(const char16_t* dumpFolder) noexcept {
    std::lock_guard<std::mutex> lock(g_installLock);
    char folder[PATH_MAX];
    if (!Utf16ToUtf8(dumpFolder, folder, sizeof folder) || folder[0] == '\0') return;
    size_t len = std::strlen(folder);
    while (len > 1 && folder[len - 1] == '/') folder[--len] = '\0';
    // Room for the file name after the folder.
    if (len + 1 + sizeof g_install.program + 32 > sizeof folder) return;

    Uninstall();
    std::memcpy(g_install.folder, folder, sizeof folder);
    CopyProgramName();

    // Loads the unwinder now, while allocation is still safe.
    void* frames[2];
    backtrace(frames, 2);

    void* stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack != MAP_FAILED) {
        stack_t ss{};
        ss.ss_sp = stack;
        ss.ss_size = kAltStackSize;
        if (sigaltstack(&ss, &g_install.previousAltStack) == 0) {
            g_install.altStack = stack;
            g_install.altStackSet = true;
        } else {
            munmap(stack, kAltStackSize);
        }
    }

    struct sigaction sa {};
    sa.sa_sigaction = Handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &sa, &g_install.previous[i]);
    g_install.installed = true;
    g_handling.store(0);  // a process that survived an earlier report can report again
}

int32_t SetCrashFlags(uint32_t flags) noexcept {
    std::lock_guard<std::mutex> lock(g_installLock);
    g_install.flags = flags;
    return 1;
}

void UninstallCrashWriter() noexcept {
    std::lock_guard<std::mutex> lock(g_installLock);
    Uninstall();
}

int32_t FaultingModule(int32_t threadId, char* out, uint32_t outSize) noexcept {
    if (out == nullptr || outSize == 0) return 0;
    out[0] = '\0';
    if (threadId == 0 || g_faultThread.load() != threadId || g_faultModule[0] == '\0') return 0;
    size_t n = 0;
    if (!Append(out, outSize, &n, g_faultModule)) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

uint32_t LastDumpPath(char16_t* out, uint32_t capacity) noexcept {
    if (!g_hasDump.load()) {
        if (out != nullptr && capacity > 0) out[0] = 0;
        return 0;
    }
    return static_cast<uint32_t>(Utf8ToUtf16(g_lastDump, out, capacity));
}

}  // namespace morlin_impl
