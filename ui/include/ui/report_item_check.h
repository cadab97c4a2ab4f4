// A report cell that shows a check box: editable, sorted unchecked first, drawn where the
// column's icon alignment puts it, with no hover effect.
#pragma once

#include <wx/gdicmn.h>

#include <cstdint>

#include "kit/report_record.h"

namespace ui {

class CXTPReportItemCheck : public kit::ReportRecordItem {
public:
    explicit CXTPReportItemCheck(bool checked);

    // This item's checked state minus the other's (any item's checked state counts).
    int Compare(const kit::ReportColumn* column, const kit::ReportRecordItem* other) const override;
    void DrawCheckBox(kit::ReportDrawArgs& args) override;
    void OnMouseMove(kit::ReportControl*, const wxPoint&) override {}

    // Where a glyph of `glyph` size goes in `cell` for an icon alignment; `textRect` gives way.
    static wxRect PlaceGlyph(const wxRect& cell, const wxSize& glyph, uint32_t iconAlignment, wxRect& textRect);
    static constexpr uint32_t kFrameColour = 0x80511C;  // COLORREF
};

}  // namespace ui
