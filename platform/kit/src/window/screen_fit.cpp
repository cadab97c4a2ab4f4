#include "kit/screen_fit.h"

#include <wx/anybutton.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/radiobut.h>
#include <wx/settings.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "kit/scrolled_form.h"

namespace kit {

namespace {

// What a window manager's frame takes around a dialog before the window is shown and the
// toolkit has learnt it: a title bar and thin borders.
constexpr int kUnknownFrameWidth = 2, kUnknownFrameHeight = 26;
// The step of the page's scrolling.
constexpr int kScrollStep = 10;

wxSize FrameSize(const wxTopLevelWindow& window) {
    const wxSize frame = window.GetSize() - window.GetClientSize();
    if (frame.y > 0 || !window.HasFlag(wxCAPTION)) return frame;
    return {kUnknownFrameWidth, kUnknownFrameHeight};
}

// The controls of `parent` (a form `width` wide) right of its middle move right by `by`,
// those across the middle widen by it; a page that scrolls places them in its virtual area.
void SpreadControls(wxWindow& parent, int width, int by, const ScrolledForm* page) {
    // All places first: a control that places others as it is sized (a list its bars) finds
    // them moved once, not twice.
    std::vector<std::pair<wxWindow*, wxRect>> moves;
    for (wxWindow* c : parent.GetChildren()) {
        if (c->IsTopLevel() || dynamic_cast<ScrolledForm*>(c)) continue;
        wxRect r = c->GetRect();
        if (page) r.SetPosition(page->CalcUnscrolledPosition(r.GetPosition()));
        if (r.x >= width / 2) r.x += by;
        else if (r.GetRight() >= width / 2) r.width += by;
        else continue;
        if (page) r.SetPosition(page->CalcScrolledPosition(r.GetPosition()));
        moves.emplace_back(c, r);
    }
    for (const auto& [c, r] : moves) c->SetSize(r);
}

bool IsPushButton(const wxWindow* w) {
    return dynamic_cast<const wxAnyButton*>(w) && !dynamic_cast<const wxCheckBox*>(w) &&
           !dynamic_cast<const wxRadioButton*>(w);
}

}  // namespace

wxRect ScreenWorkArea(const wxWindow* window) {
    int index = window ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
    if (index == wxNOT_FOUND && window && window->GetParent()) index = wxDisplay::GetFromWindow(window->GetParent());
    return wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
}

wxSize LargestClientSize(const wxTopLevelWindow& window) {
    return ScreenWorkArea(&window).GetSize() - FrameSize(window);
}

void CentreWithinScreen(wxTopLevelWindow& window) {
    const wxRect area = ScreenWorkArea(&window);
    wxWindow* parent = window.GetParent();
    const wxRect over = parent && parent->IsShownOnScreen() ? parent->GetScreenRect() : area;
    const wxSize size = window.GetClientSize() + FrameSize(window);
    wxPoint at(over.x + (over.width - size.x) / 2, over.y + (over.height - size.y) / 2);
    at.x = std::max(area.x, std::min(at.x, area.GetRight() + 1 - size.x));
    at.y = std::max(area.y, std::min(at.y, area.GetBottom() + 1 - size.y));
    window.Move(at);
}

void KeepPlaceWhenShown(wxTopLevelWindow& window) {
    const wxPoint place = window.GetPosition();
    // The manager's moves as it maps the window (it may send a few) are undone until the
    // window stands where it was put; what the user does after that stays.
    struct State {
        bool shown = false, settled = false;
        int corrections = 0;
    };
    auto state = std::make_shared<State>();
    auto keep = [&window, place, state](bool moved) {
        if (!state->shown || state->settled) return;
        if (window.GetPosition() == place) state->settled = moved;
        else if (state->corrections++ < 3) window.Move(place);
    };
    window.Bind(wxEVT_SHOW, [&window, state, keep](wxShowEvent& e) {
        e.Skip();
        if (!e.IsShown() || state->shown) return;
        state->shown = true;
        window.CallAfter([keep] { keep(false); });
    });
    window.Bind(wxEVT_MOVE, [keep](wxMoveEvent& e) {
        e.Skip();
        keep(true);
    });
}

wxWindow* FitDialogToScreen(wxDialog& dialog) {
    const wxSize client = dialog.GetClientSize(), room = LargestClientSize(dialog);
    if (client.x <= room.x && client.y <= room.y) return nullptr;
    std::vector<wxWindow*> children;
    for (wxWindow* c : dialog.GetChildren())
        if (!c->IsTopLevel()) children.push_back(c);
    // The bottom row: the push buttons below everything else the dialog holds.
    int contentBottom = 0;
    for (wxWindow* c : children)
        if (!IsPushButton(c)) contentBottom = std::max(contentBottom, c->GetRect().GetBottom() + 1);
    std::vector<wxWindow*> row;
    int rowTop = client.y;
    for (wxWindow* c : children)
        if (IsPushButton(c) && c->GetPosition().y >= contentBottom) {
            row.push_back(c);
            rowTop = std::min(rowTop, c->GetPosition().y);
        }
    // The page ends half way between what it holds and the buttons.
    const int split = row.empty() ? client.y : contentBottom + (rowTop - contentBottom) / 2;
    const int below = client.y - split;
    const int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, &dialog);
    const bool tall = client.y > room.y;
    // The page's bar takes room beside the controls rather than from them, while there is.
    const int width = std::min(client.x + (tall ? std::max(bar, 0) : 0), room.x);
    const int height = std::min(client.y, room.y);
    auto* page = new ScrolledForm(&dialog, wxID_ANY, wxPoint(0, 0), wxSize(width, height - below),
                                  wxTAB_TRAVERSAL | wxBORDER_NONE | wxVSCROLL | wxHSCROLL);
    page->SetBackgroundColour(dialog.GetBackgroundColour());
    page->SetFont(dialog.GetFont());
    // Moved while the page is hidden: a control moved into a shown window is hidden by the
    // toolkit until the next idle time, and takes no click until then.
    page->Hide();
    for (wxWindow* c : children)
        if (std::find(row.begin(), row.end(), c) == row.end()) {
            const wxPoint at = c->GetPosition();
            c->Reparent(page);
            c->Move(at);
        }
    page->Show();
    page->SetVirtualSize(client.x, split);
    page->SetScrollRate(kScrollStep, kScrollStep);
    // The buttons keep their distance from the bottom, and those of the right half from the
    // right edge.
    for (wxWindow* b : row) {
        const wxRect r = b->GetRect();
        const int dx = r.x + r.width / 2 > client.x / 2 ? width - client.x : 0;
        b->Move(r.x + dx, r.y - (client.y - height));
    }
    if (!row.empty()) page->MoveBeforeInTabOrder(row.front());
    dialog.SetClientSize(width, height);
    CentreWithinScreen(dialog);
    return page;
}

int WidenDialog(wxDialog& dialog, int by) {
    const wxSize client = dialog.GetClientSize(), room = LargestClientSize(dialog);
    ScrolledForm* page = nullptr;
    for (wxWindow* c : dialog.GetChildren())
        if (auto* p = dynamic_cast<ScrolledForm*>(c)) page = p;
    // A dialog taller than the screen will scroll its page: the page's bar keeps its room.
    const int bar = !page && client.y > room.y ? std::max(wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, &dialog), 0) : 0;
    by = std::min(by, room.x - bar - client.x);
    if (by <= 0) return 0;
    // The room first: a control sized for it (a list with its bar beside it) finds it there.
    dialog.SetClientSize(client.x + by, client.y);
    if (page) {
        const wxSize area = page->GetVirtualSize();
        SpreadControls(*page, area.x, by, page);
        page->SetVirtualSize(area.x + by, area.y);
        page->SetSize(page->GetSize().x + by, page->GetSize().y);
    }
    SpreadControls(dialog, client.x, by, nullptr);
    CentreWithinScreen(dialog);
    return by;
}

}  // namespace kit
