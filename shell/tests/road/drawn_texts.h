// The texts a window of the program draws itself, as a user reads them on the screen. The
// driver stands between the toolkit's drawing and the text library it draws through, so it
// sees each text a window paints (a list's cells and captions, which no toolkit control
// holds), and how the window left it: whole, cut and ended in dots, or cut by the side of
// the area the window could draw in.
#pragma once

#include <string>
#include <vector>

class wxWindow;

namespace road {

// A text as it was drawn: from where to where it reached across, and the part of the window
// its drawing could reach then (the window's area, or the cell it was held to), in the
// drawing's own units.
struct DrawnText {
    std::string text;
    double left = 0, right = 0;
    double clipLeft = 0, clipRight = 0;
};

// The texts `w` and the windows inside it draw when they paint now, in drawing order.
std::vector<std::string> DrawnTexts(wxWindow* w);
std::vector<DrawnText> DrawnTextsWithPlaces(wxWindow* w);

// Whether a drawn text is a text its window cut to fit and ended in dots.
bool EndsInDots(const std::string& text);
// Whether a text reaches past the left or right side of what its drawing could reach: a
// user sees it cut there, against the edge.
bool CutAtASide(const DrawnText& text);

}  // namespace road
