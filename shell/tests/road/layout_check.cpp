#include "layout_check.h"

#include <dlfcn.h>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/control.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/odcombo.h>
#include <wx/panel.h>
#include <wx/popupwin.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <functional>
#include <typeinfo>

#include "drawn_texts.h"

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
// The room a status pane leaves beside its text, and a field's frame and padding on each side.
constexpr int kStatusMargin = 2, kFieldMargin = 6;
// The room a sheet leaves between its page and the line above its buttons.
constexpr int kPageGap = 8;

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
        // The window with its frame, and every button a user needs, within the part of the
        // screen that windows may take.
        screen_ = wxDisplay(top_).GetClientArea();
        // A maximised window is the manager's to place (its frame may lie just past the edge).
        auto* level = dynamic_cast<wxTopLevelWindow*>(top_);
        if (const wxRect whole = top_->GetScreenRect(); !(level && level->IsMaximized()) && !screen_.Contains(whole))
            Problem(top_, "off the screen", Rect(whole) + " not within " + Rect(screen_));
        // A box or dialog over a dialog leaves its owner's title in sight.
        if (wxWindow* owner = top_->GetParent(); owner && dynamic_cast<wxDialog*>(top_) && dynamic_cast<wxDialog*>(owner) &&
                                                 owner->IsShownOnScreen()) {
            const wxRect frame = owner->GetScreenRect();
            const wxRect title(frame.x, frame.y, frame.width, owner->ClientToScreen(wxPoint(0, 0)).y - frame.y);
            if (!title.IsEmpty() && title.Intersects(top_->GetScreenRect()))
                Problem(top_, "over its owner's title", Rect(top_->GetScreenRect()) + " over " + Rect(title) + " of " +
                                                            Describe(owner));
        }
        const wxRect client(top_->ClientToScreen(wxPoint(0, 0)), top_->GetClientSize());
        Children(top_, client, false);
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
            // As far as its bars reach: what lies past their range cannot be brought into view.
            const wxPoint origin = scrolled->CalcScrolledPosition(wxPoint(0, 0));
            int stepX = 0, stepY = 0;
            scrolled->GetScrollPixelsPerUnit(&stepX, &stepY);
            auto reach = [w](int orientation, int step) {
                return step > 0 ? std::max(w->GetScrollRange(orientation) - w->GetScrollThumb(orientation), 0) * step : 0;
            };
            area = wxRect(w->ClientToScreen(origin),
                          wxSize(client.x + reach(wxHORIZONTAL, stepX), client.y + reach(wxVERTICAL, stepY)));
        }
        return area;
    }

    // `scrolled`: the parent lies in a window that scrolls, which brings its children into
    // view.
    void Children(wxWindow* parent, const wxRect& visible, bool scrolled) {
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
                const wxRect other = o->GetScreenRect();
                if (other.IsEmpty() || !r.Intersects(other)) continue;
                // A group box holds controls: one lies wholly within it, below its caption, or
                // wholly outside it.
                auto* box = dynamic_cast<wxStaticBox*>(c) ? c : dynamic_cast<wxStaticBox*>(o) ? o : nullptr;
                if (box && (dynamic_cast<wxStaticBox*>(c) == nullptr) != (dynamic_cast<wxStaticBox*>(o) == nullptr)) {
                    wxWindow* held = box == c ? o : c;
                    const wxRect boxRect = box->GetScreenRect(), heldRect = held->GetScreenRect();
                    const int caption = box->GetLabel().empty() ? 0 : TextExtent(box, box->GetLabel()).y;
                    const wxRect inside(boxRect.x, boxRect.y + caption, boxRect.width, boxRect.height - caption);
                    if (!inside.Contains(heldRect))
                        Problem(held, "crosses its group's edge",
                                Describe(box) + " (" + Rect(heldRect) + " and " + Rect(boxRect) + ")");
                    continue;
                }
                if (box) continue;
                Problem(c, "overlaps", Describe(o) + " (" + Rect(r) + " and " + Rect(other) + ")");
            }
            if (dynamic_cast<wxDialog*>(top_)) PageEnd(c, r, shown);
            if (dynamic_cast<wxButton*>(c) && !scrolled && !screen_.Contains(r))
                Problem(c, "off the screen", Rect(r) + " not within " + Rect(screen_));
            Text(c);
            if (auto* bar = dynamic_cast<wxStatusBar*>(c)) StatusText(bar);
            // What a window scrolls through is all reachable; anything else shows only where
            // its parents do.
            if (Holds(c)) {
                const bool scrolls = dynamic_cast<wxScrollHelperBase*>(c) != nullptr;
                if (scrolls) Bars(c);
                Children(c, scrolls ? ChildArea(c) : ChildArea(c).Intersect(visible), scrolled || scrolls);
            }
        }
    }

    // A window that scrolls over controls shows its bars while there is something to scroll
    // to: the desktop's bars that show only under the pointer give no sign of what lies past
    // the edge.
    void Bars(wxWindow* w) {
        auto overlay = Gtk<int (*)(void*)>("gtk_scrolled_window_get_overlay_scrolling");
        if (!overlay || !IsA(w->GetHandle(), "gtk_scrolled_window_get_type") || !overlay(w->GetHandle())) return;
        for (int orientation : {wxHORIZONTAL, wxVERTICAL})
            if (w->GetScrollRange(orientation) > w->GetScrollThumb(orientation)) {
                Problem(w, "bars hidden", std::string(orientation == wxHORIZONTAL ? "sideways" : "up and down") +
                                              " range " + std::to_string(w->GetScrollRange(orientation)) + " over " +
                                              std::to_string(w->GetScrollThumb(orientation)) +
                                              " shows only under the pointer");
                return;
            }
    }

    // A page of a dialog (a panel in a colour of its own) reaches down to what follows it (a
    // sheet's line above its buttons): a band of the dialog's colour between them shows a page
    // that ends short of its area.
    void PageEnd(wxWindow* c, const wxRect& r, const std::vector<wxWindow*>& siblings) {
        if (!dynamic_cast<wxPanel*>(c) || dynamic_cast<wxScrollHelperBase*>(c) ||
            c->GetBackgroundColour() == c->GetParent()->GetBackgroundColour())
            return;
        wxWindow* next = nullptr;
        for (wxWindow* o : siblings) {
            const wxRect b = o->GetScreenRect();
            if (o == c || b.y < r.GetBottom() + 1 || b.GetRight() < r.x || b.x > r.GetRight()) continue;
            if (!next || b.y < next->GetScreenRect().y) next = o;
        }
        if (next && next->GetScreenRect().y - (r.GetBottom() + 1) > kPageGap)
            Problem(c, "ends short of its area",
                    Rect(r) + " above " + Describe(next) + " at " + std::to_string(next->GetScreenRect().y));
    }

    // A status pane shows its text whole, within the bar; a pane with no width is hidden on
    // purpose.
    void StatusText(wxStatusBar* bar) {
        const int right = bar->GetClientSize().x;
        for (int i = 0; i < bar->GetFieldsCount(); ++i) {
            const wxString text = bar->GetStatusText(i);
            wxRect field;
            if (text.empty() || !bar->GetFieldRect(i, field) || field.width <= 0) continue;
            const int shown = std::min(field.GetRight() + 1, right) - field.x;
            const wxSize need = TextExtent(bar, text);
            if (need.x + 2 * kStatusMargin > shown)
                Problem(bar, "status text cut",
                        "pane " + std::to_string(i) + " '" + Utf8(text) + "' needs " + std::to_string(need.x) + " in " +
                            std::to_string(std::max(shown, 0)) + " of " + Rect(field) + " in a bar " +
                            std::to_string(right) + " wide");
        }
    }

    // The rectangle the control shows its text in, and the text, when the control has one.
    void Text(wxWindow* c) {
        void* handle = c->GetHandle();
        // An empty field shows its cue text in its own font, within its text area.
        if (auto* field = dynamic_cast<wxTextCtrl*>(c); field && field->GetValue().empty() && !field->GetHint().empty()) {
            const wxSize need = TextExtent(c, field->GetHint());
            Allocation area{0, 0, c->GetClientSize().x - 2 * kFieldMargin, 0};
            auto textArea = Gtk<void (*)(void*, Allocation*)>("gtk_entry_get_text_area");
            if (textArea && IsA(handle, "gtk_entry_get_type")) textArea(handle, &area);
            const int room = area.width;
            if (need.x > room)
                Problem(c, "cue text cut",
                        "'" + Utf8(field->GetHint()) + "' needs " + std::to_string(need.x) + " in " + std::to_string(room));
            return;
        }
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
    wxRect screen_;
    std::vector<std::string> problems_;
};

