/*
 * Carries framed messages over Unix stream sockets between processes of one user. A frame is a
 * header with kind and body length, then the body; the listener answers with a four-byte yes or
 * no. One epoll descriptor watches the listening socket, a timer and the accepted senders. When it
 * wakes, ServeReady accepts newcomers, reads what has arrived, calls the handler for whole frames
 * and sets the timer to the earliest deadline. Send is the blocking counterpart.
 */
#include "os/ipc_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "os/bytes.h"
#include "os/runtime_folder.h"
#include "socket_io.h"

namespace fs = std::filesystem;

namespace os::ipc {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as a wait without end.
int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// After a signal the remaining time is worked out again, so interruptions don't stretch the wait.
// A hang-up or error also counts as readable, and the following recv reports it.
bool WaitReadable(int fd, Clock::time_point deadline) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, MsLeft(deadline));
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

enum class Got { All, Nothing, Part, TimedOut, Failed };

// Reads exactly n bytes before the deadline; tells a clean end before the first byte from
// an end inside the span.
Got ReadBy(int fd, uint8_t* b, size_t n, Clock::time_point deadline) {
    size_t done = 0;
    // With n of 0 the loop is skipped and the result is All, which is how a frame with an empty
    // body gets through.
    while (done < n) {
        if (!WaitReadable(fd, deadline)) return Got::TimedOut;
        const ssize_t r = recv(fd, b + done, n - done, MSG_DONTWAIT);
        // The socket may turn out to have nothing after all; the wait then resumes against the
        // same deadline.
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (r < 0) return Got::Failed;
        if (r == 0) return done ? Got::Part : Got::Nothing;
        done += static_cast<size_t>(r);
    }
    return Got::All;
}

// The kernel supplies these credentials, so nothing the peer sends can change the answer.
bool PeerIsOurUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == geteuid();
}

// inFrame marks a read that follows a header. An end before the first byte is a clean close
// between frames, but a truncation once a header has announced a body.
ReadStatus Status(Got g, bool inFrame) {
    switch (g) {
        case Got::All: return ReadStatus::Ok;
        case Got::Nothing: return inFrame ? ReadStatus::Truncated : ReadStatus::Closed;
        case Got::Part: return ReadStatus::Truncated;
        case Got::TimedOut: return ReadStatus::TimedOut;
        case Got::Failed: break;
    }
    return ReadStatus::Failed;
}

}  // namespace

ReadStatus ReadFrame(int fd, Frame& frame, int timeoutMs) {
    // One deadline covers header and body together.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t header[kFrameHeaderBytes];
    if (Got g = ReadBy(fd, header, sizeof header, deadline); g != Got::All) return Status(g, false);
    const uint32_t length = LoadU32(header + 4);
    // Checked before the allocation, so the peer's number can't ask for more than kMaxFrameBytes.
    // The caller's frame is changed only after the body is complete.
    if (length > kMaxFrameBytes) return ReadStatus::TooLarge;
    std::vector<uint8_t> bytes(length);
    if (Got g = ReadBy(fd, bytes.data(), length, deadline); g != Got::All) return Status(g, true);
    frame.kind = LoadU32(header);
    frame.bytes = std::move(bytes);
    return ReadStatus::Ok;
}

bool WriteFrame(int fd, const Frame& frame) {
    // The same bound that both readers apply; it also keeps the size within what this protocol
    // accepts before the cast to 32 bits.
    if (frame.bytes.size() > kMaxFrameBytes) return false;
    uint8_t header[kFrameHeaderBytes];
    StoreU32(header, frame.kind);
    StoreU32(header + 4, static_cast<uint32_t>(frame.bytes.size()));
    return socket_io::FullWrite(fd, header, sizeof header) &&
           socket_io::FullWrite(fd, frame.bytes.data(), frame.bytes.size());
}

fs::path ChannelFolder() { return RuntimeSubfolder("channels"); }

fs::path ChannelPath(pid_t pid) {
    const fs::path folder = ChannelFolder();
    return folder.empty() ? fs::path() : folder / (std::to_string(pid) + ".sock");
}

