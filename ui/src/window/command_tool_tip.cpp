/*
 * Shows a delayed popup tip for the item under the pointer. The mouse handlers bound by the Attach
 * overloads feed Track, which notes a pending target and starts a one-shot timer; OnTimer checks
 * that target again, fetches its content, then sizes, places and shows the popup. Leaving,
 * pressing, turning the wheel or deactivating the frame ends in Hide, which drops both the pending
 * and the shown target. The text is broken into lines once, in SetContent, and Paint draws those
 * stored lines.
 */
#include "ui/command_tool_tip.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>

namespace ui {

// Fills lines greedily: a piece joins the current line as long as the whole line, measured anew,
// stays within width. With one unit per character and width 5, "ab cd ef" becomes the pieces "ab",
// " cd" and " ef"; "ab cd" measures 5 and fits, the third piece would make 8, so the result is "ab
// cd" and "ef".
std::vector<wxString> WrapTipText(const wxString& text, int width, const std::function<int(const wxString&)>& measure) {
    // Characters of scripts written without spaces may break anywhere.
    auto breaksAnywhere = [](wxUniChar c) { return c.GetValue() >= 0x2E80; };
    std::vector<wxString> lines;
    // The '\0' turns off wxSplit's default backslash escape, so a backslash before a line break
    // stays plain text.
    for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
        // Pieces: a word with the spaces before it, or one character that breaks anywhere.
        std::vector<wxString> pieces;
        wxString piece;
        bool inWord = false;
        for (wxUniChar c : paragraph) {
            if (breaksAnywhere(c)) {
                if (!piece.empty()) pieces.push_back(piece);
                pieces.push_back(wxString(c));
                piece.clear();
                inWord = false;
            } else if (c == ' ' && inWord) {
                // Only the first space after a word ends the piece; further spaces join the next
                // one, so "a  b" gives "a" and "  b".
                pieces.push_back(piece);
                piece = c;
                inWord = false;
            } else {
                piece += c;
                inWord = inWord || c != ' ';
            }
        }
        if (!piece.empty()) pieces.push_back(piece);

        wxString line;
        for (wxString p : pieces) {
            if (!line.empty() && measure(line + p) > width) {
                lines.push_back(line);
                line.clear();
                // The spaces that parted the words would indent the new line. The loop variable is
                // a copy, so the trim leaves the stored piece alone.
                p.Trim(false);
            }
            if (line.empty() && measure(p) > width) {
                // A word wider than the tip breaks between its characters.
                for (wxUniChar c : p) {
                    // The check for an empty line lets a single character wider than the tip still
                    // take a line of its own, without empty lines before it.
                    if (!line.empty() && measure(line + c) > width) {
                        lines.push_back(line);
                        line.clear();
                    }
                    line += c;
                }
                // The rest of the broken word stays in line, so the next piece can follow on
                // behind it.
                continue;
            }
            line += p;
        }
        lines.push_back(line);
    }
    return lines;
}

class CCommandToolTip::TipWindow : public wxPopupWindow {
public:
    explicit TipWindow(wxWindow* parent) : wxPopupWindow(parent, wxBORDER_NONE) {
        // The buffered paint DC needs this style; no separate erase comes first, as Paint covers
        // the whole client area.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxAutoBufferedPaintDC dc(this);
            Paint(dc);
        });
    }

    // Measures with the same fonts, margins and gaps that Paint uses; a change to one must be made
    // in the other, or the text no longer fits the window.
    void SetContent(const CommandTipContent& c) {
        content_ = c;
        wxClientDC dc(this);
        const wxFont normal = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
        wxFont bold = normal;
        bold.MakeBold();
        const int imageWidth = content_.image.IsOk() ? content_.image.GetWidth() + 2 * kGap : 0;
        const int textWidth = kMaxWidth - 2 * (kMargin + kBorder) - imageWidth;
        auto lines = [&](const wxString& text, const wxFont& font) {
            // The measuring callback depends on the font selected in the DC, so it has to be set
            // before wrapping.
            dc.SetFont(font);
            return text.empty() ? std::vector<wxString>{}
                                : WrapTipText(text, textWidth, [&](const wxString& s) { return dc.GetTextExtent(s).x; });
        };
        title_ = lines(content_.title, bold);
        description_ = lines(content_.description, normal);
        int w = 0, h = 0;
        dc.SetFont(bold);
        for (const wxString& l : title_) w = std::max(w, dc.GetTextExtent(l).x), h += dc.GetCharHeight();
        if (!title_.empty() && !description_.empty()) h += kGap;
        dc.SetFont(normal);
        for (const wxString& l : description_) w = std::max(w, dc.GetTextExtent(l).x), h += dc.GetCharHeight();
        // The image stands beside the text, so the taller of the two sets the height.
        if (content_.image.IsOk()) h = std::max(h, content_.image.GetHeight());
        SetClientSize(std::min(kMaxWidth, w + imageWidth + 2 * (kMargin + kBorder)), h + 2 * (kMargin + kBorder));
        Refresh(false);
    }

    // What the tip says, as a reader of the screen takes it: the title, then the description.
    wxString GetLabel() const override {
        return content_.title.empty() || content_.description.empty() ? content_.title + content_.description
                                                                       : content_.title + "\n" + content_.description;
    }

