/*
 * A combo box that draws its own rows and can take over a combo from a dialog template. A template
 * item with the owner-draw styles becomes this window at once; any other starts as a plain
 * control, which RecreateOwnerDrawn later replaces. Rows and the closed field of a drop-down list
 * are painted through OnDrawItem and DrawItemContent, which share the cached text area in field_.
 */
#include "ui/tq_combo_box.h"

#include <wx/dc.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include "kit/dialog_builder.h"

namespace ui {
namespace {

// Positions in both colour sets; the order has to match how SystemColours fills them.
enum { kText, kBack, kSelText, kSelBack };

void SystemColours(wxColour (&c)[4]) {
    c[kText] = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    c[kBack] = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    c[kSelText] = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    c[kSelBack] = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
}

}  // namespace

bool CTQCBListBox::Create(wxWindow* parent) {
    if (!wxVListBoxComboPopup::Create(parent)) return false;
    // Dynamic handlers run before the list's own, so the owner sees the release first.
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        // Without Skip the list's own release handling would not run, so a false result from the
        // owner ends the event here.
        if (!owner_ || owner_->OnListButtonUp()) e.Skip();
    });
    return true;
}

CTQComboBox::CTQComboBox(bool fixedHeight) : ownerDrawStyle_(fixedHeight ? CBS_OWNERDRAWFIXED : CBS_OWNERDRAWVARIABLE) {
    SystemColours(listColours_);
    SystemColours(fieldColours_);
}

bool CTQComboBox::Create(uint32_t style, const wxRect& rect, wxWindow* parent, int id) {
    // Tells CreateWindow that the styles were added here. Otherwise it would take them for those
    // of a finished template window and mark the set-up as done.
    insideCreate_ = true;
    const bool made = CreateWindow(style | ownerDrawStyle_ | CBS_HASSTRINGS, rect, parent, id);
    insideCreate_ = false;
    return made;
}

bool CTQComboBox::CreateWindow(uint32_t style, const wxRect& rect, wxWindow* parent, int id) {
    // The two lowest style bits hold the combo type; only the drop-down list is read-only.
    const uint32_t type = style & 3;
    const long wxStyle = type == CBS_DROPDOWNLIST ? wxCB_READONLY : 0;
    // The template height includes the drop-down list; the closed box takes its own height.
    if (!wxOwnerDrawnComboBox::Create(parent, id, wxString(), rect.GetPosition(), wxSize(rect.width, -1), 0, nullptr,
                                      wxStyle))
        return false;
    SetPopupControl(new CTQCBListBox(this));
    style_ = style;
    // The field is measured again before drawing whenever the size changed (the toolkit lays
    // the field out in its own size handler, after any of ours).
    Bind(wxEVT_PAINT, [this](wxPaintEvent& e) {
        RefreshFieldRect();
        e.Skip();
    });
    // What subclassing a template window does: a window that already has the owner-draw
    // styles is set up at once and needs no re-creation.
    if (!insideCreate_ && (style & ownerDrawStyle_) && (style & CBS_HASSTRINGS)) {
        SubclassParts();
        partsSetUp_ = recreateDone_ = true;
    }
    // A style without a type counts as 2, a drop-down with an edit field.
    comboType_ = type == 0 ? 2 : static_cast<int>(type);
    RefreshFieldRect();
    return true;
}

// Works once per object and returns the window that now stands for the item: this one or the plain
// control. Null means that there was a window already or that none could be made.
wxWindow* CTQComboBox::SubclassTemplateItem(wxWindow* parent, const kit::DialogItem& item, const wxRect& rect) {
    if (GetHandle() || plain_) return nullptr;
    hadWindowAtSubclass_ = true;
    exStyle_ = item.exStyle;
    if ((item.style & ownerDrawStyle_) && (item.style & CBS_HASSTRINGS)) {
        if (!CreateWindow(item.style, rect, parent, kit::WindowIdOf(item.id))) return nullptr;
        return this;
    }
    // The style is kept for RecreateOwnerDrawn, which builds the replacement from it.
    style_ = item.style;
    comboType_ = (item.style & 3) == 0 ? 2 : static_cast<int>(item.style & 3);
    plain_ = kit::MakeStandardControl(parent, item, rect);
    return plain_;
}

void CTQComboBox::RecreateOwnerDrawn() {
    const bool exists = GetHandle() || plain_;
    if (!exists || !hadWindowAtSubclass_ || recreateDone_) return;
    // Set before the attempt, so a failed re-creation is not tried again.
    recreateDone_ = true;
    // Such an item is already this window and plain_ is null, so the code below must not be
    // reached.
    if ((style_ & ownerDrawStyle_) && (style_ & CBS_HASSTRINGS)) return;
    // Whatever the replacement needs is read now, before Destroy makes the plain control unusable.
    wxWindow* parent = plain_->GetParent();
    const uint32_t style = style_;
    const int id = plain_->GetId();
    const wxRect rect = plain_->GetRect();
    const bool shown = plain_->IsShown(), enabled = plain_->IsEnabled();
    // Keep the place in the tab order: the new window goes where the plain one was.
    wxWindow* before = nullptr;
    const wxWindowList& siblings = parent->GetChildren();
    // Stops at the plain control with its predecessor in hand: for siblings A, B, plain, that is
    // B.
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (*it == plain_) break;
        before = *it;
    }
    plain_->Destroy();
    plain_ = nullptr;
    const wxFont font = parent->GetFont();
    if (!Create(style, rect, parent, id)) return;
    SubclassParts();
    SetFont(font);
    if (before) MoveAfterInTabOrder(before);
    Show(shown);
    Enable(enabled);
}

