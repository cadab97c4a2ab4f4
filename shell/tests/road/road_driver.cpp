// The road tests' driver: a shared library preloaded into the built program, so the program
// itself carries no test code. It sees the program only as wx windows: dialogs by the name
// the kit gives them ("dialog-<template id>"), controls by their ids (equal to the template's
// control ids), the main frame by its window name. It runs a script named by ROAD_SCRIPT,
// one step a line, and writes one line per step to ROAD_OUT ("ok ...", "fail ...", and the
// texts the step reads), so the test decides the steps and checks what they left.
//
// Steps (words separated by blanks; ids are decimal):
//   wait-dialog <template>      a modal dialog of that template is on top
//   wait-box                    a message box is on top; its text is printed
//   wait-idle                   no modal dialog is open
//   wait-frame                  the main frame is shown
//   wait-title <text>           the main frame's title contains the text
//   wait-text <id> <text>       the control's text (in the top window) contains the text
//   wait-enabled <id>           the control is enabled
//   set <id> <text>             a text field, combo box, choice or check box (0/1) takes a value
//   select <id> <index>         a choice or combo box takes the item at the index
//   click <id>                  the button of that id in the top window is pressed
//   command <id>                the main frame gets the command (ribbon, menu)
//   key <id> home|end|up|down   the control gets the key
//   dclick-row <id>             double clicks on the report control's rows, from the bottom
//                               up, until the frame's title or ribbon tab changes or a
//                               dialog opens
//   text <id>                   prints the control's text
//   title                       prints the main frame's title
//   shot <name>                 saves the top window's picture as <ROAD_SHOTS>/<name>.png
//   tab <index>                 the ribbon's tab of that index is chosen, as by a click
//   wait-tab <index>            the ribbon's active tab is the one of that index
//   wait-shown <text>           some shown window of the main frame shows the text
//   close                       closes the main frame as the user would
//   mark <text>                 only prints its line (the test waits for it)
//   wait-file <path>            the file exists (the test made it: its part is done)
//   choose <path>               the folder or file dialog on top takes the path (a file
//                               pattern must match one file) and is accepted, as by its OK
// A click's event is queued, so the dialog it closes may still be on top at the next step: the
// waits for a dialog or a box look past a dialog clicked in until it has closed or another
// one has come over it.
// A wait gives up after ROAD_WAIT_MS (default 120000: room for a slow two-core machine) and
// fails the step; the first failed step ends the script.
#include <dlfcn.h>
#include <glob.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
    std::string verb, line;
    std::vector<std::string> words;  // after the verb
    std::string Rest(size_t from) const {
        std::string s;
        for (size_t i = from; i < words.size(); ++i) s += (i > from ? " " : "") + words[i];
        return s;
    }
};

std::string Env(const char* name, const char* fallback = "") {
    const char* v = ::getenv(name);
    return v ? v : fallback;
}

wxRibbonBar* Ribbon(wxWindow* root) {
    if (!root) return nullptr;
    std::vector<wxWindow*> todo{root};
    while (!todo.empty()) {
        wxWindow* w = todo.back();
        todo.pop_back();
        if (auto* r = dynamic_cast<wxRibbonBar*>(w)) return r;
        for (wxWindow* c : w->GetChildren())
            if (!c->IsTopLevel()) todo.push_back(c);
    }
    return nullptr;
}

wxRibbonButtonBar* ButtonBarWith(wxWindow* root, int id) {
    std::vector<wxWindow*> todo{root};
    while (!todo.empty()) {
        wxWindow* w = todo.back();
        todo.pop_back();
        if (auto* b = dynamic_cast<wxRibbonButtonBar*>(w); b && b->GetItemById(id)) return b;
        for (wxWindow* c : w->GetChildren())
            if (!c->IsTopLevel()) todo.push_back(c);
    }
    return nullptr;
}

std::string Utf8(const wxString& s) { return s.utf8_string(); }
wxString Wx(const std::string& s) { return wxString::FromUTF8(s); }

