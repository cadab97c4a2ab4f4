#include "layout_check.h"

#include <dlfcn.h>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/odcombo.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <functional>

namespace road {
namespace {

// Windows known to break a rule: the top window's name ("" for any), the control's id (0 for
// any: a template's labels get ids of the toolkit's choosing) or text, the rule, and why it
// is left so.
struct Exception {
    const char* window;
    int id;
    const char* text;
    const char* rule;
    const char* reason;
};
constexpr Exception kExceptions[] = {
    // The data-interface page: the label's cell lies between the page's edge and its field,
    // and the toolkit's font wraps the English text onto a second line the cell cannot show.
    {"", 0, "Remote short name", "text cut", "no room for the text on one line beside its field"},
};

template <typename Fn>
Fn Gtk(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

struct Allocation {
    int x, y, width, height;
};

// The frame a button or check box draws around what it shows.
constexpr int kFrame = 2;

bool IsA(void* widget, const char* typeFunction) {
    auto type = Gtk<unsigned long (*)()>(typeFunction);
    auto check = Gtk<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
    return widget && type && check && check(widget, type()) != 0;
}

Allocation AllocationOf(void* widget) {
    Allocation a{};
    if (auto get = Gtk<void (*)(void*, Allocation*)>("gtk_widget_get_allocation")) get(widget, &a);
    return a;
}

// The first label under a toolkit widget (itself included), breadth first.
void* LabelUnder(void* widget) {
    auto children = Gtk<void* (*)(void*)>("gtk_container_get_children");
    auto nth = Gtk<void* (*)(void*, unsigned)>("g_list_nth_data");
    auto length = Gtk<unsigned (*)(void*)>("g_list_length");
    auto freeList = Gtk<void (*)(void*)>("g_list_free");
    if (!children || !nth || !length || !freeList) return nullptr;
    std::vector<void*> todo{widget};
    for (size_t i = 0; i < todo.size(); ++i) {
        void* w = todo[i];
        if (IsA(w, "gtk_label_get_type")) return w;
        if (!IsA(w, "gtk_container_get_type")) continue;
        void* list = children(w);
        for (unsigned k = 0; k < length(list); ++k) todo.push_back(nth(list, k));
        freeList(list);
    }
    return nullptr;
}

// The toolkit widget a combo box shows its text in: its field or its cell view.
void* ComboTextWidget(void* combo) {
    auto child = Gtk<void* (*)(void*)>("gtk_bin_get_child");
    return combo && child && IsA(combo, "gtk_bin_get_type") ? child(combo) : nullptr;
}

std::string Utf8(const wxString& s) { return s.utf8_string(); }

std::string Describe(wxWindow* w) {
    std::string text = Utf8(w->GetLabel());
    if (auto* c = dynamic_cast<wxChoice*>(w)) text = Utf8(c->GetStringSelection());
    if (auto* c = dynamic_cast<wxComboBox*>(w)) text = Utf8(c->GetValue());
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    for (char& ch : text)
        if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
    return Utf8(w->GetClassInfo()->GetClassName()) + "#" + std::to_string(w->GetId()) + " '" + text + "'";
}

std::string Rect(const wxRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// The text's extent in the control's own font.
wxSize TextExtent(wxWindow* w, const wxString& text) {
    wxClientDC dc(w);
    dc.SetFont(w->GetFont());
    wxCoord x = 0, y = 0;
    dc.GetMultiLineTextExtent(text, &x, &y);
    return {x, y};
}

class Walk {
public:
    explicit Walk(wxWindow* top) : top_(top) {}

    std::vector<std::string> Run() {
        const wxRect client(top_->ClientToScreen(wxPoint(0, 0)), top_->GetClientSize());
        Children(top_, client);
        return problems_;
    }

private:
    void Problem(wxWindow* w, const std::string& rule, const std::string& what) {
        const std::string window = Utf8(top_->GetName());
        for (const Exception& e : kExceptions)
            if (rule == e.rule && (!e.id || e.id == w->GetId()) && (!e.text[0] || Utf8(w->GetLabel()) == e.text) &&
                (!e.window[0] || window == e.window))
                return;
        problems_.push_back(Describe(w) + " " + rule + ": " + what);
    }

    // Only windows that hold other windows are walked into: the inside of a control is its own.
    static bool Holds(wxWindow* w) {
        return !dynamic_cast<wxControl*>(w) || dynamic_cast<wxBookCtrlBase*>(w) || dynamic_cast<wxStaticBox*>(w);
    }

    // What a window shows of its children, on the screen: its client area, or the whole of
    // what it scrolls through.
    static wxRect ChildArea(wxWindow* w) {
        // A window the toolkit has not given room yet (scrolled out of sight) keeps its size.
        const wxSize client = w->GetClientSize().x > 0 && w->GetClientSize().y > 0 ? w->GetClientSize() : w->GetSize();
        wxRect area(w->ClientToScreen(wxPoint(0, 0)), client);
        if (auto* scrolled = dynamic_cast<wxScrollHelperBase*>(w)) {
            const wxPoint origin = scrolled->CalcScrolledPosition(wxPoint(0, 0));
            const wxSize virt = w->GetVirtualSize();
            area = wxRect(w->ClientToScreen(origin), wxSize(std::max(virt.x, area.width), std::max(virt.y, area.height)));
        }
        return area;
    }

    void Children(wxWindow* parent, const wxRect& visible) {
        std::vector<wxWindow*> shown;
        for (wxWindow* c : parent->GetChildren())
            if (!c->IsTopLevel() && c->IsShown()) shown.push_back(c);
        for (size_t i = 0; i < shown.size(); ++i) {
            wxWindow* c = shown[i];
            const wxRect r = c->GetScreenRect();
            if (r.IsEmpty()) continue;
            // The frame's status bar lies below the frame's client area, which it is not part of.
            if (!visible.Contains(r) && !(parent == top_ && dynamic_cast<wxStatusBar*>(c)))
                Problem(c, "outside", Rect(r) + " not within " + Rect(visible) + " of " + Describe(parent) + " (virtual " +
                                          std::to_string(parent->GetVirtualSize().x) + "x" +
                                          std::to_string(parent->GetVirtualSize().y) + ")");
            for (size_t k = i + 1; k < shown.size(); ++k) {
                wxWindow* o = shown[k];
                if (dynamic_cast<wxStaticBox*>(c) || dynamic_cast<wxStaticBox*>(o)) continue;
                const wxRect other = o->GetScreenRect();
                if (!other.IsEmpty() && r.Intersects(other))
                    Problem(c, "overlaps", Describe(o) + " (" + Rect(r) + " and " + Rect(other) + ")");
            }
            Text(c);
            // What a window scrolls through is all reachable; anything else shows only where
            // its parents do.
            if (Holds(c)) Children(c, dynamic_cast<wxScrollHelperBase*>(c) ? ChildArea(c) : ChildArea(c).Intersect(visible));
        }
    }

    // The rectangle the control shows its text in, and the text, when the control has one.
    void Text(wxWindow* c) {
        void* handle = c->GetHandle();
        wxString text;
        void* shows = nullptr;  // the toolkit widget that draws the text
        if (dynamic_cast<wxButton*>(c) || dynamic_cast<wxCheckBox*>(c) || dynamic_cast<wxRadioButton*>(c) ||
            dynamic_cast<wxStaticText*>(c)) {
            text = wxControl::RemoveMnemonics(c->GetLabel());
            shows = LabelUnder(handle);
        } else if (auto* combo = dynamic_cast<wxComboBox*>(c)) {
            text = combo->GetValue();
            shows = ComboTextWidget(handle);
        } else if (auto* choice = dynamic_cast<wxChoice*>(c)) {
            text = choice->GetStringSelection();
            shows = ComboTextWidget(handle);
        } else if (auto* drawn = dynamic_cast<wxOwnerDrawnComboBox*>(c)) {
            text = drawn->GetValue();
            const wxSize need = TextExtent(c, text);
            const wxRect area = drawn->GetTextRect();
            if (!text.empty() && !area.IsEmpty() && (need.x > area.width || need.y > area.height))
                Problem(c, "text cut", std::to_string(need.x) + "x" + std::to_string(need.y) + " in " + Rect(area));
            return;
        } else {
            return;
        }
        if (text.empty() || !shows) return;
        Allocation a = AllocationOf(shows);
        // A button's label may spread over the button's inner space, and a check box's or
        // radio button's to the control's right edge: the toolkit clips it only there.
        if (shows != handle && !dynamic_cast<wxChoice*>(c) && !dynamic_cast<wxComboBox*>(c)) {
            const Allocation whole = AllocationOf(handle);
            const int right = whole.x + whole.width - kFrame;
            if (dynamic_cast<wxButton*>(c)) a = {whole.x + kFrame, whole.y, whole.width - 2 * kFrame, whole.height};
            else a = {a.x, whole.y, right - a.x, whole.height};
        }
        // What the toolkit needs at the width it gave, which wraps a label's lines.
        int needHeight = 0, needWidth = 0, natural = 0;
        if (auto forWidth = Gtk<void (*)(void*, int, int*, int*)>("gtk_widget_get_preferred_height_for_width"))
            forWidth(shows, a.width, &needHeight, &natural);
        if (auto width = Gtk<void (*)(void*, int*, int*)>("gtk_widget_get_preferred_width")) width(shows, &needWidth, &natural);
        // Measured with the control's own font, the text on one line; a label that wraps may
        // take several lines at the width it has.
        const wxSize extent = TextExtent(c, text);
        const bool wraps = dynamic_cast<wxStaticText*>(c) && needWidth < extent.x;
        const int wantWidth = wraps ? needWidth : extent.x;
        const int wantHeight = wraps ? needHeight : extent.y;
        // A field scrolls its text: only its height counts.
        const bool field = dynamic_cast<wxComboBox*>(c) != nullptr;
        if ((!field && wantWidth > a.width) || wantHeight > a.height)
            Problem(c, "text cut",
                    std::to_string(wantWidth) + "x" + std::to_string(wantHeight) + " in " + std::to_string(a.width) +
                        "x" + std::to_string(a.height) + " (the toolkit asks " + std::to_string(needHeight) + ")");
    }

    wxWindow* top_;
    std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> LayoutProblems(wxWindow* top) {
    if (!top) return {"no window"};
    return Walk(top).Run();
}

}  // namespace road
