// Every message box of the process: our own box window with the window system's button
// sets, icons and results (IDOK, IDCANCEL, IDYES ...), in the current UI language.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <string>

#include "kit/res_module.h"
#include "ui/message_box_rules.h"

namespace ui {

int AppMessageBox(wxWindow* owner, const std::u16string& text, const std::u16string& caption, uint32_t type);
// Both texts through the framework's string loading (the language layer serves them).
int AppMessageBoxRes(wxWindow* owner, uint32_t textId, uint32_t captionId, uint32_t type);
// Text `textId` and caption 3612 of `module`, MB_ICONERROR.
int ShowFileErrorBox(kit::ModuleHandle module, wxWindow* owner, uint32_t textId);

// The widest a box's text may be on a screen whose work area is that wide, beside an icon
// that takes `iconRoom`: longer lines break (at spaces, or between the characters of
// scripts written without them).
int BoxTextWidth(int workAreaWidth, int iconRoom);

// The label of a box button in a language (LANGID); Chinese for Chinese languages, English
// for every other.
std::u16string MessageBoxButtonLabel(int32_t result, uint16_t langId);
// The window system's texts of a property sheet's buttons (OK, Cancel, Apply) in a language.
inline constexpr int32_t kSheetApplyButton = 0x3021;
std::u16string SheetButtonLabel(int32_t id, uint16_t langId);
// The language the program's own texts are in now (the built-in one while no library is
// chosen).
uint16_t CurrentTextLanguage();

// The box window, as a test hook sees it.
class CAppMessageBoxDlg : public wxDialog {
public:
    CAppMessageBoxDlg(wxWindow* owner, const std::u16string& text, const std::u16string& caption, uint32_t type,
                      uint16_t langId);
    const std::u16string& Text() const { return text_; }
    const std::vector<int32_t>& Buttons() const { return layout_.buttons; }
    // Button window of a result (its id is the result).
    std::u16string ButtonLabel(int32_t result) const;
    int32_t DefaultResult() const { return layout_.defaultResult; }
    // What the box answers when the program ends under it: what leaves things as they are.
    int32_t AnswerWhileEnding() const;
    uint16_t LanguageId() const { return langId_; }

private:
    // A box over its owner's progress bar (a wizard's last page) moves below it, else above it.
    void KeepClearOfProgress(wxWindow* owner);

    std::u16string text_;
    MessageBoxLayout layout_;
    uint16_t langId_;
};

// While on (the main window is going), and once the program's end was asked (os::EndRequested),
// AppMessageBox shows nothing and answers what leaves things as they are.
void RefuseMessageBoxes(bool on);

// Sends the toolkit's own message dialogs through AppMessageBox (installed with the detours).
void RouteToolkitMessageBoxes(bool on);

}  // namespace ui