private:
    static constexpr int kGap = 3, kBorder = 1;

    void Paint(wxDC& dc) {
        const wxSize size = GetClientSize();
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK)));
        dc.DrawRectangle(wxPoint(0, 0), size);
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
        int x = kMargin + kBorder;
        const int top = kMargin + kBorder;
        if (content_.image.IsOk()) {
            dc.DrawBitmap(content_.image, x + kGap, top, true);
            x += content_.image.GetWidth() + 2 * kGap;
        }
        const wxFont normal = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
        wxFont bold = normal;
        bold.MakeBold();
        int y = top;
        dc.SetFont(bold);
        for (const wxString& l : title_) dc.DrawText(l, x, y), y += dc.GetCharHeight();
        // Without a description nothing is drawn below, so this gap shows only where SetContent
        // counted it too.
        if (!title_.empty()) y += kGap;
        dc.SetFont(normal);
        for (const wxString& l : description_) dc.DrawText(l, x, y), y += dc.GetCharHeight();
    }

    CommandTipContent content_;
    std::vector<wxString> title_, description_;
};

CCommandToolTip::CCommandToolTip() {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(); });
}

CCommandToolTip::~CCommandToolTip() {
    // Letting the shared pointer go first makes every lock() in the bound handlers fail, so events
    // that arrive during or after the teardown do nothing.
    self_.reset();
    timer_.Stop();
    if (tip_) tip_->Destroy();
}

// Finds the item by testing the button rectangles in order; between buttons it answers wxID_NONE,
// which makes Track hide the tip.
void CCommandToolTip::Attach(wxRibbonButtonBar* bar, ContentOf content) {
    Attach(
        bar,
        [bar](const wxPoint& at) {
            for (size_t i = 0; i < bar->GetButtonCount(); ++i) {
                const int id = bar->GetItemId(bar->GetItem(i));
                if (bar->GetItemRect(id).Contains(at)) return id;
            }
            return int(wxID_NONE);
        },
        std::move(content));
}

void CCommandToolTip::Attach(wxWindow* window, ItemAt itemAt, ContentOf content) {
    sources_.push_back({window, std::move(content)});
    // The windows may outlive this object: their handlers reach it only while it lives.
    std::weak_ptr<CCommandToolTip*> self = self_;
    window->Bind(wxEVT_MOTION, [self, window, itemAt = std::move(itemAt)](wxMouseEvent& e) {
        e.Skip();
        if (const auto me = self.lock()) (*me)->Track(window, itemAt(e.GetPosition()));
    });
    BindHiding(window);
}

