/*
 * Carries numbered messages with two parameters to a window's handlers, from the main thread or
 * from workers. A MessageTarget ties the handlers to the window, and WindowRef objects reach it
 * through a shared Link, whose mutex guards the handler pointer and the list of waiting senders.
 * Post queues an event and returns; Send also waits for the answer in a SendState. Once the target
 * is cut, the Link outlives it with a null handler, so later calls fail instead of reaching a dead
 * window.
 */
#include "kit/message_bridge.h"

#include <wx/thread.h>

namespace kit {

wxDEFINE_EVENT(EVT_KIT_MESSAGE, KitMessageEvent);

// The first answer wins and later ones are ignored, so several places may complete a reply as a
// fallback.
void SendState::Complete(intptr_t result) {
    {
        std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
        result_ = result;
    }
    cv_.notify_all();
}

// Blocks without a time limit, so each way a message can end has to lead to Complete.
intptr_t SendState::Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return done_; });
    return result_;
}

bool SendState::Done() {
    std::lock_guard lock(mutex_);
    return done_;
}

KitMessageEvent::KitMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                 std::shared_ptr<SendState> reply)
    : wxEvent(0, EVT_KIT_MESSAGE), message_(message), wParam_(wParam), lParam_(lParam), reply_(std::move(reply)) {}

// The copy shares the reply, so an answer given through either one reaches the sender.
KitMessageEvent::KitMessageEvent(const KitMessageEvent& o)
    : wxEvent(o), message_(o.message_), wParam_(o.wParam_), lParam_(o.lParam_), reply_(o.reply_) {}

KitMessageEvent::~KitMessageEvent() {
    // Only the last copy releases a sender that never got an answer.
    if (reply_ && reply_.use_count() <= 2) reply_->Complete(0);
}

void KitMessageEvent::SetResult(intptr_t result) {
    if (reply_) reply_->Complete(result);
}

MessageTarget::MessageTarget(wxEvtHandler* window) : window_(window), link_(std::make_shared<Link>()) {
    link_->handler = window;
    window_->Bind(EVT_KIT_MESSAGE, &MessageTarget::OnEvent, this);
}

// Unbinds from the window, which must therefore still exist: destroy the target before its window.
MessageTarget::~MessageTarget() {
    Cut();
    window_->Unbind(EVT_KIT_MESSAGE, &MessageTarget::OnEvent, this);
}

void MessageTarget::Cut() {
    std::vector<std::weak_ptr<SendState>> waiting;
    {
        std::lock_guard lock(link_->mutex);
        link_->handler = nullptr;
        // Taken out under the lock but completed after it, so woken senders do not run into a held
        // mutex.
        waiting.swap(link_->waiting);
    }
    // Messages already queued stay with the window; their senders need not wait for them.
    for (const auto& w : waiting)
        if (const auto reply = w.lock()) reply->Complete(0);
}

void MessageTarget::On(uint32_t message, MessageHandler handler) { handlers_[message] = std::move(handler); }

// An unknown message gives 0, which the sender cannot tell from a handler that returned 0.
intptr_t MessageTarget::Dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto it = handlers_.find(message);
    return it == handlers_.end() ? 0 : it->second(wParam, lParam);
}

void MessageTarget::OnEvent(KitMessageEvent& e) {
    if (e.Abandoned()) return;
    e.SetResult(Dispatch(e.Message(), e.WParam(), e.LParam()));
}

bool WindowRef::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) const {
    if (!link_) return false;
    std::lock_guard lock(link_->mutex);
    if (!link_->handler) return false;
    // Queued under the lock, so Cut cannot clear the handler between the check and this call. The
    // queue takes ownership of the event.
    wxQueueEvent(link_->handler, new KitMessageEvent(message, wParam, lParam));
    return true;
}

intptr_t WindowRef::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) const {
    if (!link_) return 0;
    // The main thread must not queue and wait: it is the one that would have to run the queue. It
    // calls the handlers directly instead.
    if (wxIsMainThread()) {
        wxEvtHandler* handler;
        {
            std::lock_guard lock(link_->mutex);
            // The lock is let go before the handlers run, since they may post to the same window
            // or take the target down, and both need this mutex.
            handler = link_->handler;
        }
        if (!handler) return 0;
        auto reply = std::make_shared<SendState>();
        KitMessageEvent e(message, wParam, lParam, reply);
        handler->ProcessEvent(e);
        // Without this, Wait would block the main thread for good; after a real answer it changes
        // nothing.
        e.SetResult(0);  // no handler at all
        return reply->Wait();
    }
    auto reply = std::make_shared<SendState>();
    {
        std::lock_guard lock(link_->mutex);
        if (!link_->handler) return 0;
        // Replies whose senders have finished are swept here, so the list does not grow with every
        // call.
        std::erase_if(link_->waiting, [](const std::weak_ptr<SendState>& w) { return w.expired(); });
        // Listing and queuing share one lock: either Cut finds this reply and releases it, or the
        // check above sees the null handler. The list holds it weakly, so it does not add to the
        // use count the event's destructor reads.
        link_->waiting.push_back(reply);
        wxQueueEvent(link_->handler, new KitMessageEvent(message, wParam, lParam, reply));
    }
    return reply->Wait();
}

bool WindowRef::Alive() const {
    if (!link_) return false;
    std::lock_guard lock(link_->mutex);
    return link_->handler != nullptr;
}

}  // namespace kit
