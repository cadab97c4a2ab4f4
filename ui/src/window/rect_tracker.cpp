/*
 * Lets the user resize a window by dragging an edge or corner: a band follows the mouse, and the
 * outcome is settled on release. TrackWindowEdge records the starting rectangle, captures the
 * mouse and binds the handlers; Move then turns pointer positions into edges, AdjustRect applies
 * the minimum sizes and DrawBand shows the result. Finish ends the drag on release, Escape, right
 * button or lost capture, while OnDestroyed covers a window that dies meanwhile. m_rect is
 * relative to the window's corner at the start, and origin_ holds that corner in screen
 * coordinates.
 */
#include "ui/rect_tracker.h"

#include <wx/dcclient.h>

#include <cstdlib>

namespace ui {
namespace {

// The edges a handle moves: x is -1 (left), 1 (right) or 0; y likewise (top, bottom).
struct Moved {
    int x, y;
};
// A handle that moves no edge, such as hitMiddle, gives {0, 0}, so the sign tests in
// EnforceMinimum and Move all fail and nothing shifts.
Moved EdgesOf(int handle) {
    switch (handle) {
        case CRectTracker::hitTopLeft: return {-1, -1};
        case CRectTracker::hitTopRight: return {1, -1};
        case CRectTracker::hitBottomRight: return {1, 1};
        case CRectTracker::hitBottomLeft: return {-1, 1};
        case CRectTracker::hitTop: return {0, -1};
        case CRectTracker::hitRight: return {1, 0};
        case CRectTracker::hitBottom: return {0, 1};
        case CRectTracker::hitLeft: return {-1, 0};
        default: return {0, 0};
    }
}

// Hit codes that name no sizing edge give -1, which makes TrackWindowEdge refuse the drag.
int HandleOfHitCode(unsigned code) {
    switch (code) {
        case HTLEFT: return CRectTracker::hitLeft;
        case HTRIGHT: return CRectTracker::hitRight;
        case HTTOP: return CRectTracker::hitTop;
        case HTTOPLEFT: return CRectTracker::hitTopLeft;
        case HTTOPRIGHT: return CRectTracker::hitTopRight;
        case HTBOTTOM: return CRectTracker::hitBottom;
        case HTBOTTOMLEFT: return CRectTracker::hitBottomLeft;
        case HTBOTTOMRIGHT: return CRectTracker::hitBottomRight;
        default: return -1;
    }
}

// One axis: the moved edge placed `min` from the other one, on the side the extent had.
void Keep(int& moved, int other, int extent, int min, bool allowInvert, int movedSide) {
    // Without inversion a crossed edge has a negative extent, which is below the minimum, so the
    // edge snaps back to its normal side.
    const int size = allowInvert ? std::abs(extent) : extent;
    if (size >= min) return;
    const int sign = allowInvert && extent < 0 ? -1 : 1;
    // With other = 0, min = 20 and the right edge moved, an extent of 5 gives 20; an extent of -5
    // gives -20 if inversion is allowed. For a moved left edge with other = 100, an extent of 5
    // gives 80.
    moved = movedSide > 0 ? other + sign * min : other - sign * min;
}

}  // namespace

void CRectTracker::EnforceMinimum(int handle, Edges& r, wxSize min) const {
    const Moved m = EdgesOf(handle);
    if (m.x > 0) Keep(r.right, r.left, r.Width(), min.x, m_bAllowInvert, 1);
    if (m.x < 0) Keep(r.left, r.right, r.Width(), min.x, m_bAllowInvert, -1);
    if (m.y > 0) Keep(r.bottom, r.top, r.Height(), min.y, m_bAllowInvert, 1);
    if (m.y < 0) Keep(r.top, r.bottom, r.Height(), min.y, m_bAllowInvert, -1);
}

void CRectTracker::AdjustRect(int handle, Edges& rect) {
    if (handle == hitMiddle) return;
    EnforceMinimum(handle, rect, m_sizeMin);
}

void CRectTracker::DrawTrackerRect(wxDC& dc, const Edges& r) {
    dc.SetPen(wxPen(*wxLIGHT_GREY, 3, wxPENSTYLE_SOLID));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // Right and bottom are exclusive in Edges, but this wxRect constructor includes both corners,
    // hence the -1: edges 0 to 100 give a width of 100.
    dc.DrawRectangle(wxRect(wxPoint(r.left, r.top), wxPoint(r.right - 1, r.bottom - 1)));
}

CRQRectTracker::~CRQRectTracker() {
    // Ended by its owner: nobody is left to hear about it.
    done_ = nullptr;
    // The handlers bound to the window point at this object, so they must be unbound before it
    // goes.
    if (IsTracking()) Finish(true);
}

void CRQRectTracker::SetMinimumSize(bool on, int width, int height) {
    ownMinOn_ = on;
    ownMin_ = {width, height};
}

void CRQRectTracker::AdjustRect(int handle, Edges& rect) {
    if (handle == hitMiddle) return;
    CRectTracker::AdjustRect(handle, rect);
    // Keep only enlarges, so the larger of the two minimums wins on each axis: a width of 25 with
    // minimums 10 and 40 ends at 40.
    if (ownMinOn_) EnforceMinimum(handle, rect, ownMin_);
}

void CRQRectTracker::DrawTrackerRect(wxDC& dc, const Edges& r) {
    // From the window's rectangle to the drawing window's client coordinates, 3 pixels in.
    const wxWindow* on = clip_ ? clip_ : window_;
    const wxPoint at = on->ScreenToClient(origin_);
    Edges band{r.left + at.x + 3, r.top + at.y + 3, r.right + at.x - 3, r.bottom + at.y - 3};
    // An inverted drag leaves left beyond right, so the corners are sorted here to keep the size
    // of band_ positive.
    band_ = wxRect(wxPoint(std::min(band.left, band.right), std::min(band.top, band.bottom)),
                   wxPoint(std::max(band.left, band.right) - 1, std::max(band.top, band.bottom) - 1));
    CRectTracker::DrawTrackerRect(dc, band);
}

// Returns false only for a missing window or a code that is no sizing edge. True does not prove
// that a drag began: when the mouse is already owned, done is neither stored nor called.
bool CRQRectTracker::TrackWindowEdge(wxWindow* window, int x, int y, bool allowInvert, unsigned hitCode,
                                     wxWindow* clip, std::function<void(bool)> done) {
    const int handle = HandleOfHitCode(hitCode);
    if (handle < 0 || !window) return false;
    const wxSize size = window->GetSize();
    m_rect = {0, 0, size.x, size.y};
    origin_ = window->GetScreenPosition();
    m_bAllowInvert = allowInvert;
    // Another drag (or a pressed menu) owns the mouse: nothing to track.
    if (wxWindow::GetCapture() || IsTracking()) return true;
    window_ = window;
    clip_ = clip;
    handle_ = handle;
    done_ = std::move(done);
    start_ = m_rect;
    const wxPoint press = Relative(wxPoint(x, y));
    const Moved m = EdgesOf(handle);
    // Keeps the grabbed point at a fixed distance from the edge, so the edge does not jump to the
    // pointer. With the right edge at 200 and a press at 197 the distance is -3, and a pointer at
    // 250 puts the edge at 253.
    pressDistance_ = {press.x - (m.x > 0 ? m_rect.right : m_rect.left), press.y - (m.y > 0 ? m_rect.bottom : m_rect.top)};
    window->CaptureMouse();
    // Pending paints are flushed before the first band is drawn, or they could paint over it
    // later.
    window->Update();
    if (clip) clip->Update();
    BindDrag(*window, true);
    DrawBand();
    return true;
}

// Both branches must list the same events and methods: Unbind removes only an exact match, and a
// leftover handler would still call this object.
void CRQRectTracker::BindDrag(wxWindow& w, bool on) {
    if (on) {
        w.Bind(wxEVT_MOTION, &CRQRectTracker::OnMotion, this);
        w.Bind(wxEVT_LEFT_UP, &CRQRectTracker::OnLeftUp, this);
        w.Bind(wxEVT_RIGHT_DOWN, &CRQRectTracker::OnRightDown, this);
        w.Bind(wxEVT_KEY_DOWN, &CRQRectTracker::OnKey, this);
        w.Bind(wxEVT_CHAR_HOOK, &CRQRectTracker::OnKey, this);
        w.Bind(wxEVT_MOUSE_CAPTURE_LOST, &CRQRectTracker::OnCaptureLost, this);
        w.Bind(wxEVT_DESTROY, &CRQRectTracker::OnDestroyed, this);
    } else {
        w.Unbind(wxEVT_MOTION, &CRQRectTracker::OnMotion, this);
        w.Unbind(wxEVT_LEFT_UP, &CRQRectTracker::OnLeftUp, this);
        w.Unbind(wxEVT_RIGHT_DOWN, &CRQRectTracker::OnRightDown, this);
        w.Unbind(wxEVT_KEY_DOWN, &CRQRectTracker::OnKey, this);
        w.Unbind(wxEVT_CHAR_HOOK, &CRQRectTracker::OnKey, this);
        w.Unbind(wxEVT_MOUSE_CAPTURE_LOST, &CRQRectTracker::OnCaptureLost, this);
        w.Unbind(wxEVT_DESTROY, &CRQRectTracker::OnDestroyed, this);
    }
}

void CRQRectTracker::OnMotion(wxMouseEvent& e) { Move(e.GetPosition(), false); }
void CRQRectTracker::OnLeftUp(wxMouseEvent& e) { Move(e.GetPosition(), true); }
void CRQRectTracker::OnRightDown(wxMouseEvent&) { Finish(true); }
// Keys other than Escape are dropped while dragging.
void CRQRectTracker::OnKey(wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) Finish(true);
}
void CRQRectTracker::OnCaptureLost(wxMouseCaptureLostEvent&) { Finish(true); }
// The window went away during the drag: forget it without touching it again.
void CRQRectTracker::OnDestroyed(wxWindowDestroyEvent& e) {
    e.Skip();
    // Destroy events of child windows travel up to their parents, so only the tracked window's own
    // event counts.
    if (e.GetEventObject() != window_) return;
    if (window_->HasCapture()) window_->ReleaseMouse();
    window_ = nullptr;
    clip_ = nullptr;
    overlay_.Reset();
    m_rect = start_;
    if (auto done = std::move(done_)) done(false);
}

