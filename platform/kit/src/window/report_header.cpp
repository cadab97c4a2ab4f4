// The report control's header: drawing, sorting by click, resizing and column drags.
#include <wx/dcclient.h>
#include <wx/imaglist.h>

#include <algorithm>

#include "kit/draw_text.h"
#include "kit/report_control.h"
#include "kit/report_drag_window.h"
#include "kit/wx_text.h"

namespace kit {
namespace {

constexpr int kDragThreshold = 3;  // horizontal plus vertical pixels before a press drags

// The arrow is 8 pixels wide and 4 high, centred 8 pixels in from the cell's right edge. It points
// up for ascending order.
void DrawSortArrow(wxDC& dc, const wxRect& r, bool ascending, const wxColour& colour) {
    const int cx = r.GetRight() - 8, cy = r.y + r.height / 2;
    wxPoint up[3] = {{cx - 4, cy + 2}, {cx + 4, cy + 2}, {cx, cy - 2}};
    wxPoint down[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colour));
    dc.DrawPolygon(3, ascending ? up : down);
}

}  // namespace

// Paints in layers, each over the one before: background, cells from left to right, the bottom
// line, then the drop marker. It only reads the header state that the mouse handlers and the drag
// methods set.
void ReportControl::DrawHeader(wxDC& dc) {
    const wxRect area = GetHeaderRect();
    if (area.IsEmpty()) return;
    // Scrolled columns can begin left of the area or run past its right end, so drawing is held to
    // the header.
    wxDCClipper clip(dc, area);
    const wxColour frame = paint_->headerFrame.Get();
    if (paint_->GetColumnStyle() != 0)
        FillGradient(dc, area, paint_->headerLight.Get(), paint_->headerDark.Get(), paint_->headerGradientFactor);
    else {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(paint_->headerDark.Get()));
        dc.DrawRectangle(area);
    }
    dc.SetFont(paint_->GetCaptionFont());
    dc.SetTextForeground(paint_->captionText.Get());
    int x = area.x - leftOffset_;
    for (const auto& c : columns_) {
        if (!c->visible_) continue;
        const wxRect cell(x, area.y, c->displayWidth_, area.height);
        x += c->displayWidth_;
        // x has already moved on, so a column scrolled out of sight still pushes the ones after it
        // into place.
        if (cell.GetRight() < area.x || cell.x > area.GetRight()) continue;
        // Swapping light and dark makes the held cell look sunken. Once the press turns into a
        // drag the mode changes and the cell is drawn normally again.
        if (headerMode_ == HeaderMode::Pressed && pressedColumn_ == c.get())
            FillGradient(dc, cell, paint_->headerDark.Get(), paint_->headerLight.Get(), 0.5);
        const bool sorted = std::find(sortOrder_.begin(), sortOrder_.end(), c.get()) != sortOrder_.end();
        wxRect text = cell;
        text.Deflate(4, 0);
        // In a cell from 0 to 99 the arrow covers 87 to 95. The text ends at 95 after the deflate
        // and at 83 after this cut, so a long caption stops short of the arrow.
        if (sorted) {
            DrawSortArrow(dc, cell, c->ascending_, paint_->captionText.Get());
            text.width -= 12;
        }
        // An icon number below zero or past the end of the image list draws no icon, and the
        // caption keeps the full width.
        if (images_ && c->iconId_ >= 0 && c->iconId_ < images_->GetImageCount()) {
            int iw = 0, ih = 0;
            images_->GetSize(c->iconId_, iw, ih);
            // A column too narrow for more than the icon shows the icon alone, centred.
            const int ix = text.width < iw + 4 ? cell.x + (cell.width - iw) / 2 : text.x;
            images_->Draw(c->iconId_, dc, ix, cell.y + (cell.height - ih) / 2, wxIMAGELIST_DRAW_TRANSPARENT);
            text.x += iw + 2;
            text.width -= iw + 2;
        }
        // A caption wider than its column ends in dots rather than in a cut letter; a column
        // too narrow for any text shows none (and asks for no clipping it cannot have).
        if (!text.IsEmpty()) {
            const int align = c->GetHeaderAlignment();
            const uint32_t format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS |
                                    (align == kAlignCenter ? DT_CENTER : align == kAlignRight ? DT_RIGHT : 0);
            KitDrawText(dc, ToWx(c->caption_), text, format);
        }
        dc.SetPen(wxPen(frame));
        dc.DrawLine(cell.GetRight(), cell.y + 2, cell.GetRight(), cell.GetBottom() - 1);
    }
    dc.SetPen(wxPen(frame));
    // DrawLine leaves out its end point, hence the extra pixel to reach the right edge.
    dc.DrawLine(area.x, area.GetBottom(), area.GetRight() + 1, area.GetBottom());
    // A negative position means no marker. It comes last so that no cell covers it.
    if (dropMarkerX_ >= 0) {
        const wxColour marker(0xD0, 0x20, 0x20);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(marker));
        dc.DrawRectangle(dropMarkerX_ - 1, area.y, 2, area.height);
        wxPoint top[3] = {{dropMarkerX_ - 4, area.y}, {dropMarkerX_ + 4, area.y}, {dropMarkerX_, area.y + 4}};
        wxPoint bottom[3] = {{dropMarkerX_ - 4, area.GetBottom()}, {dropMarkerX_ + 4, area.GetBottom()},
                             {dropMarkerX_, area.GetBottom() - 4}};
        dc.DrawPolygon(3, top);
        dc.DrawPolygon(3, bottom);
    }
}

