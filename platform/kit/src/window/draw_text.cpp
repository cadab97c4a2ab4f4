/*
 * Lays out and draws text under DT_ format flags on a wxDC. LayoutTextLines removes mnemonic
 * marks, splits or wraps the text and adds ellipses; KitDrawText takes those lines and either
 * measures them into the rectangle or draws them aligned and clipped.
 */
#include "kit/draw_text.h"

#include <wx/dcclient.h>

#include <memory>

namespace kit {
namespace {

// "&x" marks a mnemonic, "&&" stands for one ampersand.
wxString StripPrefixes(const wxString& text) {
    wxString out;
    for (size_t i = 0; i < text.length(); ++i) {
        // Skips the mark and copies the next character as it is, so "A && &B" gives "A & B"; a
        // mark at the very end is dropped.
        if (text[i] == '&' && i + 1 < text.length()) ++i;
        else if (text[i] == '&') continue;
        out += text[i];
    }
    return out;
}

int Width(wxDC& dc, const wxString& s) { return dc.GetTextExtent(s).x; }

// Breaks one paragraph at spaces so each line fits; a word wider than the line keeps a line of
// its own.
void WrapParagraph(wxDC& dc, const wxString& para, int width, std::vector<wxString>& out) {
    wxString line;
    size_t i = 0;
    while (i < para.length()) {
        size_t end = i;
        while (end < para.length() && para[end] != ' ') ++end;
        const wxString word = para.substr(i, end - i);
        const wxString candidate = line.empty() ? word : line + " " + word;
        // At 10 pixels a character and width 70, "one two three" breaks after "one two", which
        // fits exactly.
        if (!line.empty() && Width(dc, candidate) > width) {
            out.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
        i = end;
        while (i < para.length() && para[i] == ' ') ++i;
    }
    // Runs for an empty paragraph too, so blank lines keep their height.
    out.push_back(line);
}

wxString EndEllipsis(wxDC& dc, const wxString& line, int width) {
    if (Width(dc, line) <= width) return line;
    wxString cut = line;
    while (!cut.empty() && Width(dc, cut + "...") > width) cut.RemoveLast();
    // If not even the dots fit, they are returned alone.
    return cut + "...";
}

}  // namespace

std::vector<wxString> LayoutTextLines(wxDC& dc, const wxString& text, int width, uint32_t format) {
    const wxString plain = (format & DT_NOPREFIX) ? text : StripPrefixes(text);
    std::vector<wxString> lines;
    if (format & DT_SINGLELINE) {
        wxString one = plain;
        // Line breaks vanish without a space in their place: "a\r\nb" becomes "ab".
        one.Replace("\r", "");
        one.Replace("\n", "");
        lines.push_back(one);
    } else {
        wxString rest = plain;
        rest.Replace("\r\n", "\n");
        size_t start = 0;
        // Text ending in a line break gives a last empty line, and empty text gives one line, so
        // the result is never empty.
        while (true) {
            const size_t nl = rest.find('\n', start);
            const wxString para = rest.substr(start, nl == wxString::npos ? wxString::npos : nl - start);
            if (format & DT_WORDBREAK) WrapParagraph(dc, para, width, lines);
            else lines.push_back(para);
            if (nl == wxString::npos) break;
            start = nl + 1;
        }
    }
    // Applied after wrapping, so each line is shortened by itself.
    if (format & DT_END_ELLIPSIS)
        for (wxString& line : lines) line = EndEllipsis(dc, line, width);
    return lines;
}

int KitDrawText(wxDC& dc, const wxString& text, wxRect& rect, uint32_t format) {
    const std::vector<wxString> lines = LayoutTextLines(dc, text, rect.width, format);
    const int lineHeight = dc.GetCharHeight();
    const int height = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        // Only a single line sets the width; several lines keep the one they were laid out in.
        if (lines.size() == 1) rect.width = Width(dc, lines[0]);
        rect.height = height;
        return height;
    }
    int y = rect.y;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) y = rect.y + (rect.height - lineHeight) / 2;
        else if (format & DT_BOTTOM) y = rect.GetBottom() + 1 - lineHeight;
    }
    // Declared outside the block so that the clipping lasts until the drawing is done.
    std::unique_ptr<wxDCClipper> clip;
    if (!(format & DT_NOCLIP)) {
        // Clipped to nothing, nothing shows.
        if (rect.IsEmpty()) return height;
        clip = std::make_unique<wxDCClipper>(dc, rect);
    }
    for (const wxString& line : lines) {
        int x = rect.x;
        const int w = Width(dc, line);
        // A line wider than the rectangle starts left of it and hangs over evenly on both sides.
        if (format & DT_CENTER) x = rect.x + (rect.width - w) / 2;
        else if (format & DT_RIGHT) x = rect.GetRight() + 1 - w;
        dc.DrawText(line, x, y);
        y += lineHeight;
    }
    return height;
}

}  // namespace kit
