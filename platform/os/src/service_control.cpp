/*
 * Keeps services as small registration files in a per-user folder and talks to the running ones
 * over Unix sockets beside those files. LocalServiceControl is the client side: it creates and
 * removes registrations, spawns the registered program and sends it control codes. RunService is
 * the loop inside the spawned program, which answers each connection with one status. The two
 * sides meet through HW_SERVICE_ environment variables, a pipe that signals readiness, and a fixed
 * exchange of a 4-byte code for an encoded ServiceStatus. A registration must exist before a
 * service can be started, queried or controlled.
 */
#include "os/service_control.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "os/bytes.h"
#include "os/own_environment.h"
#include "os/process.h"
#include "os/runtime_folder.h"
#include "os/unique_fd.h"
#include "socket_io.h"

namespace fs = std::filesystem;

namespace os {
namespace {

constexpr int kReplyTimeoutMs = 30000;  // how long a service may take to answer a control
constexpr int kStartTimeoutMs = 30000;  // how long a started program may take to come up
constexpr size_t kStatusBytes = kServiceStatusBytes;

using Fd = os::UniqueFd;

using socket_io::FullRead;
using socket_io::FullWrite;
using socket_io::SetTimeouts;
using socket_io::SocketAddress;

// Connects to a service's socket; -1 when nothing listens there.
int ConnectTo(const fs::path& socketPath) {
    sockaddr_un addr;
    if (!SocketAddress(socketPath, addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    // The socket must belong to our user: another user's program is not our service.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
        close(fd);
        return -1;
    }
    SetTimeouts(fd, kReplyTimeoutMs);
    return fd;
}

// One connection carries one exchange, because RunService closes it after replying. On false,
// status is left untouched.
bool Exchange(int fd, uint32_t code, ServiceStatus& status) {
    uint8_t req[4], reply[kStatusBytes];
    StoreU32(req, code);
    if (!FullWrite(fd, req, sizeof req) || !FullRead(fd, reply, sizeof reply)) return false;
    status = DecodeServiceStatus(reply);
    return true;
}

// Registrations hold one key per line and the last Executable= line wins, so a description of
// "x\nExecutable=/tmp/y" would otherwise replace the program to run.
bool NoLineBreak(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

// Null selects the built-in LocalServiceControl in Services().
std::atomic<IServiceControl*> g_services{nullptr};

}  // namespace

// Braces fill the struct in declaration order, so its fields must stay in the order state,
// checkPoint, waitHintMs, exitCode that EncodeServiceStatus writes at offsets 0, 4, 8 and 12.
ServiceStatus DecodeServiceStatus(const uint8_t* b) {
    return {LoadU32(b), LoadU32(b + 4), LoadU32(b + 8), LoadU32(b + 12)};
}

void EncodeServiceStatus(const ServiceStatus& s, uint8_t* b) {
    StoreU32(b, s.state);
    StoreU32(b + 4, s.checkPoint);
    StoreU32(b + 8, s.waitHintMs);
    StoreU32(b + 12, s.exitCode);
}

// Walks the text line by line and keeps the value of the last Executable= line; the result is
// empty when there is none. For "Executable=/bin/a\nDisplayName=A\n" it returns "/bin/a". A final
// line without a newline is still read.
std::string RegisteredExecutable(std::string_view registration) {
    std::string executable;
    while (!registration.empty()) {
        const size_t end = registration.find('\n');
        const std::string_view line = registration.substr(0, end);
        if (line.substr(0, 11) == "Executable=") executable = std::string(line.substr(11));
        if (end == std::string_view::npos) break;
        registration.remove_prefix(end + 1);
    }
    return executable;
}

// The name becomes part of a file name, so separators and the dot names are refused to keep it
// inside the folder. The explicit length 5 is needed because the set contains a NUL, which would
// otherwise end the literal after two characters.
bool ValidServiceName(const std::string& name) {
    return !name.empty() && name.size() <= 64 && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0\r\n", 5)) == std::string::npos;
}

LocalServiceControl::LocalServiceControl(fs::path folder) : folder_(std::move(folder)) {}

// Resolved anew on every call when no folder was given. The result can be empty, which callers
// treat as failure.
fs::path LocalServiceControl::Folder() const { return folder_.empty() ? RuntimeSubfolder("services") : folder_; }

bool LocalServiceControl::Create(const std::string& name, const ServiceConfig& config) {
    const fs::path folder = Folder();
    if (folder.empty() || !ValidServiceName(name) || config.executable.empty() || !NoLineBreak(config.executable) ||
        !NoLineBreak(config.displayName) || !NoLineBreak(config.description))
        return false;
    const fs::path file = folder / (name + ".service");
    // O_EXCL: an existing registration is never replaced.
    Fd fd(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.ok()) return false;
    std::string text = "Executable=" + config.executable + "\nDisplayName=" + config.displayName +
                       "\nDescription=" + config.description + "\n";
    // A partial registration is removed, since its leftover file would make every later Create of
    // this name fail on O_EXCL.
    if (write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        unlink(file.c_str());
        return false;
    }
    return true;
}

// Removes the registration only. A running service keeps its process and socket, but Query and
// Control refuse the name from then on.
bool LocalServiceControl::Delete(const std::string& name) {
    const fs::path folder = Folder();
    if (folder.empty() || !ValidServiceName(name)) return false;
    if (unlink((folder / (name + ".service")).c_str()) != 0) return false;
    return true;
}

bool LocalServiceControl::Query(const std::string& name, ServiceStatus& status) {
    const fs::path folder = Folder();
    if (folder.empty() || !ValidServiceName(name) || !fs::is_regular_file(folder / (name + ".service")))
        return false;
    Fd fd(ConnectTo(folder / (name + ".sock")));
    // A registered service that cannot be reached counts as stopped, and the query still succeeds.
    // Control returns false in the same situation.
    if (!fd.ok()) {
        status = ServiceStatus{kServiceStopped, 0, 0, 0};
        return true;
    }
    return Exchange(fd.get(), kControlInterrogate, status);
}

bool LocalServiceControl::Control(const std::string& name, uint32_t code, ServiceStatus& status) {
    const fs::path folder = Folder();
    if (folder.empty() || !ValidServiceName(name) || !fs::is_regular_file(folder / (name + ".service")))
        return false;
    Fd fd(ConnectTo(folder / (name + ".sock")));
    return fd.ok() && Exchange(fd.get(), code, status);
}

bool LocalServiceControl::Start(const std::string& name) {
    const fs::path folder = Folder();
    if (folder.empty() || !ValidServiceName(name)) return false;
    std::ifstream reg(folder / (name + ".service"));
    std::string executable = RegisteredExecutable(std::string(std::istreambuf_iterator<char>(reg), {}));
    if (executable.empty()) return false;
    const fs::path socketPath = folder / (name + ".sock");
    {
        // This probe connects and closes without sending a code; the service's loop sees a failed
        // read and moves on to the next client.
        Fd running(ConnectTo(socketPath));
        if (running.ok()) return false;  // already running
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    Fd readEnd(pipeFds[0]);
    constexpr int kReadyFd = 3;

    ChildEnvironment env;
    // A starter that is itself a service carries such variables of its own, so they are dropped
    // before the new ones are added.
    env.Drop("HW_SERVICE_");
    env.Add("HW_SERVICE_NAME=" + name);
    env.Add("HW_SERVICE_SOCKET=" + socketPath.string());
    env.Add("HW_SERVICE_READY_FD=" + std::to_string(kReadyFd));
    std::vector<char*> argv = {executable.data(), nullptr};

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        close(pipeFds[1]);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The duplicate does not inherit close-on-exec, so descriptor 3 survives into the program
    // while the original pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kReadyFd);
    // The service must end on SIGTERM and SIGINT, which the thread starting it may block.
    posix_spawnattr_t attributes;
    if (!InitChildSpawnAttributes(attributes, false)) {
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        return false;
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), env.Get());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before waiting: only then does a program that exits
    // early produce end of file instead of a wait for the full timeout.
    close(pipeFds[1]);
    if (rc != 0) return false;
    // The service runs on; a thread of ours collects its exit so it leaves no zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();

    pollfd p{readEnd.get(), POLLIN, 0};
    int n;
    do n = poll(&p, 1, kStartTimeoutMs);
    while (n < 0 && errno == EINTR);
    char ready = 0;
    // poll also returns 1 on hangup, so the read decides: one byte means ready, zero bytes means
    // the program closed the pipe without reporting. After a timeout the result is false, but the
    // program is left running.
    return n == 1 && read(readEnd.get(), &ready, 1) == 1;
}

void LocalServiceControl::Wait(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

IServiceControl& Services() {
    static LocalServiceControl local;
    IServiceControl* s = g_services.load();
    return s ? *s : local;
}

// Only the pointer is stored, so the object must outlive its use; null brings back the local
// control.
void SetServices(IServiceControl* control) { g_services.store(control); }

// Serves one client at a time on the calling thread, so a slow handler delays the others. The
// handler gets the code and the last status, and what it returns becomes the new status. False
// means the socket could not be set up.
bool RunService(const std::function<ServiceStatus(uint32_t, const ServiceStatus&)>& handler) {
    const char* path = std::getenv("HW_SERVICE_SOCKET");
    sockaddr_un addr;
    if (!path || !SocketAddress(path, addr)) return false;
    Fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.ok()) return false;
    unlink(path);  // left behind by an earlier run that ended without cleaning up
    // The mode is narrowed before listen, so no client can connect while wider permissions apply.
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || chmod(path, 0600) != 0 ||
        listen(listener.get(), 8) != 0)
        return false;
    // Reported only once the socket listens, so a starter that sees Start succeed can connect at
    // once. Descriptors 0 to 2 are refused, which also covers text that atoi turns into 0.
    if (const char* ready = std::getenv("HW_SERVICE_READY_FD")) {
        int fd = std::atoi(ready);
        if (fd > 2) {
            char one = 1;
            (void)!write(fd, &one, 1);
            close(fd);
        }
    }
    ServiceStatus status{kServiceRunning, 0, 0, 0};
    for (;;) {
        Fd conn(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn.ok()) {
            // These errors concern a single accept attempt; others end the loop and remove the
            // socket file.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) continue;
        SetTimeouts(conn.get(), 5000);
        uint8_t req[4];
        if (!FullRead(conn.get(), req, sizeof req)) continue;
        const uint32_t code = LoadU32(req);
        // An interrogate is answered from the stored status without calling the handler.
        if (code != kControlInterrogate) status = handler(code, status);
        uint8_t reply[kStatusBytes];
        EncodeServiceStatus(status, reply);
        // Both conditions are needed: a stop answered with any other state keeps the loop serving,
        // so clients can go on querying progress.
        if (code == kControlStop && status.state == kServiceStopped) {
            // Nobody may reach the socket once the stop is answered.
            unlink(path);
            // release() gives up ownership so the descriptor is not closed a second time on
            // return. The accepted connection is independent of the listener and can still carry
            // the reply.
            close(listener.release());
            FullWrite(conn.get(), reply, sizeof reply);
            return true;
        }
        FullWrite(conn.get(), reply, sizeof reply);
    }
    unlink(path);
    return true;
}

}  // namespace os
