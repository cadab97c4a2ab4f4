/*
 * Draws one text on the parent's background colour, with font and colour taken from ITextFont.
 * SetText stores the text and, if the control is visible, repaints it at once; otherwise the
 * stored text waits for the next paint.
 */
#include "ui/info_static.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

#include "kit/wx_text.h"

namespace ui {

CInfoStatic::CInfoStatic(float pointSize) : ITextFont(pointSize) {}

bool CInfoStatic::Create(wxWindow* parent, int id, const wxRect& rect) {
    if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE)) return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CInfoStatic::OnPaint, this);
    return true;
}

void CInfoStatic::SetText(const std::u16string& text, int alignment) {
    alignment_ = alignment;
    if (text == text_) return;
    text_ = text;
    if (!GetHandle() || !IsShownOnScreen()) return;  // shown at the next paint
    Refresh(false);
    // Paints now instead of at the next idle moment, so the text appears even while this thread
    // stays busy.
    Update();
}

void CInfoStatic::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc);
}

void CInfoStatic::Draw(wxDC& dc) {
    ++draws_;
    const wxSize size = GetClientSize();
    const wxColour back = GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour();
    dc.SetBackground(wxBrush(back));
    dc.Clear();
    if (text_.empty()) return;
    if (const wxFont* f = Font()) dc.SetFont(*f);
    const uint32_t argb = TextColorArgb();
    // Unpacks alpha, red, green and blue from the top byte down: 0xFF3C8DDE gives red 0x3C, green
    // 0x8D, blue 0xDE, opaque.
    dc.SetTextForeground(wxColour((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF));
    const wxString text = kit::ToWx(text_);
    wxCoord w = 0, h = 0;
    dc.GetTextExtent(text, &w, &h);
    int x = 0;
    // 1 centres, 2 aligns right, other values stay left: for a width of 200 and text 80 wide, x is
    // 60, 120 or 0.
    if (alignment_ == 1) x = (size.x - w) / 2;
    else if (alignment_ == 2) x = size.x - w;
    dc.DrawText(text, x, (size.y - h) / 2);
}

}  // namespace ui
