// The floating image of a column header while it is dragged.
#pragma once

#include <wx/popupwin.h>

namespace kit {

class ReportColumn;
class ReportPaintManager;

class ReportDragWindow : public wxPopupWindow {
public:
    // Shown at `screenRect`; the column and paint manager must outlive the window.
    ReportDragWindow(wxWindow* parent, const ReportColumn& column, ReportPaintManager& paint,
                     const wxRect& screenRect);
    // Places the window centred on a screen point, without activating it.
    void CentreOn(const wxPoint& screen);

private:
    void OnPaint(wxPaintEvent&);
    const ReportColumn& column_;
    ReportPaintManager& paint_;
};

}  // namespace kit