wxPoint CRQRectTracker::Relative(const wxPoint& client) const {
    return window_->ClientToScreen(client) - origin_;
}

void CRQRectTracker::DrawBand() {
    wxClientDC dc(clip_ ? clip_ : window_);
    wxDCOverlay layer(overlay_, &dc);
    // Restores what the last band covered. The layer is declared after dc so that it is destroyed
    // first, while dc still exists.
    layer.Clear();
    DrawTrackerRect(dc, m_rect);
}

void CRQRectTracker::Move(const wxPoint& client, bool release) {
    if (!window_) return;
    const wxPoint p = Relative(client);
    const Edges before = m_rect;
    const Moved m = EdgesOf(handle_);
    if (m.x > 0) m_rect.right = p.x - pressDistance_.x;
    if (m.x < 0) m_rect.left = p.x - pressDistance_.x;
    if (m.y > 0) m_rect.bottom = p.y - pressDistance_.y;
    if (m.y < 0) m_rect.top = p.y - pressDistance_.y;
    AdjustRect(handle_, m_rect);
    // The comparison follows AdjustRect, so pointer moves that the minimum swallows cause no
    // redraw. A release reports the final rectangle even if it did not change.
    if (!(m_rect == before) || release) {
        OnChangedRect(m_rect);
        DrawBand();
    }
    if (release) Finish(false);
}

