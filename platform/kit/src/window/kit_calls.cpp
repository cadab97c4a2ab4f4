/*
 * Stands in for Windows-style framework calls on top of wx: message boxes, popup menus, and the
 * loading of dialogs, their initial data and strings. The loaders first ask a Find function which
 * module holds the resource, then read it through that module. Answers are turned into the numbers
 * Windows callers expect, so wx ids for the box and for an empty menu choice do not leak out.
 */
#include "kit/kit_calls.h"

#include <wx/msgdlg.h>
#include <wx/settings.h>

#include "kit/popup_menu.h"
#include "kit/wx_text.h"

namespace kit {
namespace {

// Windows results for the wx answers of the plain box.
int ToWindowsResult(int wxId) {
    switch (wxId) {
        case wxID_OK: return 1;
        case wxID_CANCEL: return 2;
        case wxID_YES: return 6;
        case wxID_NO: return 7;
        case wxID_HELP: return 9;
        // Any other answer counts as Cancel.
        default: return 2;
    }
}

}  // namespace

// Names the same module, null, for every resource; the loaders below pass it on to ResolveModule.
ModuleHandle KitFindResourceHandle(const ResName&, const ResName&) { return nullptr; }

bool KitCreateDialogIndirect(ModuleHandle, const DialogTemplate* tmpl, wxWindow* parent, wxDialog* dlg,
                             const DialogBuildOptions* options) {
    if (!tmpl || !dlg) return false;
    return BuildDialog(*dlg, parent, *tmpl, options ? *options : DialogBuildOptions{});
}

ModuleHandle KitFindStringResourceHandle(uint32_t) { return nullptr; }

int KitCompositionEnabled() { return 1; }

// The low four bits of `type` choose the buttons and the next four the icon: 0x24 gives Yes and No
// with a question mark, and Yes returns 6. Button codes not listed get a lone OK, and null texts
// show as empty.
int KitMessageBox(wxWindow* owner, const std::u16string* text, const std::u16string* caption, uint32_t type) {
    long style = wxCENTRE;
    switch (type & 0xF) {
        case 1: style |= wxOK | wxCANCEL; break;
        case 3: style |= wxYES_NO | wxCANCEL; break;
        case 4: style |= wxYES_NO; break;
        default: style |= wxOK; break;
    }
    switch (type & 0xF0) {
        case 0x10: style |= wxICON_ERROR; break;
        case 0x20: style |= wxICON_QUESTION; break;
        case 0x30: style |= wxICON_WARNING; break;
        case 0x40: style |= wxICON_INFORMATION; break;
        default: break;
    }
    wxMessageDialog box(owner, text ? ToWx(*text) : wxString(), caption ? ToWx(*caption) : wxString(), style);
    return ToWindowsResult(box.ShowModal());
}

// With TPM_RETURNCMD the result is the chosen id, or 0 for none, and the caller acts on it.
// Without it the choice goes to the owner as a menu event and the result only says whether that
// worked.
int KitTrackPopupMenu(wxMenu* menu, uint32_t flags, int x, int y, wxWindow* owner) {
    if (!menu || !owner) return 0;
    // An installed chooser answers in place of the user, and no menu is shown. Its choice then
    // takes the same two ways out as a real one.
    if (int chosen = wxID_NONE; ChooseFromPopupMenuSeam(*menu, chosen)) {
        if (flags & TPM_RETURNCMD) return chosen == wxID_NONE ? 0 : chosen;
        if (chosen == wxID_NONE) return 0;
        wxCommandEvent event(wxEVT_MENU, chosen);
        event.SetEventObject(owner);
        owner->ProcessWindowEvent(event);
        return 1;
    }
    // The caller gives screen coordinates; wx wants them relative to the owner.
    const wxPoint at = owner->ScreenToClient(wxPoint(x, y));
    // Must live until the menu has closed: while it does, IsPopupMenuShown and DismissPopupMenu
    // know of this menu.
    const PopupMenuLoop shown(*menu);
    if (flags & TPM_RETURNCMD) {
        const int id = owner->GetPopupMenuSelectionFromUser(*menu, at);
        return id == wxID_NONE ? 0 : id;
    }
    return owner->PopupMenu(menu, at) ? 1 : 0;
}

bool KitGetPropSheetFont(std::u16string* face, uint16_t* size, bool) {
    if (!face || !size) return false;
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    *face = FromWx(font.GetFaceName());
    // `size` works both ways: a value other than 0 is the caller's own and stays.
    if (*size == 0) *size = static_cast<uint16_t>(font.GetPointSize());
    return true;
}

bool LoadDialogTemplate(const ResName& id, DialogTemplate& out, ModuleHandle* from) {
    const ModuleHandle module = KitFindResourceHandle(id, ResName(kRtDialog));
    // Set before the data is looked up, so the caller gets the module even when the load fails.
    if (from) *from = module;
    const auto data = ResolveModule(module).FindData(ResName(kRtDialog), id);
    return !data.empty() && ParseDialogTemplate(data, out);
}

std::vector<DlgInitEntry> LoadDialogInit(const ResName& id) {
    std::vector<DlgInitEntry> entries;
    const ModuleHandle module = KitFindResourceHandle(id, ResName(kRtDlgInit));
    const auto data = ResolveModule(module).FindData(ResName(kRtDlgInit), id);
    // Entries read before a parse failed are dropped too, so the caller gets the whole list or
    // none.
    if (data.empty() || !ParseDlgInit(data, entries)) entries.clear();
    return entries;
}

std::u16string LoadFrameworkString(uint32_t id) {
    std::u16string s;
    LoadModuleString(KitFindStringResourceHandle(id), id, s);
    return s;
}

}  // namespace kit
