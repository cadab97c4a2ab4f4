/*
 * Builds wxWidgets dialogs and forms from parsed dialog templates. BuildDialog creates the window
 * and BuildForm takes an existing one; both pick the font, then have FillFromTemplate convert
 * dialog units to pixels and create each control, asking the caller's factory first and
 * MakeStandardControl second. Once the controls exist, ApplyDialogInit fills their lists,
 * FitTextsToToolkit enlarges those the toolkit draws bigger than the template allows, and
 * FindControl looks them up by template id.
 */
#include "kit/dialog_builder.h"

#include <algorithm>
#include <atomic>

#include <wx/animate.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>

#include "core/debuglog.h"
#include "kit/combo_tab_stop.h"
#include "kit/date_time_picker.h"
#include "kit/filtered_edit.h"
#include "kit/screen_fit.h"
#include "kit/wx_text.h"
#include "os/text.h"

namespace kit {
namespace {

// Button styles (low four bits).
constexpr uint32_t BS_TYPEMASK = 0xF, BS_DEFPUSHBUTTON = 1, BS_CHECKBOX = 2, BS_AUTOCHECKBOX = 3, BS_RADIOBUTTON = 4,
                   BS_3STATE = 5, BS_AUTO3STATE = 6, BS_GROUPBOX = 7, BS_AUTORADIOBUTTON = 9;
constexpr uint32_t ES_CENTER = 1, ES_RIGHT = 2, ES_MULTILINE = 4, ES_PASSWORD = 0x20, ES_READONLY = 0x800,
                   ES_NUMBER = 0x2000;
// The type is a number in the low five bits, not a set of flags: 0x11 contains the bit of
// SS_CENTER, so types are compared whole after masking.
constexpr uint32_t SS_TYPEMASK = 0x1F, SS_CENTER = 1, SS_RIGHT = 2, SS_ETCHEDHORZ = 0x10, SS_ETCHEDVERT = 0x11;
constexpr uint32_t CBS_TYPEMASK = 3, CBS_DROPDOWNLIST = 3, CBS_SIMPLE = 1, CBS_SORT = 0x100;
constexpr uint32_t LBS_SORT = 2, LBS_MULTIPLESEL = 8, LBS_EXTENDEDSEL = 0x800;
constexpr uint32_t TBS_VERT = 2;
constexpr uint32_t LVS_TYPEMASK = 3, LVS_REPORT = 1;
constexpr uint32_t SBS_VERT = 1;
// Initial list entries can carry a number of their own for CB_ADDSTRING, so ApplyDialogInit
// accepts both.
constexpr uint16_t CB_ADDSTRING = 0x0143, LB_ADDSTRING = 0x0180, CB_ADDSTRING_DLGINIT = 0x0403;

// A title given as an ordinal names a resource rather than text, so it yields an empty label.
wxString ItemTitle(const DialogItem& item) {
    if (item.title.present && item.title.value.IsOrdinal() == false) return ToWx(item.title.value.text);
    return {};
}

// Lower-cased because MakeStandardControl compares against lower-case names; a class given by
// ordinal yields an empty name and is matched by number instead.
std::u16string ClassName(const DialogItem& item) {
    if (item.windowClass.present && item.windowClass.value.IsOrdinal() == false) return os::ToLower(item.windowClass.value.text);
    return {};
}

// The toolkit's theme gives a check box's or radio button's mark a least height, and its
// label needs its text's width beside the mark; a template cell smaller than that would cut
// the mark or the label, so the control grows: to the right, and about its middle.
template <class T>
T* AtLeastItsMark(T* c, const wxRect& r) {
    // For a cell 50 by 10 at y 20 whose mark needs 60 by 16, the control becomes 60 by 16 at y 17:
    // six more pixels of height, three of them above.
    const wxSize need = c->GetBestSize();
    if (need.y > r.height || need.x > r.width)
        c->SetSize(r.x, r.y - std::max(need.y - r.height, 0) / 2, std::max(r.width, need.x), std::max(r.height, need.y));
    return c;
}

}  // namespace

// Maps the template's class, by ordinal or by name, and its style bits to the nearest wxWidgets
// control. It returns a control for every item, since an unknown class ends as an empty panel, so
// FillFromTemplate can use the result unchecked. The parent window owns the control.
wxWindow* MakeStandardControl(wxWindow* parent, const DialogItem& item, const wxRect& r) {
    const int id = WindowIdOf(item.id);
    const wxString title = ItemTitle(item);
    const uint32_t st = item.style;
    // The negation applies before the comparison, so this asks whether the class is an ordinal; 0
    // leaves the match to the name.
    const uint16_t cls = item.windowClass.present && !item.windowClass.value.IsOrdinal() == false ? item.windowClass.value.ordinal : 0;
    const std::u16string name = ClassName(item);
    if (cls == kClassButton || name == u"button") {
        switch (st & BS_TYPEMASK) {
            case BS_CHECKBOX:
            case BS_AUTOCHECKBOX:
                return AtLeastItsMark(new wxCheckBox(parent, id, title, r.GetPosition(), r.GetSize()), r);
            case BS_3STATE:
            case BS_AUTO3STATE:
                return AtLeastItsMark(new wxCheckBox(parent, id, title, r.GetPosition(), r.GetSize(), wxCHK_3STATE), r);
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON:
                // A group starts at a button marked WS_GROUP, as the window system's do.
                return AtLeastItsMark(new wxRadioButton(parent, id, title, r.GetPosition(), r.GetSize(),
                                                        (st & WS_GROUP) ? wxRB_GROUP : 0),
                                      r);
            case BS_GROUPBOX:
                return new wxStaticBox(parent, id, title, r.GetPosition(), r.GetSize());
            // Every button type not listed above becomes a push button; only BS_DEFPUSHBUTTON also
            // makes it the one Enter presses.
            default: {
                auto* b = new wxButton(parent, id, title, r.GetPosition(), r.GetSize());
                if ((st & BS_TYPEMASK) == BS_DEFPUSHBUTTON) b->SetDefault();
                return b;
            }
        }
    }
    if (cls == kClassEdit || name == u"edit") {
        long style = 0;
        if (st & ES_MULTILINE) style |= wxTE_MULTILINE;
        if (st & ES_PASSWORD) style |= wxTE_PASSWORD;
        if (st & ES_READONLY) style |= wxTE_READONLY;
        // Centring wins when both alignment bits are set.
        if (st & ES_CENTER) style |= wxTE_CENTER;
        else if (st & ES_RIGHT) style |= wxTE_RIGHT;
        (void)ES_NUMBER;
        return new wxTextCtrl(parent, id, title, r.GetPosition(), r.GetSize(), style);
    }
    if (cls == kClassStatic || name == u"static") {
        const uint32_t type = st & SS_TYPEMASK;
        if (type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT)
            return new wxStaticLine(parent, id, r.GetPosition(), r.GetSize(),
                                    type == SS_ETCHEDVERT ? wxLI_VERTICAL : wxLI_HORIZONTAL);
        // Without this flag the label would resize itself to each new text and lose the width the
        // template gave it.
        long style = wxST_NO_AUTORESIZE;
        if (type == SS_CENTER) style |= wxALIGN_CENTER_HORIZONTAL;
        else if (type == SS_RIGHT) style |= wxALIGN_RIGHT;
        return new wxStaticText(parent, id, title, r.GetPosition(), r.GetSize(), style);
    }
    if (cls == kClassListBox || name == u"listbox") {
        long style = 0;
        if (st & LBS_SORT) style |= wxLB_SORT;
        // LBS_MULTIPLESEL wins over LBS_EXTENDEDSEL when both are set.
        if (st & LBS_MULTIPLESEL) style |= wxLB_MULTIPLE;
        else if (st & LBS_EXTENDEDSEL) style |= wxLB_EXTENDED;
        return new wxListBox(parent, id, r.GetPosition(), r.GetSize(), 0, nullptr, style);
    }
    if (cls == kClassComboBox || name == u"combobox") {
        // The template height includes the drop-down list; the closed box takes its own.
        const wxSize size(r.width, -1);
        // The value 3 includes the bit of CBS_SIMPLE, so the masked type is compared as a whole.
        if ((st & CBS_TYPEMASK) == CBS_DROPDOWNLIST) {
            auto* c = new wxChoice(parent, id, r.GetPosition(), size);
            return c;
        }
        long style = (st & CBS_TYPEMASK) == CBS_SIMPLE ? wxCB_SIMPLE : wxCB_DROPDOWN;
        if (st & CBS_SORT) style |= wxCB_SORT;
        auto* box = new wxComboBox(parent, id, title, r.GetPosition(), size, 0, nullptr, style);
        // Told once: every box of every dialog would say the same.
        static std::atomic<bool> told{false};
        // The call comes first so that it runs for every box; the flag is touched only on failure,
        // and exchange lets a single thread print the message.
        if (!MakeComboOneTabStop(*box) && !told.exchange(true))
            DebugPrintf(u"Combo box %d: its drop-down button stays a stop of the tab order\n", static_cast<int>(id));
        return box;
    }
    if (cls == kClassScrollBar || name == u"scrollbar")
        return new wxScrollBar(parent, id, r.GetPosition(), r.GetSize(), (st & SBS_VERT) ? wxSB_VERTICAL : wxSB_HORIZONTAL);
    if (name == u"msctls_progress32") return new wxGauge(parent, id, 100, r.GetPosition(), r.GetSize());
    if (name == u"msctls_trackbar32")
        return new wxSlider(parent, id, 0, 0, 100, r.GetPosition(), r.GetSize(),
                            (st & TBS_VERT) ? wxSL_VERTICAL : wxSL_HORIZONTAL);
    if (name == u"syslistview32")
        return new wxListCtrl(parent, id, r.GetPosition(), r.GetSize(),
                              (st & LVS_TYPEMASK) == LVS_REPORT ? wxLC_REPORT : wxLC_ICON);
    if (name == u"sysdatetimepick32") return new DateTimePicker(parent, id, r, st);
    // The clip is the dialog's to open and play (an animated GIF in place of the AVI).
    if (name == u"sysanimate32")
        return new wxAnimationCtrl(parent, id, wxNullAnimation, r.GetPosition(), r.GetSize(),
                                   wxAC_NO_AUTORESIZE | wxBORDER_NONE);
    // A class nobody maps keeps its place and id as an empty child window.
    return new wxPanel(parent, id, r.GetPosition(), r.GetSize(), wxBORDER_NONE);
}

// Measures the pixel size that dialog units are based on: the average width of the 52 letters,
// rounded, and the text height. A text 390 wide gives 390 / 26 = 15, then (15 + 1) / 2 = 8, which
// is 7.5 rounded up.
wxSize DialogBaseUnits(const wxFont& font) {
    // A memory context needs a bitmap selected before it can measure text.
    wxBitmap bmp(1, 1);
    wxMemoryDC dc(bmp);
    dc.SetFont(font);
    wxCoord w = 0, h = 0;
    dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &w, &h);
    return {static_cast<int>((w / 26 + 1) / 2), static_cast<int>(h)};
}