// One connected sender: its deadline and the part of its frame read so far.
struct Listener::Sender {
    UniqueFd fd;
    Clock::time_point deadline;
    // The header may arrive in pieces over several rounds; length means something only once
    // headerGot has reached kFrameHeaderBytes.
    uint8_t header[kFrameHeaderBytes] = {};
    size_t headerGot = 0;
    std::vector<uint8_t> body;
    uint32_t length = 0;
};

Listener::Listener() = default;

Listener::~Listener() { Close(); }

// Everything is built in local descriptors and handed to the members at the very end, so a failure
// leaves the listener closed.
bool Listener::Open(const fs::path& path) {
    Close();
    sockaddr_un addr;
    if (!socket_io::SocketAddress(path, addr)) return false;
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    UniqueFd events(epoll_create1(EPOLL_CLOEXEC));
    UniqueFd timer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    if (!fd.ok() || !events.ok() || !timer.ok()) return false;
    // Only a socket may be replaced: a stale one of a process that died with this pid.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || unlink(path.c_str()) != 0) return false;
    }
    // The private folder keeps others out; the mode says the same without touching the
    // process-wide umask under other threads.
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    // The event data stays empty because the epoll descriptor is only polled as a whole;
    // ServeReady then goes through the senders itself.
    epoll_event listen{EPOLLIN, {}}, tick{EPOLLIN, {}};
    if (chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0 ||
        epoll_ctl(events.get(), EPOLL_CTL_ADD, fd.get(), &listen) != 0 ||
        epoll_ctl(events.get(), EPOLL_CTL_ADD, timer.get(), &tick) != 0) {
        // bind has already created the socket file, so a later failure must take it away again.
        unlink(path.c_str());
        return false;
    }
    fd_.Reset(fd.release());
    events_.Reset(events.release());
    timer_.Reset(timer.release());
    path_ = path;
    return true;
}

void Listener::Close() {
    // Only a listener that is open owns the file, so closing one twice, or one that never opened,
    // removes nothing.
    if (fd_.ok() && !path_.empty()) unlink(path_.c_str());
    senders_.clear();
    fd_.Close();
    events_.Close();
    timer_.Close();
    path_.clear();
}

// Destroying the Sender closes its socket, which also takes it out of the epoll set. Later senders
// move down by one index.
void Listener::Drop(size_t i) { senders_.erase(senders_.begin() + static_cast<std::ptrdiff_t>(i)); }

void Listener::AcceptWaiting() {
    for (;;) {
        UniqueFd conn(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!conn.ok()) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // nobody else waiting (or a failure the next round retries)
        }
        // Skipping here closes the connection before it takes up a place among the senders.
        if (!PeerIsOurUser(conn.get())) continue;
        epoll_event readable{EPOLLIN | EPOLLRDHUP, {}};
        if (epoll_ctl(events_.get(), EPOLL_CTL_ADD, conn.get(), &readable) != 0) continue;
        // New senders go to the back, so the one dropped at the limit is the one accepted longest
        // ago.
        if (senders_.size() >= kMaxWaitingSenders) Drop(0);
        auto sender = std::make_unique<Sender>();
        sender->fd.Reset(conn.release());
        sender->deadline = Clock::now() + std::chrono::milliseconds(senderTimeoutMs_);
        senders_.push_back(std::move(sender));
    }
}

