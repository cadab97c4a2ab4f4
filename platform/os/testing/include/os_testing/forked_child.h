// A child process forked by a test. The child runs one function and ends with its result,
// never going back into the test runner (an exception or a failed step ends it with 1), in a
// process group of its own; the parent waits for it with a limit and learns how it ended.
// Whatever way the test leaves (a failed assertion, an exception), the child and everything
// it started in its group are killed and reaped, so no process outlives the test and no
// read waits on a pipe one of them still holds.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace os_testing {

// How a child ended.
struct ChildEnd {
    bool ended = false;  // false: it was still running when the limit came, and was killed
    int status = 0;      // as waitpid gives it, when ended

    bool Exited(int code) const { return ended && WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool Signalled(int signal) const { return ended && WIFSIGNALED(status) && WTERMSIG(status) == signal; }
    std::string Describe() const {
        if (!ended) return "still running at the limit (killed)";
        if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
        return "status " + std::to_string(status);
    }
};

// Success when the child ended by itself with exit code `code`.
inline ::testing::AssertionResult EndedWith(const ChildEnd& end, int code) {
    if (end.Exited(code)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the child ended with " << end.Describe() << ", not exit " << code;
}

class ForkedChild {
public:
    ForkedChild() = default;
    // Forks and runs `body` in the child; the child ends with body's result. What the child
    // writes with Report reaches the parent's Report().
    explicit ForkedChild(const std::function<int()>& body) { Start(body); }
    ~ForkedChild() { Kill(); }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;

    bool Start(const std::function<int()>& body) {
        Kill();
        report_.clear();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        pid_t pid = ::fork();
        if (pid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return false;
        }
        if (pid == 0) {
            ::setpgid(0, 0);
            ::close(fds[0]);
            reportFd_ = fds[1];
            int code = 1;
            try {
                code = body();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "forked child: exception: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "forked child: exception\n");
            }
            // A gtest failure inside the child is the child's failure too.
            if (code == 0 && ::testing::Test::HasFailure()) code = 1;
            ::_exit(code);
        }
        // Set from both sides: a kill right after the fork reaches the group either way.
        ::setpgid(pid, pid);
        ::close(fds[1]);
        readFd_ = fds[0];
        ::fcntl(readFd_, F_SETFL, O_NONBLOCK);
        pid_ = pid;
        return true;
    }

    pid_t Pid() const { return pid_; }

    // In the child: hands `text` to the parent.
    static void Report(const std::string& text) {
        for (size_t at = 0; reportFd_ >= 0 && at < text.size();) {
            const ssize_t n = ::write(reportFd_, text.data() + at, text.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    }

    // Sends `signal` to the child alone.
    void Signal(int signal) const {
        if (pid_ > 0) ::kill(pid_, signal);
    }

    // Waits for the child's end for at most `limit`; one that runs on is killed. Then
    // whatever else runs in its group is killed too, unless `endGroup` is false (what the
    // child started is still to be watched): then Kill or the destructor ends the group.
    ChildEnd Wait(std::chrono::milliseconds limit, bool endGroup = true) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        return WaitWhile([deadline] { return std::chrono::steady_clock::now() <= deadline; }, endGroup);
    }
    // The same with the limit told by `going`, asked every few milliseconds: the child is
    // waited for while it says true (a WorkWatch's Going, say).
    ChildEnd WaitWhile(const std::function<bool()>& going, bool endGroup = true) {
        ChildEnd end;
        if (pid_ <= 0) return end;
        for (;;) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                end.ended = true;
                end.status = status;
                break;
            }
            if (got < 0 && errno != EINTR) break;
            if (!going()) break;
            Drain();  // a child never waits on a full pipe
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Drain();
        if (end.ended) {
            if (endGroup) ::kill(-pid_, SIGKILL);
            else group_ = pid_;
            pid_ = -1;
            if (endGroup) {
                Drain();
                CloseRead();
            }
        } else {
            Kill();
        }
        return end;
    }

    // Kills the child and its group and reaps the child.
    void Kill() {
        if (group_ > 0) ::kill(-group_, SIGKILL);
        group_ = -1;
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        Drain();
        CloseRead();
    }

    // In the parent: waits until the child reported at least `bytes` bytes; false when it
    // ended or `limit` passed first.
    bool WaitForReport(size_t bytes, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            Drain();
            if (report_.size() >= bytes) return true;
            if (pid_ <= 0 || Ended() || std::chrono::steady_clock::now() > deadline) {
                Drain();
                return report_.size() >= bytes;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // In the parent: what the child reported (complete once Wait returned).
    const std::string& Report() {
        Drain();
        return report_;
    }

private:
    // Ended, left unreaped for Wait.
    bool Ended() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
    }
    void Drain() {
        if (readFd_ < 0) return;
        char buffer[512];
        for (ssize_t n; (n = ::read(readFd_, buffer, sizeof buffer)) > 0;) report_.append(buffer, static_cast<size_t>(n));
    }
    void CloseRead() {
        if (readFd_ >= 0) ::close(readFd_);
        readFd_ = -1;
    }

    pid_t pid_ = -1;
    pid_t group_ = -1;  // of a child that ended, while what it started runs on
    int readFd_ = -1;
    std::string report_;
    static inline int reportFd_ = -1;
};

// For a child that is killed at a moment of its work and reports a number when it is not:
// the number, -1 when it was killed, INT_MIN (and a failure of the test) when it ended any
// other way.
inline int NumberOfKilledOrDone(ForkedChild& child, std::chrono::milliseconds limit) {
    const ChildEnd end = child.Wait(limit);
    if (!end.Signalled(SIGKILL) && !end.Exited(0)) {
        ADD_FAILURE() << "the child ended with " << end.Describe();
        return INT_MIN;
    }
    const std::string number = child.Report();
    return number.empty() ? -1 : std::stoi(number);
}

}  // namespace os_testing
