// The kit functions through which the framework-level work of every window passes: which
// module a dialog, its dialog-init data or a string comes from, dialog creation from a
// template, the desktop-composition query, the message box, pop-up menus and the
// property-sheet font. They are out of line, exported and never inlined or cloned, so that
// the language layer can detour them at start-up and every caller sees the detour.
#pragma once

#include <wx/dialog.h>
#include <wx/menu.h>

#include <cstdint>
#include <string>

#include "kit/dialog_builder.h"
#include "kit/res_module.h"

// Five bytes of no-ops at the entry give every such function room for the detour's jump, as
// small as an optimised body may be.
#define KIT_DETOURABLE __attribute__((noipa, visibility("default"), used, patchable_function_entry(5, 0)))

namespace kit {

// The module to load a dialog (RT_DIALOG) or its dialog-init data (RT_DLGINIT) from: the
// program's own module (the null handle).
KIT_DETOURABLE ModuleHandle KitFindResourceHandle(const ResName& name, const ResName& type);
// Creates `dlg` from a template taken from `module`.
KIT_DETOURABLE bool KitCreateDialogIndirect(ModuleHandle module, const DialogTemplate* tmpl, wxWindow* parent,
                                            wxDialog* dlg, const DialogBuildOptions* options);
// The module the framework's own strings come from: the program's own module.
KIT_DETOURABLE ModuleHandle KitFindStringResourceHandle(uint32_t id);
// Whether the desktop composes windows (1) or not (0).
KIT_DETOURABLE int KitCompositionEnabled();
// The window system's plain message box; returns IDOK, IDCANCEL, IDYES ...
KIT_DETOURABLE int KitMessageBox(wxWindow* owner, const std::u16string* text, const std::u16string* caption,
                                 uint32_t type);
// Shows a pop-up menu at screen position x, y for owner; with TPM_RETURNCMD (0x100) returns
// the chosen command (0 for none), otherwise sends it to the owner and returns nonzero.
KIT_DETOURABLE int KitTrackPopupMenu(wxMenu* menu, uint32_t flags, int x, int y, wxWindow* owner);
// The font of property sheets: face and point size; true when they were filled.
KIT_DETOURABLE bool KitGetPropSheetFont(std::u16string* face, uint16_t* size, bool wizard);

inline constexpr uint32_t TPM_RETURNCMD = 0x100, TPM_NONOTIFY = 0x80;

// Loads template `id` the framework's way: the module from KitFindResourceHandle, parsed;
// false when it is missing or damaged.
bool LoadDialogTemplate(const ResName& id, DialogTemplate& out, ModuleHandle* from = nullptr);
// The dialog-init data of dialog `id`, from the module KitFindResourceHandle names.
std::vector<DlgInitEntry> LoadDialogInit(const ResName& id);

// The framework's string loading: string `id` of the module KitFindStringResourceHandle names.
std::u16string LoadFrameworkString(uint32_t id);

}  // namespace kit
