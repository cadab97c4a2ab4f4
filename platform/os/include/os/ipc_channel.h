// The channel between instances of the program: each main window listens on a Unix-domain
// socket of its own in a private folder of the runtime folder. A request is one frame
// {kind u32, length u32, bytes} (little-endian); the answer is one u32, 1 (TRUE) or 0
// (FALSE). Only processes of our own user are served or spoken to.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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
    Listener() = default;
    ~Listener() { Close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds a fresh socket (mode 0600) at `path`, replacing a stale one left there.
    bool Open(const std::filesystem::path& path);
    void Close();
    // For the caller's event loop: readable when a request waits.
    int Fd() const { return fd_.get(); }

    // Accepts one waiting connection (waiting at most `timeoutMs` for one), reads its frame
    // and answers with what `handle` returns. A peer of another user, a bad frame or a peer
    // that stalls is dropped without an answer. True when a frame was handled.
    bool ServeOne(const std::function<bool(const Frame&)>& handle, int timeoutMs = kDefaultTimeoutMs);

private:
    UniqueFd fd_;
    std::filesystem::path path_;
};

// Sends one frame to the listener at `path` and waits for its answer; nothing when no
// listener of our user answered in time.
std::optional<bool> Send(const std::filesystem::path& path, const Frame& frame,
                         int timeoutMs = kDefaultTimeoutMs);

}  // namespace os::ipc