// A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
// With a base of 7 by 16, x 10 becomes 17.5, rounded to 18, and y 10 becomes 20.
wxRect DialogUnitsToPixels(int x, int y, int cx, int cy, wxSize b) {
    auto mul = [](int v, int base, int div) { return static_cast<int>(std::lround(double(v) * base / div)); };
    return {mul(x, b.x, 4), mul(y, b.y, 8), mul(cx, b.x, 4), mul(cy, b.y, 8)};
}

// Starts from the system's GUI font and overrides only what the template states, so a point size
// of 0 keeps the system's size.
wxFont TemplateFont(const DialogTemplate& tmpl, const std::u16string& shellDlgFace) {
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (!tmpl.HasFont()) return font;
    // The prefix also covers "MS Shell Dlg 2". These are logical names, not real faces, so the
    // caller's face stands in, or the system's if the caller gives none.
    const bool shellDlg = os::StartsWithNoCase(tmpl.typeface, u"MS Shell Dlg");
    if (!shellDlg) font.SetFaceName(ToWx(tmpl.typeface));
    else if (!shellDlgFace.empty()) font.SetFaceName(ToWx(shellDlgFace));
    if (tmpl.pointSize > 0) font.SetPointSize(tmpl.pointSize);
    if (tmpl.weight >= 600) font.SetWeight(wxFONTWEIGHT_BOLD);
    if (tmpl.italic) font.SetStyle(wxFONTSTYLE_ITALIC);
    return font;
}