// Line ends inside a printed text would split the outcome file's lines.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = '|';
    return s;
}

wxFrame* MainFrame() {
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetName() == "MainFrame") return dynamic_cast<wxFrame*>(w);
    return nullptr;
}

// The text a window shows: a field's value, else its label.
std::string TextOf(wxWindow* w) {
    if (auto* t = dynamic_cast<wxTextCtrl*>(w)) return Utf8(t->GetValue());
    if (auto* c = dynamic_cast<wxComboBox*>(w)) return Utf8(c->GetValue());
    if (auto* c = dynamic_cast<wxChoice*>(w)) return Utf8(c->GetStringSelection());
    return Utf8(w->GetLabel());
}

// The shown window of that id under `root`, else any; the pages of a sheet share ids.
wxWindow* FindControl(wxWindow* root, int id) {
    wxWindow* any = nullptr;
    std::vector<wxWindow*> todo{root};
    while (!todo.empty()) {
        wxWindow* w = todo.back();
        todo.pop_back();
        if (w != root && w->GetId() == id) {
            if (w->IsShownOnScreen()) return w;
            if (!any) any = w;
        }
        for (wxWindow* c : w->GetChildren())
            if (!c->IsTopLevel()) todo.push_back(c);
    }
    return any;
}

// The largest shown window of that id: a list beside small controls that share its id.
wxWindow* Largest(wxWindow* root, int id) {
    wxWindow* best = nullptr;
    std::vector<wxWindow*> todo{root};
    while (!todo.empty()) {
        wxWindow* w = todo.back();
        todo.pop_back();
        if (w != root && w->GetId() == id && w->IsShownOnScreen()) {
            const wxSize z = w->GetSize();
            if (!best || z.x * z.y > best->GetSize().x * best->GetSize().y) best = w;
        }
        for (wxWindow* c : w->GetChildren())
            if (!c->IsTopLevel()) todo.push_back(c);
    }
    return best;
}

bool ShowsText(wxWindow* root, const std::string& text) {
    std::vector<wxWindow*> todo{root};
    while (!todo.empty()) {
        wxWindow* w = todo.back();
        todo.pop_back();
        if (w->IsShownOnScreen() && TextOf(w).find(text) != std::string::npos) return true;
        for (wxWindow* c : w->GetChildren())
            if (!c->IsTopLevel()) todo.push_back(c);
    }
    return false;
}

// A message box is a modal dialog the kit did not build from a template: its text is in its
// static texts.
std::string BoxText(wxDialog* d) {
    std::string text;
    for (wxWindow* c : d->GetChildren())
        if (dynamic_cast<wxStaticText*>(c)) text += (text.empty() ? "" : " ") + Utf8(c->GetLabel());
    return OneLine(text);
}

// The screen as the toolkit's drawing library reads it; looked up at run time so the driver
// needs nothing beyond wx and libc at link time.
bool SavePicture(wxWindow* w, const std::string& path) {
    using RootFn = void* (*)();
    using GrabFn = void* (*)(void*, int, int, int, int);
    using SaveFn = int (*)(void*, const char*, const char*, void**, ...);
    using UnrefFn = void (*)(void*);
    auto root = reinterpret_cast<RootFn>(::dlsym(RTLD_DEFAULT, "gdk_get_default_root_window"));
    auto grab = reinterpret_cast<GrabFn>(::dlsym(RTLD_DEFAULT, "gdk_pixbuf_get_from_window"));
    auto save = reinterpret_cast<SaveFn>(::dlsym(RTLD_DEFAULT, "gdk_pixbuf_save"));
    auto unref = reinterpret_cast<UnrefFn>(::dlsym(RTLD_DEFAULT, "g_object_unref"));
    if (!w || !root || !grab || !save || !unref) return false;
    w->Update();
    const wxRect r = w->GetScreenRect();
    if (r.IsEmpty()) return false;
    void* pixbuf = grab(root(), r.x, r.y, r.width, r.height);
    if (!pixbuf) return false;
    const int ok = save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    unref(pixbuf);
    return ok != 0;
}

