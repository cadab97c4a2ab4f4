// Window messages on wx: a custom event carrying (message, wParam, lParam), posted from any
// thread, and a "send" that waits for the handler's result. Message numbers are the
// system's own (1531, WM_USER + 1000, 1153 ...).
//
// Workers never hold a raw window pointer: they hold a WindowRef, which the window cuts when
// it is destroyed, so a message to a window that is gone is dropped instead of reaching freed
// memory, and a sender waiting for it is released with 0.
#pragma once

#include <wx/event.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kit {

inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t kMsgProgress = 1531;          // WM_USER + 507
inline constexpr uint32_t kMsgJobDone = WM_USER + 1000;
inline constexpr uint32_t kMsg1153 = 1153;

// The waiting side of a sent message.
class SendState {
public:
    void Complete(intptr_t result);
    intptr_t Wait();
    bool Done();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    intptr_t result_ = 0;
};

class KitMessageEvent : public wxEvent {
public:
    KitMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam, std::shared_ptr<SendState> reply = {});
    ~KitMessageEvent() override;
    KitMessageEvent(const KitMessageEvent&);
    wxEvent* Clone() const override { return new KitMessageEvent(*this); }

    uint32_t Message() const { return message_; }
    uintptr_t WParam() const { return wParam_; }
    intptr_t LParam() const { return lParam_; }
    // Called by the dispatcher with the handler's result; a sent event that is destroyed
    // without a result (its window went away) releases the sender with 0.
    void SetResult(intptr_t result);
    // A sent message whose sender was released already: what it points to may be gone.
    bool Abandoned() const { return reply_ && reply_->Done(); }

private:
    uint32_t message_;
    uintptr_t wParam_;
    intptr_t lParam_;
    std::shared_ptr<SendState> reply_;
};

wxDECLARE_EVENT(EVT_KIT_MESSAGE, KitMessageEvent);

using MessageHandler = std::function<intptr_t(uintptr_t wParam, intptr_t lParam)>;

// The message map of one window. Installs itself as the window's EVT_KIT_MESSAGE handler
// and cuts every WindowRef when it is destroyed (make it a member of the window class).
class MessageTarget {
public:
    explicit MessageTarget(wxEvtHandler* window);
    ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    void On(uint32_t message, MessageHandler handler);
    // Runs the handler of a message on the calling (window) thread; 0 when there is none.
    intptr_t Dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Cuts every WindowRef now: senders that wait are released with 0, and later messages
    // are refused. A window thread about to wait for a worker calls it first, so a worker
    // that asks this window something cannot wait for an answer that never comes.
    void Cut();

    struct Link {
        std::mutex mutex;
        wxEvtHandler* handler = nullptr;
        // Senders from other threads whose message is still queued.
        std::vector<std::weak_ptr<SendState>> waiting;
    };
    std::shared_ptr<Link> GetLink() const { return link_; }

private:
    void OnEvent(KitMessageEvent& e);
    wxEvtHandler* window_;
    std::map<uint32_t, MessageHandler> handlers_;
    std::shared_ptr<Link> link_;
};

// A thread-safe reference to a window's message target, as handed to workers.
class WindowRef {
public:
    WindowRef() = default;
    explicit WindowRef(const MessageTarget& target) : link_(target.GetLink()) {}

    // Queues the message; false when the window is gone.
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) const;
    // Delivers the message and waits for the handler's result. From the window's own thread
    // the handler runs at once; from another thread the message is queued and the caller
    // waits. 0 when the window is gone or goes away before handling it.
    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) const;
    bool Alive() const;

private:
    std::shared_ptr<MessageTarget::Link> link_;
};

}  // namespace kit
