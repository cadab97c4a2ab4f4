/*
 * Brings up a private X display for the tests: an Xvfb server that picks its own display number,
 * then an openbox manager on it. Start reads the number from a pipe, points DISPLAY at it so that
 * programs started later inherit it, and returns once the manager has announced itself on the root
 * window. Stop ends both processes and puts the earlier DISPLAY back. DISPLAY belongs to the whole
 * process, so the earlier value is kept from Start until Stop.
 */
#include "road_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "os_testing/work_watch.h"

extern char** environ;

namespace road {
namespace {

using Clock = std::chrono::steady_clock;

// Starts a program found in PATH with its output in `log`; what it inherits of ours stays open.
pid_t Spawn(const std::vector<std::string>& args, const std::filesystem::path& log) {
    // posix_spawnp wants writable, null-terminated strings, so argv points into this copy, which
    // must outlive the call.
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in order: descriptor 1 must already be the log when 2 is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Sends SIGTERM, polls every 10 ms for up to five seconds, then kills and reaps. Setting pid to -1
// makes a second call harmless; the guard also matters because kill() with 0 or -1 would signal a
// whole group of processes.
void End(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

// A manager that has taken the screen names its window on the root window.
bool ManagerRuns(const std::string& name) {
    Display* d = XOpenDisplay(name.c_str());
    if (!d) return false;
    // True asks only for an existing atom: None means no client has named it yet, so no manager is
    // up.
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    bool runs = false;
    if (check != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // A missing property also returns Success, with type None, hence the check of type and
        // count.
        if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success)
            runs = type == XA_WINDOW && count == 1;
        if (data) XFree(data);
    }
    XCloseDisplay(d);
    return runs;
}

}  // namespace

bool Desktop::Start(const std::filesystem::path& folder, std::string& why, int width, int height) {
    Stop();
    // The server writes the number of the display it chose into the pipe.
    int fds[2];
    if (::pipe(fds) != 0) return (why = "no pipe", false);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // The pipe's write end stays inheritable, so its number is valid in the server too. Our copy
    // is closed afterwards, or read() would never report the end if the server died.
    server_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                     std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"},
                    folder / "xvfb.log");
    ::close(fds[1]);
    if (server_ <= 0) {
        ::close(fds[0]);
        return (why = "Xvfb cannot be started", false);
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The server and the manager are waited for while they work (the server runs a keymap
    // compiler of its own), how long that takes on a loaded machine.
    os_testing::WorkWatch working(os_testing::WithTheirChildren([this] { return Pids(); }));
    while (number.find('\n') == std::string::npos && working.Going()) {
        // The 200 ms limit lets the loop ask again whether work is still going on.
        if (::poll(&p, 1, 200) <= 0) continue;
        char c[16];
        const ssize_t n = ::read(fds[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
        End(server_);
        return (why = "Xvfb named no display", false);
    }
    // "99\n" from the pipe gives ":99".
    name_ = ":" + number.substr(0, number.find('\n'));
    // The manager and the program after it show on this display.
    const char* before = ::getenv("DISPLAY");
    displayBefore_ = before ? before : "";
    hadDisplay_ = before != nullptr;
    ::setenv("DISPLAY", name_.c_str(), 1);
    manager_ = Spawn({"openbox", "--sm-disable"}, folder / "openbox.log");
    if (manager_ <= 0) {
        Stop();
        return (why = "openbox cannot be started (scripts/setup.sh installs it)", false);
    }
    while (!ManagerRuns(name_)) {
        int status = 0;
        if (!working.Going() || ::waitpid(manager_, &status, WNOHANG) == manager_) {
            manager_ = -1;
            Stop();
            return (why = "the window manager did not take the screen", false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void Desktop::Stop() {
    End(manager_);
    End(server_);
    // A set name_ means that Start has changed DISPLAY; without it there is nothing to restore.
    if (!name_.empty()) {
        if (hadDisplay_) ::setenv("DISPLAY", displayBefore_.c_str(), 1);
        else ::unsetenv("DISPLAY");
    }
    name_.clear();
}

}  // namespace road