namespace {

// Remembers the template's face on the window it was built into.
class TemplateFaceData : public wxClientData {
public:
    explicit TemplateFaceData(std::u16string face) : face(std::move(face)) {}
    std::u16string face;
};

void FillFromTemplate(wxWindow& w, const DialogTemplate& tmpl, const DialogBuildOptions& options, const wxFont& font) {
    const wxSize base = DialogBaseUnits(font);
    // Set before any control is created, because children take over their parent's font; base was
    // measured with the same font, so texts and cells agree.
    w.SetFont(font);
    // The window owns this object and deletes it. It holds the face the template names, not the
    // one substituted for it.
    w.SetClientObject(new TemplateFaceData(tmpl.HasFont() ? tmpl.typeface : std::u16string()));
    const wxRect client = DialogUnitsToPixels(0, 0, tmpl.cx, tmpl.cy, base);
    // The template's size is that of the client area; the frame and caption come on top.
    w.SetClientSize(client.GetSize());
    for (const DialogItem& item : tmpl.items) {
        const wxRect r = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy, base);
        // A factory may return null to leave an item to the standard controls.
        wxWindow* c = options.factory ? options.factory(&w, item, r) : nullptr;
        if (!c) c = MakeStandardControl(&w, item, r);
        // Such an id was replaced by wxID_ANY, so the name is what FindControl has to go by.
        if (item.id > kMaxWindowId) c->SetName(TemplateIdName(item.id));
        if (!(item.style & WS_VISIBLE)) c->Hide();
        if (item.style & WS_DISABLED) c->Disable();
    }
}

}  // namespace

