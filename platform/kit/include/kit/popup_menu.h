// Pop-up menus of the program: built from a menu resource or from the program's own item list,
// shown through KitTrackPopupMenu (so the language layer's detour stays in the path), and
// answered with the program's own command ids.
//
// The toolkit keeps ids 4999-5999 for its stock commands and treats such items specially
// (stock labels and icons); the program's ids fall in it (the phrase commands start at 5730).
// So every item gets a toolkit id of the menu's own table for the menu's lifetime, and the
// chosen one is translated back.
#pragma once

#include <wx/menu.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "kit/res_module.h"
#include "kit/res_templates.h"

namespace kit {

// Menu item states of menu resources.
inline constexpr uint32_t kMfsDisabled = 0x3, kMfsChecked = 0x8;

class KitMenu : public wxMenu {
public:
    // Gives program id `programId` a toolkit id of this menu (sub-menus included).
    int MapCommand(uint32_t programId);
    // 0 when the toolkit id is not an item of this menu.
    uint32_t ProgramId(int toolkitId) const;
    // The toolkit id of the first item with that program id; wxID_NONE when there is none.
    int ToolkitId(uint32_t programId) const;

private:
    std::map<int, uint32_t> toProgram_;
    int next_ = wxID_HIGHEST + 1;
};

// A menu of these items, sub-menus included. Separators, greyed and checked items are kept.
std::unique_ptr<KitMenu> BuildPopupMenu(const std::vector<MenuItem>& items);
// Menu resource `name` of `module` (null handle: the built-in module). With subMenu >= 0 the
// menu is the pop-up at that top-level position, as pop-up menus are kept in resources;
// otherwise the whole top level. Null when the resource is missing or damaged or the position
// holds no pop-up.
std::unique_ptr<KitMenu> LoadPopupMenu(ModuleHandle module, const ResName& name, int subMenu = 0);

// After items were taken out: separators at either end and the second of two in a row go,
// so no rule stands alone (sub-menus are tidied too).
void DropStraySeparators(wxMenu& menu);

// Shows the menu for `owner` at screen position x, y and returns the chosen program id, 0
// when nothing was chosen. Without TPM_RETURNCMD in flags the chosen command also reaches
// the owner as a menu command carrying the program id, as the window system sends it.
uint32_t TrackKitPopupMenu(KitMenu& menu, uint32_t flags, int x, int y, wxWindow* owner);

// A pop-up menu runs the toolkit's own modal loop, which no dialog hook can answer. Tests set
// a chooser in place of the user: it gets each menu about to be shown and returns the toolkit
// id of the item to choose (wxID_NONE: the menu is dismissed). An empty chooser shows menus.
using PopupMenuChooser = std::function<int(wxMenu&)>;
void SetPopupMenuChooser(PopupMenuChooser chooser);
// True when a chooser is set; it then answered the menu into `chosen`.
bool ChooseFromPopupMenuSeam(wxMenu& menu, int& chosen);

// A pop-up menu's loop is the toolkit's own: no dialog hook sees it and no event loop of the
// toolkit's list runs it, yet the windows under it must not go while it runs. The menus shown
// are listed here for as long as their loop runs (innermost last).
class PopupMenuLoop {
public:
    explicit PopupMenuLoop(wxMenu& menu);
    ~PopupMenuLoop();
    PopupMenuLoop(const PopupMenuLoop&) = delete;
    PopupMenuLoop& operator=(const PopupMenuLoop&) = delete;

private:
    wxMenu& menu_;
};
// Whether a pop-up menu's loop runs now.
bool IsPopupMenuShown();
// Closes the innermost pop-up menu shown now as Escape does: its loop ends at its next turn
// with nothing chosen. False when none is shown or the toolkit offers no way to close it.
bool DismissPopupMenu();

}  // namespace kit