// The toolkit's text of a tip window: its first label's.
std::string ToolkitLabelText(void* widget) {
    auto text = Gtk<const char* (*)(void*)>("gtk_label_get_text");
    void* label = LabelUnder(widget);
    const char* t = label && text ? text(label) : nullptr;
    return t ? t : "";
}

std::string Line(std::string s) {
    for (char& ch : s)
        if (ch == '\n' || ch == '\r') ch = '|';
    return s;
}

}  // namespace

std::vector<ShownTip> ShownTips() {
    std::vector<ShownTip> tips;
    std::vector<void*> ours;
    auto popup = [&](wxWindow* w) {
        if (!dynamic_cast<wxPopupWindow*>(w)) return;
        ours.push_back(w->GetHandle());
        if (w->IsShownOnScreen()) tips.push_back({w->GetScreenRect(), Line(Utf8(w->GetLabel()))});
    };
    for (wxWindow* w : wxTopLevelWindows) {
        popup(w);
        for (wxWindow* c : w->GetChildren()) popup(c);
    }
    // The toolkit's tool tips are windows of its own, which the program never made.
    auto toplevels = Gtk<void* (*)()>("gtk_window_list_toplevels");
    auto nth = Gtk<void* (*)(void*, unsigned)>("g_list_nth_data");
    auto length = Gtk<unsigned (*)(void*)>("g_list_length");
    auto freeList = Gtk<void (*)(void*)>("g_list_free");
    auto mapped = Gtk<int (*)(void*)>("gtk_widget_get_mapped");
    auto hint = Gtk<int (*)(void*)>("gtk_window_get_type_hint");
    auto position = Gtk<void (*)(void*, int*, int*)>("gtk_window_get_position");
    if (!toplevels || !nth || !length || !freeList || !mapped || !hint || !position) return tips;
    constexpr int kTooltipHint = 10;  // GDK_WINDOW_TYPE_HINT_TOOLTIP
    void* list = toplevels();
    for (unsigned i = 0; i < length(list); ++i) {
        void* w = nth(list, i);
        if (std::find(ours.begin(), ours.end(), w) != ours.end() || !mapped(w) || hint(w) != kTooltipHint) continue;
        const Allocation a = AllocationOf(w);
        int x = 0, y = 0;
        position(w, &x, &y);
        tips.push_back({wxRect(x, y, a.width, a.height), Line(ToolkitLabelText(w))});
    }
    freeList(list);
    return tips;
}