// The dialog must be default-constructed and not yet created. If Create fails, false is returned
// before any control is built.
bool BuildDialog(wxDialog& dlg, wxWindow* parent, const DialogTemplate& tmpl, const DialogBuildOptions& options) {
    const wxFont font = TemplateFont(tmpl, options.shellDlgFace);
    long style = wxBORDER_SIMPLE;
    // WS_CAPTION is made of two bits, one of which is the plain border, so both must be set to
    // earn a title bar.
    if ((tmpl.style & WS_CAPTION) == WS_CAPTION) style = wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU;
    if (tmpl.style & WS_THICKFRAME) style |= wxRESIZE_BORDER;
    if (!dlg.Create(parent, wxID_ANY, ToWx(tmpl.title), wxDefaultPosition, wxDefaultSize, style)) return false;
    FillFromTemplate(dlg, tmpl, options, font);
    // Centred last, when the dialog has its final size.
    CentreWithinScreen(dlg);
    return true;
}

// The form must already exist as a window; the template's title and window style are not applied
// to it.
bool BuildForm(wxWindow& form, const DialogTemplate& tmpl, const DialogBuildOptions& options) {
    FillFromTemplate(form, tmpl, options, TemplateFont(tmpl, options.shellDlgFace));
    return true;
}

namespace {

bool FitsToToolkit(wxWindow* c) {
    return !c->IsTopLevel() &&
           (dynamic_cast<wxStaticText*>(c) || dynamic_cast<wxChoice*>(c) || dynamic_cast<wxComboBox*>(c));
}

// Grows a control to the size its text needs and never shrinks it, so fitting it again does no
// harm. Labels may widen to the right as far as the next neighbour; choices and combo boxes only
// gain height.
void FitTextToToolkit(wxWindow& form, wxWindow* c) {
    const bool label = dynamic_cast<wxStaticText*>(c) != nullptr;
    // Drops the cached size, so the measurement uses the present font and text.
    c->InvalidateBestSize();
    const wxSize need = c->GetBestSize();
    wxRect r = c->GetRect();
    // A text of several lines was given the room to wrap in.
    if (label && r.height >= 2 * need.y) return;
    if (label && need.x > r.width) {
        int limit = form.GetClientSize().x;
        for (wxWindow* o : form.GetChildren()) {
            // Group boxes are passed over because they surround other controls and would block the
            // labels inside them.
            if (o == c || o->IsTopLevel() || !o->IsShown() || dynamic_cast<wxStaticBox*>(o)) continue;
            const wxRect n = o->GetRect();
            // Only a neighbour to the right that shares rows with the label counts. A label at x
            // 10, 40 wide and needing 80, next to one at x 70 gets limit 69 and so width 59.
            if (n.x >= r.GetRight() && n.y <= r.GetBottom() && n.GetBottom() >= r.y) limit = std::min(limit, n.x - 1);
        }
        r.width = std::max(r.width, std::min(need.x, limit - r.x));
    }
    if (need.y > r.height) {
        // Grows about the middle, so the text stays level with the controls beside it: from 20 to
        // 26 high moves the top up by 3.
        r.y -= (need.y - r.height) / 2;
        r.height = need.y;
    }
    if (r != c->GetRect()) c->SetSize(r);
}

}  // namespace

