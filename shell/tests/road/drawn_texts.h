// The texts a window of the program draws itself, as a user reads them on the screen. The
// driver stands between the toolkit's drawing and the text library it draws through, so it
// sees each text a window paints (a list's cells and captions, which no toolkit control
// holds), and how the window left it: whole, or cut and ended in dots.
#pragma once

#include <string>
#include <vector>

class wxWindow;

namespace road {

// The texts `w` and the windows inside it draw when they paint now, in drawing order.
std::vector<std::string> DrawnTexts(wxWindow* w);

// Whether a drawn text is a text its window cut to fit and ended in dots.
bool EndsInDots(const std::string& text);

}  // namespace road
