// Child processes started from an argument vector: no shell ever parses a command line, the
// child's standard streams go to /dev/null and no other descriptor of ours reaches it.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace os {

// Spawn attributes under which a child starts with default signal handling and an empty
// signal mask, whatever this process blocks or ignores (its signal thread blocks SIGTERM and
// SIGINT); with `newSession` in a session of its own. False (nothing to destroy) on failure.
bool InitChildSpawnAttributes(posix_spawnattr_t& attributes, bool newSession);

class ChildProcess {
public:
    ChildProcess() = default;
    // A started child that was not waited for is left running; the caller decides its end.
    ~ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        pid_ = other.pid_;
        other.pid_ = -1;
        return *this;
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (a path, not looked up in PATH) with the arguments as given. False when
    // the vector is empty or the program cannot be started.
    bool Start(const std::vector<std::string>& argv);
    // The same in a session of its own: no terminal of ours, and a signal to our process
    // group (a Ctrl+C in the terminal that started us) does not reach it.
    bool StartInNewSession(const std::vector<std::string>& argv);

    enum class State { Running, Ended, Failed };
    // Without waiting. Ended sets the exit code: the program's own, or 128 + the signal that
    // ended it. Failed when there is no child of ours to ask.
    State Poll(int* exitCode);
    // Blocks until the child ends; false when there is no child to wait for.
    bool Wait(int* exitCode);
    // Ends the child (SIGKILL) and waits for it, so nothing of it outlives the call.
    void Kill();

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

private:
    bool Spawn(const std::vector<std::string>& argv, bool newSession);
    pid_t pid_ = -1;
};

// Starts a helper program out of sight: its own session, standard streams on /dev/null,
// nothing of ours inherited. The child is not Started() when it could not be started; the
// caller owns a started one (waits for it or leaves it running).
ChildProcess RunHiddenProcess(const std::vector<std::string>& argv);

}  // namespace os