// Visits the form's direct children only, so call it once the controls are built.
void FitTextsToToolkit(wxWindow& form) {
    for (wxWindow* c : form.GetChildren()) {
        if (!FitsToToolkit(c)) continue;
        if (c->IsShown()) {
            FitTextToToolkit(form, c);
            continue;
        }
        // The toolkit measures a hidden control as taking no room: it is fitted when it shows,
        // among the neighbours it has then (a dialog too tall for the screen moves its
        // controls into a page of their own).
        c->Bind(wxEVT_SHOW, [c](wxShowEvent& e) {
            // The parent is asked for at this moment, since the control may have moved to another
            // one since the handler was bound.
            if (e.IsShown()) FitTextToToolkit(*c->GetParent(), c);
            e.Skip();
        });
    }
}

// Empty both for a window not built from a template and for a template without a font.
std::u16string TemplateFaceOf(const wxWindow& window) {
    const auto* data = dynamic_cast<const TemplateFaceData*>(window.GetClientObject());
    return data ? data->face : std::u16string();
}

// Appends the initial entries to the dialog's lists in the order given; applying them twice would
// add them twice.
void ApplyDialogInit(wxWindow& dlg, const std::vector<DlgInitEntry>& entries) {
    for (const DlgInitEntry& e : entries) {
        if (e.message != CB_ADDSTRING_DLGINIT && e.message != CB_ADDSTRING && e.message != LB_ADDSTRING) continue;
        std::string text(e.data.begin(), e.data.end());
        // The text ends at the first NUL, which is not part of the entry; data without one is
        // taken whole.
        if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        wxWindow* w = FindControl(dlg, e.controlId);
        // An id with no control, or a control that holds no items, gives null here and the entry
        // is skipped.
        if (auto* items = dynamic_cast<wxItemContainer*>(w)) items->Append(wxString::FromUTF8(text));
    }
}

// Ids above kMaxWindowId cannot serve as window ids, so the control gets an automatic one.
// FindControl splits at the same limit, and the two must stay in step.
int WindowIdOf(uint32_t templateId) {
    return templateId <= kMaxWindowId ? static_cast<int>(templateId) : wxID_ANY;
}

wxString TemplateIdName(uint32_t templateId) { return wxString::Format("tmplid:%u", templateId); }

wxWindow* FindControl(const wxWindow& dlg, uint32_t templateId) {
    if (templateId <= kMaxWindowId) return dlg.FindWindow(static_cast<long>(templateId));
    return dlg.FindWindow(TemplateIdName(templateId));
}

// Keeps the template's order and any id that occurs more than once.
std::vector<uint32_t> TemplateControlIds(const DialogTemplate& tmpl) {
    std::vector<uint32_t> ids;
    for (const DialogItem& item : tmpl.items) ids.push_back(item.id);
    return ids;
}

}  // namespace kit
