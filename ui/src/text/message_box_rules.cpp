/*
 * Turns the type bits of a Win32 message box into a MessageBoxLayout with its buttons, icon,
 * results and window flags, without showing anything.
 */
#include "ui/message_box_rules.h"

#include <cstddef>

namespace ui {

MessageBoxLayout DescribeMessageBox(uint32_t type) {
    MessageBoxLayout box;
    switch (type & MB_TYPEMASK) {
        case MB_OK: box.buttons = {IDOK}; break;
        case MB_OKCANCEL: box.buttons = {IDOK, IDCANCEL}; break;
        case MB_ABORTRETRYIGNORE: box.buttons = {IDABORT, IDRETRY, IDIGNORE}; break;
        case MB_YESNOCANCEL: box.buttons = {IDYES, IDNO, IDCANCEL}; break;
        case MB_YESNO: box.buttons = {IDYES, IDNO}; break;
        case MB_RETRYCANCEL: box.buttons = {IDRETRY, IDCANCEL}; break;
        case MB_CANCELTRYCONTINUE: box.buttons = {IDCANCEL, IDTRYAGAIN, IDCONTINUE}; break;
        // An unknown button type returns here, so the icon and the flags keep their initial values
        // too.
        default: return box;
    }
    if (type & MB_HELP) box.buttons.push_back(IDHELP);
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR: box.icon = MessageBoxIcon::Error; break;
        case MB_ICONQUESTION: box.icon = MessageBoxIcon::Question; break;
        case MB_ICONWARNING: box.icon = MessageBoxIcon::Warning; break;
        case MB_ICONINFORMATION: box.icon = MessageBoxIcon::Information; break;
        default: break;
    }
    // MB_DEFBUTTON3 is 0x200 and shifts down to 2, which picks IDCANCEL from Yes, No, Cancel. A
    // position past the last button falls back to the first. Help is already appended, so it
    // counts as a position.
    const size_t def = (type & MB_DEFMASK) >> 8;
    box.defaultResult = box.buttons[def < box.buttons.size() ? def : 0];
    for (int32_t b : box.buttons)
        if (b == IDCANCEL) box.escapeResult = IDCANCEL;
    // A lone OK also answers Escape. Yes/No has no Cancel, so its escapeResult keeps the initial
    // value.
    if ((type & MB_TYPEMASK) == MB_OK) box.escapeResult = IDOK;
    box.topmost = (type & (MB_TOPMOST | MB_SYSTEMMODAL)) != 0;
    box.setForeground = (type & MB_SETFOREGROUND) != 0;
    return box;
}

bool SuppressMessageBoxPainting(int osMajorVersion) { return osMajorVersion >= 6; }

}  // namespace ui
