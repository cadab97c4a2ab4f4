// Two small static controls of dialogs. CSimpleTextStatic is a section heading: a filled,
// framed band with bold text, its text taken once when the control is made. CSimpleStatic is
// a label drawn over the parent's background, its window text read again at every drawing,
// optionally centred vertically as a block of several lines.
#pragma once

#include <wx/control.h>

#include <cstdint>
#include <string>

#include "kit/draw_text.h"
#include "ui/text_font.h"

namespace ui {

class CSimpleTextStatic : public wxControl, public ITextFont {
public:
    CSimpleTextStatic();
    // Makes the window (as a dialog's factory does for a template control) with its window text.
    bool Create(wxWindow* parent, int id, const wxRect& rect, const wxString& windowText);

    void SetTextColorArgb(uint32_t argb) override { textArgb_ = argb; }
    uint32_t HeadingTextArgb() const { return textArgb_; }
    const std::u16string& Text() const { return text_; }
    bool FrameFixed() const { return frameFixed_; }
    // Everything the control shows, into any device context.
    void Draw(wxDC& dc);

private:
    void OnPaint(wxPaintEvent&);

    uint32_t fillArgb_ = 0xFFDDE7EE, frameArgb_ = 0xFFC5C5C5, textArgb_ = 0xFF00156E;
    bool frameFixed_ = false;
    int marginLeft_ = 6, marginTop_ = 0, marginRight_ = 0, marginBottom_ = 0;
    std::u16string text_;
    int alignment_ = 0;  // near, centre, far
    bool takeWindowText_ = true;
};

class CSimpleStatic : public wxControl {
public:
    CSimpleStatic() = default;
    bool Create(wxWindow* parent, int id, const wxRect& rect, const wxString& windowText);

    uint32_t Format() const { return format_; }
    void SetFormat(uint32_t format) { format_ = format; }
    // How often the text block was measured for vertical centring.
    int MeasureCount() const { return measures_; }
    void Draw(wxDC& dc);

private:
    void OnPaint(wxPaintEvent&);

    std::u16string text_;
    uint32_t format_ = kit::DT_VCENTER | kit::DT_WORDBREAK;
    int measures_ = 0;
};

}  // namespace ui
