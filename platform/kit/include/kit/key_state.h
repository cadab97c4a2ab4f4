// Whether a modifier key is held at this moment, as the window system sees it. Commands that
// change course on a held key ask here and nowhere else, so tests decide the answer.
#pragma once

#include <functional>

namespace kit {

// True while a Ctrl key is down.
bool KitIsCtrlKeyDown();

// Replaces the window system's answer (tests); an empty function restores it.
void SetCtrlKeySource(std::function<bool()> source);

}  // namespace kit
