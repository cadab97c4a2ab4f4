// The program's status text: drawn at once when its text changes, so a worker's progress
// shows immediately, in its own font and colour over the parent's background, centred
// vertically, never wrapped (the window clips it).
#pragma once

#include <wx/window.h>

#include <string>

#include "ui/text_font.h"

namespace ui {

class CInfoStatic : public wxWindow, public ITextFont {
public:
    explicit CInfoStatic(float pointSize);
    // Makes the window (as a dialog's factory does for a template control).
    bool Create(wxWindow* parent, int id, const wxRect& rect);

    // Alignment: 0 left, 1 centre, 2 right. Draws at once when the text changed.
    void SetText(const std::u16string& text, int alignment);
    const std::u16string& Text() const { return text_; }
    int Alignment() const { return alignment_; }
    int DrawCount() const { return draws_; }

private:
    void OnPaint(wxPaintEvent&);
    void Draw(wxDC& dc);

    std::u16string text_;
    int alignment_ = 1;
    int draws_ = 0;
};

}  // namespace ui
