// Preloaded into the built program by start_bench: notes when the main frame is shown, when
// the record list first paints with rows in it, when the program next waits for input after
// that, and when the list first paints with START_PROBE_ROWS rows (all the records; a list
// grouped by date has a few group rows more); writes the four times (milliseconds since
// START_PROBE_T0_NS, CLOCK_MONOTONIC) to START_PROBE_OUT and closes the frame. With
// START_PROBE_OPTIONS set it then gives the frame the options command, as the ribbon's button
// does, and adds a fifth figure: from that command to the options sheet mapped on the screen
// (-1 without). Then come the window's longest hold from the frame shown to the list whole (the
// main thread's CPU time in one turn of its event loop, in ms), the main thread's CPU time over
// that span (ms), and the process's peak resident memory a second after the list was whole
// (VmHWM, KiB). With START_PROBE_SEARCH set it then searches as a user does, a step every
// 400 ms: the find command (F3), a keyword typed a character at a time into the search pane's
// keyword, the pane's find button (Enter), and the browse command back to the whole list; four
// figures more give the longest hold of the window (the main thread's CPU time in one turn of its
// loop) from each step to the next: F3, the worst key, Enter, the return (-1 without). With
// START_PROBE_TRACE set each step's CLOCK_MONOTONIC time goes to the standard error as well, to
// cut a profile (perf record -k CLOCK_MONOTONIC) at the steps. With START_PROBE_ROWS 0 (an empty folder) the list is taken
// as whole at the frame shown. It sees the program only as wx windows and its event loop, so the same probe
// measures any build of the program.
#include <dlfcn.h>
#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kit/testing/loop_turns.h"

namespace {

double NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const char* t0 = ::getenv("START_PROBE_T0_NS");
    const double start = t0 ? std::strtod(t0, nullptr) : 0;
    return (double(ts.tv_sec) * 1e9 + double(ts.tv_nsec) - start) / 1e6;
}

// The record list: a window that has, or whose parent has, a vertical scroll bar whose range
// holds more rows than fit. Its range (the rows), 0 for any other window.
int FilledListRows(wxWindow* w) {
    if (!w || dynamic_cast<wxScrollBar*>(w)) return 0;
    for (int up = 0; up < 2 && w; ++up, w = w->GetParent())
        for (wxWindow* c : w->GetChildren())
            if (auto* bar = dynamic_cast<wxScrollBar*>(c); bar && bar->IsVertical() && bar->GetRange() > bar->GetThumbSize())
                return bar->GetRange();
    return 0;
}

double ThreadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A field of /proc/self/status in KiB ("VmHWM"), -1 when not there.
double StatusKiB(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::strtod(line.c_str() + field.size() + 1, nullptr);
    return -1;
}

// The record view's browse and find commands (F3), and the search pane's keyword and find button.
constexpr int kBrowseCommand = 132, kFindCommand = 133, kKeywordId = 1001, kFindButtonId = 1000;
// Typed into the keyword: the name of ten records of the benchmark's folder.
constexpr char kKeyword[] = "H2601010999";

int WantedRows() {
    const char* rows = ::getenv("START_PROBE_ROWS");
    return rows ? std::atoi(rows) : 0;
}

// The options sheet: a dialog with a book of pages.
wxDialog* OptionsSheetOf(wxWindow* w) {
    auto* dialog = dynamic_cast<wxDialog*>(w ? wxGetTopLevelParent(w) : nullptr);
    if (!dialog) return nullptr;
    for (wxWindow* c : dialog->GetChildren())
        if (dynamic_cast<wxBookCtrlBase*>(c)) return dialog;
    return nullptr;
}

// The search pane's keyword: the text control of that id (the record list has the same id).
wxTextCtrl* KeywordIn(wxWindow* w) {
    if (!w) return nullptr;
    if (auto* text = dynamic_cast<wxTextCtrl*>(w); text && text->GetId() == kKeywordId) return text;
    for (wxWindow* c : w->GetChildren())
        if (wxTextCtrl* found = KeywordIn(c)) return found;
    return nullptr;
}

bool Mapped(wxWindow* w) {
    static auto mapped = reinterpret_cast<int (*)(void*)>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_mapped"));
    return mapped && w->GetHandle() && mapped(w->GetHandle()) != 0;
}

// The command id of the ribbon's options button.
constexpr int kOptionsCommand = 156;

