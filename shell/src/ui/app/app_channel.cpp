/*
 * Brings socket frames and termination signals to the user-interface thread. Two worker threads
 * poll, one for the listener and one for a signalfd, each with an eventfd that wakes it. Frames
 * are sent and wait for an answer; signals are posted and do not wait, so a busy user-interface
 * thread cannot hold them up. Start builds the message target and descriptors before the threads,
 * Listen can add the socket later, and Stop takes everything down.
 */
#include "shell/app/app_channel.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>

#include <wx/event.h>

#include "kit/message_bridge.h"
#include "os/end_request.h"
#include "shell/crash/crash_handler.h"

namespace shell::app {
namespace {

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

// Threads inherit the mask of the thread that starts them, so this has to run before others are
// started. A thread with the signals unblocked could receive one directly, and the signalfd would
// not see it.
void BlockTerminationSignals() {
    const sigset_t set = TerminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

AppChannel::AppChannel() = default;

AppChannel::~AppChannel() { Stop(); }

bool AppChannel::Start(const std::filesystem::path& socketPath, FrameHandler onFrame, CloseHandler onClose) {
    // Allows a restart: assigning to a std::thread that is still joinable would end the program.
    Stop();
    onFrame_ = std::move(onFrame);
    onClose_ = std::move(onClose);
    sink_ = std::make_unique<wxEvtHandler>();
    target_ = std::make_unique<kit::MessageTarget>(sink_.get());
    // lParam is a bare pointer to the sender's frame, usable because Run waits in Send while this
    // handler runs.
    target_->On(kMsgCopyData, [this](uintptr_t, intptr_t lParam) -> intptr_t {
        const auto* frame = reinterpret_cast<const os::ipc::Frame*>(lParam);
        return onFrame_ && onFrame_(*frame) ? 1 : 0;
    });
    target_->On(kMsgClose, [this](uintptr_t, intptr_t) -> intptr_t {
        if (onClose_) onClose_();
        return 0;
    });
    const sigset_t set = TerminationSignals();
    signals_.Reset(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    wake_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    signalWake_.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    quit_ = false;
    if (!socketPath.empty()) {
        auto listener = std::make_unique<os::ipc::Listener>();
        if (listener->Open(socketPath)) {
            listener_ = std::move(listener);
            listening_ = true;
        }
    }
    thread_ = std::thread([this, ui = kit::WindowRef(*target_)] { Run(ui); });
    signalThread_ = std::thread([this, ui = kit::WindowRef(*target_)] { RunSignals(ui); });
    // False means the socket failed to open, yet both threads run, so signals still arrive and
    // Listen can try again.
    return listening_ || socketPath.empty();
}

bool AppChannel::Listen(const std::filesystem::path& socketPath) {
    if (!thread_.joinable() || listening_) return false;
    auto listener = std::make_unique<os::ipc::Listener>();
    if (!listener->Open(socketPath)) return false;
    {
        // Guards the pointer that Run reads. The listener is not replaced while Run uses it, since
        // listening_ turns a second call away.
        std::lock_guard lock(listenerMutex_);
        listener_ = std::move(listener);
    }
    listening_ = true;
    // Run may be sitting in a poll that covers only wake_; this makes it go round and pick up the
    // listener.
    Wake();
    return true;
}

void AppChannel::Wake() {
    const uint64_t one = 1;
    if (wake_.ok()) (void)!write(wake_.get(), &one, sizeof one);
    // Written only when quitting: RunSignals does not read this counter, so an earlier write would
    // keep it readable and make its poll return without pause.
    if (quit_ && signalWake_.ok()) (void)!write(signalWake_.get(), &one, sizeof one);
}

void AppChannel::Stop() {
    // Must be set before Wake, which tests it, and which rouses threads that leave only when they
    // see it.
    quit_ = true;
    Wake();
    // Cutting the bridge first releases a frame that waits for this (the user-interface)
    // thread, so the join below cannot wait on ourselves.
    target_.reset();
    sink_.reset();
    if (thread_.joinable()) thread_.join();
    if (signalThread_.joinable()) signalThread_.join();
    // Closed only after the joins, because the threads poll these descriptors.
    listener_.reset();
    listening_ = false;
    signals_.Reset();
    wake_.Reset();
    signalWake_.Reset();
}

void AppChannel::Run(const kit::WindowRef& ui) {
    crash::EnsureThreadAltStack();
    for (;;) {
        os::ipc::Listener* listener = nullptr;
        {
            std::lock_guard lock(listenerMutex_);
            listener = listener_.get();
        }
        const int listenFd = listener ? listener->Fd() : -1;
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {listenFd, POLLIN, 0}};
        const nfds_t count = listenFd >= 0 ? 2 : 1;
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) {
            uint64_t woken = 0;
            (void)!read(wake_.get(), &woken, sizeof woken);
            if (quit_) return;
            continue;  // a listener was handed over
        }
        if (count == 2 && (fds[1].revents & POLLIN)) {
            // Waits for the user-interface thread, which may run a dialog the frame opened;
            // the end releases it (Stop cuts the bridge).
            listener->ServeReady([&ui](const os::ipc::Frame& frame) {
                return ui.Send(kMsgCopyData, 0, reinterpret_cast<intptr_t>(&frame)) != 0;
            });
        }
    }
}

void AppChannel::RunSignals(const kit::WindowRef& ui) {
    crash::EnsureThreadAltStack();
    for (;;) {
        pollfd fds[2] = {{signalWake_.get(), POLLIN, 0}, {signals_.get(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents && quit_) return;
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info;
            // The descriptor does not block, so the loop empties it and stops when no signal is
            // left.
            while (read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                // Said here, not only on the user-interface thread: a job that thread waits
                // for must see it to stop.
                os::RequestEnd();
                ui.Post(kMsgClose, 0, 0);
            }
        }
    }
}

}  // namespace shell::app
