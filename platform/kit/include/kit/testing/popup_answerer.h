// Answers pop-up menus from a test in turn, as ModalAnswerer answers dialogs: each answer
// gets the menu about to be shown and returns the toolkit id to choose (wxID_NONE dismisses
// it). With no answer left, menus are dismissed rather than shown, so a test never blocks.
#pragma once

#include <deque>
#include <functional>

#include "kit/popup_menu.h"

namespace kit::wxtest {

class PopupAnswerer {
public:
    using Answer = std::function<int(wxMenu&)>;
    PopupAnswerer() {
        SetPopupMenuChooser([this](wxMenu& menu) {
            ++offered_;
            if (answers_.empty()) return int(wxID_NONE);
            Answer a = std::move(answers_.front());
            answers_.pop_front();
            return a(menu);
        });
    }
    ~PopupAnswerer() { SetPopupMenuChooser({}); }
    PopupAnswerer(const PopupAnswerer&) = delete;
    PopupAnswerer& operator=(const PopupAnswerer&) = delete;

    void Then(Answer a) { answers_.push_back(std::move(a)); }
    // Chooses the item that carries the program's command id.
    void ThenCommand(uint32_t programId) {
        Then([programId](wxMenu& menu) {
            auto* kitMenu = dynamic_cast<KitMenu*>(&menu);
            return kitMenu ? kitMenu->ToolkitId(programId) : int(wxID_NONE);
        });
    }
    int Offered() const { return offered_; }
    size_t Pending() const { return answers_.size(); }

private:
    std::deque<Answer> answers_;
    int offered_ = 0;
};

}  // namespace kit::wxtest
