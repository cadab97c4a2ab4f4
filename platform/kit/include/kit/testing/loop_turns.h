// The turns of the window thread's event loop, for tests and benchmarks: a turn is what the
// loop does between two of its waits for the next event (a poll of the main context), so work
// that a turn holds keeps the window from painting and from answering input. Watching calls
// `waiting` as the loop's thread is about to wait and `woken` as it has woken; nested loops
// (a modal dialog's) are watched as well. Header only: a preloaded probe uses it too.
#pragma once

#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <utility>

namespace kit::wxtest {

class LoopTurns {
public:
    // From the loop's thread, before the loop runs; one watch at a time (a new one replaces it).
    static void Watch(std::function<void()> waiting, std::function<void()> woken) {
        State& s = Get();
        s.waiting = std::move(waiting);
        s.woken = std::move(woken);
        s.thread = static_cast<long>(::syscall(SYS_gettid));
        GMainContext* context = g_main_context_default();
        if (g_main_context_get_poll_func(context) != &Poll) {
            s.next = g_main_context_get_poll_func(context);
            g_main_context_set_poll_func(context, &Poll);
        }
    }
    // The loop waits unwatched again.
    static void Stop() {
        State& s = Get();
        s.waiting = nullptr;
        s.woken = nullptr;
    }

private:
    struct State {
        std::function<void()> waiting, woken;
        GPollFunc next = nullptr;
        long thread = 0;
    };
    static State& Get() {
        static State state;
        return state;
    }
    static gint Poll(GPollFD* fds, guint count, gint timeout) {
        State& s = Get();
        const bool mine = static_cast<long>(::syscall(SYS_gettid)) == s.thread;
        if (mine && s.waiting) s.waiting();
        const gint result = s.next ? s.next(fds, count, timeout) : g_poll(fds, count, timeout);
        if (mine && s.woken) s.woken();
        return result;
    }
};

}  // namespace kit::wxtest
