// How the report control looks: fonts, colours, grid and header styles, and the row height,
// which a program's paint manager may answer per row.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

#include <cstdint>
#include <optional>

class wxDC;

namespace kit {

class ReportRow;

// COLORREF (0x00BBGGRR) to a colour and back.
wxColour FromColorref(uint32_t colorref);
uint32_t ToColorref(const wxColour& c);

// A colour with the theme's value and an optional one set by the program, which wins.
struct ReportColour {
    wxColour standard;
    std::optional<wxColour> custom;
    wxColour Get() const { return custom ? *custom : standard; }
};

// Fills `r` with a vertical gradient from `from` (top) to `to` (bottom); `factor` moves the
// midpoint colour towards `to` (0.5 is linear).
void FillGradient(wxDC& dc, const wxRect& r, const wxColour& from, const wxColour& to, double factor);
// A one-pixel frame: `topLeft` on the top and left edges, `bottomRight` on the others.
void Draw3dRect(wxDC& dc, const wxRect& r, const wxColour& topLeft, const wxColour& bottomRight);

inline constexpr int kGridNone = 0, kGridSolid = 1;

class ReportPaintManager {
public:
    ReportPaintManager();
    virtual ~ReportPaintManager() = default;
    ReportPaintManager(const ReportPaintManager&) = delete;
    ReportPaintManager& operator=(const ReportPaintManager&) = delete;

    // Height of a row when the columns span `totalWidth` pixels.
    virtual int GetRowHeight(wxDC& dc, const ReportRow& row, int totalWidth);
    int GetBaseRowHeight() const { return rowHeight_; }
    int GetHeaderHeight() const { return headerHeight_; }
    // Recomputes heights after a font or style change.
    void RefreshMetrics();

    void SetTextFont(const wxFont& f);
    const wxFont& GetTextFont() const { return textFont_; }
    void SetCaptionFont(const wxFont& f);
    const wxFont& GetCaptionFont() const { return captionFont_; }

    // 0 flat header, any other a shaded one.
    void SetColumnStyle(int style) { columnStyle_ = style; }
    int GetColumnStyle() const { return columnStyle_; }
    void SetHorizontalGridStyle(int style) { hGrid_ = style; }
    int GetHorizontalGridStyle() const { return hGrid_; }
    void SetVerticalGridStyle(int style) { vGrid_ = style; }
    int GetVerticalGridStyle() const { return vGrid_; }

    ReportColour controlBack, text, highlight, highlightText, gridLine;
    ReportColour headerLight, headerDark, headerFrame, captionText;
    ReportColour groupBack, groupText, groupLine;
    // The group-by box: its background, and the face of the column buttons in it.
    ReportColour groupBoxBack, groupBoxShade;
    double headerGradientFactor = 0.5;

private:
    wxFont textFont_, captionFont_;
    int rowHeight_ = 18, headerHeight_ = 22;
    int columnStyle_ = 1, hGrid_ = kGridNone, vGrid_ = kGridNone;
};

}  // namespace kit
