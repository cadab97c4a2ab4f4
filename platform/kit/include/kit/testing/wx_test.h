// Window tests: a wx application for the test binary (run under Xvfb) and a way to answer
// modal dialogs and message boxes from a test, through wxModalDialogHook.
#pragma once

#include <wx/modalhook.h>
#include <wx/window.h>

#include <deque>
#include <functional>
#include <string>

class wxDialog;

namespace kit::wxtest {

// Answers the next modal dialogs in turn. An answer gets the dialog before it would be
// shown and returns the result its ShowModal gives; returning wxID_NONE shows it for real.
// The toolkit's own message dialogs are left to the program's routing of message boxes.
class ModalAnswerer : public wxModalDialogHook {
public:
    using Answer = std::function<int(wxDialog*)>;
    ModalAnswerer() { Register(); }
    ~ModalAnswerer() override { Unregister(); }

    void Then(Answer a) { answers_.push_back(std::move(a)); }
    size_t Pending() const { return answers_.size(); }
    int Answered() const { return answered_; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    std::deque<Answer> answers_;
    int answered_ = 0;
};

// Runs the event loop until `done` holds (the test fails on a stuck loop after `maxRounds`).
bool PumpUntil(const std::function<bool()>& done, int maxRounds = 100000);

// The toolkit's widgets of a window and of everything in it, its own parts of a control (a
// scrolled window's bars) included: how many there are, how many have their resources built
// (realized) and how many are on the screen (mapped).
struct WidgetCounts {
    int widgets = 0, realized = 0, mapped = 0;
};
WidgetCounts CountWidgets(wxWindow& window);

// Saves what the screen shows of a window as a PNG; false when it cannot be read.
bool SaveWindowPng(wxWindow* window, const std::string& path);

}  // namespace kit::wxtest
