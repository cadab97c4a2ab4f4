// Whether a modifier key is held at this moment, as the window system sees it. Commands that
// change course on a held key ask here and nowhere else, so tests decide the answer.
#pragma once

#include <functional>

namespace kit {

// True while a Ctrl key is down.
bool KitIsCtrlKeyDown();

// Replaces the window system's answer (tests); an empty function restores it.
void SetCtrlKeySource(std::function<bool()> source);

// Whether Caps Lock and Num Lock are on, as the toolkit last heard from the window system: asked
// each turn of the event loop (the status bar shows them), so it asks the display nothing. A
// question to the display waits for its answer, and on a busy machine the display server may be
// long in giving it.
struct LockKeys {
    bool caps = false, num = false;
};
LockKeys KitLockKeys();

}  // namespace kit