class Driver : public wxEvtHandler, public wxModalDialogHook, public wxEventFilter {
public:
    Driver() {
        wxModalDialogHook::Register();
        wxEvtHandler::AddFilter(this);
    }

protected:
    // Dialogs are only noted here; they are answered from the timer, once their loop runs.
    int Enter(wxDialog* d) override {
        modal_.push_back(d);
        return wxID_NONE;
    }
    void Exit(wxDialog* d) override {
        if (d == answered_) answered_ = nullptr;
        for (size_t i = modal_.size(); i-- > 0;)
            if (modal_[i] == d) {
                modal_.erase(modal_.begin() + static_cast<long>(i));
                break;
            }
    }
    // The first event after the application object exists starts the script.
    int FilterEvent(wxEvent&) override {
        if (!started_ && wxTheApp) {
            started_ = true;
            Load();
            // A timer needs the application's traits, so it is made only now.
            timer_ = new wxTimer(this);
            Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
            timer_->Start(25);
        }
        return Event_Skip;
    }

private:
    void Load() {
        out_.open(Env("ROAD_OUT", "/dev/null"), std::ios::app);
        shots_ = Env("ROAD_SHOTS");
        waitLimit_ = std::chrono::milliseconds(std::atol(Env("ROAD_WAIT_MS", "120000").c_str()));
        std::ifstream in(Env("ROAD_SCRIPT"));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::istringstream words(line);
            Step s;
            s.line = line;
            if (!(words >> s.verb) || s.verb[0] == '#') continue;
            for (std::string w; words >> w;) s.words.push_back(w);
            steps_.push_back(std::move(s));
        }
        Print("start " + std::to_string(steps_.size()) + " steps");
    }

    void Print(const std::string& line) {
        out_ << line << '\n';
        out_.flush();
    }

    wxDialog* TopDialog() const { return modal_.empty() ? nullptr : modal_.back(); }
    wxWindow* TopWindow() const {
        if (wxDialog* d = TopDialog()) return d;
        return MainFrame();
    }
    static bool IsChooser(wxDialog* d) { return dynamic_cast<wxDirDialog*>(d) || dynamic_cast<wxFileDialog*>(d); }
    static bool IsBox(wxDialog* d) { return d && !d->GetName().StartsWith("dialog-") && !IsChooser(d); }

    void Tick() {
        if (next_ >= steps_.size() || busy_) return;
        busy_ = true;
        const Step& s = steps_[next_];
        if (!begun_) {
            begun_ = true;
            stepStart_ = Clock::now();
            scanY_ = -1;
        }
        std::string detail;
        const int result = Run(s, detail);
        if (result != 0) {
            Print((result > 0 ? "ok " : "fail ") + s.line + (detail.empty() ? "" : "\t" + detail));
            begun_ = false;
            next_ = result > 0 ? next_ + 1 : steps_.size();
            if (next_ >= steps_.size()) Print(result > 0 ? "end" : "stopped");
        } else if (Clock::now() - stepStart_ > waitLimit_) {
            Print("fail " + s.line + "\ttimed out" + (detail.empty() ? "" : ": " + detail));
            next_ = steps_.size();
            Print("stopped");
        }
        busy_ = false;
    }

    int Id(const Step& s, size_t i) const { return i < s.words.size() ? std::atoi(s.words[i].c_str()) : 0; }

    // 1 done, 0 not yet (waits), -1 failed.
    int Run(const Step& s, std::string& detail) {
        const std::string& v = s.verb;
        wxWindow* top = TopWindow();
        if ((v == "wait-dialog" || v == "wait-box") && TopDialog() && TopDialog() == answered_)
            return (detail = "the dialog clicked in is still on top", 0);
        if (v == "wait-dialog") {
            wxDialog* d = TopDialog();
            if (d) detail = "top is " + Utf8(d->GetName());
            return d && d->IsShown() && d->GetName() == "dialog-" + s.words.at(0) ? 1 : 0;
        }
        if (v == "wait-box") {
            wxDialog* d = TopDialog();
            if (!IsBox(d) || !d->IsShown()) return 0;
            detail = BoxText(d);
            return 1;
        }
        if (v == "wait-idle") return modal_.empty() ? 1 : (detail = Utf8(TopDialog()->GetName()), 0);
        if (v == "mark") return 1;
        if (v == "choose") return Choose(s.Rest(0), detail);
        if (v == "wait-file") return ::access(s.Rest(0).c_str(), F_OK) == 0 ? 1 : 0;
        if (v == "wait-frame") return MainFrame() && MainFrame()->IsShown() ? 1 : 0;
        if (v == "wait-title") {
            wxFrame* f = MainFrame();
            if (f) detail = Utf8(f->GetTitle());
            return f && Utf8(f->GetTitle()).find(s.Rest(0)) != std::string::npos ? 1 : 0;
        }
        if (v == "wait-text" || v == "wait-enabled") {
            wxWindow* c = top ? FindControl(top, Id(s, 0)) : nullptr;
            if (!c) return 0;
            detail = OneLine(TextOf(c));
            if (v == "wait-enabled") return c->IsEnabled() ? 1 : 0;
            return detail.find(s.Rest(1)) != std::string::npos ? 1 : 0;
        }
        if (v == "title") {
            wxFrame* f = MainFrame();
            if (!f) return -1;
            detail = Utf8(f->GetTitle());
            return 1;
        }
        if (v == "wait-shown") {
            wxFrame* f = MainFrame();
            return f && ShowsText(f, s.Rest(0)) ? 1 : 0;
        }
        if (v == "tab" || v == "wait-tab") {
            wxRibbonBar* r = Ribbon(MainFrame());
            if (!r) return (detail = "no ribbon", -1);
            const int want = Id(s, 0);
            detail = std::to_string(r->GetActivePage());
            if (v == "wait-tab") return r->GetActivePage() == want ? 1 : 0;
            if (!r->SetActivePage(static_cast<size_t>(want))) return (detail = "no tab", -1);
            auto* e = new wxRibbonBarEvent(wxEVT_RIBBONBAR_PAGE_CHANGED, r->GetId(), r->GetPage(static_cast<size_t>(want)));
            e->SetEventObject(r);
            wxQueueEvent(r, e);
            return 1;
        }
        if (v == "close") {
            wxFrame* f = MainFrame();
            if (!f || !modal_.empty()) return -1;
            f->CallAfter([f] { f->Close(); });
            return 1;
        }
        if (v == "command") {
            wxFrame* f = MainFrame();
            if (!f) return -1;
            const int id = Id(s, 0);
            // A ribbon button is pressed where the ribbon has one; anything else is a menu's.
            if (wxRibbonButtonBar* bar = ButtonBarWith(f, id)) {
                if (!bar->IsEnabled()) return (detail = "disabled", -1);
                auto* e = new wxRibbonButtonBarEvent(wxEVT_RIBBONBUTTONBAR_CLICKED, id, bar);
                e->SetEventObject(bar);
                wxQueueEvent(bar, e);
                detail = "ribbon";
            } else {
                wxQueueEvent(f, new wxCommandEvent(wxEVT_MENU, id));
                detail = "menu";
            }
            return 1;
        }
        if (v == "shot") {
            if (!top) return -1;
            const std::string path = shots_ + "/" + s.words.at(0) + ".png";
            detail = path;
            return SavePicture(top, path) ? 1 : -1;
        }
        // A double click that opened a dialog (a box that refuses the record) is done: the list
        // is no longer the top window's.
        if (v == "dclick-row" && scanY_ >= 0 && !modal_.empty()) {
            detail = "a dialog opened";
            return 1;
        }
        // The rest acts on a control of the top window.
        if (!top) return (detail = "no window", -1);
        wxWindow* c = FindControl(top, Id(s, 0));
        if (!c) return (detail = "no control " + std::to_string(Id(s, 0)) + " in " + Utf8(top->GetName()), -1);
        if (v == "text") {
            detail = OneLine(TextOf(c));
            return 1;
        }
        if (v == "set") return Set(c, s.Rest(1), detail);
        if (v == "select") {
            auto* items = dynamic_cast<wxItemContainer*>(c);
            const int at = Id(s, 1);
            if (!items || at < 0 || static_cast<unsigned>(at) >= items->GetCount())
                return (detail = "no item " + std::to_string(at), -1);
            items->SetSelection(at);
            detail = Utf8(items->GetString(static_cast<unsigned>(at)));
            auto* e = new wxCommandEvent(dynamic_cast<wxComboBox*>(c) ? wxEVT_COMBOBOX : wxEVT_CHOICE, c->GetId());
            e->SetEventObject(c);
            e->SetInt(at);
            wxQueueEvent(c, e);
            return 1;
        }
        if (v == "click") {
            if (!c->IsEnabled()) return (detail = "disabled", -1);
            answered_ = TopDialog();
            auto* e = new wxCommandEvent(wxEVT_BUTTON, c->GetId());
            e->SetEventObject(c);
            wxQueueEvent(c, e);
            return 1;
        }
        if (v == "key") {
            const std::string k = s.words.at(1);
            const int code = k == "home" ? WXK_HOME : k == "end" ? WXK_END : k == "up" ? WXK_UP : WXK_DOWN;
            auto* e = new wxKeyEvent(wxEVT_KEY_DOWN);
            e->m_keyCode = code;
            e->SetEventObject(c);
            c->SetFocus();
            wxQueueEvent(c, e);
            return 1;
        }
        if (v == "dclick-row") return DoubleClickRow(Largest(top, Id(s, 0)), detail);
        detail = "unknown step";
        return -1;
    }

    int Set(wxWindow* c, const std::string& value, std::string& detail) {
        if (auto* t = dynamic_cast<wxTextCtrl*>(c)) {
            t->SetValue(Wx(value));
        } else if (auto* b = dynamic_cast<wxComboBox*>(c)) {
            b->SetValue(Wx(value));
        } else if (auto* ch = dynamic_cast<wxChoice*>(c)) {
            const int at = ch->FindString(Wx(value));
            if (at == wxNOT_FOUND) return (detail = "no item " + value, -1);
            ch->SetSelection(at);
            auto* e = new wxCommandEvent(wxEVT_CHOICE, c->GetId());
            e->SetEventObject(c);
            e->SetInt(at);
            wxQueueEvent(c, e);
        } else if (auto* cb = dynamic_cast<wxCheckBox*>(c)) {
            cb->SetValue(value == "1");
            auto* e = new wxCommandEvent(wxEVT_CHECKBOX, c->GetId());
            e->SetEventObject(c);
            e->SetInt(value == "1");
            wxQueueEvent(c, e);
        } else if (auto* rb = dynamic_cast<wxRadioButton*>(c)) {
            rb->SetValue(true);
            auto* e = new wxCommandEvent(wxEVT_RADIOBUTTON, c->GetId());
            e->SetEventObject(c);
            e->SetInt(1);
            wxQueueEvent(c, e);
        } else {
            return (detail = "not a field: " + Utf8(c->GetClassInfo()->GetClassName()), -1);
        }
        return 1;
    }

    // The toolkit's folder and file dialogs are the desktop's own: their path is set through
    // the desktop library (looked up at run time, as for pictures), which takes a moment to
    // show a folder, so later ticks look whether it took the path before the dialog is
    // answered as by its OK button.
    int Choose(const std::string& pattern, std::string& detail) {
        using SetFn = int (*)(void*, const char*);
        using GetFn = char* (*)(void*);
        using ResponseFn = void (*)(void*, int);
        using FreeFn = void (*)(void*);
        auto setFolder = reinterpret_cast<SetFn>(::dlsym(RTLD_DEFAULT, "gtk_file_chooser_set_current_folder"));
        auto select = reinterpret_cast<SetFn>(::dlsym(RTLD_DEFAULT, "gtk_file_chooser_select_filename"));
        auto get = reinterpret_cast<GetFn>(::dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_filename"));
        auto respond = reinterpret_cast<ResponseFn>(::dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
        auto release = reinterpret_cast<FreeFn>(::dlsym(RTLD_DEFAULT, "g_free"));
        if (!setFolder || !select || !get || !respond || !release) return (detail = "no desktop file chooser", -1);
        wxDialog* d = TopDialog();
        if (!d || !IsChooser(d) || !d->IsShown()) return (detail = d ? Utf8(d->GetName()) : "no dialog", 0);
        void* chooser = d->GetHandle();
        const bool folder = dynamic_cast<wxDirDialog*>(d) != nullptr;
        if (chosen_.empty()) {
            glob_t found{};
            const int rc = ::glob(pattern.c_str(), 0, nullptr, &found);
            if (rc == 0 && found.gl_pathc == 1) {
                char real[PATH_MAX];
                if (::realpath(found.gl_pathv[0], real)) chosen_ = real;
            }
            detail = std::to_string(rc == 0 ? found.gl_pathc : 0) + " matches of " + pattern;
            ::globfree(&found);
            if (chosen_.empty()) return -1;
            if (!(folder ? setFolder(chooser, chosen_.c_str()) : select(chooser, chosen_.c_str())))
                return (detail = "refused " + chosen_, -1);
        }
        char* now = get(chooser);
        const std::string taken = now ? now : "";
        if (now) release(now);
        detail = "chooser shows '" + taken + "'";
        if (taken != chosen_) return 0;
        detail = chosen_;
        chosen_.clear();
        respond(chooser, -3 /* accept */);
        return 1;
    }

    // One double click per tick, from the bottom of the list up, so the record's row is hit
    // before a group row above it; the next tick looks whether it opened something.
    int DoubleClickRow(wxWindow* list, std::string& detail) {
        wxFrame* f = MainFrame();
        if (!f) return -1;
        wxRibbonBar* ribbon = Ribbon(f);
        const int tab = ribbon ? ribbon->GetActivePage() : -1;
        if (scanY_ < 0) {
            titleBefore_ = Utf8(f->GetTitle());
            tabBefore_ = tab;
            scanY_ = list->GetClientSize().y - 3;
        } else if (Utf8(f->GetTitle()) != titleBefore_ || tab != tabBefore_ || !modal_.empty()) {
            detail = Utf8(f->GetTitle());
            return 1;
        }
        if (scanY_ < 2)
            return (detail = "no row of " + Utf8(list->GetClassInfo()->GetClassName()) + " opened anything", -1);
        auto* e = new wxMouseEvent(wxEVT_LEFT_DCLICK);
        e->m_x = list->GetClientSize().x / 4;
        e->m_y = scanY_;
        e->SetEventObject(list);
        wxQueueEvent(list, e);
        scanY_ -= 4;
        return 0;
    }

    std::vector<wxDialog*> modal_;
    wxDialog* answered_ = nullptr;  // the dialog of the last click, while it is open
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool started_ = false, busy_ = false, begun_ = false;
    Clock::time_point stepStart_;
    std::chrono::milliseconds waitLimit_{120000};
    std::ofstream out_;
    std::string shots_, titleBefore_, chosen_;
    int scanY_ = -1, tabBefore_ = -1;
    wxTimer* timer_ = nullptr;
};

// Made when the library is loaded, before the program's main; it lives as long as the process.
[[maybe_unused]] Driver* const g_driver = ::getenv("ROAD_SCRIPT") ? new Driver : nullptr;

}  // namespace
