#include "kit/step_each_turn.h"

#include <wx/window.h>

namespace kit {

StepEachTurn::StepEachTurn(wxWindow& window, std::function<void()> step) : window_(window), step_(std::move(step)) {
    window_.Bind(wxEVT_IDLE, &StepEachTurn::OnIdle, this);
}

StepEachTurn::~StepEachTurn() {
    *alive_ = false;
    window_.Unbind(wxEVT_IDLE, &StepEachTurn::OnIdle, this);
}

void StepEachTurn::Ask() {
    if (ranThisTurn_ || posted_) {
        asked_ = true;
        return;
    }
    Run();
}

void StepEachTurn::Run() {
    ranThisTurn_ = true;
    asked_ = false;
    step_();
}

void StepEachTurn::OnIdle(wxIdleEvent& e) {
    e.Skip();
    // The loop has handled what was posted to it: the turn ends here. The step waiting is
    // posted, and runs first thing in a turn that begins after the loop has looked for paint
    // and input again.
    ranThisTurn_ = false;
    if (!asked_ || posted_) return;
    posted_ = true;
    window_.CallAfter([this, alive = alive_] {
        if (!*alive) return;
        posted_ = false;
        if (asked_) Run();
    });
}

}  // namespace kit
