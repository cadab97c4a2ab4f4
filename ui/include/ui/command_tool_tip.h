// Tool tips of the command bars: once the pointer has rested on a command for a moment, a
// tip shows the command's picture beside its title (bold) and its description, wrapped to a
// narrow width. The toolkit's own tips show text only, so the bars give them no text and
// this window takes their place.
#pragma once

#include <wx/bitmap.h>
#include <wx/popupwin.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class wxRibbonButtonBar;

namespace ui {

struct CommandTipContent {
    wxBitmap image;
    wxString title, description;
    bool Empty() const { return title.empty() && description.empty(); }
};

// Breaks `text` into lines no wider than `width` as `measure` gives widths: at spaces where
// a line has one, else between characters (texts without spaces, such as Chinese). Line
// breaks in the text are kept.
std::vector<wxString> WrapTipText(const wxString& text, int width, const std::function<int(const wxString&)>& measure);

class CCommandToolTip {
public:
    static constexpr int kMaxWidth = 180, kInitialDelayMs = 800, kMargin = 2;
    using ContentOf = std::function<CommandTipContent(int commandId)>;
    // The item (a command id, a tab's index) under a point of the window; wxID_NONE for none.
    using ItemAt = std::function<int(const wxPoint& client)>;

    CCommandToolTip();
    ~CCommandToolTip();
    CCommandToolTip(const CCommandToolTip&) = delete;
    CCommandToolTip& operator=(const CCommandToolTip&) = delete;

    // Tips for the buttons of `bar`, by their command ids.
    void Attach(wxRibbonButtonBar* bar, ContentOf content);
    // Tips for the items of `window` that `itemAt` finds under the pointer.
    void Attach(wxWindow* window, ItemAt itemAt, ContentOf content);
    // One tip for the whole of `window`.
    void Attach(wxWindow* window, std::function<CommandTipContent()> content);

    // The tip's window while it is shown, else null.
    wxWindow* ShownTip() const;
    void Hide();

private:
    struct Target {
        wxWindow* window = nullptr;
        int command = wxID_NONE;
        bool operator==(const Target& o) const { return window == o.window && command == o.command; }
    };
    void Track(wxWindow* window, int command);
    void BindHiding(wxWindow* window);
    void OnTimer();
    CommandTipContent ContentFor(const Target& t) const;

    class TipWindow;
    TipWindow* tip_ = nullptr;
    wxTimer timer_;
    Target pending_, shown_;
    struct Source {
        wxWindow* window;
        ContentOf content;
    };
    std::vector<Source> sources_;
    std::set<wxWindow*> watchedFrames_;  // the frames whose deactivation hides the tip (only compared)
    std::shared_ptr<CCommandToolTip*> self_ = std::make_shared<CCommandToolTip*>(this);
};

}  // namespace ui
