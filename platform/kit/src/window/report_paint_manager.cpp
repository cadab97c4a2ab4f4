/*
 * Supplies the report control's look: default colours, fonts, the heights derived from them, and
 * the shared drawing helpers for gradients and frames. The constructor takes most defaults from
 * the system settings. Each font change goes through RefreshMetrics, so the cached heights stay in
 * step with the fonts.
 */
#include "kit/report_paint_manager.h"

#include <wx/dc.h>
#include <wx/dcscreen.h>
#include <wx/settings.h>

#include <algorithm>

#include "kit/report_control.h"

namespace kit {

// Red sits in the lowest byte and blue in the third: 0x00934A15 becomes red 0x15, green 0x4A, blue
// 0x93. The top byte is ignored.
wxColour FromColorref(uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The reverse of FromColorref; alpha is dropped and the top byte is zero.
uint32_t ToColorref(const wxColour& c) {
    return uint32_t(c.Red()) | (uint32_t(c.Green()) << 8) | (uint32_t(c.Blue()) << 16);
}

namespace {

// Adding 0.5 before the cut to a whole number rounds to nearest: 10 and 21 at 0.5 give 15.5,
// stored as 16.
wxColour Mix(const wxColour& a, const wxColour& b, double t) {
    auto ch = [t](int x, int y) { return static_cast<unsigned char>(std::clamp(x + (y - x) * t + 0.5, 0.0, 255.0)); };
    return wxColour(ch(a.Red(), b.Red()), ch(a.Green(), b.Green()), ch(a.Blue(), b.Blue()));
}

// A screen DC lets fonts be measured before there is a window to paint.
int FontHeight(const wxFont& font) {
    wxScreenDC dc;
    dc.SetFont(font);
    return dc.GetCharHeight();
}

}  // namespace

void FillGradient(wxDC& dc, const wxRect& r, const wxColour& from, const wxColour& to, double factor) {
    if (r.IsEmpty()) return;
    // At 0.5 the middle colour already lies on the straight blend, so one pass gives the same
    // picture. Factors at or beyond 0 and 1 are drawn as a plain gradient too.
    if (factor <= 0.0 || factor >= 1.0 || std::abs(factor - 0.5) < 1e-9) {
        dc.GradientFillLinear(r, from, to, wxSOUTH);
        return;
    }
    // Two linear halves meeting at the colour `factor` of the way.
    const wxColour mid = Mix(from, to, factor);
    wxRect top = r, bottom = r;
    top.height = r.height / 2;
    bottom.y += top.height;
    // The lower half takes the odd pixel: height 21 splits into 10 and 11, leaving no gap.
    bottom.height = r.height - top.height;
    dc.GradientFillLinear(top, from, mid, wxSOUTH);
    dc.GradientFillLinear(bottom, mid, to, wxSOUTH);
}

// The first two strips stop one pixel short, so the top right and bottom left corners take the
// bottomRight colour.
void Draw3dRect(wxDC& dc, const wxRect& r, const wxColour& topLeft, const wxColour& bottomRight) {
    if (r.width <= 0 || r.height <= 0) return;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(topLeft));
    dc.DrawRectangle(r.x, r.y, r.width - 1, 1);
    dc.DrawRectangle(r.x, r.y, 1, r.height - 1);
    dc.SetBrush(wxBrush(bottomRight));
    dc.DrawRectangle(r.x + r.width - 1, r.y, 1, r.height);
    dc.DrawRectangle(r.x, r.y + r.height - 1, r.width, 1);
}

ReportPaintManager::ReportPaintManager() {
    controlBack.standard = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    text.standard = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    highlight.standard = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    highlightText.standard = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    gridLine.standard = wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT);
    headerLight.standard = wxColour(0xFC, 0xFC, 0xFC);
    headerDark.standard = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    headerFrame.standard = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    captionText.standard = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
    // Copies the value set above, so controlBack has to be filled first.
    groupBack.standard = controlBack.standard;
    groupText.standard = wxColour(0x15, 0x4A, 0x93);
    groupLine.standard = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    groupBoxBack.standard = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    groupBoxShade.standard = headerDark.standard;
    textFont_ = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    captionFont_ = textFont_;
    // Comes last because it measures both fonts.
    RefreshMetrics();
}

// Rows all have one height, whatever the arguments.
int ReportPaintManager::GetRowHeight(wxDC&, const ReportRow&, int) { return rowHeight_; }

// A text font 13 high gives rows of 17, and one of 10 gives the minimum of 16. A caption font of
// 13 gives a header of 21.
void ReportPaintManager::RefreshMetrics() {
    rowHeight_ = std::max(FontHeight(textFont_) + 4, 16);
    headerHeight_ = FontHeight(captionFont_) + 8;
}

void ReportPaintManager::SetTextFont(const wxFont& f) {
    textFont_ = f;
    RefreshMetrics();
}

void ReportPaintManager::SetCaptionFont(const wxFont& f) {
    captionFont_ = f;
    RefreshMetrics();
}

}  // namespace kit