// Both window overloads of Attach come through here. The insert into watchedFrames_ succeeds once
// per top-level frame, so further windows in a frame add no second activation handler.
void CCommandToolTip::BindHiding(wxWindow* window) {
    std::weak_ptr<CCommandToolTip*> self = self_;
    for (auto type : {wxEVT_LEAVE_WINDOW, wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_MOUSEWHEEL})
        window->Bind(type, [self](wxMouseEvent& e) {
            if (const auto me = self.lock()) (*me)->Hide();
            e.Skip();
        });
    // A dialog or menu that comes up over the window (by a key, by the program) takes the
    // pointer's leaving with it: the tip goes when the window's frame is no longer active.
    if (wxWindow* frame = wxGetTopLevelParent(window); frame && watchedFrames_.insert(frame).second)
        frame->Bind(wxEVT_ACTIVATE, [self](wxActivateEvent& e) {
            if (const auto me = self.lock(); me && !e.GetActive()) (*me)->Hide();
            e.Skip();
        });
}

// The whole window counts as one item, command 0, so moving about inside it neither restarts the
// delay nor hides the tip.
void CCommandToolTip::Attach(wxWindow* window, std::function<CommandTipContent()> content) {
    sources_.push_back({window, [content = std::move(content)](int) { return content(); }});
    std::weak_ptr<CCommandToolTip*> self = self_;
    for (auto type : {wxEVT_MOTION, wxEVT_ENTER_WINDOW})
        window->Bind(type, [self, window](wxMouseEvent& e) {
            if (const auto me = self.lock()) (*me)->Track(window, 0);
            e.Skip();
        });
    BindHiding(window);
}

void CCommandToolTip::Track(wxWindow* window, int command) {
    const Target t{window, command};
    // Motion events keep coming over the same item; returning here keeps them from restarting the
    // delay or making a shown tip flicker. Moving from command 5 to 6 gets past this, hides the
    // tip for 5 and waits the full delay for 6.
    if (t == pending_ || (shown_.window && t == shown_)) return;
    Hide();
    if (command == wxID_NONE) return;
    pending_ = t;
    timer_.StartOnce(kInitialDelayMs);
}

CommandTipContent CCommandToolTip::ContentFor(const Target& t) const {
    // The first source attached for a window wins.
    for (const Source& s : sources_)
        if (s.window == t.window) return s.content(t.command);
    return {};
}

void CCommandToolTip::OnTimer() {
    const Target t = pending_;
    // Cleared before the checks, so an early return leaves nothing pending and the next motion can
    // start a new delay.
    pending_ = {};
    if (!t.window || !t.window->IsShownOnScreen() || !t.window->IsEnabled()) return;
    // Only while the pointer is still over the window the tip is for.
    const wxPoint pointer = wxGetMousePosition();
    if (!t.window->GetScreenRect().Contains(pointer)) return;
    const CommandTipContent content = ContentFor(t);
    if (content.Empty()) return;
    if (!tip_) tip_ = new TipWindow(wxGetTopLevelParent(t.window));
    // Must come before the placement, which reads the size set here.
    tip_->SetContent(content);
    // Below the pointer, kept on its screen.
    wxPoint at(pointer.x, pointer.y + 20);
    const int display = wxDisplay::GetFromPoint(pointer);
    if (display != wxNOT_FOUND) {
        const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
        const wxSize size = tip_->GetSize();
        // std::clamp needs a lower bound no greater than the upper one; the inner max sees to that
        // when the tip is wider than the screen, which then starts at the left edge. For an area
        // from 0 to 1919 and a tip 300 wide, a pointer at 1800 gives 1619.
        at.x = std::clamp(at.x, area.x, std::max(area.x, area.GetRight() - size.x));
        // Too low for the screen, the tip goes above the pointer: with the bottom at 1079, the
        // pointer at 1060 and a height of 50, 1080 + 50 is too far, so y becomes 1006.
        if (at.y + size.y > area.GetBottom()) at.y = pointer.y - size.y - 4;
    }
    tip_->Position(at, wxSize(0, 0));
    tip_->Show();
    // From here on Track recognises the target as shown and leaves the tip alone.
    shown_ = t;
}

wxWindow* CCommandToolTip::ShownTip() const { return tip_ && tip_->IsShown() ? tip_ : nullptr; }

void CCommandToolTip::Hide() {
    timer_.Stop();
    pending_ = {};
    shown_ = {};
    // The popup is only hidden, not destroyed, so that OnTimer can use it again.
    if (tip_ && tip_->IsShown()) tip_->Hide();
}

}  // namespace ui
