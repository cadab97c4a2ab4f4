/*
 * Shows a small borderless popup that looks like one header cell and follows the pointer during a
 * column drag. The constructor places it over the given screen rectangle and shows it at once;
 * CentreOn then moves it, and OnPaint draws the face in the paint manager's header colours and
 * caption font.
 */
#include "kit/report_drag_window.h"

#include <wx/dcbuffer.h>

#include "kit/report_column.h"
#include "kit/report_paint_manager.h"
#include "kit/wx_text.h"

namespace kit {

ReportDragWindow::ReportDragWindow(wxWindow* parent, const ReportColumn& column, ReportPaintManager& paint,
                                   const wxRect& screenRect)
    : wxPopupWindow(parent, wxBORDER_NONE), column_(column), paint_(paint) {
    // wxAutoBufferedPaintDC needs this style, and OnPaint fills the whole client area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &ReportDragWindow::OnPaint, this);
    SetSize(screenRect);
    Show();
}

void ReportDragWindow::CentreOn(const wxPoint& screen) {
    const wxSize size = GetSize();
    Move(screen.x - size.x / 2, screen.y - size.y / 2);
    Raise();
}

void ReportDragWindow::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxRect r(GetClientSize());
    FillGradient(dc, r, paint_.headerLight.Get(), paint_.headerDark.Get(), paint_.headerGradientFactor);
    Draw3dRect(dc, r, paint_.headerFrame.Get(), paint_.headerFrame.Get());
    dc.SetFont(paint_.GetCaptionFont());
    dc.SetTextForeground(paint_.captionText.Get());
    const wxString s = ToWx(column_.GetCaption());
    wxCoord w = 0, h = 0;
    dc.GetTextExtent(s, &w, &h);
    // A caption too wide to centre starts at 4: width 50 with text 80 would give -15.
    dc.DrawText(s, std::max((r.width - w) / 2, 4), (r.height - h) / 2);
}

}  // namespace kit