void CRQRectTracker::Finish(bool cancelled) {
    wxWindow* window = window_;
    if (!window) return;
    // Cleared before the teardown, so an event raised by the steps below finds no window and
    // cannot finish the drag twice.
    window_ = nullptr;
    BindDrag(*window, false);
    overlay_.Reset();
    window->Refresh();
    if (cancelled) m_rect = start_;
    const bool changed = !(m_rect == start_);
    // With a clip window the tracked window keeps its size, and done alone reports whether the
    // rectangle changed.
    if (changed && !clip_) {
        // An inverted rectangle is turned into a positive one: left 0 and right -50 become x =
        // origin_.x - 50 and width 50.
        const wxRect to(wxPoint(origin_.x + std::min(m_rect.left, m_rect.right), origin_.y + std::min(m_rect.top, m_rect.bottom)),
                        wxSize(std::abs(m_rect.Width()), std::abs(m_rect.Height())));
        // SetSize takes screen coordinates for a top-level window but parent client coordinates
        // for a child.
        const wxPoint at = window->IsTopLevel() || !window->GetParent() ? to.GetPosition()
                                                                         : window->GetParent()->ScreenToClient(to.GetPosition());
        window->SetSize(wxRect(at, to.GetSize()));
    }
    if (window->HasCapture()) window->ReleaseMouse();
    clip_ = nullptr;
    // Called last and from a local, so the callback can start another drag that sets done_ anew.
    if (auto done = std::move(done_)) done(changed);
}

}  // namespace ui