std::vector<std::string> TipProblems(wxWindow* top) {
    std::vector<std::string> problems;
    const std::vector<ShownTip> tips = ShownTips();
    auto describe = [](const ShownTip& t) { return "tip '" + t.text + "' at " + Rect(t.rect); };
    if (tips.size() > 1) {
        std::string all;
        for (const ShownTip& t : tips) all += (all.empty() ? "" : " and ") + describe(t);
        problems.push_back(std::to_string(tips.size()) + " tips at once: " + all);
    }
    if (top && dynamic_cast<wxDialog*>(top))
        for (const ShownTip& t : tips)
            if (t.rect.Intersects(top->GetScreenRect())) problems.push_back(describe(t) + " over the dialog");
    return problems;
}

// The horizontal bar the program places right below a list of a dialog (in a window of its
// own beside the list), if it shows.
wxScrollBar* BarBelow(wxWindow* list) {
    const wxRect r = list->GetScreenRect();
    std::vector<wxWindow*> todo(list->GetParent()->GetChildren().begin(), list->GetParent()->GetChildren().end());
    while (!todo.empty()) {
        wxWindow* w = todo.back();
        todo.pop_back();
        if (w->IsTopLevel() || !w->IsShownOnScreen()) continue;
        const wxRect b = w->GetScreenRect();
        if (auto* bar = dynamic_cast<wxScrollBar*>(w);
            bar && !bar->IsVertical() && std::abs(b.y - r.GetBottom() - 1) <= 4 && b.x < r.GetRight() && b.GetRight() > r.x)
            return bar;
        for (wxWindow* c : w->GetChildren()) todo.push_back(c);
    }
    return nullptr;
}

std::vector<std::string> ColumnTextProblems(wxWindow* top) {
    std::vector<std::string> problems;
    const bool dialog = dynamic_cast<wxDialog*>(top) != nullptr;
    std::vector<wxWindow*> todo{top};
    while (!todo.empty()) {
        wxWindow* w = todo.back();
        todo.pop_back();
        if (!w->IsShownOnScreen()) continue;
        // The program's lists are its own report control, which draws its cells and captions
        // itself; it ends a text its column is too narrow for in dots.
        if (std::string(typeid(*w).name()).find("ReportControl") != std::string::npos) {
            // A dialog's list is scrolled by the program alone: a text it shows cut by its left
            // edge (a column scrolled half out of view) reads as another text against the edge.
            for (const DrawnText& text : DrawnTextsWithPlaces(w)) {
                if (EndsInDots(text.text)) problems.push_back(Describe(w) + " column text cut: '" + text.text + "'");
                else if (dialog && CutAtTheLeft(text))
                    problems.push_back(Describe(w) + " text cut at the list's left edge: '" + text.text + "'");
            }
            // A dialog's list shows all its columns: one scrolled sideways short of its end
            // hides its last columns (the backup's check boxes) from a user.
            if (wxScrollBar* bar = dialog ? BarBelow(w) : nullptr;
                bar && bar->GetThumbPosition() + bar->GetThumbSize() < bar->GetRange())
                problems.push_back(Describe(w) + " last column out of view: scrolled " +
                                   std::to_string(bar->GetThumbPosition()) + " + " + std::to_string(bar->GetThumbSize()) +
                                   " of " + std::to_string(bar->GetRange()));
            continue;
        }
        for (wxWindow* c : w->GetChildren())
            if (!c->IsTopLevel()) todo.push_back(c);
    }
    return problems;
}

std::vector<std::string> LayoutProblems(wxWindow* top) {
    if (!top) return {"no window"};
    std::vector<std::string> problems = Walk(top).Run();
    for (std::string& p : TipProblems(top)) problems.push_back(std::move(p));
    for (std::string& p : ColumnTextProblems(top)) problems.push_back(std::move(p));
    return problems;
}

}  // namespace road