void Listener::ArmTimer() {
    uint64_t expirations = 0;
    // An expiration that has not been read keeps the timer, and with it the epoll descriptor,
    // readable. The timer is non-blocking, so the loop ends once it is drained.
    while (read(timer_.get(), &expirations, sizeof expirations) > 0) {
    }
    // Left at zero, this disarms the timer when no sender remains. Otherwise it fires once, at the
    // earliest deadline: 2.5 seconds left gives tv_sec 2 and tv_nsec 500000000.
    itimerspec when{};
    if (!senders_.empty()) {
        Clock::time_point first = senders_.front()->deadline;
        for (const auto& s : senders_) first = std::min(first, s->deadline);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(first - Clock::now()).count();
        const long long wait = std::max<long long>(ns, 1);  // 0 would disarm the timer
        when.it_value.tv_sec = static_cast<time_t>(wait / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(wait % 1000000000);
    }
    timerfd_settime(timer_.get(), 0, &when, nullptr);
}

// Makes one pass over the senders and returns how many frames went to the handler. A sender whose
// frame is still incomplete keeps its partial data for the next call.
int Listener::ServeReady(const std::function<bool(const Frame&)>& handle) {
    if (!fd_.ok()) return 0;
    AcceptWaiting();
    int handled = 0;
    const auto now = Clock::now();
    for (size_t i = 0; i < senders_.size();) {
        Sender& s = *senders_[i];
        // An expired sender is dropped without another read, even if more of its frame has
        // arrived.
        bool drop = now >= s.deadline;
        bool complete = false;
        while (!drop && !complete) {
            uint8_t chunk[65536];
            const bool inHeader = s.headerGot < kFrameHeaderBytes;
            // Asks for no more than the current part lacks, so header and body bytes never mix.
            // For a body of 100000 bytes the first request is for 65536 and, if that is filled,
            // the next for 34464.
            const size_t want = inHeader ? kFrameHeaderBytes - s.headerGot
                                         : std::min(sizeof chunk, size_t{s.length} - s.body.size());
            // This must come before recv: a request for 0 bytes would return 0 and be taken for a
            // closed connection. A frame with an empty body completes here too.
            if (!inHeader && want == 0) {
                complete = true;
                break;
            }
            const ssize_t r = recv(s.fd.get(), inHeader ? s.header + s.headerGot : chunk, want, MSG_DONTWAIT);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (r <= 0) {
                drop = true;  // broken, or closed before its frame was whole
                break;
            }
            if (inHeader) {
                s.headerGot += static_cast<size_t>(r);
                if (s.headerGot == kFrameHeaderBytes) {
                    s.length = LoadU32(s.header + 4);
                    // The length is checked before a byte of the body is kept.
                    if (s.length > kMaxFrameBytes) drop = true;
                }
            } else {
                s.body.insert(s.body.end(), chunk, chunk + r);
            }
        }
        if (complete) {
            Frame frame;
            frame.kind = LoadU32(s.header);
            frame.bytes = std::move(s.body);
            uint8_t reply[4];
            // The handler's verdict goes back as 1 or 0, and the connection is then dropped, so
            // each one carries a single frame.
            StoreU32(reply, handle(frame) ? 1 : 0);
            socket_io::FullWrite(s.fd.get(), reply, sizeof reply);
            ++handled;
            drop = true;
        }
        // After a drop the next sender already sits at index i, so i must not advance.
        if (drop) Drop(i);
        else ++i;
    }
    ArmTimer();
    return handled;
}

// Serves once before waiting, so input that is already there is handled even with a timeout of 0.
// A wake-up for a partial frame or an expired sender just leads to another round against the same
// deadline.
bool Listener::ServeOne(const std::function<bool(const Frame&)>& handle, int timeoutMs) {
    if (!fd_.ok()) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (ServeReady(handle) > 0) return true;
        if (!WaitReadable(events_.get(), deadline)) return false;
    }
}

// An empty result means that no answer came, while false is the listener's own refusal. After a
// missing reply the frame may still have been handled, so sending it again can deliver it twice.
std::optional<bool> Send(const fs::path& path, const Frame& frame, int timeoutMs) {
    sockaddr_un addr;
    if (!socket_io::SocketAddress(path, addr)) return std::nullopt;
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.ok() || connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::nullopt;
    // Whoever listens there must be of our user: another user's program is not ours.
    if (!PeerIsOurUser(fd.get())) return std::nullopt;
    socket_io::SetTimeouts(fd.get(), timeoutMs);
    if (!WriteFrame(fd.get(), frame)) return std::nullopt;
    // The wait for the reply gets a full timeoutMs of its own, counted from the end of the write.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t reply[4];
    if (ReadBy(fd.get(), reply, sizeof reply, deadline) != Got::All) return std::nullopt;
    return LoadU32(reply) != 0;
}

}  // namespace os::ipc
