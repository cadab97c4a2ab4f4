// Work the window's thread does a step at a time (the takes of a reading that runs beside the
// window), a step to a turn of the event loop. The toolkit handles the events posted to it
// until none is left before it paints or reads input again, so a step that asks for the next by
// posting an event would run the whole work in one turn, the window held all along. A step asked
// for once one ran in this turn runs when the loop has gone idle: in a later turn of its own,
// after the paint and the input that came meanwhile.
#pragma once

#include <wx/event.h>

#include <functional>
#include <memory>

class wxWindow;

namespace kit {

class StepEachTurn {
public:
    // The window's idle events pace the steps; the object lives no longer than the window.
    StepEachTurn(wxWindow& window, std::function<void()> step);
    ~StepEachTurn();
    StepEachTurn(const StepEachTurn&) = delete;
    StepEachTurn& operator=(const StepEachTurn&) = delete;

    // On the window's thread: the step runs now, unless one ran in this turn; then once, in a
    // later turn (however often it was asked for meanwhile).
    void Ask();

private:
    void Run();
    void OnIdle(wxIdleEvent& e);

    wxWindow& window_;
    std::function<void()> step_;
    bool ranThisTurn_ = false;
    bool asked_ = false;   // a step waits for the loop to go idle
    bool posted_ = false;  // the step of the next turn is on its way
    // Cut when the object goes: a step posted for the next turn finds it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kit
