// Resizing a window by dragging one of its edges or corners: a band shows the new rectangle
// while the mouse moves, and the window takes the final rectangle when the button is released.
// The framework's and an own minimum size are kept.
//
// The drag is driven by the mouse capture and the window's own events; no message loop of its
// own runs, so everything else the program receives meanwhile (a quit request among it) is
// handled as usual. The tracker must therefore live until the drag ends (IsTracking).
// On a window the window manager decorates, the window manager resizes; a window uses the
// tracker on edges it draws itself.
#pragma once

#include <wx/gdicmn.h>
#include <wx/overlay.h>
#include <wx/window.h>

#include <functional>

namespace ui {

// Hit-test codes of window edges and corners.
inline constexpr unsigned HTLEFT = 10, HTRIGHT = 11, HTTOP = 12, HTTOPLEFT = 13, HTTOPRIGHT = 14, HTBOTTOM = 15,
                          HTBOTTOMLEFT = 16, HTBOTTOMRIGHT = 17;

// The framework's rectangle tracker, as far as the edge tracker needs it.
class CRectTracker {
public:
    enum Handle { hitTopLeft = 0, hitTopRight, hitBottomRight, hitBottomLeft, hitTop, hitRight, hitBottom, hitLeft, hitMiddle };
    static constexpr unsigned hatchedBorder = 4;

    // The rectangle as left, top, right, bottom, so a dragged edge may pass the other.
    struct Edges {
        int left = 0, top = 0, right = 0, bottom = 0;
        int Width() const { return right - left; }
        int Height() const { return bottom - top; }
        friend bool operator==(const Edges&, const Edges&) = default;
    };

    virtual ~CRectTracker() = default;
    // Keeps the framework's minimum size (m_sizeMin).
    virtual void AdjustRect(int handle, Edges& rect);
    virtual void DrawTrackerRect(wxDC& dc, const Edges& rect);
    virtual void OnChangedRect(const Edges&) {}
    Edges m_rect;
    wxSize m_sizeMin{0, 0};
    unsigned m_nStyle = 0;
    bool m_bAllowInvert = false;

protected:
    // Places the moved edge so that width and height are at least `min`.
    void EnforceMinimum(int handle, Edges& rect, wxSize min) const;
};

class CRQRectTracker : public CRectTracker {
public:
    CRQRectTracker() = default;
    ~CRQRectTracker() override;

    void SetMinimumSize(bool on, int width, int height);
    // Starts dragging the edge or corner `hitCode` of `window` from client point (x, y); false
    // for any other code. `done` hears at the end whether the rectangle changed.
    bool TrackWindowEdge(wxWindow* window, int x, int y, bool allowInvert, unsigned hitCode, wxWindow* clip,
                         std::function<void(bool changed)> done = {});

    void AdjustRect(int handle, Edges& rect) override;
    void DrawTrackerRect(wxDC& dc, const Edges& rect) override;

    bool IsTracking() const { return window_ != nullptr; }
    wxPoint Origin() const { return origin_; }
    // The band last drawn, in the drawing window's client coordinates.
    wxRect LastBand() const { return band_; }

private:
    void BindDrag(wxWindow& window, bool on);
    void OnMotion(wxMouseEvent& e);
    void OnLeftUp(wxMouseEvent& e);
    void OnRightDown(wxMouseEvent& e);
    void OnKey(wxKeyEvent& e);
    void OnCaptureLost(wxMouseCaptureLostEvent& e);
    void OnDestroyed(wxWindowDestroyEvent& e);
    void Move(const wxPoint& client, bool release);
    void Finish(bool cancelled);
    void DrawBand();
    wxPoint Relative(const wxPoint& client) const;

    wxPoint origin_;
    wxSize ownMin_{0, 0};
    bool ownMinOn_ = true;
    wxWindow* window_ = nullptr;
    wxWindow* clip_ = nullptr;
    int handle_ = hitMiddle;
    wxPoint pressDistance_;
    Edges start_;
    wxOverlay overlay_;
    wxRect band_;
    std::function<void(bool)> done_;
};

}  // namespace ui
