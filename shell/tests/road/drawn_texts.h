// The texts a window of the program draws itself, as a user reads them on the screen. The
// driver stands between the toolkit's drawing and the text library it draws through, so it
// sees each text a window paints (a list's cells and captions, which no toolkit control
// holds), and how the window left it: whole, cut and ended in dots, or cut by the left side
// of the area the window could draw in.
#pragma once

#include <string>
#include <vector>

class wxWindow;

namespace road {

// A text as it was drawn: where it began, and the left side of the part of the window its
// drawing could reach then (the window's area, or the cell it was held to), in the drawing's
// own units, as are its top and its width.
struct DrawnText {
    std::string text;
    double left = 0, clipLeft = 0;
    int top = 0, width = 0;
};

// The texts `w` and the windows inside it draw when they paint now, in drawing order.
std::vector<std::string> DrawnTexts(wxWindow* w);
std::vector<DrawnText> DrawnTextsWithPlaces(wxWindow* w);

// Whether a drawn text is a text its window cut to fit and ended in dots.
bool EndsInDots(const std::string& text);
// Whether a text begins left of what its drawing could reach: a user sees it cut there,
// against the edge. (A list wider than its window shows its last columns cut at its right
// edge until it is scrolled there.)
bool CutAtTheLeft(const DrawnText& text);

}  // namespace road
