#include "ui/language_menu.h"

#include "ui/language.h"

namespace ui {

std::unique_ptr<kit::KitMenu> LoadLanguageMenu(const kit::ResName& id, int subMenu) {
    // Languages are switched on this thread only, so the module stays while the menu is read.
    const kit::ModuleHandle module = GetCurrentLanguageModule();
    if (module && !module->FindData(kit::ResName(kit::kRtMenu), id).empty())
        return kit::LoadPopupMenu(module, id, subMenu);
    return kit::LoadPopupMenu(nullptr, id, subMenu);
}

}  // namespace ui
