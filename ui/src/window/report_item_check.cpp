/*
 * Draws a report cell that holds an editable check box, orders such cells for sorting and works
 * out where the glyph goes. On a paint, DrawCheckBox asks PlaceGlyph for the glyph's rectangle,
 * lets it narrow the text area in the draw arguments, and afterwards stores that rectangle on the
 * item.
 */
#include "ui/report_item_check.h"

#include <wx/dc.h>
#include <wx/renderer.h>

#include "kit/report_control.h"

namespace ui {

CXTPReportItemCheck::CXTPReportItemCheck(bool checked) {
    SetEditable(true);
    HasCheckbox(true);
    SetChecked(checked);
}

int CXTPReportItemCheck::Compare(const kit::ReportColumn*, const kit::ReportRecordItem* other) const {
    // Unchecked sorts before checked: the result is -1, 0 or 1, and a null other item counts as
    // unchecked.
    return int(IsChecked()) - int(other && other->IsChecked());
}

wxRect CXTPReportItemCheck::PlaceGlyph(const wxRect& cell, const wxSize& glyph, uint32_t align, wxRect& textRect) {
    const int left = cell.x, right = cell.x + cell.width, top = cell.y, bottom = cell.y + cell.height;
    const int w = glyph.x, h = glyph.y;
    int gl = 0, gr = 0;
    bool leftCase = false;
    if (align & kit::kIconCenter) {
        // In a cell at x 10 and 20 wide, a 13 pixel glyph is centred at (10 + 30) / 2 - 6 - 1 =
        // 13. The text area is left as it was, unlike in the two other cases.
        gl = (left + right) / 2 - w / 2 - 1;
        gr = gl + w;
    } else if (align & kit::kIconRight) {
        gl = right - w - 2;
        gr = right;
        textRect.SetRight(gl - 1);
    } else {
        gl = left + 2;
        gr = gl + w;
        textRect.x += w + 2;
        textRect.width -= w + 2;
        leftCase = true;
    }
    int gt = top + (bottom - top - h) / 2 - 1, gb = gt + h;
    // Top and bottom alignment count only for a left glyph; a centred or right one keeps the
    // middle position.
    if (leftCase && (align & kit::kIconTop)) gt = top, gb = top + h;
    else if (leftCase && (align & kit::kIconBottom)) gt = bottom - h, gb = bottom;
    return {gl, gt, gr - gl, gb - gt};
}

void CXTPReportItemCheck::DrawCheckBox(kit::ReportDrawArgs& args) {
    if (!args.dc || !args.control) return;
    kit::ReportControl* control = args.control;
    const bool canEdit = CanEdit(control, args.column);
    if (control->IsFocusSubItems() && canEdit && args.column && args.column == control->GetFocusedColumn() &&
        args.row && args.row == control->GetFocusedRow())
        wxRendererNative::Get().DrawFocusRect(control, *args.dc, args.cell);
    int flags = IsChecked() ? int(wxCONTROL_CHECKED) : 0;
    if (!(canEdit && IsEnabled())) flags |= wxCONTROL_DISABLED;
    wxRendererNative& renderer = wxRendererNative::Get();
    const wxSize size = renderer.GetCheckBoxSize(control, flags);
    const wxRect glyph =
        PlaceGlyph(args.cell, size, args.column ? args.column->GetIconAlignment() : 0, args.textRect);
    renderer.DrawCheckBox(control, *args.dc, glyph, flags);
    const wxColour frame = kit::FromColorref(kFrameColour);
    kit::Draw3dRect(*args.dc, glyph, frame, frame);
    SetCheckGlyphRect(glyph);
}

}  // namespace ui