class Probe : public wxEventFilter {
public:
    Probe() { wxEvtHandler::AddFilter(this); }
    // The loop's turns, watched from the frame shown to the list whole.
    void TurnBegan() {
        turnStart_ = ThreadCpuMs();
        turnWall_ = MonotonicSeconds();
    }
    void TurnEnded() {
        if (turnStart_ < 0 || shown_ < 0) return;
        const double held = ThreadCpuMs() - turnStart_;
        // With START_PROBE_TRACE the long turns of the reading and of the search are named by
        // their span, for a profile of that span alone.
        if ((step_ >= 0 ? held > 5 : whole_ < 0 && held > 20) && ::getenv("START_PROBE_TRACE"))
            std::fprintf(stderr, "start_probe turn of step %d: %.1f ms CPU, %.6f,%.6f\n", step_ - 1, held, turnWall_,
                         MonotonicSeconds());
        if (whole_ < 0) longestHold_ = std::max(longestHold_, held);
        else if (step_ >= 0) stepHold_ = std::max(stepHold_, held);
    }
    int FilterEvent(wxEvent& e) override {
        if (done_) return Event_Skip;
        const wxEventType t = e.GetEventType();
        auto* w = dynamic_cast<wxWindow*>(e.GetEventObject());
        if (t == wxEVT_SHOW && shown_ < 0) {
            auto* frame = dynamic_cast<wxFrame*>(w);
            if (frame && frame->GetName() == "MainFrame" && static_cast<wxShowEvent&>(e).IsShown()) {
                shown_ = NowMs();
                frame_ = frame;
                shownCpu_ = ThreadCpuMs();
                kit::wxtest::LoopTurns::Watch([this] { TurnEnded(); }, [this] { TurnBegan(); });
                if (wanted_ == 0) {
                    list_ = usable_ = whole_ = shown_;
                    wholeCpu_ = shownCpu_;
                }
            }
        } else if (t == wxEVT_PAINT && shown_ >= 0 && whole_ < 0) {
            if (const int rows = FilledListRows(w); rows > 0) {
                if (list_ < 0) list_ = NowMs();
                if (rows >= wanted_) {
                    whole_ = NowMs();
                    wholeCpu_ = ThreadCpuMs();
                }
            }
        } else if (t == wxEVT_IDLE && list_ >= 0 && usable_ < 0) {
            usable_ = NowMs();
        } else if (optionsAsked_ >= 0 && !sheet_) {
            // A build that shows no sheet (a box in its place, say) gives no figure.
            if (t == wxEVT_IDLE && NowMs() - optionsAsked_ > 10000) Finish();
            else if (wxDialog* sheet = OptionsSheetOf(w); sheet && Mapped(sheet)) {
                optionsMapped_ = NowMs();
                sheet_ = sheet;
                sheet->CallAfter([sheet] { sheet->EndModal(wxID_CANCEL); });
            }
        } else if (sheet_ && t == wxEVT_IDLE) {
            // Closed once no window but the frame is left on the screen.
            for (wxWindow* top : wxTopLevelWindows)
                if (top != frame_ && top->IsShown()) return Event_Skip;
            if (::getenv("START_PROBE_SEARCH") && step_ < 0) AskSearch();
            else if (step_ < 0) Finish();
        }
        // The memory a second after the list was whole: the reading's end has come by then. A
        // timer wakes the loop for it (a program that waits for nothing has no turn then).
        if (usable_ >= 0 && whole_ >= 0 && peakKiB_ < 0) {
            if (!memoryTimer_) {
                memoryTimer_ = new wxTimer;
                memoryTimer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
                    peakKiB_ = StatusKiB("VmHWM");
                    wxWakeUpIdle();
                });
                memoryTimer_->StartOnce(1000);
            }
            return Event_Skip;
        }
        if (usable_ >= 0 && whole_ >= 0 && optionsAsked_ < 0 && !done_) {
            if (!::getenv("START_PROBE_OPTIONS") || !frame_) {
                if (::getenv("START_PROBE_SEARCH") && frame_ && step_ < 0) AskSearch();
                else if (step_ < 0) Finish();
                return Event_Skip;
            }
            // Queued, as a click's command is: the sheet runs its own event loop.
            optionsAsked_ = NowMs();
            wxCommandEvent* command = new wxCommandEvent(wxEVT_MENU, kOptionsCommand);
            command->SetEventObject(frame_);
            frame_->GetEventHandler()->QueueEvent(command);
        }
        return Event_Skip;
    }

