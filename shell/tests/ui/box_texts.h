// The texts of the program's message boxes a test lets come up: each is answered with OK, so
// none waits for a click, and its text is kept in order.
#pragma once

#include <string>
#include <vector>

#include "kit/testing/wx_test.h"
#include "ui/app_message_box.h"

namespace shelltest {

class BoxTexts {
public:
    // Answers the next `most` dialogs; a box beyond them would be shown for real.
    explicit BoxTexts(int most) {
        for (int i = 0; i < most; ++i)
            answers_.Then([this](wxDialog* w) {
                if (auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(w)) texts_.push_back(box->Text());
                return int(wxID_OK);
            });
    }
    const std::vector<std::u16string>& Texts() const { return texts_; }
    void Clear() { texts_.clear(); }

private:
    kit::wxtest::ModalAnswerer answers_;
    std::vector<std::u16string> texts_;
};

}  // namespace shelltest