// Finds the first visible column whose middle lies right of clientX and returns its index in
// columns_, where hidden columns count too. Past the last middle it returns the column count. With
// widths 100 and 60 starting at 0, x 40 gives index 0, x 120 gives index 1 with the marker at 100,
// and x 140 gives the count with the marker at 159. markerX may be null.
int ReportControl::DropIndexAt(int clientX, int* markerX) const {
    int x = GetRowsRect().x - leftOffset_;
    int index = GetColumnCount();
    int marker = x;
    bool found = false;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const ReportColumn& c = *columns_[i];
        if (!c.visible_) continue;
        if (!found && clientX < x + c.displayWidth_ / 2) {
            index = static_cast<int>(i);
            marker = x;
            found = true;
        }
        x += c.displayWidth_;
    }
    if (!found) marker = x - 1;
    // A column partly scrolled out on the left would put the marker outside the rows' area, so it
    // is held at the left edge.
    if (markerX) *markerX = std::max(marker, GetRowsRect().x);
    return index;
}

// Only records what is dragged; the mouse capture and the drag window are handled elsewhere. A
// null column, or one that is not in this control, starts nothing, and the later move and drop
// calls then do nothing to the columns.
void ReportControl::BeginColumnDrag(ReportColumn* column, bool fromHeader) {
    if (!column || GetColumnIndex(column) < 0) return;
    dragColumn_ = column;
    dragFromHeader_ = fromHeader;
    dropMarkerX_ = -1;
}

// Outside the header the marker becomes -1, which removes it from the screen. The header is
// repainted only when the marker has moved, not on each mouse step.
void ReportControl::ColumnDragMove(const wxPoint& pt) {
    if (!dragColumn_) return;
    int marker = -1;
    if (GetHeaderRect().Contains(pt)) DropIndexAt(pt.x, &marker);
    if (marker == dropMarkerX_) return;
    dropMarkerX_ = marker;
    RefreshRect(GetHeaderRect(), false);
}

// Ends the drag in one of three ways: a drop on the header moves and shows the column, a drop
// elsewhere hides it if it came from the header and both allowRemove_ flags agree, and otherwise
// the columns stay as they were. The drag state is copied and cleared first, so the redraw and the
// event's handlers find no drag under way.
void ReportControl::ColumnDragDrop(const wxPoint& pt) {
    ReportColumn* column = dragColumn_;
    const bool fromHeader = dragFromHeader_;
    dragColumn_ = nullptr;
    dragFromHeader_ = false;
    dropMarkerX_ = -1;
    if (!column) return;
    bool changed = false;
    if (GetHeaderRect().Contains(pt)) {
        const int before = GetColumnIndex(column);
        MoveColumn(column, DropIndexAt(pt.x, nullptr));
        // A hidden column dropped at its old index still counts as a change, because it comes into
        // view. This must be read before visible_ is set below.
        changed = before != GetColumnIndex(column) || !column->visible_;
        // A column that comes to show has its texts measured.
        if (!column->visible_) needsMeasured_ = false;
        column->visible_ = true;
    } else if (fromHeader && allowRemove_ && column->allowRemove_) {
        // Dragged out of the header: the column is hidden, as the user asked.
        column->visible_ = false;
        changed = true;
    }
    AdjustScrollBars();
    RedrawControl();
    if (changed) SendEvent(EVT_REPORT_COLUMNS_CHANGED, nullptr, column, nullptr, pt);
}

// Drops the drag without moving or hiding a column, and sends no event.
void ReportControl::CancelColumnDrag() {
    if (dragWindow_) {
        dragWindow_->Destroy();
        dragWindow_ = nullptr;
    }
    // Read before the mode is reset. The capture is released only for a press or drag of the
    // header itself, not for a drag started through BeginColumnDrag alone.
    const bool ownDrag = headerMode_ == HeaderMode::Dragging || headerMode_ == HeaderMode::Pressed;
    headerMode_ = HeaderMode::None;
    pressedColumn_ = nullptr;
    dragColumn_ = nullptr;
    dragFromHeader_ = false;
    dropMarkerX_ = -1;
    if (ownDrag && HasCapture()) ReleaseMouse();
    RedrawControl();
}

