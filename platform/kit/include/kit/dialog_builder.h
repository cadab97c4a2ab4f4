// Dialogs built from extended dialog templates (DLGTEMPLATEEX): each control at its
// template rectangle converted from dialog units, with window ids equal to the template's
// control ids, the standard control classes mapped to wx controls and a per-dialog factory
// for the program's own control classes.
#pragma once

#include <wx/dialog.h>
#include <wx/font.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/res_templates.h"

namespace kit {

// Window styles of the template that the builder reads.
inline constexpr uint32_t WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000, WS_CAPTION = 0x00C00000,
                          WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000, WS_VSCROLL = 0x00200000,
                          WS_GROUP = 0x00020000;

// Dialog base units of a font: the average width of the Latin letters and the character
// height, as the window system derives them for dialog-unit conversion.
wxSize DialogBaseUnits(const wxFont& font);
// A template rectangle in dialog units to pixels: x * base.x / 4, y * base.y / 8, rounded.
wxRect DialogUnitsToPixels(int x, int y, int cx, int cy, wxSize baseUnits);

// Window ids the toolkit accepts stop at 32767; template ids above that (static texts such as
// 0xFFFF or the label ids of some templates) get a toolkit-chosen id, and the builder names the
// window after its template id so FindControl still finds it.
constexpr uint32_t kMaxWindowId = 32767;
int WindowIdOf(uint32_t templateId);
wxString TemplateIdName(uint32_t templateId);
// The control of a built dialog with that template id, or null.
wxWindow* FindControl(const wxWindow& dlg, uint32_t templateId);

// Makes the window of a control the program draws itself; null means "use the standard
// mapping". The factory must create the window as a child of `parent` with id
// `WindowIdOf(item.id)`.
using ControlFactory = std::function<wxWindow*(wxWindow* parent, const DialogItem& item, const wxRect& rect)>;

// The standard mapping of a template control, for a factory that keeps the plain control of
// an item and replaces it later.
wxWindow* MakeStandardControl(wxWindow* parent, const DialogItem& item, const wxRect& rect);

struct DialogBuildOptions {
    ControlFactory factory;
    // The face that stands in for the logical "MS Shell Dlg" faces; empty: the system's UI
    // font.
    std::u16string shellDlgFace;
};

// The font a template asks for, with the logical dialog faces mapped.
wxFont TemplateFont(const DialogTemplate& tmpl, const std::u16string& shellDlgFace);

// Creates `dlg` (not yet created) from the template and fills it with its controls.
bool BuildDialog(wxDialog& dlg, wxWindow* parent, const DialogTemplate& tmpl, const DialogBuildOptions& options);

// Fills `form`, a child window already created, from a form template: the template's font
// and its controls, with the client size of the template. Styles of the template that make
// a top-level window are ignored.
bool BuildForm(wxWindow& form, const DialogTemplate& tmpl, const DialogBuildOptions& options);

// Once a form's lists are filled and its texts set (the template's cells are measured for
// the window system's font, and a closed list box is sized before it holds any item): each
// combo box and one-line static text of the form takes at least the height the toolkit
// needs for its text, growing about its middle, and such a text wider than its cell grows
// to the right into the room before its neighbour.
void FitTextsToToolkit(wxWindow& form);

// The typeface a built dialog or form's template named ("MS Shell Dlg" stays as written,
// although the window's font carries the face that stands in for it); empty for a window not
// built from a template.
std::u16string TemplateFaceOf(const wxWindow& window);

// Applies dialog-init data: combo-box and list-box strings (CB_ADDSTRING / LB_ADDSTRING).
void ApplyDialogInit(wxWindow& dlg, const std::vector<DlgInitEntry>& entries);

// Every control id of a template (for checking a translated template against the built-in).
std::vector<uint32_t> TemplateControlIds(const DialogTemplate& tmpl);

}  // namespace kit