private:
    // The search begins as a user's would: a while after the sheet closed, in a turn of its own,
    // once the sheet is gone (its modal loop ended and the sheet destroyed, which a step begun
    // inside that loop's last turn would count as its own).
    void AskSearch() {
        if (searchTimer_) return;
        searchTimer_ = new wxTimer;
        searchTimer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            for (wxWindow* top : wxTopLevelWindows)
                if (top != frame_) {
                    searchTimer_->StartOnce(100);
                    return;
                }
            StartSearch();
        });
        searchTimer_->StartOnce(400);
    }
    // The search's steps, a timer's tick apart; each step's hold is the longest turn from it to
    // the next.
    void StartSearch() {
        step_ = 0;
        stepTimer_ = new wxTimer;
        stepTimer_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { NextStep(); });
        NextStep();
        stepTimer_->Start(400);
    }
    void NextStep() {
        const int keys = static_cast<int>(sizeof kKeyword) - 1;
        if (step_ > 0) {
            if (step_ == 1) f3Hold_ = stepHold_;
            else if (step_ <= 1 + keys) keyHold_ = std::max(keyHold_, stepHold_);
            else if (step_ == 2 + keys) enterHold_ = stepHold_;
            else returnHold_ = stepHold_;
        }
        stepHold_ = 0;
        if (::getenv("START_PROBE_TRACE")) {
            timespec ts{};
            ::clock_gettime(CLOCK_MONOTONIC, &ts);
            std::fprintf(stderr, "start_probe step %d at %ld.%09ld\n", step_, long(ts.tv_sec), long(ts.tv_nsec));
        }
        wxTextCtrl* keyword = KeywordIn(frame_);
        if (step_ == 0) {
            // Queued, as the key's command is.
            auto* command = new wxCommandEvent(wxEVT_MENU, kFindCommand);
            command->SetEventObject(frame_);
            frame_->GetEventHandler()->QueueEvent(command);
        } else if (step_ <= keys && keyword) {
            keyword->WriteText(wxString(1, kKeyword[step_ - 1]));
        } else if (step_ == keys + 1 && keyword) {
            auto* find = new wxCommandEvent(wxEVT_BUTTON, kFindButtonId);
            wxWindow* pane = keyword->GetParent();
            find->SetEventObject(pane->FindWindow(kFindButtonId));
            pane->GetEventHandler()->QueueEvent(find);
        } else if (step_ == keys + 2) {
            auto* command = new wxCommandEvent(wxEVT_MENU, kBrowseCommand);
            command->SetEventObject(frame_);
            frame_->GetEventHandler()->QueueEvent(command);
        } else {
            stepTimer_->Stop();
            Finish();
            return;
        }
        ++step_;
    }

    void Finish() {
        done_ = true;
        if (FILE* f = std::fopen(::getenv("START_PROBE_OUT"), "w")) {
            std::fprintf(f, "%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.0f %.1f %.1f %.1f %.1f\n", shown_, list_, usable_, whole_,
                         optionsMapped_ >= 0 ? optionsMapped_ - optionsAsked_ : -1.0, longestHold_,
                         wholeCpu_ >= 0 ? wholeCpu_ - shownCpu_ : -1.0, peakKiB_, f3Hold_, keyHold_, enterHold_, returnHold_);
            std::fclose(f);
        }
        kit::wxtest::LoopTurns::Stop();
        if (frame_) frame_->CallAfter([f = frame_] { f->Close(true); });
    }

    double shown_ = -1, list_ = -1, usable_ = -1, whole_ = -1, optionsAsked_ = -1, optionsMapped_ = -1;
    static double MonotonicSeconds() {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    double turnWall_ = 0;
    double turnStart_ = -1, longestHold_ = 0, shownCpu_ = -1, wholeCpu_ = -1, peakKiB_ = -1;
    int step_ = -1;  // the search's next step; -1 before the search
    double stepHold_ = 0, f3Hold_ = -1, keyHold_ = -1, enterHold_ = -1, returnHold_ = -1;
    wxTimer* stepTimer_ = nullptr;
    wxTimer* searchTimer_ = nullptr;
    const int wanted_ = WantedRows();
    wxDialog* sheet_ = nullptr;
    wxTimer* memoryTimer_ = nullptr;
    wxFrame* frame_ = nullptr;
    bool done_ = false;
};

[[maybe_unused]] Probe* const g_probe = ::getenv("START_PROBE_OUT") ? new Probe : nullptr;

}  // namespace
