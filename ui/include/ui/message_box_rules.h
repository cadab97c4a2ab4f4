// The message box of the program without a window: what the MB_ type flags ask for (buttons,
// icon, default button, what Escape answers), and the results the buttons give. The window
// layer shows the box from this description in the current UI language.
#pragma once

#include <cstdint>
#include <vector>

namespace ui {

// Type flags (MessageBoxW).
inline constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                          MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_CANCELTRYCONTINUE = 0x6, MB_TYPEMASK = 0xF;
inline constexpr uint32_t MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                          MB_ICONINFORMATION = 0x40, MB_ICONMASK = 0xF0;
inline constexpr uint32_t MB_ICONHAND = MB_ICONERROR, MB_ICONSTOP = MB_ICONERROR,
                          MB_ICONEXCLAMATION = MB_ICONWARNING, MB_ICONASTERISK = MB_ICONINFORMATION;
inline constexpr uint32_t MB_DEFBUTTON1 = 0x0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFBUTTON4 = 0x300,
                          MB_DEFMASK = 0xF00;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000, MB_HELP = 0x4000,
                          MB_SETFOREGROUND = 0x10000, MB_TOPMOST = 0x40000;
// Results.
inline constexpr int32_t IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
                         IDCLOSE = 8, IDHELP = 9, IDTRYAGAIN = 10, IDCONTINUE = 11;

enum class MessageBoxIcon { None, Error, Question, Warning, Information };

struct MessageBoxLayout {
    // The results of the buttons, in display order; empty for an unknown button set (the box
    // is then not shown and its result is 0).
    std::vector<int32_t> buttons;
    MessageBoxIcon icon = MessageBoxIcon::None;
    // The result of the default button (the first one when the flag names a missing button).
    int32_t defaultResult = 0;
    // What Escape or the close box answers; 0 when the box offers no way out but its buttons.
    int32_t escapeResult = 0;
    bool topmost = false;
    bool setForeground = false;
};

MessageBoxLayout DescribeMessageBox(uint32_t type);

// The box's face is left to the skin (not painted by the default procedure) from Windows
// major version 6 on.
bool SuppressMessageBoxPainting(int osMajorVersion);

}  // namespace ui
