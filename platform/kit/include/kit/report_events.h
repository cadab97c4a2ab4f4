// What the report control tells its owner. The events propagate to the parent window.
#pragma once

#include <wx/event.h>

namespace kit {

class ReportColumn;
class ReportRecordItem;
class ReportRow;

class ReportEvent : public wxCommandEvent {
public:
    ReportEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxCommandEvent(type, id) {}
    wxEvent* Clone() const override { return new ReportEvent(*this); }

    ReportRow* row = nullptr;
    ReportColumn* column = nullptr;
    ReportRecordItem* item = nullptr;
    wxPoint point;  // client coordinates of the control
};

// An item's check box changed by the user.
wxDECLARE_EVENT(EVT_REPORT_CHECKED, ReportEvent);
wxDECLARE_EVENT(EVT_REPORT_ROW_RCLICK, ReportEvent);
wxDECLARE_EVENT(EVT_REPORT_ROW_DBLCLICK, ReportEvent);
wxDECLARE_EVENT(EVT_REPORT_SELCHANGED, ReportEvent);
// The sort order changed by a header click.
wxDECLARE_EVENT(EVT_REPORT_SORT_CHANGED, ReportEvent);
// A column was moved, shown, hidden or resized by the user.
wxDECLARE_EVENT(EVT_REPORT_COLUMNS_CHANGED, ReportEvent);
// A click on a header column (column set) or on the rows (column null).
wxDECLARE_EVENT(EVT_REPORT_CLICK, ReportEvent);
wxDECLARE_EVENT(EVT_REPORT_HEADER_RCLICK, ReportEvent);

}  // namespace kit
