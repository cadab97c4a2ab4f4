/*
 * Redirects a set of kit functions to replacements that serve translated dialogs and strings,
 * substitute the UI font and show the program's own message box. InstallApiHooks resolves the
 * entry points into process-wide slots, attaches the replacements in one transaction and records
 * them in the caller's list, which RemoveApiHooks needs to undo the work. The replacements consult
 * the current language module and the atomic switches, and those that fall back to the original
 * code reach it through their slots. Font substitution in dialogs also needs the calling thread to
 * be registered, which DialogFontThreadScope does.
 */
#include "ui/api_hooks.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "kit/detour.h"
#include "ui/app_message_box.h"
#include "ui/language.h"
#include "ui/text_font.h"
#include "ui/ui_font_rules.h"

namespace ui {

DialogFontThreads DialogFontThreadSet;
std::atomic<uint8_t> FontSubstitution{0};
std::atomic<int32_t> FontSizeDelta{0};
std::atomic<uint8_t> AcquireSheetModal{0};
std::atomic<uint8_t> LanguageStringsEnabled{0};
std::atomic<uint8_t> CompositionOff{0};
std::atomic<uint8_t> KitPopupMenus{1};

namespace {

void* g_findResourceHandle = nullptr;
void* g_createDialogIndirect = nullptr;
void* g_findStringResourceHandle = nullptr;
void* g_compositionQuery = nullptr;
void* g_messageBox = nullptr;
void* g_trackPopupMenu = nullptr;
void* g_propSheetFont = nullptr;

template <typename Fn>
Fn Original(void* slot) {
    return reinterpret_cast<Fn>(slot);
}

template <typename Fn>
void* Address(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

bool IsDialogType(const kit::ResName& type, uint16_t which) { return type.IsOrdinal() && type.ordinal == which; }

}  // namespace

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

void UnregisterDialogFontThread() {
    std::lock_guard lock(DialogFontThreadSet.Lock());
    DialogFontThreadSet.Erase(CurrentThreadId());
}

// Both ends use the id of the calling thread, so the scope has to end on the thread that opened
// it; ending elsewhere would leave the first id in the set.
DialogFontThreadScope::DialogFontThreadScope() {
    std::lock_guard lock(DialogFontThreadSet.Lock());
    DialogFontThreadSet.Insert(CurrentThreadId());
}
DialogFontThreadScope::~DialogFontThreadScope() { UnregisterDialogFontThread(); }

// Walks from a function's address through jump instructions to the code behind them, so that the
// hook lands there and not on a stub. It follows at most 10 steps, which bounds a cycle, and a
// null address comes out as null.
void FollowJumpStubs(void* address, void** out) {
    auto* p = static_cast<uint8_t*>(address);
    for (int step = 0; p && step < 10; ++step) {
        uint8_t* next = p;
        if (p[0] == 0xFF && p[1] == 0x25) {
            int32_t disp;
            std::memcpy(&disp, p + 2, 4);
            std::memcpy(&next, p + 6 + disp, sizeof next);  // RIP-relative on x86-64
        } else if (p[0] == 0xEB) {
            // Short jump: the signed 8-bit offset counts from the end of the two-byte instruction,
            // so EB 05 at address 100 leads to 107. A near jump found there is followed in the
            // same step.
            next = p + 2 + static_cast<int8_t>(p[1]);
            if (next[0] == 0xE9) {
                int32_t disp;
                std::memcpy(&disp, next + 1, 4);
                next = next + 5 + disp;
            }
        } else if (p[0] == 0xE9) {
            int32_t disp;
            std::memcpy(&disp, p + 1, 4);
            next = p + 5 + disp;
        }
        if (next == p) break;
        p = next;
    }
    if (out) *out = p;
}

// One-way check: extra controls in the translation are allowed, a missing one is not. Built-in ids
// 1, 2 and 100 against translated 1 and 2 give false. The two skipped ids are -1 in 16 and 32
// bits, commonly shared by static controls, so they identify nothing.
bool TemplateCoversBuiltin(const kit::DialogTemplate& translated, const kit::DialogTemplate& builtin) {
    const auto have = kit::TemplateControlIds(translated);
    for (uint32_t id : kit::TemplateControlIds(builtin))
        if (id != 0xFFFF && id != 0xFFFFFFFF && std::find(have.begin(), have.end(), id) == have.end()) return false;
    return true;
}

kit::ModuleHandle HookFindResourceHandle(const kit::ResName& name, const kit::ResName& type) {
    using Fn = kit::ModuleHandle (*)(const kit::ResName&, const kit::ResName&);
    // The original lookup runs first because its answer is both the fallback and the module
    // searched for the built-in template.
    const kit::ModuleHandle previous = Original<Fn>(g_findResourceHandle)(name, type);
    if (!IsDialogType(type, kit::kRtDialog) && !IsDialogType(type, kit::kRtDlgInit)) return previous;
    const kit::ModuleHandle lang = GetCurrentLanguageModule();
    if (!lang || !lang->Find(type, name)) return previous;
    // A stale library whose template lacks a control of the built-in one would leave the
    // dialog's code without its control: the built-in template is used then, with its data.
    const auto langDialog = lang->FindData(kit::ResName(kit::kRtDialog), name);
    const auto builtinDialog = kit::ResolveModule(previous).FindData(kit::ResName(kit::kRtDialog), name);
    // The templates are compared for init data requests too, so a rejected translation does not
    // lend its init data to the built-in dialog. Without a built-in template under this name there
    // is nothing to compare and the language module is used.
    if (!builtinDialog.empty()) {
        kit::DialogTemplate translated, builtin;
        if (langDialog.empty() || !kit::ParseDialogTemplate(langDialog, translated) ||
            !kit::ParseDialogTemplate(builtinDialog, builtin) || !TemplateCoversBuiltin(translated, builtin))
            return previous;
    }
    return lang;
}

bool HookCreateDialogIndirect(kit::ModuleHandle module, const kit::DialogTemplate* tmpl, wxWindow* parent,
                              wxDialog* dlg, const kit::DialogBuildOptions* options) {
    using Fn = bool (*)(kit::ModuleHandle, const kit::DialogTemplate*, wxWindow*, wxDialog*,
                        const kit::DialogBuildOptions*);
    auto original = Original<Fn>(g_createDialogIndirect);
    if (!module || module != GetCurrentLanguageModule()) return original(module, tmpl, parent, dlg, options);
    // Icons and bitmaps of library dialogs come from the program's own module.
    const kit::ModuleHandle own = nullptr;
    if (FontSubstitution.load() && tmpl && DialogFontThreadSet.ContainsLocked(CurrentThreadId()) &&
        tmpl->HasFont() && IsShellDlgFace(tmpl->typeface)) {
        // The caller's template is const, so the font goes into a local copy. A size of 9 with a
        // delta of -1 gives 8.
        kit::DialogTemplate copy = *tmpl;
        copy.typeface = GetUIFontFace();
        copy.pointSize = static_cast<uint16_t>(copy.pointSize + FontSizeDelta.load());
        return original(own, &copy, parent, dlg, options);
    }
    return original(own, tmpl, parent, dlg, options);
}

kit::ModuleHandle HookFindStringResourceHandle(uint32_t id) {
    using Fn = kit::ModuleHandle (*)(uint32_t);
    const kit::ModuleHandle lang = GetCurrentLanguageModule();
    if (LanguageStringsEnabled.load() && lang) {
        // The load is only a probe: the text is dropped, and an id absent from the language module
        // falls through to the original lookup, string by string.
        std::u16string s;
        if (lang->LoadString(id, s)) return lang;
    }
    return Original<Fn>(g_findStringResourceHandle)(id);
}

int HookCompositionQuery() {
    if (CompositionOff.load()) return 0;
    return Original<int (*)()>(g_compositionQuery)();
}

int HookMessageBox(wxWindow* owner, const std::u16string* text, const std::u16string* caption, uint32_t type) {
    return AppMessageBox(owner, text ? *text : std::u16string(), caption ? *caption : std::u16string(), type);
}

int HookTrackPopupMenu(wxMenu* menu, uint32_t flags, int x, int y, wxWindow* owner) {
    // The kit draws its pop-ups with the toolkit's own menus; with the switch off (a folder
    // picker is open) the plain call is taken all the same.
    return Original<int (*)(wxMenu*, uint32_t, int, int, wxWindow*)>(g_trackPopupMenu)(menu, flags, x, y, owner);
}

bool HookPropSheetFont(std::u16string* face, uint16_t* size, bool wizard) {
    using Fn = bool (*)(std::u16string*, uint16_t*, bool);
    if (FontSubstitution.load() && AcquireSheetModal.load() && face && size) {
        *size = 9;
        // The face is written after the original call so that the original cannot replace it.
        Original<Fn>(g_propSheetFont)(face, size, wizard);
        *face = GetUIFontFace();
        return true;
    }
    return Original<Fn>(g_propSheetFont)(face, size, wizard);
}

namespace {
// The slots are process-wide: a second install would overwrite them with the replacements.
bool g_installed = false;
}  // namespace

bool InstallApiHooks(ApiHookList& list) {
    if (g_installed) return false;
    struct Entry {
        void** slot;
        void* target;
        void* replacement;
    } entries[] = {
        {&g_findResourceHandle, Address(&kit::KitFindResourceHandle), Address(&HookFindResourceHandle)},
        {&g_createDialogIndirect, Address(&kit::KitCreateDialogIndirect), Address(&HookCreateDialogIndirect)},
        {&g_findStringResourceHandle, Address(&kit::KitFindStringResourceHandle),
         Address(&HookFindStringResourceHandle)},
        {&g_compositionQuery, Address(&kit::KitCompositionEnabled), Address(&HookCompositionQuery)},
        {&g_messageBox, Address(&kit::KitMessageBox), Address(&HookMessageBox)},
        {&g_trackPopupMenu, Address(&kit::KitTrackPopupMenu), Address(&HookTrackPopupMenu)},
        {&g_propSheetFont, Address(&kit::KitGetPropSheetFont), Address(&HookPropSheetFont)},
    };
    // Slots are resolved before attaching, since HookAttach takes the slot's address and the
    // replacements later call through it.
    for (Entry& e : entries) FollowJumpStubs(e.target, e.slot);
    if (kit::HookBeginTransaction() != 0) return false;
    kit::HookUpdateThread(pthread_self());
    for (Entry& e : entries) kit::HookAttach(e.slot, e.replacement);
    if (kit::HookCommit() != 0) {
        // Nothing was applied: the slots still hold the targets, and nothing is recorded, so
        // a later removal touches nothing.
        return false;
    }
    for (Entry& e : entries) list.push_back({e.slot, e.replacement});
    RouteToolkitMessageBoxes(true);
    g_installed = true;
    return true;
}

// An empty list leaves the hooks and the message box routing alone. g_installed falls only after a
// successful commit; until then a new install is refused.
void RemoveApiHooks(ApiHookList& list) {
    if (!list.empty()) {
        if (kit::HookBeginTransaction() == 0) {
            kit::HookUpdateThread(pthread_self());
            for (ApiHookRecord& r : list) kit::HookDetach(r.slot, r.replacement);
            if (kit::HookCommit() == 0) g_installed = false;
        }
        RouteToolkitMessageBoxes(false);
    }
    list.clear();
}

}  // namespace ui