void ReportControl::OnMouseMove(wxMouseEvent& e) {
    const wxPoint pt = e.GetPosition();
    switch (headerMode_) {
        case HeaderMode::Resizing: {
            // The width comes from the start of the press, not from the last step, so nothing adds
            // up along the way: start width 100, pressed at 200, pointer now at 230 gives 130.
            pressedColumn_->SetWidth(resizeStartWidth_ + pt.x - pressPoint_.x);
            // With automatic sizing the drawn width is set directly, so the column follows the
            // pointer.
            if (autoSize_) pressedColumn_->displayWidth_ = pressedColumn_->width_;
            AdjustScrollBars();
            RedrawControl();
            return;
        }
        case HeaderMode::Pressed: {
            // Moving 1 across and 1 down makes 2 and is still a click; 2 and 1 make 3 and start
            // the drag.
            if (std::abs(pt.x - pressPoint_.x) + std::abs(pt.y - pressPoint_.y) < kDragThreshold) return;
            headerMode_ = HeaderMode::Dragging;
            BeginColumnDrag(pressedColumn_, true);
            // The cell's place in client coordinates, less the scroll offset, so the popup first
            // appears exactly over the header cell.
            const wxRect cell(GetRowsRect().x + ColumnLeft(pressedColumn_) - leftOffset_, GetHeaderRect().y,
                              pressedColumn_->displayWidth_, GetHeaderRect().height);
            dragWindow_ = new ReportDragWindow(this, *pressedColumn_, *paint_,
                                               wxRect(ClientToScreen(cell.GetPosition()), cell.GetSize()));
            // The step that starts the drag also places the popup and the marker.
            [[fallthrough]];
        }
        case HeaderMode::Dragging:
            if (dragWindow_) dragWindow_->CentreOn(ClientToScreen(pt));
            ColumnDragMove(pt);
            return;
        case HeaderMode::None: break;
    }
    if (GetHeaderRect().Contains(pt)) {
        int x = GetRowsRect().x - leftOffset_;
        bool edge = false;
        for (const auto& c : columns_) {
            if (!c->visible_) continue;
            x += c->displayWidth_;
            // Within 3 pixels on either side of a visible column's right edge the resize cursor
            // shows.
            edge = edge || std::abs(pt.x - x) <= 3;
        }
        SetCursor(edge ? wxCursor(wxCURSOR_SIZEWE) : wxNullCursor);
        return;
    }
    ReportRow* row = HitTestRow(pt);
    ReportColumn* column = HitTestColumn(pt.x);
    // An item is found only when the point hits a row that has a record and also a column;
    // otherwise the cursor goes back to the default.
    ReportRecordItem* item = row && row->record_ && column ? row->record_->GetItem(column->itemIndex_) : nullptr;
    if (item) item->OnMouseMove(this, pt);
    else SetCursor(wxNullCursor);
}

// Mode and column are copied and reset before the capture is released and events go out, so code
// run from there sees no press in progress. The copied mode then decides what the release means.
void ReportControl::OnMouseUp(wxMouseEvent& e) {
    const wxPoint pt = e.GetPosition();
    const HeaderMode mode = headerMode_;
    ReportColumn* column = pressedColumn_;
    headerMode_ = HeaderMode::None;
    pressedColumn_ = nullptr;
    if (HasCapture()) ReleaseMouse();
    switch (mode) {
        case HeaderMode::Resizing:
            // Sent once at the end of the resize, not for each step.
            SendEvent(EVT_REPORT_COLUMNS_CHANGED, nullptr, column, nullptr, pt);
            return;
        case HeaderMode::Dragging:
            if (dragWindow_) {
                dragWindow_->Destroy();
                dragWindow_ = nullptr;
            }
            ColumnDragDrop(pt);
            return;
        case HeaderMode::Pressed:
            RedrawControl();
            SendEvent(EVT_REPORT_CLICK, nullptr, column, nullptr, pt);
            if (column->sortable_) {
                const bool sorted = std::find(sortOrder_.begin(), sortOrder_.end(), column) != sortOrder_.end();
                // A column already in the sort order flips its direction; a new one starts
                // ascending. The rows are rebuilt before the event, so its handlers see the new
                // order.
                SetSortColumn(column, sorted ? !column->ascending_ : true);
                Populate();
                SendEvent(EVT_REPORT_SORT_CHANGED, nullptr, column, nullptr, pt);
            }
            return;
        case HeaderMode::None: break;
    }
    // The release did not belong to the header, so other handlers get it.
    e.Skip();
}

// A drag or press is called off, while a resize just ends and keeps the width reached so far.
void ReportControl::OnCaptureLost(wxMouseCaptureLostEvent&) {
    if (headerMode_ == HeaderMode::Dragging || headerMode_ == HeaderMode::Pressed) {
        CancelColumnDrag();
        return;
    }
    headerMode_ = HeaderMode::None;
    pressedColumn_ = nullptr;
}

}  // namespace kit
