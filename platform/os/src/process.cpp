/*
 * Starts programs with posix_spawn, cut off from this process's standard streams, other
 * descriptors, signal settings and own environment variables, and reaps them. Both start methods
 * lead to Spawn, which keeps the child's id in pid_. Poll, Wait and Kill work on that id, and it
 * becomes -1 once the child is reaped, so that the object can start another.
 */
#include "os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/own_environment.h"

namespace os {

namespace {

// A death by signal is told as shells do: SIGKILL, 9, gives 137.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

bool ChildProcess::Start(const std::vector<std::string>& argv) { return Spawn(argv, false); }

bool ChildProcess::StartInNewSession(const std::vector<std::string>& argv) { return Spawn(argv, true); }

ChildProcess RunHiddenProcess(const std::vector<std::string>& argv) {
    ChildProcess child;
    child.StartInNewSession(argv);
    return child;
}

// On true the caller must destroy the attributes; on false nothing is left to destroy. Blocked and
// ignored signals would otherwise outlast the exec and reach the new program.
bool InitChildSpawnAttributes(posix_spawnattr_t& attributes, bool newSession) {
    if (posix_spawnattr_init(&attributes) != 0) return false;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (posix_spawnattr_setsigmask(&attributes, &none) == 0 && posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
        posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                                 (newSession ? POSIX_SPAWN_SETSID : 0))) == 0)
        return true;
    posix_spawnattr_destroy(&attributes);
    return false;
}

bool ChildProcess::Spawn(const std::vector<std::string>& argv, bool newSession) {
    // A second start before the first child is reaped would lose that child's id.
    if (argv.empty() || argv[0].empty() || pid_ > 0) return false;
    // posix_spawn wants writable char pointers, so args points into these copies, which must
    // outlive the call.
    std::vector<std::string> copies = argv;
    std::vector<char*> args;
    for (std::string& a : copies) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    bool ok = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
              posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
              posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
              // Descriptors opened without close-on-exec (by us or a library) stay ours.
              posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
    posix_spawnattr_t attributes;
    const bool haveAttributes = ok && InitChildSpawnAttributes(attributes, newSession);
    ChildEnvironment environment;
    pid_t pid = -1;
    // glibc reports a program that cannot be executed as the spawn's own error.
    if (ok && haveAttributes)
        ok = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environment.Get()) == 0;
    if (haveAttributes) posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (!ok || !haveAttributes) return false;
    pid_ = pid;
    return true;
}

ChildProcess::State ChildProcess::Poll(int* exitCode) {
    if (pid_ <= 0) return State::Failed;
    int status = 0;
    pid_t r;
    do r = waitpid(pid_, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    // The child has not ended; pid_ stays, so Poll can be asked again.
    if (r == 0) return State::Running;
    if (r < 0) return State::Failed;
    pid_ = -1;
    if (exitCode) *exitCode = ExitCodeOf(status);
    return State::Ended;
}

bool ChildProcess::Wait(int* exitCode) {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r;
    do r = waitpid(pid_, &status, 0);
    while (r < 0 && errno == EINTR);
    // Cleared even when waitpid failed, unlike in Poll: a further Wait returns false at once.
    pid_ = -1;
    if (r < 0) return false;
    if (exitCode) *exitCode = ExitCodeOf(status);
    return true;
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Reaps the killed child, which would otherwise stay a zombie, and clears pid_ so that no
    // later Kill hits a reused id.
    Wait(nullptr);
}

}  // namespace os
