// Pop-up menus in the current language: the menu resource of the current language library,
// or the program's own when the library has none of that id.
#pragma once

#include <memory>

#include "kit/popup_menu.h"

namespace ui {

// subMenu as kit::LoadPopupMenu takes it; null when neither module has a usable menu.
std::unique_ptr<kit::KitMenu> LoadLanguageMenu(const kit::ResName& id, int subMenu = 0);

}  // namespace ui
