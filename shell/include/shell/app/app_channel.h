// What reaches the running program from outside while it runs: requests of other instances
// on its channel and the termination signals. Each has its own thread, which hands what came
// to the user-interface thread through the message bridge, so the handlers run where windows
// may be touched. A request waits there for its answer (a dialog it opened may stand for
// long); a signal never waits behind it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "os/ipc_channel.h"
#include "os/unique_fd.h"

class wxEvtHandler;

namespace kit {
class MessageTarget;
class WindowRef;
}

namespace shell::app {

// The messages the thread sends to the user-interface thread: a frame (as WM_COPYDATA) and
// the request to close (as WM_CLOSE).
inline constexpr uint32_t kMsgCopyData = 0x004A;
inline constexpr uint32_t kMsgClose = 0x0010;

// SIGTERM and SIGINT are taken by the channel's signal thread; every thread must keep them
// blocked, so main blocks them before any thread exists.
void BlockTerminationSignals();

class AppChannel {
public:
    // Runs on the user-interface thread; the answer goes back to the sender.
    using FrameHandler = std::function<bool(const os::ipc::Frame&)>;
    using CloseHandler = std::function<void()>;

    AppChannel();
    ~AppChannel();
    AppChannel(const AppChannel&) = delete;
    AppChannel& operator=(const AppChannel&) = delete;

    // Listens at `socketPath` (empty: termination signals only). False when the socket
    // cannot be opened; the signals are taken in any case.
    bool Start(const std::filesystem::path& socketPath, FrameHandler onFrame, CloseHandler onClose);
    // Opens the socket of a channel started for the signals only, without a gap in which a
    // signal could be lost. False when it cannot be opened or one is open already.
    bool Listen(const std::filesystem::path& socketPath);
    // Stops the thread and removes the socket; a frame waiting for the user-interface
    // thread is answered FALSE.
    void Stop();
    bool Listening() const { return listening_; }

private:
    void Run(const kit::WindowRef& ui);
    void RunSignals(const kit::WindowRef& ui);
    void Wake();

    std::unique_ptr<wxEvtHandler> sink_;
    std::unique_ptr<kit::MessageTarget> target_;
    // Handed to the thread once; only the thread uses it afterwards, until Stop has joined it.
    std::mutex listenerMutex_;
    std::unique_ptr<os::ipc::Listener> listener_;
    os::UniqueFd signals_;
    os::UniqueFd wake_;
    os::UniqueFd signalWake_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
    std::thread signalThread_;
    bool listening_ = false;
    FrameHandler onFrame_;
    CloseHandler onClose_;
};

}  // namespace shell::app
