/*
 * Builds wx menus from menu templates, shows them, and keeps track of which are open. Each command
 * gets a toolkit id of its own from the top KitMenu, which remembers the program's id behind it,
 * so a choice must be translated back with ProgramId. Tracking goes through KitTrackPopupMenu,
 * where a chooser set here can answer instead of the user. Open menus lie on a shared stack that
 * PopupMenuLoop fills and empties.
 */
#include "kit/popup_menu.h"

#include <dlfcn.h>

#include <algorithm>

#include "kit/kit_calls.h"
#include "kit/wx_text.h"

namespace kit {
namespace {

PopupMenuChooser& Chooser() {
    static PopupMenuChooser chooser;
    return chooser;
}

std::vector<wxMenu*>& ShownMenus() {
    static std::vector<wxMenu*> menus;
    return menus;
}

// `top` stays the same through the recursion, so commands in submenus at any depth are found in
// its one map. `menu` is the level being filled.
void AppendItems(KitMenu& top, wxMenu& menu, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        if (item.popup) {
            auto* sub = new wxMenu;
            AppendItems(top, *sub, item.children);
            wxMenuItem* added = menu.AppendSubMenu(sub, ToWx(item.text));
            if (item.state & kMfsDisabled) added->Enable(false);
            // A popup is handled before the separator test and gets no command id, since it cannot
            // be chosen itself.
            continue;
        }
        if (item.type & kMftSeparator) {
            menu.AppendSeparator();
            continue;
        }
        const bool checked = (item.state & kMfsChecked) != 0;
        wxMenuItem* added = menu.Append(top.MapCommand(item.id), ToWx(item.text), wxString(),
                                        checked ? wxITEM_CHECK : wxITEM_NORMAL);
        if (checked) added->Check(true);
        if (item.state & kMfsDisabled) added->Enable(false);
    }
}

}  // namespace

// Leaves separators only between two other items. For rule, A, rule, rule, B, rule, the loop drops
// the first and the fourth, and the check at the end drops the last, leaving A, rule, B.
void DropStraySeparators(wxMenu& menu) {
    bool lastWasRule = true;  // a rule at the top stands alone too
    // A copy, because Destroy changes the menu's own list during the walk.
    const std::vector<wxMenuItem*> items(menu.GetMenuItems().begin(), menu.GetMenuItems().end());
    for (wxMenuItem* item : items) {
        if (item->IsSubMenu()) DropStraySeparators(*item->GetSubMenu());
        if (!item->IsSeparator()) {
            lastWasRule = false;
            continue;
        }
        if (lastWasRule) menu.Destroy(item);
        lastWasRule = true;
    }
    const size_t n = menu.GetMenuItemCount();
    // One check is enough: the loop has already shrunk each run of separators to a single one.
    if (n > 0 && menu.FindItemByPosition(n - 1)->IsSeparator()) menu.Destroy(menu.FindItemByPosition(n - 1));
}

// Hands out a fresh id on each call, even for a program id seen before, so two items with the same
// command stay apart in the toolkit.
int KitMenu::MapCommand(uint32_t programId) {
    const int id = next_++;
    toProgram_[id] = programId;
    return id;
}

// Gives 0 for an id this menu did not hand out, which covers the case where nothing was chosen.
uint32_t KitMenu::ProgramId(int toolkitId) const {
    const auto it = toProgram_.find(toolkitId);
    return it == toProgram_.end() ? 0 : it->second;
}

// When several items share the program id, only one of their toolkit ids comes back.
int KitMenu::ToolkitId(uint32_t programId) const {
    for (const auto& [id, program] : toProgram_)
        if (program == programId) return id;
    return wxID_NONE;
}

std::unique_ptr<KitMenu> BuildPopupMenu(const std::vector<MenuItem>& items) {
    auto menu = std::make_unique<KitMenu>();
    AppendItems(*menu, *menu, items);
    return menu;
}

// A negative `subMenu` builds the whole template. Otherwise it is the zero-based place of a
// top-level popup whose children become the menu; a place past the end, or one holding a plain
// command, gives null.
std::unique_ptr<KitMenu> LoadPopupMenu(ModuleHandle module, const ResName& name, int subMenu) {
    MenuTemplate tmpl;
    const auto data = ResolveModule(module).FindData(ResName(kRtMenu), name);
    if (data.empty() || !ParseMenuTemplate(data, tmpl)) return nullptr;
    if (subMenu < 0) return BuildPopupMenu(tmpl.items);
    if (static_cast<size_t>(subMenu) >= tmpl.items.size() || !tmpl.items[subMenu].popup) return nullptr;
    return BuildPopupMenu(tmpl.items[subMenu].children);
}

uint32_t TrackKitPopupMenu(KitMenu& menu, uint32_t flags, int x, int y, wxWindow* owner) {
    if (!owner) return 0;
    // Always asks for the id back, whatever the caller's flags say. Otherwise the owner would be
    // sent the toolkit's id, which means nothing to the program.
    const int chosen = KitTrackPopupMenu(&menu, flags | TPM_RETURNCMD, x, y, owner);
    const uint32_t command = menu.ProgramId(chosen);
    // The event carries the program's id, and is sent only when the caller did not ask to act on
    // the result alone.
    if (command != 0 && !(flags & TPM_RETURNCMD)) {
        wxCommandEvent event(wxEVT_MENU, static_cast<int>(command));
        event.SetEventObject(owner);
        owner->ProcessWindowEvent(event);
    }
    return command;
}

void SetPopupMenuChooser(PopupMenuChooser chooser) { Chooser() = std::move(chooser); }

// The result says whether a chooser is installed, not whether it chose; `chosen` may still come
// back as wxID_NONE.
bool ChooseFromPopupMenuSeam(wxMenu& menu, int& chosen) {
    if (!Chooser()) return false;
    chosen = Chooser()(menu);
    return true;
}

PopupMenuLoop::PopupMenuLoop(wxMenu& menu) : menu_(menu) { ShownMenus().push_back(&menu); }

PopupMenuLoop::~PopupMenuLoop() {
    std::vector<wxMenu*>& shown = ShownMenus();
    // Searches from the newest end, so if a menu is listed twice the inner entry goes: A, B, A
    // becomes A, B. The step with next and base turns the reverse iterator into a forward one to
    // the same element.
    if (const auto at = std::find(shown.rbegin(), shown.rend(), &menu_); at != shown.rend())
        shown.erase(std::next(at).base());
}

bool IsPopupMenuShown() { return !ShownMenus().empty(); }

// Cancels only the innermost menu. True means the cancel was sent; the menu leaves the stack when
// its PopupMenuLoop ends.
bool DismissPopupMenu() {
    if (ShownMenus().empty()) return false;
#ifdef __WXGTK__
    // The toolkit's menu takes a cancel as it takes Escape: it pops down and its loop ends.
    // Looked up in the toolkit the window library brought in: the build needs none of its
    // headers.
    using Cancel = void (*)(void*);
    static const auto cancel = reinterpret_cast<Cancel>(::dlsym(RTLD_DEFAULT, "gtk_menu_shell_cancel"));
    wxMenu* menu = ShownMenus().back();
    if (!cancel || !menu->m_menu) return false;
    cancel(menu->m_menu);
    return true;
#else
    return false;
#endif
}

}  // namespace kit
