// The range is reserved by making the stopped program itself call mmap: at the stop after
// its exec only the kernel has touched its address space, so nothing of its own can be in
// the way yet. Whatever fails on the way, the program is released: the launcher never stays
// its tracer.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "launcher/launcher.h"
#include "os/loader_reservation.h"

namespace launcher {
namespace {

#if defined(__x86_64__)
// Runs mmap(hint, size, PROT_NONE, flags, -1, 0) in the stopped tracee by placing a syscall
// instruction at its instruction pointer for one step; its code and registers are restored.
// The result, or 0 when the call failed.
uint64_t RemoteMmap(pid_t pid, uint64_t hint, int flags) {
    user_regs_struct saved{};
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &saved) != 0) return 0;
    const auto at = reinterpret_cast<void*>(saved.rip);
    errno = 0;
    const long word = ptrace(PTRACE_PEEKTEXT, pid, at, nullptr);
    if (errno != 0) return 0;
    // 0F 05 is "syscall"; the word is little-endian, so its first two bytes are the low ones.
    const long patched = static_cast<long>((static_cast<unsigned long>(word) & ~0xFFFFUL) | 0x050FUL);
    if (ptrace(PTRACE_POKETEXT, pid, at, reinterpret_cast<void*>(patched)) != 0) return 0;

    user_regs_struct call = saved;
    call.rax = SYS_mmap;
    call.orig_rax = static_cast<unsigned long long>(-1);  // no system call to restart
    call.rdi = hint;
    call.rsi = os::kLoaderReservationSize;
    call.rdx = PROT_NONE;
    call.r10 = static_cast<unsigned>(flags);
    call.r8 = static_cast<unsigned long long>(-1);
    call.r9 = 0;
    uint64_t result = 0;
    int status = 0;
    if (ptrace(PTRACE_SETREGS, pid, nullptr, &call) == 0 && ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) == 0 &&
        waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status)) {
        user_regs_struct after{};
        if (ptrace(PTRACE_GETREGS, pid, nullptr, &after) == 0 && after.rax < static_cast<unsigned long long>(-4095))
            result = after.rax;
    }
    ptrace(PTRACE_POKETEXT, pid, at, reinterpret_cast<void*>(word));
    ptrace(PTRACE_SETREGS, pid, nullptr, &saved);
    return result;
}
#else
uint64_t RemoteMmap(pid_t, uint64_t, int) { return 0; }
#endif

uint64_t ReserveIn(pid_t pid) {
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    uint64_t address = RemoteMmap(pid, os::kLoaderReservationPreferredBase, flags | MAP_FIXED_NOREPLACE);
    if (address == 0) address = RemoteMmap(pid, 0, flags);
    return address;
}

}  // namespace

ReservationStart StartWithReservation(const std::string& programPath, const std::vector<std::string>& args) {
    ReservationStart out;
    // Everything the child needs is built before the fork: after it only async-signal-safe
    // calls are allowed.
    std::vector<std::string> argvText{programPath};
    argvText.insert(argvText.end(), args.begin(), args.end());
    argvText.push_back("/LD");
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return out;
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return out;
    }
    if (pid == 0) {
        // Where tracing is refused the program still starts, only without the reservation.
        const char traced = ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 'T' : 'P';
        (void)!write(report[1], &traced, 1);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        execv(argv[0], argv.data());
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    char traced = 0;
    int error = 0;
    ssize_t n;
    do n = read(report[0], &traced, 1); while (n < 0 && errno == EINTR);
    const bool gotState = n == 1;
    do n = read(report[0], &error, sizeof error); while (n < 0 && errno == EINTR);
    close(report[0]);
    if (!gotState || n != 0) {
        // The exec failed (or the child vanished before it): nothing was started.
        waitpid(pid, nullptr, 0);
        return out;
    }
    out.pid = pid;
    if (traced != 'T') return out;

    int status = 0;
    pid_t waited;
    do waited = waitpid(pid, &status, __WALL); while (waited < 0 && errno == EINTR);
    if (waited != pid || !WIFSTOPPED(status)) {
        // It ended before its first instruction; there is nothing left to release.
        if (WIFEXITED(status) || WIFSIGNALED(status)) out.pid = -1;
        return out;
    }
    out.traced = true;
    out.address = ReserveIn(pid);
    if (out.address != 0) {
        const std::filesystem::path folder = std::filesystem::path(programPath).parent_path();
        out.handoverWritten = os::WriteReservationHandover(folder / os::kHandoverFileName, pid, out.address);
    }
    ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    return out;
}

}  // namespace launcher
