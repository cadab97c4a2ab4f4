// The channel between instances of the program: each main window listens on a Unix-domain
// socket of its own in a private folder of the runtime folder. A request is one frame
// {kind u32, length u32, bytes} (little-endian); the answer is one u32, 1 (TRUE) or 0
// (FALSE). Only processes of our own user are served or spoken to.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "os/unique_fd.h"

namespace os::ipc {

constexpr size_t kFrameHeaderBytes = 8;
constexpr uint32_t kMaxFrameBytes = 4u << 20;
constexpr int kDefaultTimeoutMs = 3000;

// Frame kinds (the dwData of the request).
constexpr uint32_t kGdtPathFrame = 3;           // UTF-16LE path of a GDT file, no terminator
constexpr uint32_t kRestoreFrame = 0x04DF0530;  // restore the main window and bring it forward

struct Frame {
    uint32_t kind = 0;
    std::vector<uint8_t> bytes;
};

enum class ReadStatus { Ok, Closed, TooLarge, Truncated, TimedOut, Failed };

// Reads one frame within `timeoutMs` overall, however slowly the peer sends. The length is
// checked against the cap before anything is allocated or read; Truncated when the peer
// closes inside a frame, Closed when it closes before one.
ReadStatus ReadFrame(int fd, Frame& frame, int timeoutMs);
bool WriteFrame(int fd, const Frame& frame);

// The private folder holding the channels, and the channel of the main window of `pid`.
std::filesystem::path ChannelFolder();
std::filesystem::path ChannelPath(pid_t pid);

class Listener {
public:
    Listener();
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds a fresh socket (mode 0600) at `path`, replacing a stale one left there.
    bool Open(const std::filesystem::path& path);
    void Close();
    // For the caller's event loop: readable when a sender connects, sends bytes or runs out
    // of time; ServeReady then does what is due.
    int Fd() const { return events_.get(); }
    // How long one sender may take to send its frame once connected.
    void SetSenderTimeout(int ms) { senderTimeoutMs_ = ms; }

    // Serves whatever is ready, without waiting: accepts the senders that connected, reads
    // what each has sent so far, answers every complete frame with what `handle` returns and
    // drops senders that are done, broken, of another user, past their time or beyond
    // kMaxWaitingSenders (the longest-waiting first). A sender that sends nothing therefore
    // delays nobody else. The number of frames handled.
    int ServeReady(const std::function<bool(const Frame&)>& handle);
    // Serves until one frame was handled or `timeoutMs` has passed; true when one was.
    bool ServeOne(const std::function<bool(const Frame&)>& handle, int timeoutMs = kDefaultTimeoutMs);

    static constexpr size_t kMaxWaitingSenders = 16;

private:
    struct Sender;
    void Drop(size_t i);
    void AcceptWaiting();
    void ArmTimer();

    UniqueFd fd_, events_, timer_;
    std::filesystem::path path_;
    std::vector<std::unique_ptr<Sender>> senders_;
    int senderTimeoutMs_ = kDefaultTimeoutMs;
};

// Sends one frame to the listener at `path` and waits for its answer; nothing when no
// listener of our user answered in time.
std::optional<bool> Send(const std::filesystem::path& path, const Frame& frame,
                         int timeoutMs = kDefaultTimeoutMs);

}  // namespace os::ipc