void CTQComboBox::SubclassParts() {
    // The toolkit makes the list lazily; make it now so it is ours from the start.
    EnsurePopupControl();
}

// Shares of the text area's width. A value above 100 is ignored and the earlier one kept, so (10,
// 150) changes only the left side; a negative one selects the fixed inset.
void CTQComboBox::SetTextOffsetPercent(float left, float right) {
    if (left <= 100) leftPercent_ = left;
    if (right <= 100) rightPercent_ = right;
}

void CTQComboBox::RefreshFieldRect() {
    const wxSize client = GetClientSize();
    // Runs at every paint and for every item drawn, so it measures again only after a size change
    // or while there is no rectangle yet.
    if (client == lastClient_ && !field_.IsEmpty()) return;
    lastClient_ = client;
    const wxRect text = GetTextRect();
    if (!text.IsEmpty()) field_ = text;
    else if (wxTextCtrl* edit = GetTextCtrl()) field_ = edit->GetRect();
}

// Every row has the same height, taken from a text with both a tall letter and a descender. A text
// height of 13 without leading gives 13 for the fixed style and 15 for the variable one.
wxCoord CTQComboBox::OnMeasureItem(size_t) const {
    wxCoord w = 0, h = 0, descent = 0, leading = 0;
    GetTextExtent("Hg", &w, &h, &descent, &leading);
    return h + leading + (ownerDrawStyle_ == CBS_OWNERDRAWVARIABLE ? 2 : 0);
}

void CTQComboBox::OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const {
    // Drawing may refresh the cached field rectangle, which this const override could not do
    // otherwise.
    auto* self = const_cast<CTQComboBox*>(this);
    const bool selected = (flags & wxODCB_PAINTING_SELECTED) != 0;
    if (flags & wxODCB_PAINTING_CONTROL) {
        // Only a drop-down list draws its field; the others show their edit there.
        if (comboType_ != CBS_DROPDOWNLIST) return;
        self->DrawItemContent(dc, wxRect(rect.x, rect.y - 1, rect.width, rect.height), item, true, selected);
        return;
    }
    self->DrawItemContent(dc, rect, item, false, selected);
}

void CTQComboBox::DrawItemContent(wxDC& dc, const wxRect& rect, int item, bool field, bool selected) {
    // Covers -1, the toolkit's index for no selection.
    if (item < 0 || static_cast<unsigned>(item) >= GetCount()) return;
    RefreshFieldRect();
    const wxString text = GetString(static_cast<unsigned>(item));
    const wxColour* set = field ? fieldColours_ : listColours_;
    const wxColour& fore = set[selected ? kSelText : kText];
    const wxColour& back = set[selected ? kSelBack : kBack];
    const wxColour oldFore = dc.GetTextForeground(), oldBack = dc.GetTextBackground();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(back));
    dc.DrawRectangle(rect);
    int left = rect.x, right = rect.GetRight() + 1;
    // Rows can line up with the text of the closed field: only the text's left and right limits
    // come from field_, while the background fills the whole row.
    if (useFieldRect_ && !field_.IsEmpty()) {
        left = field_.x;
        right = field_.GetRight() + 1;
    }
    // Taken before either side moves, so both percentages refer to the full width: at 200 wide, 10
    // and 5 percent move the sides in by 20 and 10.
    const int width = right - left;
    left += leftPercent_ >= 0 ? static_cast<int>(width * leftPercent_ / 100) : leftInset_;
    right -= rightPercent_ >= 0 ? static_cast<int>(width * rightPercent_ / 100) : rightInset_;
    // If the insets cross, only the background is drawn. The right limit decides just this; it
    // does not clip the text.
    if (right >= left) {
        dc.SetFont(GetFont());
        dc.SetTextForeground(fore);
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        const wxSize extent = dc.GetTextExtent(text);
        dc.DrawText(text, left, rect.y + (rect.height - extent.y) / 2);
    }
    // The caller's DC gets its text colours back, so they do not carry over into what is drawn
    // next.
    dc.SetTextForeground(oldFore);
    dc.SetTextBackground(oldBack);
}

bool CTQComboBox::OnListButtonUp() {
    // Only this type has an edit to fill from the list; the selected text is put there on release,
    // before the list handles the event. A selection of -1 leaves the edit alone.
    if (comboType_ == CBS_DROPDOWN) {
        if (auto* list = dynamic_cast<wxVListBoxComboPopup*>(GetPopupControl())) {
            const int sel = list->GetSelection();
            if (sel >= 0 && static_cast<unsigned>(sel) < GetCount()) SetValue(GetString(static_cast<unsigned>(sel)));
        }
    }
    return true;
}

}  // namespace ui
