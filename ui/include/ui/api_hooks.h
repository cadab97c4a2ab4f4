// The language layer's detours: seven kit calls redirected at start-up, in one transaction,
// so that dialogs, dialog-init data and strings come from the current language library,
// dialogs get the UI font, every message box is ours, and the composition query, pop-up
// menus and property-sheet font follow the program's switches.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kit/kit_calls.h"

namespace ui {

struct ApiHookRecord {
    void** slot;  // holds the trampoline after the install: the replaced function
    void* replacement;
};
using ApiHookList = std::vector<ApiHookRecord>;

// Threads whose next template-made dialog gets the UI font (between a skinned dialog's
// DoModal and its OnInitDialog). Insert and Erase need Lock() held.
class DialogFontThreads {
public:
    std::mutex& Lock() { return mutex_; }
    void Insert(uint32_t id) { ids_.insert(id); }
    void Erase(uint32_t id) { ids_.erase(id); }
    bool ContainsLocked(uint32_t id) {
        std::lock_guard lock(mutex_);
        return !ids_.empty() && ids_.count(id) != 0;
    }

private:
    std::mutex mutex_;
    std::set<uint32_t> ids_;
};
extern DialogFontThreads DialogFontThreadSet;

// Switches read by the replacements.
extern std::atomic<uint8_t> FontSubstitution;
extern std::atomic<int32_t> FontSizeDelta;
extern std::atomic<uint8_t> AcquireSheetModal;
extern std::atomic<uint8_t> LanguageStringsEnabled;
extern std::atomic<uint8_t> CompositionOff;
extern std::atomic<uint8_t> KitPopupMenus;

uint32_t CurrentThreadId();
void UnregisterDialogFontThread();

// Inserts the calling thread into DialogFontThreadSet for its lifetime (also when an
// exception passes).
class DialogFontThreadScope {
public:
    DialogFontThreadScope();
    ~DialogFontThreadScope();
    DialogFontThreadScope(const DialogFontThreadScope&) = delete;
    DialogFontThreadScope& operator=(const DialogFontThreadScope&) = delete;
};

// Installs the seven detours in one transaction; records them only when the commit
// succeeded. False (and nothing changed) when the engine refused.
bool InstallApiHooks(ApiHookList& list);
// Removes every recorded detour and empties the list; an empty list touches nothing.
void RemoveApiHooks(ApiHookList& list);
// The real entry of an imported or stubbed function (at most 10 jumps followed).
void FollowJumpStubs(void* address, void** out);

// The replacements.
kit::ModuleHandle HookFindResourceHandle(const kit::ResName& name, const kit::ResName& type);
bool HookCreateDialogIndirect(kit::ModuleHandle module, const kit::DialogTemplate* tmpl, wxWindow* parent,
                              wxDialog* dlg, const kit::DialogBuildOptions* options);
kit::ModuleHandle HookFindStringResourceHandle(uint32_t id);
int HookCompositionQuery();
int HookMessageBox(wxWindow* owner, const std::u16string* text, const std::u16string* caption, uint32_t type);
int HookTrackPopupMenu(wxMenu* menu, uint32_t flags, int x, int y, wxWindow* owner);
bool HookPropSheetFont(std::u16string* face, uint16_t* size, bool wizard);

// Whether a translated dialog template may stand in for the built-in one: it must carry
// every control id of the built-in template.
bool TemplateCoversBuiltin(const kit::DialogTemplate& translated, const kit::DialogTemplate& builtin);

}  // namespace ui
