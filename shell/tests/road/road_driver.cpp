// The road tests' driver: a shared library preloaded into the built program, so the program
// itself carries no test code. It sees the program only as wx windows: dialogs by the name
// the kit gives them ("dialog-<template id>"), controls by their ids (equal to the template's
// control ids), the main frame by its window name. It runs a script named by ROAD_SCRIPT,
// one step a line, and writes one line per step to ROAD_OUT ("ok ...", "fail ...", and the
// texts the step reads), so the test decides the steps and checks what they left.
//
// A user's steps are taken with real input: the pointer and the keyboard of the X server,
// moved by xdotool, at the place the window shows on the screen. Before it acts the driver
// looks that the window is shown, enabled and sensitive, and after it acts it waits until
// the toolkit has delivered the input to that window (a press, a button's click, a menu's
// choice); a window that takes no input fails the step. Only the desktop's file chooser is
// answered through its library, and the steps that set the stage (a window size, a fault
// the test injects) act on the windows directly.
//
// Steps (words separated by blanks; ids are decimal):
//   wait-dialog <template>      a modal dialog of that template is on top
//   wait-box                    a message box is on top; its text is printed
//   wait-idle                   no modal dialog is open
//   wait-modal                  a modal dialog (not a chooser, nor the one clicked in) is
//                               on top; its name and title are printed
//   dialog-title                prints the top dialog's title (a file dialog's filter too)
//   ribbon-enabled <id>         prints 1 or 0: the state the program gives the ribbon button
//   page <index>                the item of that index of the top window's navigator list is
//                               clicked (a sheet's page)
//   wait-frame                  the main frame is shown
//   status-bar                  prints the main frame's status bar as it shows: the texts of
//                               its fields that have a width, and "[<name>]" for each window
//                               it shows in a field, '|' between
//   wait-title <text>           the main frame's title contains the text
//   wait-text <id> <text>       the control's text (in the top window) contains the text
//   wait-enabled <id>           the control is enabled
//   set <id> <text>             a text field or combo box takes the text as typed, a check box
//                               (0/1) or radio button (1) is clicked, a choice takes the item
//   select <id> <index>         a choice or combo box takes the item at the index, by a click
//                               on the box and one on the item of its list
//   open <id>                   the drop-down (the program's own, drawn by the toolkit's
//                               generic combo) is clicked; done once its list shows
//   list-open <id>              prints 1 or 0: whether the drop-down's list shows
//   click <id>                  the control of that id in the top window is clicked
//                               (set, select and click first turn the wheel over a window
//                               that scrolls the control out of sight, until it shows)
//   command <id>                the ribbon's button of that command is clicked
//   system-menu                 the ribbon's system button is clicked (its menu opens)
//   hover-command <id>          the pointer rests on the ribbon's button of that command
//                               until a tool tip window of the program shows
//   click-window <name> <x> <y> the main frame's window of that name is clicked at that
//                               point of its client area
//   menu <text>                 the item of the open pop-up menu with that text is clicked
//   key <id> <keys>             the control is clicked and gets the keys (xdotool's names)
//   click-row <id>              clicks on the report control's rows drawn on the screen, from
//                               the bottom up, until a record's row is selected (the status
//                               bar counts it)
//   dclick-row <id>             double clicks the row chosen by click-row (chosen first
//                               when there is none) and waits until the frame's title or
//                               ribbon tab changes or a dialog opens
//   dclick-lowest <id>          double clicks the list's lowest line of rows (the row there
//                               is mostly drawn in part) and waits as dclick-row does; prints
//                               the texts drawn on that row ('|' between), " => " and the
//                               frame's title
//   click-pair <id> <dx> <dy>   a Ctrl+click on the row click-row chose and, within the
//                               toolkit's double-click time, a plain click <dx>,<dy> from it;
//                               done once the list has taken both
//   rclick-row <id>             right clicks that row and waits for its menu
//                               The row steps click only once a user could: the list takes
//                               input with nothing over it, the row is drawn, the pointer is
//                               over the list as the X server sees it; a click that arrived
//                               nowhere (a box came over the list, the server dropped it) is
//                               sent again, and the step's line says why it waited or failed.
//   click-at <id> <x> <y>       clicks the largest window of that id at its client point (a
//                               list's header, say)
//   drag <id> <x> <y> <to> <tx> <ty>
//                               presses the left button on the largest window of that id at
//                               its client point, moves the pointer in steps to the client
//                               point of the largest window of id <to> and lets go there; done
//                               once no window holds the pointer
//   screen-colour <id> <x> <y>  prints the colour ("#rrggbb") the screen shows at that client
//                               point of the largest window of that id, once the toolkit has
//                               drawn two frames of the top window since the step began
//   window-size                 prints the top window's size ("<w>x<h>")
//   list-margins <id> <top>     prints how far the list keeps its texts (from <top> down, below
//                               its header) from its edges: "<left> <right>", the leftmost
//                               text's start from its left side and the least room on the screen
//                               between a row's last text and what is drawn right of it ("-":
//                               nothing is)
//   rclick-at <id> <x> <y>      right clicks there and waits for a menu
//   menu-state <text>           prints 1 or 0: whether the open menu's item of that text is
//                               enabled; the menu is then closed with Escape
//   close-pane <name>           the docking pane of that name is closed by a click on the
//                               close button of its caption
//   text <id>                   prints the control's text
//   drawn-texts <id>            prints the texts the largest window of that id (a list) draws
//                               itself when it paints now, '|' between them
//   wait-drawn <id> <text>      that window draws the text (a command it was sent has run)
//   checked <id>                prints 1 or 0: whether the check box or radio button is on
//   title                       prints the main frame's title
//   shot <name>                 saves the top window's picture as <ROAD_SHOTS>/<name>.png
//   shot <name> screen          saves the whole screen's picture: where the windows lie on it
//   tab <index>                 the ribbon's tab of that index is clicked; done once the click
//                               has arrived and what the program queued in answer has run
//   wait-tab <index>            the ribbon's active tab is the one of that index
//   wait-shown <text>           some shown window of the main frame shows the text
//   close                       Alt+F4 to the main frame: the window manager closes it
//   mark <text>                 only prints its line (the test waits for it)
//   wait-file <path>            the file exists (the test made it: its part is done)
//   file-has <path> <text>      prints 1 or 0: whether the file holds the text now (the
//                               program's own log, read at that moment of the program)
//   loop-watch                  from now on the stretches in which the program holds the
//                               event loop are measured: from one moment the driver runs (a
//                               timer every 5 ms) to the next, less the driver's own time
//   loop-held                   prints the longest stretch and the longest time the loop's
//                               thread waited within one (asleep: for a lock, a file, a
//                               reply; not working, nor ready to run while the machine is
//                               busy), and the longest stretch less the time the thread was
//                               ready to run but waited for a processor (what a loaded machine
//                               adds), in milliseconds "<held> <waited> <own>"; stops measuring
//   choose <path>               the folder or file dialog on top takes the path (a file
//                               pattern must match one file) and is accepted, as by its OK
//   dismiss                     the folder or file dialog on top is cancelled
//   chooser-folder              prints the folder the folder or file dialog on top shows
//                               (empty for a view that is no folder, such as recent files)
//   type-path <path>            the folder or file dialog on top gets Ctrl+L, the path typed
//                               and Enter, as a user types a place; done when it has closed
//   frame-size <w> <h>          the main frame is restored and takes that size
//   frame-maximise              the main frame is maximised
//   window-maximise             the window on top asks the window manager to maximise it,
//                               as its title bar's button does; prints its size once the
//                               manager has answered (a window it may not resize keeps it)
//   make-insensitive <id>       a fault for the test: the control's toolkit widget is made
//                               insensitive behind the program's back
//   push-out <id>               a fault for the test: the control is moved half out of its
//                               parent's right edge
//   slow-reads <suffix> <us>    a fault for the test: every read at an offset (the database
//                               engine's) of a file whose path ends with the suffix takes that
//                               many microseconds longer, as from a slow network share
//   disk-full <bytes>           a fault for the test: no file of the program grows past that
//                               size from now on; a write beyond it fails as on a full disk
//   signal-at <TERM|INT> <moment>  the program gets the signal, once, at the moment named,
//                               from the thread the moment is on; that thread goes on only
//                               once the program's signal thread has taken the signal (read
//                               it, and done what it does with it), so the program meets it
//                               exactly there. The moments:
//                                 removed <pattern>  a file or folder whose path matches the
//                                                    pattern (fnmatch) has been removed
//                                 hidden <name>      the dialog of that name ("dialog-195")
//                                                    is hidden, as its end hides it
//                                 returned <name>    that dialog's modal loop has returned
//                                 box                a message box begins its loop
//                               The line "signalled <moment>\t<ns> <ready ns>" follows, with
//                               the monotonic time of the signal and how long the main
//                               thread had been ready to run but waiting for a processor
//   layout <name>               prints what a user cannot see in the top window (see
//                               layout_check.h), one problem after another, " | " between,
//                               once the toolkit has laid out and drawn a frame since the
//                               step began
//   layout <name> under         the same for the dialog under the one on top (the frame
//                               when only one is open): a page a box came over
//   layout <name> tips          the pointer rests on each tab and each command of the
//                               ribbon's page in turn, longer than any tip's delay; prints
//                               each moment two tips showed at once, as "layout" prints
//   over-frame                  prints 1 when the top dialog is centred over the main frame
//   centred                     prints 1 when the top window is centred over its parent, or
//                               over the screen's free area while its parent is not shown
//   entry-start <id>            prints how many pixels the field's text is scrolled by (0:
//                               it shows from its start)
//   tip-text                    prints the text of the program's tool tip window that shows
//                               (its lines joined by '|'), once one shows
//   no-tip                      prints 1 when no tip (the program's own or the toolkit's)
//                               shows for longer than a tip's delay; else where one showed
//                               (within 50 pixels), else where both are
//   press <keys>                the keys (xdotool's names) go to the window that has the focus;
//                               done once the last of them has arrived
//   wheel <id> <steps>          the pointer goes over the control (the largest of that id)
//                               and the mouse wheel turns down that many steps, then as
//                               many up
//   wheel <id> <steps> down     the same, down only
// A click's event is queued, so the dialog it closes may still be on top at the next step: the
// waits for a dialog or a box look past a dialog clicked in until it has closed or another
// one has come over it.
// A wait gives up after ROAD_WAIT_MS (default 120000: room for a slow two-core machine) and
// fails the step; input that the toolkit has not delivered after ROAD_INPUT_MS (default
// 30000) fails it too. The first failed step ends the script. When ROAD_STDERR names a file,
// the program's standard error goes there.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/aui/framemanager.h>
#include <wx/button.h>
#include <wx/popupwin.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combo.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/odcombo.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/vlbox.h>
#include <wx/weakref.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "drawn_texts.h"
#include "layout_check.h"

extern char** environ;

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

// ---- slow-reads: the reads of a file as from a slow share

std::atomic<bool> g_slowReads{false};
std::string g_slowSuffix;  // set before g_slowReads
long g_slowMicros = 0;

bool SlowFile(int fd) {
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path);
    return n >= static_cast<ssize_t>(g_slowSuffix.size()) &&
           std::string_view(path, static_cast<size_t>(n)).ends_with(g_slowSuffix);
}

}  // namespace

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    static const auto next = reinterpret_cast<ssize_t (*)(int, void*, size_t, off64_t)>(::dlsym(RTLD_NEXT, "pread64"));
    if (g_slowReads.load(std::memory_order_acquire) && SlowFile(fd)) {
        const timespec pause{0, g_slowMicros * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return next(fd, buffer, count, offset);
}

namespace {

// ---- signal-at: the program signalled at a moment of its own

enum class Moment { None, Removed, Hidden, Returned, Box };

std::atomic<int> g_signalArmed{0};  // the signal to send at the moment; 0 once sent
Moment g_moment = Moment::None;     // with its argument, set before g_signalArmed
std::string g_momentArg, g_momentText;
// How far the program's signal thread is with the signal sent: 1 sent, 2 read from its
// descriptor, 3 back at its descriptor for more (what it does with one is done by then).
std::atomic<int> g_signalStage{0};
std::atomic<int> g_signalFd{-1};

bool IsSignalFd(int fd) {
    char link[64], target[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target);
    return n > 0 && std::string_view(target, static_cast<size_t>(n)) == "anon_inode:[signalfd]";
}

// A read of the program's: the signal thread's reads of its signal descriptor tell how far it is.
void BeforeRead(int fd, size_t count) {
    if (count == sizeof(signalfd_siginfo) && g_signalStage.load(std::memory_order_acquire) == 2 &&
        fd == g_signalFd.load(std::memory_order_acquire))
        g_signalStage.store(3, std::memory_order_release);
}
void AfterRead(int fd, size_t count, ssize_t result) {
    if (count == sizeof(signalfd_siginfo) && result == static_cast<ssize_t>(count) &&
        g_signalStage.load(std::memory_order_acquire) == 1 && IsSignalFd(fd)) {
        g_signalFd.store(fd, std::memory_order_release);
        g_signalStage.store(2, std::memory_order_release);
    }
}

// The main thread's time ready to run but waiting for a processor, in nanoseconds.
int64_t MainThreadWaited() {
    std::ifstream in("/proc/self/task/" + std::to_string(::getpid()) + "/schedstat");
    int64_t running = 0, ready = 0;
    in >> running >> ready;
    return ready;
}

// The moment has come: the signal goes, and this thread waits until the program has taken it.
void MomentCame(const std::string& what) {
    const int signal = g_signalArmed.exchange(0);
    if (signal == 0) return;
    // Any thread may come here: one write of a whole line, at the file's end. The line goes
    // before the signal, which may end the program before this thread writes again.
    const auto say = [](const std::string& line) {
        const int fd =
            ::open(Env("ROAD_OUT", "/dev/null").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) return;
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
    };
    const int64_t waited = MainThreadWaited();
    const auto sent =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    say("signalled " + g_momentText + " at " + what + "\t" + std::to_string(sent) + " " +
        std::to_string(waited) + "\n");
    g_signalStage.store(1, std::memory_order_release);
    ::kill(::getpid(), signal);
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (g_signalStage.load(std::memory_order_acquire) != 3 && Clock::now() < limit) {
        const timespec pause{0, 200000};
        ::nanosleep(&pause, nullptr);
    }
    if (g_signalStage.load(std::memory_order_acquire) != 3) say("the signal was not taken\n");
}

bool Armed(Moment moment) {
    return g_signalArmed.load(std::memory_order_acquire) != 0 && g_moment == moment;
}

// A removal of the program's: the path it took, named from its folder's descriptor.
void Removed(int dir, const char* path) {
    if (!Armed(Moment::Removed) || !path) return;
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char link[64], folder[PATH_MAX];
        if (dir == AT_FDCWD)
            std::snprintf(link, sizeof link, "/proc/self/cwd");
        else
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
        const ssize_t n = ::readlink(link, folder, sizeof folder);
        if (n <= 0) return;
        full = std::string(folder, static_cast<size_t>(n)) + "/" + full;
    }
    if (::fnmatch(g_momentArg.c_str(), full.c_str(), 0) == 0) MomentCame(full);
}

template <typename Fn>
Fn Next(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
    BeforeRead(fd, count);
    const ssize_t result = next(fd, buffer, count);
    AfterRead(fd, count, result);
    return result;
}
extern "C" int unlink(const char* path) noexcept {
    static const auto next = Next<int (*)(const char*)>("unlink");
    const int result = next(path);
    if (result == 0) Removed(AT_FDCWD, path);
    return result;
}
extern "C" int unlinkat(int dir, const char* path, int flags) noexcept {
    static const auto next = Next<int (*)(int, const char*, int)>("unlinkat");
    const int result = next(dir, path, flags);
    if (result == 0) Removed(dir, path);
    return result;
}
extern "C" int rmdir(const char* path) noexcept {
    static const auto next = Next<int (*)(const char*)>("rmdir");
    const int result = next(path);
    if (result == 0) Removed(AT_FDCWD, path);
    return result;
}
extern "C" int remove(const char* path) noexcept {
    static const auto next = Next<int (*)(const char*)>("remove");
    const int result = next(path);
    if (result == 0) Removed(AT_FDCWD, path);
    return result;
}

namespace {

// ---- the toolkit's own functions, looked up at run time so the driver links nothing but wx

template <typename Fn>
Fn Gtk(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

struct Allocation {
    int x, y, width, height;
};

// False when the toolkit widget (or one of its parents) does not take input.
bool WidgetSensitive(void* widget) {
    auto sensitive = Gtk<int (*)(void*)>("gtk_widget_is_sensitive");
    return !widget || !sensitive || sensitive(widget) != 0;
}

// Where a toolkit widget lies on the screen; empty when it is not shown.
wxRect WidgetScreenRect(void* widget) {
    auto mapped = Gtk<int (*)(void*)>("gtk_widget_get_mapped");
    auto window = Gtk<void* (*)(void*)>("gtk_widget_get_window");
    auto allocation = Gtk<void (*)(void*, Allocation*)>("gtk_widget_get_allocation");
    auto origin = Gtk<int (*)(void*, int*, int*)>("gdk_window_get_origin");
    if (!widget || !mapped || !window || !allocation || !origin || !mapped(widget)) return {};
    void* w = window(widget);
    if (!w) return {};
    Allocation a{};
    allocation(widget, &a);
    int x = 0, y = 0;
    origin(w, &x, &y);
    return {x + a.x, y + a.y, a.width, a.height};
}

// ---- windows --------------------------------------------------------------------------

template <typename T>
T* FindUnder(wxWindow* root, const std::function<bool(T*)>& take) {
    if (!root) return nullptr;
    std::vector<wxWindow*> todo{root};
    while (!todo.empty()) {
        wxWindow* w = todo.back();
        todo.pop_back();
        if (auto* t = dynamic_cast<T*>(w); t && take(t)) return t;
        for (wxWindow* c : w->GetChildren())
            if (!c->IsTopLevel()) todo.push_back(c);
    }
    return nullptr;
}

wxRibbonBar* Ribbon(wxWindow* root) {
    return FindUnder<wxRibbonBar>(root, [](wxRibbonBar*) { return true; });
}

wxRibbonButtonBar* ButtonBarWith(wxWindow* root, int id) {
    return FindUnder<wxRibbonButtonBar>(root, [id](wxRibbonButtonBar* b) { return b->GetItemById(id) != nullptr; });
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
    if (auto* c = dynamic_cast<wxOwnerDrawnComboBox*>(w)) return Utf8(c->GetValue());
    if (auto* c = dynamic_cast<wxChoice*>(w)) return Utf8(c->GetStringSelection());
    // A composed field (a date picker) shows the text of its own text field.
    if (w->GetLabel().empty())
        for (wxWindow* child : w->GetChildren())
            if (auto* t = dynamic_cast<wxTextCtrl*>(child)) return Utf8(t->GetValue());
    return Utf8(w->GetLabel());
}

// The shown window of that id under `root`, else any; the pages of a sheet share ids. With
// `want`, only windows it takes count (a field and a list may share an id).
wxWindow* FindControl(wxWindow* root, int id, const std::function<bool(wxWindow*)>& want = {}) {
    wxWindow* any = nullptr;
    std::vector<wxWindow*> todo{root};
    while (!todo.empty()) {
        wxWindow* w = todo.back();
        todo.pop_back();
        if (w != root && w->GetId() == id && (!want || want(w))) {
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

bool IsUnder(wxObject* object, wxWindow* root) {
    for (auto* w = dynamic_cast<wxWindow*>(object); w; w = w->IsTopLevel() ? nullptr : w->GetParent())
        if (w == root) return true;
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

// The texts of the frame's status bar: a selection in the list shows there.
std::vector<std::string> StatusFields() {
    wxFrame* f = MainFrame();
    wxStatusBar* bar = f ? f->GetStatusBar() : nullptr;
    std::vector<std::string> fields;
    for (int i = 0; bar && i < bar->GetFieldsCount(); ++i) fields.push_back(Utf8(bar->GetStatusText(i)));
    return fields;
}

// The screen as the toolkit's drawing library reads it.
// With `wholeScreen` (a desktop chooser, whose place the toolkit's object does not know) the
// whole screen is taken.
bool SavePicture(wxWindow* w, const std::string& path, bool wholeScreen = false) {
    auto root = Gtk<void* (*)()>("gdk_get_default_root_window");
    auto grab = Gtk<void* (*)(void*, int, int, int, int)>("gdk_pixbuf_get_from_window");
    auto save = Gtk<int (*)(void*, const char*, const char*, void**, ...)>("gdk_pixbuf_save");
    auto unref = Gtk<void (*)(void*)>("g_object_unref");
    auto width = Gtk<int (*)(void*)>("gdk_window_get_width");
    auto height = Gtk<int (*)(void*)>("gdk_window_get_height");
    if (!w || !root || !grab || !save || !unref || !width || !height) return false;
    w->Update();
    const wxRect r = wholeScreen ? wxRect(0, 0, width(root()), height(root())) : w->GetScreenRect();
    if (r.IsEmpty()) return false;
    void* pixbuf = grab(root(), r.x, r.y, r.width, r.height);
    if (!pixbuf) return false;
    const int ok = save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    unref(pixbuf);
    return ok != 0;
}

// ---- the X server's pointer and keyboard, through xdotool -------------------------------

// Runs xdotool and waits for it. Its environment is ours without the preloaded libraries
// and the driver's variables: neither the sanitizer nor a second driver belongs in it.
bool Xdo(const std::vector<std::string>& args, std::string& detail) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string v = *e;
        if (v.rfind("LD_PRELOAD=", 0) == 0 || v.rfind("ROAD_", 0) == 0 || v.rfind("ASAN_", 0) == 0 ||
            v.rfind("LSAN_", 0) == 0 || v.rfind("UBSAN_", 0) == 0)
            continue;
        env.push_back(v);
    }
    std::vector<char*> envp, argv;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{"xdotool"};
    words.insert(words.end(), args.begin(), args.end());
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return (detail = "xdotool cannot be started", false);
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // A program that reaps its children itself leaves nothing to read: the input went out.
    if (got < 0) return true;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return (detail = "xdotool failed", false);
    return true;
}

// The toolkit lays out and draws a top window in frames of its own clock: the count of
// frames begun, and a request for the next one (its layout phase).
int64_t FrameCounter(wxWindow* top) {
    auto clockOf = Gtk<void* (*)(void*)>("gtk_widget_get_frame_clock");
    auto counter = Gtk<int64_t (*)(void*)>("gdk_frame_clock_get_frame_counter");
    void* clock = top && clockOf && counter ? clockOf(top->GetHandle()) : nullptr;
    return clock ? counter(clock) : -1;
}

void RequestFrame(wxWindow* top) {
    auto clockOf = Gtk<void* (*)(void*)>("gtk_widget_get_frame_clock");
    auto request = Gtk<void (*)(void*, int)>("gdk_frame_clock_request_phase");
    constexpr int kLayoutPhase = 1 << 3;  // GDK_FRAME_CLOCK_PHASE_LAYOUT
    if (void* clock = top && clockOf && request ? clockOf(top->GetHandle()) : nullptr) request(clock, kLayoutPhase);
}

// A modifier key the X server still holds down (an input tool stopped between its press and
// its release, on a desktop shared with another run) would turn every later click and key
// into another one: it is let go before input goes out. Names what was let go.
std::string ReleaseHeldModifiers() {
    struct Modifier {
        wxKeyCode key;
        const char *name, *keys;
    };
    static constexpr Modifier kModifiers[] = {{WXK_CONTROL, "ctrl", "Control_L Control_R"},
                                              {WXK_SHIFT, "shift", "Shift_L Shift_R"},
                                              {WXK_ALT, "alt", "Alt_L Alt_R"}};
    std::vector<std::string> args{"keyup"};
    std::string held;
    for (const Modifier& m : kModifiers) {
        if (!wxGetKeyState(m.key)) continue;
        held += (held.empty() ? "" : "+") + std::string(m.name);
        std::istringstream keys(m.keys);
        for (std::string k; keys >> k;) args.push_back(k);
    }
    std::string ignored;
    if (!held.empty()) Xdo(args, ignored);
    return held;
}

// The words that move the pointer to a screen point and wait until it is there; none when it
// is there already: xdotool's wait for a move that need not happen lasts many seconds.
std::vector<std::string> MoveTo(const wxPoint& p) {
    if (wxGetMousePosition() == p) return {};
    return {"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)};
}

bool ClickAt(const wxPoint& p, int button, int count, std::string& detail, bool ctrl = false) {
    ReleaseHeldModifiers();
    std::vector<std::string> args = MoveTo(p);
    if (ctrl) args.insert(args.end(), {"keydown", "ctrl"});
    args.push_back("click");
    if (count > 1) args.insert(args.end(), {"--repeat", std::to_string(count), "--delay", "60"});
    args.push_back(std::to_string(button));
    if (ctrl) args.insert(args.end(), {"keyup", "ctrl"});
    return Xdo(args, detail);
}

bool Keys(const std::vector<std::string>& keys, std::string& detail) {
    // Held by nobody, a modifier would come back after the keys: --clearmodifiers restores it.
    ReleaseHeldModifiers();
    std::vector<std::string> args{"key", "--clearmodifiers"};
    args.insert(args.end(), keys.begin(), keys.end());
    return Xdo(args, detail);
}

// The code the toolkit gives a press of a key by xdotool's name for it (the key after a
// modifier's '+'); 0 for a name not known here.
int KeyCode(const std::string& name) {
    const std::string key = name.size() > 1 && name.find('+') != std::string::npos ? name.substr(name.rfind('+') + 1) : name;
    if (key.size() == 1) return std::isalpha(static_cast<unsigned char>(key[0])) ? std::toupper(key[0]) : key[0];
    if (key.size() > 1 && key[0] == 'F' && std::all_of(key.begin() + 1, key.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return WXK_F1 + std::atoi(key.c_str() + 1) - 1;
    static const std::map<std::string, int> kNamed = {
        {"Return", WXK_RETURN}, {"KP_Enter", WXK_NUMPAD_ENTER}, {"Escape", WXK_ESCAPE}, {"Tab", WXK_TAB},
        {"BackSpace", WXK_BACK}, {"Delete", WXK_DELETE},          {"space", WXK_SPACE},   {"Up", WXK_UP},
        {"Down", WXK_DOWN},      {"Left", WXK_LEFT},              {"Right", WXK_RIGHT},   {"Home", WXK_HOME},
        {"End", WXK_END},        {"Prior", WXK_PAGEUP},           {"Next", WXK_PAGEDOWN}};
    const auto it = kNamed.find(key);
    return it == kNamed.end() ? 0 : it->second;
}

bool TypeText(const std::string& text, std::string& detail) {
    ReleaseHeldModifiers();
    return Xdo({"type", "--clearmodifiers", "--delay", "8", "--", text}, detail);
}

// Why a window cannot take a user's input; empty when it can.
std::string Unreachable(wxWindow* w) {
    if (!w) return "no window";
    if (!w->IsShownOnScreen()) return "hidden";
    if (!w->IsEnabled()) return "disabled";
    if (!WidgetSensitive(w->GetHandle())) return "insensitive";
    return {};
}

wxPoint Centre(const wxRect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// Above this a report list shows its header, whose click would sort the list.
constexpr int kRowsTop = 34;

// Whether the pointer, where the X server has it now, is over the window or a window inside
// it; `what` names what it is over otherwise. True when the toolkit cannot tell: the click's
// arrival decides then.
bool PointerOver(wxWindow* w, std::string& what) {
    auto display = Gtk<void* (*)()>("gdk_display_get_default");
    auto seat = Gtk<void* (*)(void*)>("gdk_display_get_default_seat");
    auto pointer = Gtk<void* (*)(void*)>("gdk_seat_get_pointer");
    auto windowAt = Gtk<void* (*)(void*, int*, int*)>("gdk_device_get_window_at_position");
    auto userData = Gtk<void (*)(void*, void**)>("gdk_window_get_user_data");
    auto parentOf = Gtk<void* (*)(void*)>("gtk_widget_get_parent");
    auto typeName = Gtk<const char* (*)(void*)>("g_type_name_from_instance");
    if (!display || !seat || !pointer || !windowAt || !userData || !parentOf || !typeName) return true;
    void* d = display();
    void* st = d ? seat(d) : nullptr;
    void* device = st ? pointer(st) : nullptr;
    if (!device) return true;
    int x = 0, y = 0;
    void* window = windowAt(device, &x, &y);
    if (!window) return (what = "no window of the program", false);
    void* widget = nullptr;
    userData(window, &widget);
    for (void* v = widget; v; v = parentOf(v))
        if (v == w->GetHandle()) return true;
    what = widget ? typeName(widget) : "a window of the toolkit's own";
    return false;
}

// A window's client area as the screen shows it now.
class ClientPicture {
public:
    explicit ClientPicture(wxWindow* w) : size_(w->GetClientSize()) {
        auto root = Gtk<void* (*)()>("gdk_get_default_root_window");
        auto grab = Gtk<void* (*)(void*, int, int, int, int)>("gdk_pixbuf_get_from_window");
        auto pixels = Gtk<unsigned char* (*)(void*)>("gdk_pixbuf_get_pixels");
        auto stride = Gtk<int (*)(void*)>("gdk_pixbuf_get_rowstride");
        auto channels = Gtk<int (*)(void*)>("gdk_pixbuf_get_n_channels");
        unref_ = Gtk<void (*)(void*)>("g_object_unref");
        if (!root || !grab || !pixels || !stride || !channels || !unref_ || size_.x < 1 || size_.y < 1) return;
        const wxPoint origin = w->ClientToScreen(wxPoint(0, 0));
        picture_ = grab(root(), origin.x, origin.y, size_.x, size_.y);
        if (!picture_) return;
        data_ = pixels(picture_);
        step_ = stride(picture_);
        channels_ = channels(picture_);
    }
    ~ClientPicture() {
        if (picture_) unref_(picture_);
    }
    ClientPicture(const ClientPicture&) = delete;
    ClientPicture& operator=(const ClientPicture&) = delete;

    bool Ok() const { return data_ != nullptr; }
    const wxSize& Size() const { return size_; }
    uint32_t Colour(int x, int y) const {
        const unsigned char* p = data_ + y * step_ + x * channels_;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    // Whether two colours differ as a drawn thing differs from its ground.
    static bool Far(uint32_t a, uint32_t b) {
        int d = 0;
        for (int shift : {16, 8, 0}) d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        return d > 96;
    }

private:
    wxSize size_;
    void* picture_ = nullptr;
    const unsigned char* data_ = nullptr;
    int step_ = 0, channels_ = 0;
    void (*unref_)(void*) = nullptr;
};

// The runs of lines of a window's client area, from `from` down, that show something drawn
// on them (text, a picture) as the screen shows it now: lines with a few pixels apart from
// the line's own ground colour, not counting columns drawn alike all the way down (grid
// lines, borders). A line or two of them alone (a focus frame's edge) makes no run.
std::vector<std::pair<int, int>> DrawnRuns(wxWindow* w, int from) {
    const wxSize size = w->GetClientSize();
    if (size.x < 8 || size.y <= from) return {};
    const ClientPicture picture(w);
    if (!picture.Ok()) return {};
    std::vector<std::vector<bool>> marked(size.y, std::vector<bool>(size.x, false));
    std::vector<int> down(size.x, 0);
    for (int y = from; y < size.y; ++y) {
        std::map<uint32_t, int> counts;
        for (int x = 0; x < size.x; ++x) ++counts[picture.Colour(x, y)];
        const uint32_t ground =
            std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        for (int x = 0; x < size.x; ++x)
            if (ClientPicture::Far(picture.Colour(x, y), ground)) marked[y][x] = true, ++down[x];
    }
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    for (int y = from; y <= size.y; ++y) {
        int count = 0;
        for (int x = 0; y < size.y && x < size.x; ++x)
            if (marked[y][x] && down[x] < (size.y - from) * 8 / 10) ++count;
        if (count >= 3 && start < 0) start = y;
        if (count < 3 && start >= 0) {
            if (y - start >= 4) runs.emplace_back(start, y - 1);
            start = -1;
        }
    }
    return runs;
}

// How far a list keeps its cells' texts from its edges, as "<left> <right>": the leftmost
// text's start from the client area's left side, and the least room between a row's last
// text and what is drawn right of it on the screen (a tick box, the list's frame), "-" when
// nothing is. The header's captions (above `rowsTop`) do not count.
std::string ListMargins(wxWindow* list, int rowsTop) {
    const std::vector<road::DrawnText> texts = road::DrawnTextsWithPlaces(list);
    std::map<int, const road::DrawnText*> lastOfRow;
    int left = std::numeric_limits<int>::max();
    for (const road::DrawnText& t : texts) {
        if (t.top < rowsTop || t.top >= list->GetClientSize().y) continue;
        left = std::min(left, static_cast<int>(std::lround(t.left)));
        const road::DrawnText*& last = lastOfRow[t.top];
        if (!last || t.left > last->left) last = &t;
    }
    if (lastOfRow.empty()) return "- -";
    const ClientPicture picture(list);
    int right = std::numeric_limits<int>::max();
    for (const auto& [top, t] : lastOfRow) {
        const int end = static_cast<int>(std::lround(t->left)) + t->width, y = top + 6;
        if (!picture.Ok() || y >= picture.Size().y || end + 1 >= picture.Size().x) continue;
        const uint32_t ground = picture.Colour(end + 1, y);
        for (int x = end + 1; x < picture.Size().x; ++x)
            if (ClientPicture::Far(picture.Colour(x, y), ground)) {
                right = std::min(right, x - end);
                break;
            }
    }
    return std::to_string(left) + " " + (right == std::numeric_limits<int>::max() ? "-" : std::to_string(right));
}

// The ribbon bar's tab rectangles are its own; its hit test, reached through a member
// pointer, is how the driver reads them.
struct RibbonPeek : wxRibbonBar {
    static constexpr auto kHitTestTabs = &RibbonPeek::HitTestTabs;
};

struct AuiPeek : wxAuiManager {
    static constexpr auto kHitTest = &AuiPeek::HitTest;
};

class Driver : public wxEvtHandler, public wxModalDialogHook, public wxEventFilter {
public:
    Driver() {
        wxModalDialogHook::Register();
        wxEvtHandler::AddFilter(this);
        const std::string err = Env("ROAD_STDERR");
        if (!err.empty()) {
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 2);
                ::close(fd);
            }
        }
    }

protected:
    // Dialogs are only noted here; they are answered from the timer, once their loop runs.
    int Enter(wxDialog* d) override {
        modal_.push_back(d);
        if (Armed(Moment::Box) && IsBox(d)) MomentCame("the box's loop");
        return wxID_NONE;
    }
    void Exit(wxDialog* d) override {
        if (Armed(Moment::Returned) && d->GetName() == g_momentArg)
            MomentCame("the end of its loop");
        if (d == answered_) answered_ = nullptr;
        for (size_t i = modal_.size(); i-- > 0;)
            if (modal_[i] == d) {
                modal_.erase(modal_.begin() + static_cast<long>(i));
                break;
            }
    }
    // The first event after the application object exists starts the script; every event
    // after that is looked at for the input a step waits to see delivered.
    int FilterEvent(wxEvent& e) override {
        if (!started_ && wxTheApp) {
            started_ = true;
            Load();
            // A timer needs the application's traits, so it is made only now.
            timer_ = new wxTimer(this, kStepTimer);
            // One tick at a time, the next one 25 ms after the last has returned: a timer that
            // is due again whenever a tick has run longer than its period (measuring a window on
            // a loaded machine) is the first thing the loop serves, and the toolkit's layout and
            // drawing, which wait for the loop to have nothing more urgent, would not run at all.
            Bind(
                wxEVT_TIMER,
                [this](wxTimerEvent&) {
                    LoopEntered();
                    Tick();
                    LoopLeft();
                    if (next_ < steps_.size()) timer_->StartOnce(kTickMs);
                },
                kStepTimer);
            timer_->StartOnce(kTickMs);
        }
        const wxEventType t = e.GetEventType();
        if (t == wxEVT_SHOW && Armed(Moment::Hidden) && !static_cast<wxShowEvent&>(e).IsShown())
            if (auto* w = dynamic_cast<wxWindow*>(e.GetEventObject());
                w && w->GetName() == g_momentArg)
                MomentCame("its hiding");
        if (t == wxEVT_MENU_OPEN) {
            if (auto* m = static_cast<wxMenuEvent&>(e).GetMenu()) openMenu_ = m;
        } else if (t == wxEVT_MENU_CLOSE) {
            if (static_cast<wxMenuEvent&>(e).GetMenu() == openMenu_) openMenu_ = nullptr;
        }
        if (t == wxEVT_LEFT_DOWN || t == wxEVT_RIGHT_DOWN || t == wxEVT_LEFT_DCLICK || t == wxEVT_BUTTON ||
            t == wxEVT_CHECKBOX || t == wxEVT_RADIOBUTTON || t == wxEVT_MENU || t == wxEVT_MENU_OPEN ||
            t == wxEVT_RIBBONBUTTONBAR_CLICKED || t == wxEVT_CLOSE_WINDOW || t == wxEVT_KEY_DOWN ||
            t == wxEVT_CHOICE || t == wxEVT_COMBOBOX || t == wxEVT_MOUSEWHEEL || t == wxEVT_CHAR_HOOK)
        {
            Seen s{t, e.GetId(), e.GetEventObject(), target_ && IsUnder(e.GetEventObject(), target_.get()),
                   ClassOf(e.GetEventObject()), dynamic_cast<wxTopLevelWindow*>(e.GetEventObject()) != nullptr,
                   t == wxEVT_KEY_DOWN || t == wxEVT_CHAR_HOOK ? static_cast<wxKeyEvent&>(e).GetKeyCode() : 0, {}, {}};
            if (t == wxEVT_LEFT_DOWN || t == wxEVT_RIGHT_DOWN || t == wxEVT_LEFT_DCLICK) {
                s.at = static_cast<wxMouseEvent&>(e).GetPosition();
                if (auto* w = dynamic_cast<wxWindow*>(e.GetEventObject())) s.windowAt = w->ClientToScreen(wxPoint());
            }
            seen_.push_back(std::move(s));
        }
        // Once the frame takes the close, the program may end before the next tick: the step is
        // done here.
        if (t == wxEVT_CLOSE_WINDOW && begun_ && phase_ > 0 && next_ < steps_.size() && steps_[next_].line == "close" &&
            e.GetEventObject() == MainFrame()) {
            Print("ok close");
            begun_ = false;
            if (++next_ >= steps_.size()) Print("end");
        }
        return Event_Skip;
    }

private:
    struct Seen {
        wxEventType type;
        int id;
        wxObject* object;  // only compared: it may be gone since
        bool atTarget;     // the event's window was the step's target or one of its children
        std::string what;  // the class of the event's window, for a failed step's report
        bool onTopLevel;   // the event went to a dialog's or frame's own background
        int key;           // a key's code
        wxPoint at;        // a press's place in its window, and where that window stood on the screen
        wxPoint windowAt;
    };

    void Load() {
        out_.open(Env("ROAD_OUT", "/dev/null"), std::ios::app);
        shots_ = Env("ROAD_SHOTS");
        waitLimit_ = std::chrono::milliseconds(std::atol(Env("ROAD_WAIT_MS", "120000").c_str()));
        inputLimit_ = std::chrono::milliseconds(std::atol(Env("ROAD_INPUT_MS", "30000").c_str()));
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

    // This thread's time on a processor and ready to run but waiting for one, in nanoseconds.
    static std::pair<int64_t, int64_t> ThreadTimes() {
        std::ifstream in("/proc/thread-self/schedstat");
        int64_t running = 0, ready = 0;
        in >> running >> ready;
        return {running, ready};
    }
    // The loop comes back to the driver: the time since it left the loop was the program's,
    // and what of it the thread was neither working nor ready to, it waited.
    void LoopEntered() {
        if (!watching_ || lastFree_ == Clock::time_point()) return;
        const Clock::duration held = Clock::now() - lastFree_;
        const auto [running, ready] = ThreadTimes();
        const Clock::duration busy = std::chrono::nanoseconds((running - runningAtFree_) + (ready - readyAtFree_));
        const Clock::duration queued = std::chrono::nanoseconds(ready - readyAtFree_);
        heldMost_ = std::max(heldMost_, held);
        waitedMost_ = std::max(waitedMost_, held - std::min(held, busy));
        ownMost_ = std::max(ownMost_, held - std::min(held, queued));
    }
    void LoopLeft() {
        if (watching_) std::tie(runningAtFree_, readyAtFree_) = ThreadTimes();
        lastFree_ = Clock::now();
    }

    wxDialog* TopDialog() const { return modal_.empty() ? nullptr : modal_.back(); }
    wxWindow* TopWindow() const {
        if (wxDialog* d = TopDialog()) return d;
        return MainFrame();
    }
    static bool IsChooser(wxDialog* d) { return dynamic_cast<wxDirDialog*>(d) || dynamic_cast<wxFileDialog*>(d); }
    static bool IsBox(wxDialog* d) { return d && !d->GetName().StartsWith("dialog-") && !IsChooser(d); }
    // The common progress dialog's template: the database's opening and the jobs show it.
    static bool IsProgress(wxDialog* d) { return d && d->GetName() == "dialog-195"; }

    void Tick() {
        if (next_ >= steps_.size() || busy_) return;
        // A window the manager is still placing would take a click at its old place: the
        // steps wait until the top window has kept its place for a tick.
        wxWindow* top = TopWindow();
        const wxRect place = top && top->IsShown() ? top->GetScreenRect() : wxRect();
        if (place != lastTopPlace_) {
            lastTopPlace_ = place;
            return;
        }
        busy_ = true;
        const Step& s = steps_[next_];
        if (!begun_) {
            begun_ = true;
            stepStart_ = Clock::now();
            phase_ = 0;
            stage_ = 0;
            awaitingInput_ = false;
        }
        std::string detail;
        const int result = Run(s, detail);
        if (result != 0) {
            Print((result > 0 ? "ok " : "fail ") + s.line + (detail.empty() ? "" : "\t" + detail));
            begun_ = false;
            next_ = result > 0 ? next_ + 1 : steps_.size();
            if (next_ >= steps_.size()) Print(result > 0 ? "end" : "stopped");
        } else if (phase_ > 0 && awaitingInput_ && clickPending_ && NothingTookTheClick() && resends_ < 2 &&
                   Clock::now() - phaseStart_ > inputLimit_ / 3 && target_ && Unreachable(target_.get()).empty()) {
            // No control saw the click: a loaded X server can drop one sent while the window was
            // still being raised, or hand it to the dialog's own background while the manager
            // still places it. Sent again only then, so no click acts twice.
            // Where the target is now: a window the manager moved since has taken it along.
            std::string why;
            ClickAt(target_->ClientToScreen(clickClient_), clickButton_, clickCount_, why, clickCtrl_);
            phaseStart_ = Clock::now();
            ++resends_;
        } else if (Clock::now() - stepStart_ > (IsProgress(TopDialog()) ? kProgressWaits * waitLimit_ : waitLimit_) ||
                   (phase_ > 0 && awaitingInput_ && Clock::now() - phaseStart_ > inputLimit_)) {
            Print("fail " + s.line + "\t" + (awaitingInput_ ? "the input did not arrive" : "timed out") +
                  (detail.empty() ? "" : ": " + detail) + (awaitingInput_ ? SeenText() : ""));
            // What the screen showed when the step gave up: a step that waited for something
            // to be drawn leaves the picture it never found it in.
            if (wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr; top && !shots_.empty())
                if (const std::string path = shots_ + "/failed-" + std::to_string(::getpid()) + "-" + std::to_string(next_) + ".png";
                    SavePicture(top, path, true))
                    Print("screen saved as " + path);
            next_ = steps_.size();
            Print("stopped");
        }
        busy_ = false;
    }

    int Id(const Step& s, size_t i) const { return i < s.words.size() ? std::atoi(s.words[i].c_str()) : 0; }

    // The step moves on to its next phase: what it sent has to arrive from here on.
    void NextPhase(bool awaitInput) {
        ++phase_;
        phaseStart_ = Clock::now();
        awaitingInput_ = awaitInput;
        clickPending_ = false;
        resends_ = 0;
        if (awaitInput) seen_.clear();
    }
    // What the program saw of the input sent for a step that failed: where a click went.
    static std::string ClassOf(wxObject* o) {
        return o && o->GetClassInfo() ? Utf8(o->GetClassInfo()->GetClassName()) : "";
    }
    std::string SeenText() const {
        std::string text = " (seen:";
        if (seen_.empty()) text += " nothing";
        for (const Seen& s : seen_) {
            text += " " + std::to_string(s.type) + "@" + std::to_string(s.id) + "/" + s.what + (s.atTarget ? "*" : "");
            if (s.at != wxPoint() || s.windowAt != wxPoint())
                text += " at " + std::to_string(s.at.x) + "," + std::to_string(s.at.y) + " of a window at " +
                        std::to_string(s.windowAt.x) + "," + std::to_string(s.windowAt.y);
        }
        return text + ", resent " + std::to_string(resends_) + ", last click sent to " + std::to_string(clickSentTo_.x) +
               "," + std::to_string(clickSentTo_.y) + ")";
    }
    // Nothing the click could have done: no event, or only presses on a top window's own
    // background, which no control takes.
    bool NothingTookTheClick() const {
        for (const Seen& s : seen_)
            if (s.atTarget || !s.onTopLevel || (s.type != wxEVT_LEFT_DOWN && s.type != wxEVT_RIGHT_DOWN))
                return false;
        return true;
    }
    bool Saw(wxEventType type, const std::function<bool(const Seen&)>& match = {}) const {
        for (const Seen& s : seen_)
            if (s.type == type && (!match || match(s))) return true;
        return false;
    }
    // Clicks a window of the top window at a point of its own, once it can take the click.
    int ClickWindow(wxWindow* w, const wxPoint& client, int button, int count, std::string& detail,
                    bool ctrl = false) {
        if (const std::string why = Unreachable(w); !why.empty()) return (detail = why, -1);
        target_ = w;
        const wxPoint at = w->ClientToScreen(client);
        clickSentTo_ = at;
        if (!ClickAt(at, button, count, detail, ctrl)) return -1;
        lastClick_ = Clock::now();
        NextPhase(true);
        clickPending_ = true;
        clickClient_ = client;
        clickButton_ = button;
        clickCount_ = count;
        clickCtrl_ = ctrl;
        return 0;
    }
    int ClickCentre(wxWindow* w, std::string& detail) {
        return ClickWindow(w, Centre(wxRect(w->GetClientSize())), 1, 1, detail);
    }
    // A mouse press reached the step's target window (or one of its children).
    bool PressReached(wxEventType type = wxEVT_LEFT_DOWN) const {
        return Saw(type, [](const Seen& s) { return s.atTarget; });
    }

    // 1 done, 0 not yet (waits), -1 failed.
    int Run(const Step& s, std::string& detail) {
        const std::string& v = s.verb;
        wxWindow* top = TopWindow();
        // A progress box (the database's opening at start, a job's) takes no input and closes
        // by itself: a user waits for it before acting on what it covers. A step that has sent
        // nothing yet waits too; one whose click opened it goes on.
        if (phase_ == 0 && IsProgress(TopDialog()) && v.rfind("wait-", 0) != 0 && v != "mark" &&
            v != "shot" && v != "disk-full" && v != "slow-reads" && v != "signal-at")
            return (detail = "waiting for the progress box to close", 0);
        if ((v == "wait-dialog" || v == "wait-box" || v == "wait-modal") && TopDialog() && TopDialog() == answered_)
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
        if (v == "wait-modal") {
            wxDialog* d = TopDialog();
            if (!d || IsChooser(d) || !d->IsShown()) return 0;
            detail = Utf8(d->GetName()) + "|" + Utf8(d->GetTitle());
            return 1;
        }
        if (v == "dialog-title") {
            wxDialog* d = TopDialog();
            if (!d || !d->IsShown()) return (detail = "no dialog", 0);
            // A file dialog keeps its title as its message: the desktop's chooser shows it.
            auto* f = dynamic_cast<wxFileDialog*>(d);
            detail = Utf8(f ? f->GetMessage() : d->GetTitle());
            if (f) detail += "\t" + Utf8(f->GetWildcard());
            return 1;
        }
        if (v == "ribbon-enabled") {
            wxRibbonButtonBar* bar = ButtonBarWith(MainFrame(), Id(s, 0));
            if (!bar) return (detail = "no ribbon button", -1);
            wxUpdateUIEvent state(Id(s, 0));
            state.SetEventObject(bar);
            bar->ProcessWindowEvent(state);
            detail = state.GetSetEnabled() && !state.GetEnabled() ? "0" : "1";
            return 1;
        }
        if (v == "dismiss") {
            auto respond = Gtk<void (*)(void*, int)>("gtk_dialog_response");
            wxDialog* d = TopDialog();
            if (!d || !IsChooser(d) || !d->IsShown()) return (detail = "no chooser", 0);
            if (!respond) return (detail = "no desktop file chooser", -1);
            respond(d->GetHandle(), -6 /* cancel */);
            return 1;
        }
        if (v == "page") return ClickPage(Id(s, 0), detail);
        if (v == "mark") return 1;
        if (v == "slow-reads") {
            g_slowSuffix = s.words.at(0);
            g_slowMicros = std::atol(s.words.at(1).c_str());
            g_slowReads.store(true, std::memory_order_release);
            return 1;
        }
        if (v == "signal-at") {
            const std::string& name = s.words.at(0);
            const int signal = name == "TERM" ? SIGTERM : name == "INT" ? SIGINT : 0;
            const std::string& kind = s.words.at(1);
            const Moment moment = kind == "removed"    ? Moment::Removed
                                  : kind == "hidden"   ? Moment::Hidden
                                  : kind == "returned" ? Moment::Returned
                                  : kind == "box"      ? Moment::Box
                                                       : Moment::None;
            if (signal == 0 || moment == Moment::None)
                return (detail = "no such signal or moment", -1);
            g_moment = moment;
            g_momentArg = s.Rest(2);
            g_momentText = s.Rest(1);
            g_signalArmed.store(signal, std::memory_order_release);
            return 1;
        }
        if (v == "disk-full") {
            // The write past the limit fails (EFBIG) instead of ending the process.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlim_t size = std::stoull(s.Rest(0));
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = size;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return (detail = std::strerror(errno), -1);
            return 1;
        }
        if (v == "choose") return Choose(s.Rest(0), detail);
        if (v == "chooser-folder") return ChooserFolder(detail);
        if (v == "type-path") return TypePath(s.Rest(0), detail);
        if (v == "wait-file") return ::access(s.Rest(0).c_str(), F_OK) == 0 ? 1 : 0;
        if (v == "file-has") {
            std::ifstream in(s.words.at(0), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            detail = text.find(s.Rest(1)) != std::string::npos ? "1" : "0";
            return 1;
        }
        if (v == "loop-watch") {
            if (!beat_) {
                beat_ = new wxTimer(this, kBeatTimer);
                Bind(
                    wxEVT_TIMER,
                    [this](wxTimerEvent&) {
                        LoopEntered();
                        LoopLeft();
                    },
                    kBeatTimer);
            }
            heldMost_ = waitedMost_ = ownMost_ = {};
            watching_ = true;
            beat_->Start(5);
            return 1;
        }
        if (v == "loop-held") {
            if (!watching_) return (detail = "no loop-watch before", -1);
            watching_ = false;
            beat_->Stop();
            const auto ms = [](Clock::duration d) {
                return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
            };
            detail = ms(heldMost_) + " " + ms(waitedMost_) + " " + ms(ownMost_);
            return 1;
        }
        if (v == "centred") {
            // Over its parent when the parent shows, else over the screen's free area.
            if (!top) return (detail = "no window", -1);
            wxWindow* parent = top->GetParent();
            const wxRect over = parent && parent->IsShownOnScreen() ? parent->GetScreenRect() : wxDisplay(top).GetClientArea();
            const wxRect r = top->GetScreenRect();
            const wxPoint a = Centre(r), b = Centre(over);
            detail = std::abs(a.x - b.x) <= 50 && std::abs(a.y - b.y) <= 50
                         ? "1"
                         : std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                               std::to_string(r.height) + " over " + std::to_string(over.x) + "," + std::to_string(over.y) +
                               " " + std::to_string(over.width) + "x" + std::to_string(over.height);
            return 1;
        }
        if (v == "over-frame") {
            wxDialog* d = TopDialog();
            wxFrame* f = MainFrame();
            if (!d || !f) return (detail = "no dialog", -1);
            const wxRect dr = d->GetScreenRect(), fr = f->GetScreenRect();
            const wxPoint dc = Centre(dr), fc = Centre(fr);
            detail = std::abs(dc.x - fc.x) <= 50 && std::abs(dc.y - fc.y) <= 50 ? "1"
                                             : std::to_string(dr.x) + "," + std::to_string(dr.y) + " over " +
                                                   std::to_string(fr.x) + "," + std::to_string(fr.y) + " " +
                                                   std::to_string(fr.width) + "x" + std::to_string(fr.height);
            return 1;
        }
        if (v == "press") {
            if (phase_ == 0) {
                if (!Keys(s.words, detail)) return -1;
                NextPhase(true);
                return 0;
            }
            // Done once the last key has arrived, not the first: the keys arrive in their order,
            // and what a key does in its handler (a search on Return) is done by the next step.
            // A key that comes earlier as well ("a n n a") has to have arrived as often.
            const int last = KeyCode(s.words.back());
            const auto times = std::count_if(s.words.begin(), s.words.end(),
                                             [last](const std::string& w) { return KeyCode(w) == last; });
            const auto arrived = [&](wxEventType type) {
                return std::count_if(seen_.begin(), seen_.end(), [&](const Seen& seen) {
                           return seen.type == type && (last == 0 || seen.key == last);
                       }) >= (last == 0 ? 1 : times);
            };
            return arrived(wxEVT_KEY_DOWN) || arrived(wxEVT_CHAR_HOOK) ? 1 : (detail = "waiting for the keys", 0);
        }
        if (v == "status-bar") {
            wxFrame* f = MainFrame();
            wxStatusBar* bar = f ? f->GetStatusBar() : nullptr;
            if (!bar) return (detail = "no status bar", -1);
            auto add = [&detail](const std::string& text) { detail += (detail.empty() ? "" : "|") + text; };
            for (int i = 0; i < bar->GetFieldsCount(); ++i)
                if (bar->GetStatusWidth(i) != 0 && !bar->GetStatusText(i).empty()) add(OneLine(Utf8(bar->GetStatusText(i))));
            for (wxWindow* c : bar->GetChildren())
                if (c->IsShown()) add("[" + Utf8(c->GetName()) + "]");
            return 1;
        }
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
        if (v == "tab") return ChooseTab(Id(s, 0), detail);
        if (v == "wait-tab") {
            wxRibbonBar* r = Ribbon(MainFrame());
            if (!r) return (detail = "no ribbon", -1);
            detail = std::to_string(r->GetActivePage());
            return r->GetActivePage() == Id(s, 0) ? 1 : 0;
        }
        if (v == "close") return CloseFrame(detail);
        if (v == "command") return RibbonCommand(Id(s, 0), detail);
        if (v == "system-menu") return SystemMenu(detail);
        if (v == "hover-command") return HoverCommand(Id(s, 0), detail);
        if (v == "click-window") {
            wxWindow* w = MainFrame() ? wxWindow::FindWindowByName(Wx(s.words.at(0)), MainFrame()) : nullptr;
            if (!w) return (detail = "no window " + s.words.at(0), -1);
            if (phase_ == 0) return ClickWindow(w, wxPoint(Id(s, 1), Id(s, 2)), 1, 1, detail);
            return PressReached() ? 1 : (detail = "waiting for the click", 0);
        }
        if (v == "menu") return MenuItem(s.Rest(0), detail);
        if (v == "menu-state") return MenuState(s.Rest(0), detail);
        if (v == "close-pane") return ClosePane(s.Rest(0), detail);
        if (v == "frame-size" || v == "frame-maximise") return SizeFrame(v == "frame-maximise", Id(s, 0), Id(s, 1), detail);
        if (v == "window-maximise") {
            auto* w = dynamic_cast<wxTopLevelWindow*>(top);
            if (!w) return (detail = "no window", -1);
            if (phase_ == 0) {
                sizeBefore_ = w->GetSize();
                w->Maximize(true);
                NextPhase(false);
                return 0;
            }
            detail = std::to_string(w->GetSize().x) + "x" + std::to_string(w->GetSize().y);
            // The manager's answer: a new size, or none within a while.
            return w->GetSize() != sizeBefore_ || Clock::now() - phaseStart_ > std::chrono::seconds(3) ? 1 : 0;
        }
        if (v == "layout" && s.words.size() > 1 && s.words[1] == "tips") return TipsOverRibbon(detail);
        if (v == "layout") {
            // "under": the dialog below the one on top (the page a box came over).
            wxWindow* measured = top;
            if (s.words.size() > 1 && s.words[1] == "under") measured = modal_.size() > 1 ? static_cast<wxWindow*>(modal_[modal_.size() - 2]) : MainFrame();
            if (!measured) return -1;
            // Measured once the toolkit has laid out what the steps before changed: a move or
            // a size takes its place on the screen only at the toolkit's next frame, and until
            // then a moved window's children are found where they were (the wheel's last turn
            // away from where the window itself says it is).
            if (phase_ == 0) {
                frameAtStart_ = FrameCounter(measured);
                RequestFrame(measured);
                NextPhase(false);
                return (detail = "waiting for the toolkit's next frame", 0);
            }
            if (FrameCounter(measured) <= frameAtStart_ && Clock::now() - phaseStart_ < std::chrono::seconds(2))
                return (detail = "waiting for the toolkit's next frame", 0);
            std::string found;
            for (const std::string& p : road::LayoutProblems(measured)) found += (found.empty() ? "" : " | ") + p;
            detail = OneLine(found);
            return 1;
        }
        if (v == "shot") {
            if (!top) return -1;
            const std::string path = shots_ + "/" + s.words.at(0) + ".png";
            detail = path;
            // A menu on top is part of the picture: the whole screen is taken then.
            wxWindow* what = top;
            if (openMenu_) what = MainFrame();
            auto* dialog = dynamic_cast<wxDialog*>(what);
            const bool screen = (s.words.size() > 1 && s.words[1] == "screen") || (dialog && IsChooser(dialog));
            return SavePicture(what, path, screen) ? 1 : -1;
        }
        if (v == "tip-text" || v == "no-tip") return TipStep(v == "tip-text", detail);
        if (v == "drawn-texts" || v == "wait-drawn") {
            wxWindow* w = top ? Largest(top, Id(s, 0)) : nullptr;
            if (!w) return v == "wait-drawn" ? 0 : (detail = "no window " + std::to_string(Id(s, 0)), -1);
            bool shown = false;
            for (const std::string& text : road::DrawnTexts(w)) {
                detail += (detail.empty() ? "" : "|") + OneLine(text);
                shown = shown || text == s.Rest(1);
            }
            return v == "drawn-texts" || shown ? 1 : 0;
        }
        // The rest acts on a control of the top window.
        if (!top) return (detail = "no window", -1);
        if (v == "dclick-lowest") {
            if (phase_ == 0) {
                if (Clock::now() - lastClick_ < std::chrono::milliseconds(700)) return (detail = "waiting", 0);
                control_ = Largest(top, Id(s, 0));
                wxWindow* list = control_.get();
                if (!list) return (detail = "no list " + std::to_string(Id(s, 0)), -1);
                if (const std::string why = Unreachable(list); !why.empty()) return (detail = why, -1);
                const std::vector<road::DrawnText> texts = road::DrawnTextsWithPlaces(list);
                // The row on the list's lowest line of rows (inside its frame of a pixel), however
                // little of it shows: its texts begin at most a few pixels below that line.
                const int bottom = list->GetClientSize().y - 2;
                int lowest = -1;
                for (const road::DrawnText& t : texts)
                    if (t.top <= bottom + 4) lowest = std::max(lowest, t.top);
                if (lowest < kRowsTop) return (detail = "waiting for the list's rows to be drawn", 0);
                lowestTexts_.clear();
                for (const road::DrawnText& t : texts)
                    if (t.top == lowest) lowestTexts_ += (lowestTexts_.empty() ? "" : "|") + t.text;
                wxFrame* f = MainFrame();
                wxRibbonBar* ribbon = f ? Ribbon(f) : nullptr;
                titleBefore_ = f ? Utf8(f->GetTitle()) : "";
                tabBefore_ = ribbon ? ribbon->GetActivePage() : -1;
                target_ = list;
                ReleaseHeldModifiers();
                const wxPoint at(list->GetClientSize().x / 4 + 12, bottom);
                std::vector<std::string> args = MoveTo(list->ClientToScreen(at));
                args.insert(args.end(), {"click", "--repeat", "2", "--delay", "60", "1"});
                if (!Xdo(args, detail)) return -1;
                lastClick_ = Clock::now();
                NextPhase(true);
                return 0;
            }
            if (!PressReached(wxEVT_LEFT_DCLICK)) return (detail = "waiting for the double click" + SeenText(), 0);
            awaitingInput_ = false;
            wxFrame* f = MainFrame();
            wxRibbonBar* ribbon = f ? Ribbon(f) : nullptr;
            if (f && (Utf8(f->GetTitle()) != titleBefore_ || (ribbon ? ribbon->GetActivePage() : -1) != tabBefore_)) {
                detail = lowestTexts_ + " => " + Utf8(f->GetTitle());
                return 1;
            }
            return (detail = "the double click opened nothing yet", 0);
        }
        if (v == "click-pair") {
            // The list click-row chose, once it shows (a click's answer may redraw it first).
            wxWindow* list = Largest(top, Id(s, 0));
            if (!list) return (detail = "waiting for list " + std::to_string(Id(s, 0)) + " to show", 0);
            if (list != rowList_) return (detail = "no row chosen by click-row in list " + std::to_string(Id(s, 0)), -1);
            if (phase_ == 0) {
                // Apart from the click before by more than a double click's time.
                if (Clock::now() - lastClick_ < std::chrono::milliseconds(700)) return (detail = "waiting", 0);
                if (const std::string why = Unreachable(list); !why.empty()) return (detail = why, -1);
                target_ = list;
                ReleaseHeldModifiers();
                const wxPoint first = list->ClientToScreen(rowPoint_), second = first + wxPoint(Id(s, 1), Id(s, 2));
                std::vector<std::string> args = MoveTo(first);
                args.insert(args.end(), {"keydown", "ctrl", "click", "1", "keyup", "ctrl", "mousemove",
                                         std::to_string(second.x), std::to_string(second.y), "click", "1"});
                if (!Xdo(args, detail)) return -1;
                lastClick_ = Clock::now();
                NextPhase(true);
                return 0;
            }
            // The toolkit may make the second press a double click.
            const auto taken = std::count_if(seen_.begin(), seen_.end(), [](const Seen& e) {
                return (e.type == wxEVT_LEFT_DOWN || e.type == wxEVT_LEFT_DCLICK) && e.atTarget;
            });
            return taken >= 2 ? 1 : (detail = "waiting for the clicks" + SeenText(), 0);
        }
        if (v == "click-row" || v == "dclick-row" || v == "rclick-row") {
            // Looked up once: the double click hides the list when it opens the record.
            if (phase_ == 0 && stage_ == 0) control_ = Largest(top, Id(s, 0));
            wxWindow* list = control_.get();
            if (!list) return (detail = "no list " + std::to_string(Id(s, 0)), -1);
            if (v == "click-row") return ClickRow(list, detail);
            return v == "dclick-row" ? DoubleClickRow(list, detail) : RightClickRow(list, detail);
        }
        if (v == "drag" || v == "screen-colour") {
            if (phase_ == 0) control_ = Largest(top, Id(s, 0));
            wxWindow* w = control_.get();
            if (!w) return (detail = "no window " + std::to_string(Id(s, 0)), -1);
            const wxPoint at(Id(s, 1), Id(s, 2));
            if (v == "screen-colour") return ScreenColour(top, w, at, detail);
            wxWindow* to = Largest(top, Id(s, 3));
            if (!to) return (detail = "no window " + std::to_string(Id(s, 3)), -1);
            return Drag(w, at, to->ClientToScreen(wxPoint(Id(s, 4), Id(s, 5))), detail);
        }
        if (v == "list-margins") {
            wxWindow* list = Largest(top, Id(s, 0));
            if (!list) return (detail = "no list " + std::to_string(Id(s, 0)), -1);
            detail = ListMargins(list, Id(s, 1));
            return 1;
        }
        if (v == "window-size") {
            detail = std::to_string(top->GetSize().x) + "x" + std::to_string(top->GetSize().y);
            return 1;
        }
        if (v == "click-at" || v == "rclick-at") {
            if (phase_ == 0) control_ = Largest(top, Id(s, 0));
            wxWindow* w = control_.get();
            if (!w) return (detail = "no window " + std::to_string(Id(s, 0)), -1);
            return ClickPoint(w, wxPoint(Id(s, 1), Id(s, 2)), v == "rclick-at", detail);
        }
        // The control is looked up once: a click may close its dialog before the step ends.
        if (phase_ == 0) {
            // A value goes into a field, never into a list of the same id.
            auto field = [](wxWindow* w) {
                return dynamic_cast<wxTextCtrl*>(w) || dynamic_cast<wxItemContainer*>(w) ||
                       dynamic_cast<wxCheckBox*>(w) || dynamic_cast<wxRadioButton*>(w);
            };
            control_ = FindControl(top, Id(s, 0), v == "set" || v == "select" ? std::function<bool(wxWindow*)>(field)
                                                                               : std::function<bool(wxWindow*)>());
            // The wheel turns over a list rather than a small control that shares its id.
            if (v == "wheel") control_ = Largest(top, Id(s, 0));
            if (!control_) return (detail = "no control " + std::to_string(Id(s, 0)) + " in " + Utf8(top->GetName()), -1);
        }
        wxWindow* c = control_.get();
        if (!c && v != "click") return (detail = "the control went away", -1);
        if (phase_ == 0 && (v == "click" || v == "set" || v == "select" || v == "open") && ScrollIntoView(c, detail))
            return 0;
        if (v == "text") {
            detail = OneLine(TextOf(c));
            return 1;
        }
        if (v == "open" || v == "list-open") {
            auto* combo = dynamic_cast<wxComboCtrl*>(c);
            if (!combo) return (detail = "not a drop-down", -1);
            const bool open = combo->IsPopupShown() && combo->GetPopupControl() &&
                              combo->GetPopupControl()->GetControl()->IsShownOnScreen();
            if (v == "list-open") return (detail = open ? "1" : "0", 1);
            if (phase_ == 0) return ClickCentre(c, detail);
            return open ? 1 : (detail = "waiting for the list to open", 0);
        }
        if (v == "checked") {
            auto* box = dynamic_cast<wxCheckBox*>(c);
            auto* radio = dynamic_cast<wxRadioButton*>(c);
            if (!box && !radio) return (detail = "neither a check box nor a radio button", -1);
            detail = (box ? box->GetValue() : radio->GetValue()) ? "1" : "0";
            return 1;
        }
        if (v == "entry-start") {
            // How far the field's text is scrolled: 0 shows it from its start.
            auto getter = Gtk<void (*)(void*, const char*, ...)>("g_object_get");
            if (!getter || !c->GetHandle()) return (detail = "no toolkit widget", -1);
            int offset = -1;
            getter(c->GetHandle(), "scroll-offset", &offset, nullptr);
            detail = std::to_string(offset);
            return 1;
        }
        if (v == "make-insensitive") {
            auto set = Gtk<void (*)(void*, int)>("gtk_widget_set_sensitive");
            if (!set || !c->GetHandle()) return (detail = "no toolkit widget", -1);
            set(c->GetHandle(), 0);
            return 1;
        }
        if (v == "push-out") {
            wxWindow* parent = c->GetParent();
            if (!parent) return (detail = "no parent", -1);
            c->Move(parent->GetClientSize().x - c->GetSize().x / 2, c->GetPosition().y);
            return 1;
        }
        if (v == "wheel") return Wheel(c, Id(s, 1), s.words.size() > 2 && s.words[2] == "down", detail);
        if (v == "set") return Set(c, s.Rest(1), detail);
        if (v == "select") return Select(c, Id(s, 1), detail);
        if (v == "click") return Click(c, detail);
        if (v == "key") return Key(c, std::vector<std::string>(s.words.begin() + 1, s.words.end()), detail);
        detail = "unknown step";
        return -1;
    }

    // A control that a window which scrolls holds out of its sight: the wheel turns one step
    // over that window towards it, as a user scrolls to it. False once it is in sight.
    bool ScrollIntoView(wxWindow* c, std::string& detail) {
        if (!c) return false;
        for (wxWindow* p = c->GetParent(); p && !p->IsTopLevel(); p = p->GetParent()) {
            if (!dynamic_cast<wxScrollHelperBase*>(p)) continue;
            const wxRect shown(p->ClientToScreen(wxPoint(0, 0)), p->GetClientSize());
            const wxRect r = c->GetScreenRect();
            // Where the control lies is read only once the turn sent before has moved the page:
            // a turn still on its way would move it after the click is aimed.
            if (wheelSent_ && !Saw(wxEVT_MOUSEWHEEL) && Clock::now() - wheelSentAt_ < inputLimit_)
                return (detail = "waiting for the wheel", true);
            wheelSent_ = false;
            // The page may still be on its way (the toolkit animates a turn's scroll, slowly on a
            // loaded machine): a control that moved since the last tick would leave the place
            // aimed at between a click's press and its release.
            if (r != settling_) {
                settling_ = r;
                return (detail = "waiting for the page to settle", true);
            }
            if (r.y >= shown.y && r.GetBottom() <= shown.GetBottom()) return false;
            // Over the page's left margin: at its centre a list that scrolls itself may take the wheel.
            std::vector<std::string> args = MoveTo(wxPoint(shown.x + 2, shown.y + shown.height / 2));
            args.insert(args.end(), {"click", r.y > shown.y ? "5" : "4"});
            seen_.clear();
            if (!Xdo(args, detail)) return false;
            wheelSent_ = true;
            wheelSentAt_ = Clock::now();
            detail = "scrolling to the control";
            return true;
        }
        return false;
    }

    int Click(wxWindow* c, std::string& detail) {
        if (phase_ == 0) {
            answered_ = TopDialog();
            clickedId_ = c->GetId();
            clickedButton_ = dynamic_cast<wxButton*>(c) || dynamic_cast<wxCheckBox*>(c) || dynamic_cast<wxRadioButton*>(c);
            return ClickCentre(c, detail);
        }
        // A button's click, or at least the press on another window, shows the input arrived.
        const int id = clickedId_;
        for (wxEventType t : {wxEVT_BUTTON, wxEVT_CHECKBOX, wxEVT_RADIOBUTTON})
            if (Saw(t, [id](const Seen& s) { return s.id == id && s.atTarget; })) return 1;
        if (!clickedButton_ && PressReached()) return 1;
        return (detail = "waiting for the click on " + std::to_string(id), 0);
    }

    // Turns the wheel over the control: down, then back up; each turn waits until the toolkit
    // has delivered the one before it.
    int Wheel(wxWindow* c, int steps, bool downOnly, std::string& detail) {
        if (phase_ == 0) {
            if (const std::string why = Unreachable(c); !why.empty()) return (detail = why, -1);
            target_ = c;
            const wxPoint at = c->ClientToScreen(Centre(wxRect(c->GetClientSize())));
            if (!Xdo({"mousemove", std::to_string(at.x), std::to_string(at.y)}, detail)) return -1;
            NextPhase(false);
            return 0;
        }
        if (phase_ > 1 && !Saw(wxEVT_MOUSEWHEEL) && Clock::now() - phaseStart_ < inputLimit_)
            return (detail = "waiting for the wheel", 0);
        if (phase_ > (downOnly ? steps : 2 * steps)) return 1;
        if (!Xdo({"click", phase_ <= steps ? "5" : "4"}, detail)) return -1;
        NextPhase(false);
        seen_.clear();
        return 0;
    }

    int Key(wxWindow* c, const std::vector<std::string>& keys, std::string& detail) {
        if (phase_ == 0) return ClickWindow(c, wxPoint(4, c->GetClientSize().y - 4), 1, 1, detail);
        if (phase_ == 1) {
            if (!PressReached()) return (detail = "waiting for the click", 0);
            if (!Keys(keys, detail)) return -1;
            NextPhase(true);
            return 0;
        }
        return Saw(wxEVT_KEY_DOWN, [](const Seen& s) { return s.atTarget; }) ? 1 : (detail = "waiting for the keys", 0);
    }

    // A text field takes the text as typed: a click into it, all selected, the text typed.
    int Set(wxWindow* c, const std::string& value, std::string& detail) {
        if (auto* ch = dynamic_cast<wxChoice*>(c); ch && !dynamic_cast<wxComboBox*>(c)) {
            const int at = ch->FindString(Wx(value));
            if (at == wxNOT_FOUND) return (detail = "no item " + value, -1);
            return Select(c, at, detail);
        }
        if (auto* cb = dynamic_cast<wxCheckBox*>(c)) {
            const bool want = value == "1";
            if (phase_ == 0 && cb->GetValue() == want) return 1;
            if (phase_ == 0) return ClickCentre(c, detail);
            return cb->GetValue() == want ? 1 : (detail = "waiting for the check box", 0);
        }
        if (auto* rb = dynamic_cast<wxRadioButton*>(c)) {
            if (phase_ == 0) return ClickCentre(c, detail);
            return rb->GetValue() ? 1 : (detail = "waiting for the radio button", 0);
        }
        if (!dynamic_cast<wxTextCtrl*>(c) && !dynamic_cast<wxComboBox*>(c))
            return (detail = "not a field: " + Utf8(c->GetClassInfo()->GetClassName()), -1);
        if (phase_ == 0) {
            // Into the field, left of a combo box's button.
            const wxSize z = c->GetClientSize();
            return ClickWindow(c, wxPoint(std::min(12, z.x / 4), z.y / 2), 1, 1, detail);
        }
        if (phase_ == 1) {
            if (!PressReached()) return (detail = "waiting for the click into the field", 0);
            if (!Keys({"ctrl+a", "BackSpace"}, detail)) return -1;
            if (!value.empty() && !TypeText(value, detail)) return -1;
            NextPhase(false);
            return 0;
        }
        detail = "shows '" + TextOf(c) + "'";
        return TextOf(c) == value ? 1 : 0;
    }

    // A choice or a combo box: a click opens its list, a click on the item chooses it.
    int Select(wxWindow* c, int at, std::string& detail) {
        auto* items = dynamic_cast<wxItemContainer*>(c);
        if (!items || at < 0 || static_cast<unsigned>(at) >= items->GetCount())
            return (detail = "no item " + std::to_string(at), -1);
        auto* owner = dynamic_cast<wxOwnerDrawnComboBox*>(c);
        if (phase_ == 0) {
            if (owner) return ClickCentre(c, detail);
            if (!dynamic_cast<wxChoice*>(c)) return (detail = "not a list", -1);
            // A click on the right edge opens the list: the box's own button sits there.
            const wxSize z = c->GetClientSize();
            return ClickWindow(c, wxPoint(z.x - 8, z.y / 2), 1, 1, detail);
        }
        if (phase_ == 1) {
            wxRect item;
            if (owner) {
                auto* list = owner->GetPopupControl() ? dynamic_cast<wxVListBox*>(owner->GetPopupControl()->GetControl())
                                                      : nullptr;
                if (!owner->IsPopupShown() || !list || !list->IsShownOnScreen())
                    return (detail = "waiting for the list to open", 0);
                list->ScrollToRow(static_cast<size_t>(at));
                const wxRect r = list->GetItemRect(static_cast<size_t>(at));
                if (r.IsEmpty()) return (detail = "the item is not shown", 0);
                item = wxRect(list->ClientToScreen(r.GetPosition()), r.GetSize());
            } else {
                item = ChoiceItemRect(c, at);
                if (item.IsEmpty()) return (detail = "waiting for the list to open", 0);
            }
            if (!ClickAt(Centre(item), 1, 1, detail)) return -1;
            NextPhase(false);
            return 0;
        }
        detail = "selection " + std::to_string(items->GetSelection());
        return items->GetSelection() == at ? 1 : 0;
    }

    // The toolkit's choice shows its list as a menu of its own; the item's place is read from it.
    static wxRect ChoiceItemRect(wxWindow* c, int at) {
        auto accessible = Gtk<void* (*)(void*)>("gtk_combo_box_get_popup_accessible");
        auto widgetOf = Gtk<void* (*)(void*)>("gtk_accessible_get_widget");
        auto children = Gtk<void* (*)(void*)>("gtk_container_get_children");
        auto nth = Gtk<void* (*)(void*, unsigned)>("g_list_nth_data");
        auto freeList = Gtk<void (*)(void*)>("g_list_free");
        auto mapped = Gtk<int (*)(void*)>("gtk_widget_get_mapped");
        if (!accessible || !widgetOf || !children || !nth || !freeList || !mapped) return {};
        void* a = accessible(c->GetHandle());
        void* menu = a ? widgetOf(a) : nullptr;
        if (!menu || !mapped(menu)) return {};
        void* list = children(menu);
        void* item = nth(list, static_cast<unsigned>(at));
        const wxRect r = item ? WidgetScreenRect(item) : wxRect();
        freeList(list);
        return r;
    }

    int RibbonCommand(int id, std::string& detail) {
        wxFrame* f = MainFrame();
        if (!f) return -1;
        wxRibbonButtonBar* bar = ButtonBarWith(f, id);
        if (!bar) return (detail = "no ribbon button " + std::to_string(id), -1);
        if (phase_ == 0) {
            // The bar drops a click on a button it still shows disabled, and it shows what the
            // program's state allows only after its next idle pass: a loaded machine can run a
            // step before that pass once the step before changed the state (a row selected).
            // The bar is brought up to date first, as that pass would.
            static_cast<wxWindow*>(bar)->UpdateWindowUI(wxUPDATE_UI_NONE);
            // The state the program gives the button, as its update pass would apply it.
            wxUpdateUIEvent state(id);
            state.SetEventObject(bar);
            if (bar->ProcessWindowEvent(state) && state.GetSetEnabled() && !state.GetEnabled())
                return (detail = "the ribbon shows the command disabled", -1);
            const wxRect r = bar->GetItemRect(id);
            if (r.IsEmpty()) return (detail = "the button is not laid out", -1);
            return ClickWindow(bar, Centre(r), 1, 1, detail);
        }
        if (Saw(wxEVT_RIBBONBUTTONBAR_CLICKED, [id](const Seen& s) { return s.id == id; })) return (detail = "ribbon", 1);
        return (detail = "waiting for the ribbon's click", 0);
    }

    // The pointer moves onto the button and stays; the tip is a pop-up of the program's own.
    int HoverCommand(int id, std::string& detail) {
        wxFrame* f = MainFrame();
        wxRibbonButtonBar* bar = f ? ButtonBarWith(f, id) : nullptr;
        if (!bar) return (detail = "no ribbon button " + std::to_string(id), -1);
        if (phase_ == 0) {
            const wxRect r = bar->GetItemRect(id);
            if (r.IsEmpty()) return (detail = "the button is not laid out", -1);
            const wxPoint p = bar->ClientToScreen(Centre(r));
            if (const std::vector<std::string> move = MoveTo(p); !move.empty() && !Xdo(move, detail)) return -1;
            NextPhase(false);
            return 0;
        }
        return ShownTip() ? (detail = "tip", 1) : (detail = "waiting for the tip", 0);
    }

    // The program's tip windows are pop-ups of its own.
    static wxWindow* ShownTip() {
        for (wxWindow* w : wxTopLevelWindows)
            if (dynamic_cast<wxPopupWindow*>(w) && w->IsShownOnScreen()) return w;
        if (wxFrame* f = MainFrame())
            for (wxWindow* w : f->GetChildren())
                if (dynamic_cast<wxPopupWindow*>(w) && w->IsShownOnScreen()) return w;
        return nullptr;
    }

    int TipStep(bool wanted, std::string& detail) {
        if (wanted) {
            wxWindow* tip = ShownTip();
            return tip ? (detail = OneLine(Utf8(tip->GetLabel())), 1) : (detail = "waiting for the tip", 0);
        }
        if (const auto tips = road::ShownTips(); !tips.empty()) {
            const wxRect r = tips.front().rect;
            wxDialog* d = TopDialog();
            detail = "a tip '" + tips.front().text + "' at " + std::to_string(r.x) + "," + std::to_string(r.y) +
                     (d && d->GetScreenRect().Intersects(r) ? " over " + Utf8(d->GetName()) : std::string());
            return 1;
        }
        // Longer than a tip's delay, so a tip started before the step has had its time.
        if (Clock::now() - stepStart_ < std::chrono::milliseconds(2000)) return (detail = "waiting", 0);
        return (detail = "1", 1);
    }

    // The pointer rests on each tab and each command of the ribbon's page in turn, long past
    // any tip's delay; each moment two tips show at once is a problem. The pointer ends over
    // the frame's middle, away from the ribbon.
    int TipsOverRibbon(std::string& detail) {
        wxFrame* f = MainFrame();
        wxRibbonBar* r = Ribbon(f);
        if (!r || !modal_.empty()) return (detail = "no ribbon in front", -1);
        if (phase_ == 0) {
            tipTargets_.clear();
            tipProblems_.clear();
            const int bottom = r->GetPage(0) ? r->GetPage(0)->GetPosition().y : 24;
            std::vector<int> tabs;
            for (int y = 2; y < bottom; y += 4)
                for (int x = 0; x < r->GetClientSize().x; x += 6) {
                    int index = -1;
                    wxRibbonPageTabInfo* info = (r->*RibbonPeek::kHitTestTabs)(wxPoint(x, y), &index);
                    if (info && std::find(tabs.begin(), tabs.end(), index) == tabs.end()) {
                        tabs.push_back(index);
                        tipTargets_.push_back({"tab " + std::to_string(index), r->ClientToScreen(Centre(info->rect))});
                    }
                }
            wxRibbonPage* page = r->GetPage(r->GetActivePage());
            std::vector<wxRibbonButtonBar*> bars;
            FindUnder<wxRibbonButtonBar>(page, [&bars](wxRibbonButtonBar* b) {
                bars.push_back(b);
                return false;
            });
            for (wxRibbonButtonBar* b : bars)
                for (size_t i = 0; i < b->GetButtonCount(); ++i) {
                    const int id = b->GetItemId(b->GetItem(i));
                    const wxRect rect = b->GetItemRect(id);
                    if (!rect.IsEmpty())
                        tipTargets_.push_back({"command " + std::to_string(id), b->ClientToScreen(Centre(rect))});
                }
            if (tipTargets_.empty()) return (detail = "nothing on the ribbon to rest on", -1);
            tipAt_ = 0;
            tipMoved_ = false;
            NextPhase(false);
            return 0;
        }
        if (tipAt_ >= tipTargets_.size()) {
            const wxPoint away = f->ClientToScreen(Centre(wxRect(f->GetClientSize())));
            if (!Xdo({"mousemove", "--sync", std::to_string(away.x), std::to_string(away.y)}, detail)) return -1;
            detail.clear();
            for (const std::string& p : tipProblems_) detail += (detail.empty() ? "" : " | ") + p;
            detail = OneLine(detail);
            return 1;
        }
        const auto& [what, at] = tipTargets_[tipAt_];
        if (!tipMoved_) {
            if (!Xdo({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)}, detail)) return -1;
            tipMoved_ = true;
            tipReported_ = false;
            restStart_ = Clock::now();
            return (detail = "resting on " + what, 0);
        }
        if (!tipReported_)
            if (const auto tips = road::ShownTips(); tips.size() > 1) {
                std::string all;
                for (const auto& t : tips) all += (all.empty() ? "'" : " and '") + t.text + "'";
                tipProblems_.push_back(std::to_string(tips.size()) + " tips at once over " + what + ": " + all);
                tipReported_ = true;
            }
        // Longer than the toolkit's tip delay and the program's, with room for a loaded machine.
        if (Clock::now() - restStart_ > std::chrono::milliseconds(1800)) {
            ++tipAt_;
            tipMoved_ = false;
        }
        return (detail = "resting on " + what, 0);
    }

    // The ribbon's system button is the one button among its children.
    int SystemMenu(std::string& detail) {
        wxRibbonBar* r = Ribbon(MainFrame());
        wxButton* b = FindUnder<wxButton>(r, [](wxButton*) { return true; });
        if (!b) return (detail = "no system button", -1);
        if (phase_ == 0) {
            openMenu_ = nullptr;
            return ClickCentre(b, detail);
        }
        return openMenu_ ? 1 : (detail = "waiting for the menu", 0);
    }

    // The item of the open menu whose text (without its mnemonic) is the given one.
    int MenuItem(const std::string& text, std::string& detail) {
        if (phase_ == 0) {
            if (!openMenu_) return (detail = "no menu is open", 0);
            wxMenuItem* item = nullptr;
            for (wxMenuItem* i : openMenu_->GetMenuItems())
                if (!i->IsSeparator() && Utf8(i->GetItemLabelText()) == text) item = i;
            if (!item) {
                for (wxMenuItem* i : openMenu_->GetMenuItems()) detail += "'" + Utf8(i->GetItemLabelText()) + "' ";
                return (detail = "no item '" + text + "' among " + detail, -1);
            }
            if (!item->IsEnabled()) return (detail = "the item is disabled", -1);
            const wxRect r = WidgetScreenRect(item->GetMenuItem());
            if (r.IsEmpty()) return (detail = "waiting for the menu to show", 0);
            if (!WidgetSensitive(item->GetMenuItem())) return (detail = "the item is insensitive", -1);
            menuItemId_ = item->GetId();
            if (!ClickAt(Centre(r), 1, 1, detail)) return -1;
            NextPhase(true);
            return 0;
        }
        return Saw(wxEVT_MENU, [this](const Seen& s) { return s.id == menuItemId_; })
                   ? 1
                   : (detail = "waiting for the menu's choice", 0);
    }

    // The item's state is read while the menu shows; Escape closes it.
    int MenuState(const std::string& text, std::string& detail) {
        if (phase_ == 0) {
            if (!openMenu_) return (detail = "no menu is open", 0);
            wxMenuItem* item = nullptr;
            for (wxMenuItem* i : openMenu_->GetMenuItems())
                if (!i->IsSeparator() && Utf8(i->GetItemLabelText()) == text) item = i;
            if (!item) return (detail = "no item '" + text + "'", -1);
            if (WidgetScreenRect(item->GetMenuItem()).IsEmpty()) return (detail = "waiting for the menu to show", 0);
            // What the user sees: the toolkit's item greyed or not.
            menuState_ = item->IsEnabled() && WidgetSensitive(item->GetMenuItem()) ? "1" : "0";
            if (!Keys({"Escape"}, detail)) return -1;
            NextPhase(false);
            return 0;
        }
        if (openMenu_) return (detail = "waiting for the menu to close", 0);
        detail = menuState_;
        return 1;
    }

    int ClickPoint(wxWindow* w, const wxPoint& at, bool right, std::string& detail) {
        if (phase_ == 0) {
            if (Clock::now() - lastClick_ < std::chrono::milliseconds(700)) return (detail = "waiting", 0);
            openMenu_ = nullptr;
            return ClickWindow(w, at, right ? 3 : 1, 1, detail);
        }
        if (!PressReached(right ? wxEVT_RIGHT_DOWN : wxEVT_LEFT_DOWN)) return (detail = "waiting for the click", 0);
        return !right || openMenu_ ? 1 : (detail = "waiting for the menu", 0);
    }

    // A press, moves in steps while held, and a release: a drag as a hand makes it, whose moves
    // the window sees one by one. Done when the window that took the press let the pointer go.
    int Drag(wxWindow* w, const wxPoint& from, const wxPoint& to, std::string& detail) {
        if (phase_ == 0) {
            if (const std::string why = Unreachable(w); !why.empty()) return (detail = why, -1);
            target_ = w;
            ReleaseHeldModifiers();
            std::vector<std::string> args = MoveTo(w->ClientToScreen(from));
            args.insert(args.end(), {"mousedown", "1"});
            if (!Xdo(args, detail)) return -1;
            NextPhase(true);
            return 0;
        }
        // One move a tick, so the window follows the pointer as under a hand, then the release.
        constexpr int kSteps = 12;
        if (phase_ == 1 && !PressReached()) return (detail = "waiting for the press", 0);
        if (phase_ <= kSteps + 1) {
            const wxPoint start = w->ClientToScreen(from), by = to - start;
            const int i = phase_;
            std::vector<std::string> args;
            if (i <= kSteps) {
                const wxPoint p = start + wxPoint(by.x * i / kSteps, by.y * i / kSteps);
                args = {"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)};
            } else {
                args = {"mouseup", "1"};
            }
            if (!Xdo(args, detail)) return -1;
            NextPhase(false);
            return 0;
        }
        return wxWindow::GetCapture() ? (detail = "waiting for the release", 0) : 1;
    }

    // What the screen shows at a point of a window once the toolkit has drawn what the steps
    // before changed.
    int ScreenColour(wxWindow* top, wxWindow* w, const wxPoint& at, std::string& detail) {
        if (phase_ == 0) {
            frameAtStart_ = FrameCounter(top);
            RequestFrame(top);
            NextPhase(false);
            return (detail = "waiting for the toolkit's next frames", 0);
        }
        if (FrameCounter(top) <= frameAtStart_ + 1 && Clock::now() - phaseStart_ < std::chrono::seconds(2)) {
            RequestFrame(top);
            return (detail = "waiting for the toolkit's next frames", 0);
        }
        auto root = Gtk<void* (*)()>("gdk_get_default_root_window");
        auto grab = Gtk<void* (*)(void*, int, int, int, int)>("gdk_pixbuf_get_from_window");
        auto pixels = Gtk<unsigned char* (*)(void*)>("gdk_pixbuf_get_pixels");
        auto unref = Gtk<void (*)(void*)>("g_object_unref");
        if (!root || !grab || !pixels || !unref) return (detail = "no toolkit calls", -1);
        const wxPoint p = w->ClientToScreen(at);
        void* pixbuf = grab(root(), p.x, p.y, 1, 1);
        if (!pixbuf) return (detail = "the screen could not be read", -1);
        const unsigned char* rgb = pixels(pixbuf);
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
        unref(pixbuf);
        detail = text;
        return 1;
    }

    // The pane's caption is drawn by the frame's docking manager; its close button is found
    // where the manager says it lies, above the pane's window, and clicked there.
    int ClosePane(const std::string& name, std::string& detail) {
        wxFrame* f = MainFrame();
        wxAuiManager* m = f ? wxAuiManager::GetManager(f) : nullptr;
        if (!m) return (detail = "no docking manager", -1);
        wxAuiPaneInfo& pane = m->GetPane(wxString::FromUTF8(name));
        if (!pane.IsOk() || !pane.window) return (detail = "no pane " + name, -1);
        if (phase_ == 0) {
            if (!pane.IsShown()) return (detail = "the pane is not shown", -1);
            const wxRect r = pane.window->GetRect();
            wxRect button;
            for (int y = r.y - 1; y >= std::max(r.y - 48, 0) && button.IsEmpty(); --y)
                for (int x = r.x; x < r.GetRight() && button.IsEmpty(); x += 2) {
                    wxAuiDockUIPart* part = (m->*AuiPeek::kHitTest)(x, y);
                    if (part && part->type == wxAuiDockUIPart::typePaneButton && part->button == wxAUI_BUTTON_CLOSE &&
                        part->pane && part->pane->name == pane.name)
                        button = part->rect;
                }
            if (button.IsEmpty()) return (detail = "no close button on the caption", -1);
            // The manager has placed the pane, but the toolkit moves the windows beside it only
            // at its next layout pass: until then the list still lies under the button's place
            // and would take the click.
            if (const std::vector<std::string> move = MoveTo(f->ClientToScreen(Centre(button)));
                !move.empty() && !Xdo(move, detail))
                return -1;
            for (wxWindow* child : f->GetChildren())
                if (std::string over; child->IsShown() && !child->IsTopLevel() && PointerOver(child, over))
                    return (detail = "waiting: the button's place is still " + Utf8(child->GetName()) + "'s", 0);
            return ClickWindow(f, Centre(button), 1, 1, detail);
        }
        if (!PressReached()) return (detail = "waiting for the click", 0);
        return pane.IsShown() ? (detail = "waiting for the pane to close", 0) : 1;
    }

    // The navigator of a sheet is a list view beside its pages; its item is clicked.
    int ClickPage(int index, std::string& detail) {
        wxWindow* top = TopWindow();
        auto* list = FindUnder<wxListView>(top, [](wxListView* l) { return l->IsShownOnScreen(); });
        if (!list) return (detail = "no navigator", -1);
        if (phase_ == 0) {
            wxRect r;
            if (index < 0 || index >= list->GetItemCount() || !list->GetItemRect(index, r))
                return (detail = "no item " + std::to_string(index), -1);
            pageItem_ = index;
            return ClickWindow(list, Centre(r), 1, 1, detail);
        }
        if (list->GetFirstSelected() == pageItem_) return (detail = Utf8(list->GetItemText(pageItem_)), 1);
        return (detail = "waiting for the page", 0);
    }

    int ChooseTab(int want, std::string& detail) {
        wxRibbonBar* r = Ribbon(MainFrame());
        if (!r) return (detail = "no ribbon", -1);
        if (phase_ == 0) {
            // The tab row lies above the pages: probe it for the tab's rectangle.
            wxRect tab;
            const int bottom = r->GetPage(0) ? r->GetPage(0)->GetPosition().y : 24;
            for (int y = 2; y < bottom && tab.IsEmpty(); y += 4)
                for (int x = 0; x < r->GetClientSize().x && tab.IsEmpty(); x += 6) {
                    int index = -1;
                    wxRibbonPageTabInfo* info = (r->*RibbonPeek::kHitTestTabs)(wxPoint(x, y), &index);
                    if (info && index == want) tab = info->rect;
                }
            if (tab.IsEmpty()) return (detail = "no tab " + std::to_string(want), -1);
            // Left of a close button that the tab may carry.
            return ClickWindow(r, wxPoint(tab.x + std::min(tab.width / 3, 24), tab.y + tab.height / 2), 1, 1, detail);
        }
        detail = std::to_string(r->GetActivePage());
        // The tab may be the active one already: the click has to have arrived all the same,
        // and what the program queued in answer to it (the keyboard handed back to the view)
        // to have run, or the next step's keys reach the ribbon.
        if (!PressReached()) return (detail = "waiting for the click on the tab", 0);
        if (r->GetActivePage() != want) return 0;
        // The toolkit runs queued calls in the order they were queued: one of the driver's
        // own, queued now, runs after those.
        if (stage_ == 0) {
            stage_ = 1;
            queuedAfter_ = std::make_shared<bool>(false);
            CallAfter([ran = queuedAfter_] { *ran = true; });
        }
        return *queuedAfter_ ? 1 : (detail = "waiting for the program's answer to the click", 0);
    }

    int CloseFrame(std::string& detail) {
        wxFrame* f = MainFrame();
        if (!f || !modal_.empty()) return (detail = "a dialog is open", -1);
        if (phase_ == 0) {
            if (!f->IsActive()) {
                f->Raise();
                return (detail = "waiting for the frame to be active", 0);
            }
            if (!Keys({"alt+F4"}, detail)) return -1;
            NextPhase(true);
            return 0;
        }
        return Saw(wxEVT_CLOSE_WINDOW, [f](const Seen& s) { return s.object == f; }) ? 1
                                                                                       : (detail = "waiting for the close", 0);
    }

    int SizeFrame(bool maximise, int w, int h, std::string& detail) {
        wxFrame* f = MainFrame();
        if (!f) return -1;
        if (phase_ == 0) {
            if (maximise) {
                f->Maximize(true);
            } else {
                f->Maximize(false);
                f->SetSize(w, h);
            }
            NextPhase(false);
            return 0;
        }
        const wxSize z = f->GetSize();
        detail = std::to_string(z.x) + "x" + std::to_string(z.y);
        // Maximised once the manager gave it the width of the screen's free area.
        if (maximise) return f->IsMaximized() && z.x > wxDisplay(f).GetClientArea().width - 40 ? 1 : 0;
        return !f->IsMaximized() && std::abs(z.x - w) < 40 && std::abs(z.y - h) < 60 ? 1 : 0;
    }

    // Why a row of the list cannot take a user's click now; empty when it can: the list shows
    // and takes input, and no dialog, progress box or menu stands over it.
    std::string RowGate(wxWindow* list) const {
        if (std::string why = Unreachable(list); !why.empty()) return "the list is " + why;
        if (wxWindow* top = TopWindow(); top && wxGetTopLevelParent(list) != top)
            return Utf8(top->GetName()) + " stands over the list";
        if (openMenu_) return "a menu is open";
        return {};
    }

    // Sends a click to the list at its client point once a user could make it: the row's
    // place shows what is drawn of it, the pointer moved there is over the list as the X
    // server sees it, and no modifier key is held. 1 once sent, 0 while it waits (`detail`
    // says for what), -1 when the input could not be sent.
    int SendRowClick(wxWindow* list, const wxPoint& client, int button, int count, bool ctrl, std::string& detail) {
        // Nothing is on its way while this waits: only the step's own time limit applies.
        awaitingInput_ = false;
        if (std::string why = RowGate(list); !why.empty()) return (detail = "waiting: " + why, 0);
        const auto runs = DrawnRuns(list, kRowsTop);
        if (std::none_of(runs.begin(), runs.end(), [&](auto r) { return r.first <= client.y && client.y <= r.second; }))
            return (detail = "waiting for the row at " + std::to_string(client.y) + " to be drawn", 0);
        released_ = ReleaseHeldModifiers();
        if (const std::vector<std::string> move = MoveTo(list->ClientToScreen(client)); !move.empty() && !Xdo(move, detail))
            return -1;
        if (std::string over; !PointerOver(list, over))
            return (detail = "waiting: the pointer at " + std::to_string(client.y) + " is over " + over + ", not the list", 0);
        std::vector<std::string> args;
        if (ctrl) args.insert(args.end(), {"keydown", "ctrl"});
        args.push_back("click");
        if (count > 1) args.insert(args.end(), {"--repeat", std::to_string(count), "--delay", "60"});
        args.push_back(std::to_string(button));
        if (ctrl) args.insert(args.end(), {"keyup", "ctrl"});
        if (!Xdo(args, detail)) return -1;
        target_ = list;
        lastClick_ = Clock::now();
        NextPhase(true);
        // Sent again by the row steps themselves, only once the list can take it again.
        clickPending_ = false;
        return 1;
    }

    // Whether the row click sent arrived: 1 once the press (`press`) reached the list, 0
    // while it may still come, 2 when it is to be sent again: nothing took it, and a dialog
    // or menu came over the list since (its grab dropped the click) or nothing arrived for a
    // third of the input's time; -1 when it never came after three sends.
    int RowClickArrived(wxWindow* list, wxEventType press, std::string& detail) {
        if (PressReached(press)) return 1;
        const std::string gate = RowGate(list);
        if (!NothingTookTheClick() || (gate.empty() && Clock::now() - phaseStart_ < inputLimit_ / 3))
            return (detail = "waiting for the click on the list" + SeenText(), 0);
        if (rowSends_ >= 3)
            return (detail = "the click did not arrive, sent " + std::to_string(rowSends_) + " times" +
                             (gate.empty() ? "" : ": " + gate) + SeenText(),
                    -1);
        awaitingInput_ = false;
        return 2;
    }

    // Finds a record's row and selects it alone. The rows drawn on the screen are tried from
    // the bottom up, each with a Ctrl+click, until one changes the count of selected records
    // in the status bar: it toggled a record's row, whether that row was selected before or
    // not. A plain click there then selects that row alone. A record's row lies below its
    // group's row, so a record is met before a group (whose row counts no record).
    int ClickRow(wxWindow* list, std::string& detail) {
        if (stage_ == 0) {
            if (const std::string why = Unreachable(list); !why.empty()) return (detail = why, -1);
            rowList_ = nullptr;
            rowY_ = std::numeric_limits<int>::max();
            rowRounds_ = 0;
            rowSends_ = 0;
            statusField_ = std::numeric_limits<size_t>::max();
            stage_ = 1;
        }
        if (stage_ == 2 || stage_ == 4) {
            const int arrived = RowClickArrived(list, wxEVT_LEFT_DOWN, detail);
            if (arrived == 2) {
                // Tried again at the same row.
                if (stage_ == 2) rowY_ = probeY_ + 1;
                --stage_;
                return (detail = "sending the click again", 0);
            }
            if (arrived != 1) return arrived;
            rowSends_ = 0;
            const std::vector<std::string> now = StatusFields();
            if (stage_ == 4) {
                // The plain click: the row is selected alone, and the bar counts it.
                if (statusField_ >= now.size() || now[statusField_].empty())
                    return (detail = "the row's click selected nothing", -1);
                rowList_ = list;
                detail = "at " + std::to_string(rowPoint_.y) + ": " + now[statusField_] +
                         (released_.empty() ? "" : " (" + released_ + " was held down: let go)");
                return 1;
            }
            // The count of selected records shows in a field that is empty while none is
            // selected: a change that empties or fills a field is the record's (other fields,
            // the disk's, may change meanwhile).
            for (size_t i = 0; i < now.size() && i < statusBefore_.size(); ++i)
                if (now[i] != statusBefore_[i] && (now[i].empty() || statusBefore_[i].empty())) statusField_ = i;
            if (statusField_ < now.size()) {
                // Beside the probe's point, further than two presses of a double click lie apart.
                rowPoint_ = wxPoint(list->GetClientSize().x / 4 + 12, probeY_);
                statusBefore_ = now;
                stage_ = 3;
            } else {
                stage_ = 1;
            }
        }
        if (stage_ == 3) {
            const int r = SendRowClick(list, rowPoint_, 1, 1, false, detail);
            if (r <= 0) return r;
            ++rowSends_;
            stage_ = 4;
            return (detail = "waiting for the click on the row", 0);
        }
        // The lowest row drawn above the one tried last.
        awaitingInput_ = false;
        if (const std::string why = RowGate(list); !why.empty()) return (detail = "waiting: " + why, 0);
        const auto runs = DrawnRuns(list, kRowsTop);
        const auto below = std::find_if(runs.rbegin(), runs.rend(), [this](auto r) { return (r.first + r.second) / 2 < rowY_; });
        if (below == runs.rend()) {
            if (runs.empty()) {
                const wxPoint at = list->ClientToScreen(wxPoint(0, 0));
                const wxSize size = list->GetClientSize();
                return (detail = "waiting for the list's rows to be drawn (its area " + std::to_string(size.x) + "x" +
                                 std::to_string(size.y) + " at " + std::to_string(at.x) + "," + std::to_string(at.y) +
                                 (list->IsShownOnScreen() ? ", shown)" : ", not shown)"),
                        0);
            }
            // None of them was a record's: the list may have been filled anew meanwhile.
            if (++rowRounds_ >= 3) return (detail = "no row of the list took a click", -1);
            rowY_ = std::numeric_limits<int>::max();
            return (detail = "trying the rows again", 0);
        }
        probeY_ = (below->first + below->second) / 2;
        statusBefore_ = StatusFields();
        const int r = SendRowClick(list, wxPoint(list->GetClientSize().x / 4, probeY_), 1, 1, true, detail);
        if (r <= 0) return r;
        ++rowSends_;
        rowY_ = probeY_;
        stage_ = 2;
        return (detail = "waiting for the click on the row at " + std::to_string(probeY_), 0);
    }

    // The row chosen by click-row (chosen first when there is none) is double clicked, as
    // long after the last click as the toolkit needs to tell the two apart. A loaded machine
    // can send the second press too late for the toolkit to make a double click of the two:
    // they are sent again, as long after as before.
    int DoubleClickRow(wxWindow* list, std::string& detail) {
        wxFrame* f = MainFrame();
        if (!f) return -1;
        if (stage_ < 100 && rowList_ != list) {
            const int r = ClickRow(list, detail);
            if (r <= 0) return r;
        }
        wxRibbonBar* ribbon = Ribbon(f);
        const int tab = ribbon ? ribbon->GetActivePage() : -1;
        if (stage_ < 100) {
            stage_ = 100;
            rowSends_ = 0;
            awaitingInput_ = false;
        }
        if (stage_ == 100) {
            if (Clock::now() - lastClick_ < std::chrono::milliseconds(700)) return (detail = "waiting", 0);
            titleBefore_ = Utf8(f->GetTitle());
            tabBefore_ = tab;
            const int r = SendRowClick(list, rowPoint_, 1, 2, false, detail);
            if (r <= 0) return r;
            ++rowSends_;
            stage_ = 101;
            return (detail = "waiting for the double click", 0);
        }
        if (!PressReached(wxEVT_LEFT_DCLICK)) {
            // The toolkit turns the second press of a double click into the double click itself:
            // a second press of its own means it took two single clicks.
            const auto presses = std::count_if(seen_.begin(), seen_.end(), [](const Seen& e) {
                return e.type == wxEVT_LEFT_DOWN && e.atTarget;
            });
            const int arrived = RowClickArrived(list, wxEVT_LEFT_DOWN, detail);
            if (arrived == 2 || presses >= 2) {
                if (rowSends_ >= 3)
                    return (detail = "the toolkit took no double click of the presses, sent " + std::to_string(rowSends_) +
                                     " times" + SeenText(),
                            -1);
                stage_ = 100;
                awaitingInput_ = false;
                return (detail = arrived == 2 ? "sending the double click again"
                                              : "the toolkit took two single clicks: sending the double click again",
                        0);
            }
            return arrived < 0 ? -1 : (detail = "waiting for the double click", 0);
        }
        awaitingInput_ = false;
        if (Utf8(f->GetTitle()) != titleBefore_ || tab != tabBefore_ || !modal_.empty()) {
            detail = Utf8(f->GetTitle());
            return 1;
        }
        return (detail = "the double click opened nothing yet", 0);
    }

    int RightClickRow(wxWindow* list, std::string& detail) {
        if (stage_ < 100 && rowList_ != list) {
            const int r = ClickRow(list, detail);
            if (r <= 0) return r;
        }
        if (stage_ < 100) {
            stage_ = 100;
            rowSends_ = 0;
            awaitingInput_ = false;
        }
        if (stage_ == 100) {
            if (Clock::now() - lastClick_ < std::chrono::milliseconds(700)) return (detail = "waiting", 0);
            openMenu_ = nullptr;
            const int r = SendRowClick(list, rowPoint_, 3, 1, false, detail);
            if (r <= 0) return r;
            ++rowSends_;
            stage_ = 101;
            return (detail = "waiting for the right click", 0);
        }
        if (openMenu_ && PressReached(wxEVT_RIGHT_DOWN)) return 1;
        const int arrived = RowClickArrived(list, wxEVT_RIGHT_DOWN, detail);
        if (arrived == 2) {
            stage_ = 100;
            return (detail = "sending the right click again", 0);
        }
        if (arrived == 1) return (detail = "waiting for the menu", 0);
        return arrived;
    }

    // The toolkit's folder and file dialogs are the desktop's own: their path is set through
    // the desktop library, which takes a moment to show a folder, so later ticks look whether
    // it took the path before the dialog is answered as by its OK button.
    int Choose(const std::string& pattern, std::string& detail) {
        using SetFn = int (*)(void*, const char*);
        using GetFn = char* (*)(void*);
        using ResponseFn = void (*)(void*, int);
        using FreeFn = void (*)(void*);
        auto setFolder = Gtk<SetFn>("gtk_file_chooser_set_current_folder");
        auto select = Gtk<SetFn>("gtk_file_chooser_select_filename");
        auto get = Gtk<GetFn>("gtk_file_chooser_get_filename");
        auto respond = Gtk<ResponseFn>("gtk_dialog_response");
        auto release = Gtk<FreeFn>("g_free");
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
            lastSelect_ = Clock::now();
        }
        char* now = get(chooser);
        const std::string taken = now ? now : "";
        if (now) release(now);
        detail = "chooser shows '" + taken + "'";
        if (taken != chosen_) {
            // A busy desktop can lose a path given while the dialog still loads its first
            // folder: it is given again now and then until the dialog shows it.
            if (Clock::now() - lastSelect_ > std::chrono::seconds(5)) {
                if (folder) setFolder(chooser, chosen_.c_str());
                else select(chooser, chosen_.c_str());
                lastSelect_ = Clock::now();
            }
            return 0;
        }
        detail = chosen_;
        chosen_.clear();
        respond(chooser, -3 /* accept */);
        return 1;
    }

    // The folder the desktop's dialog shows once it has settled on one.
    int ChooserFolder(std::string& detail) {
        auto current = Gtk<char* (*)(void*)>("gtk_file_chooser_get_current_folder");
        auto release = Gtk<void (*)(void*)>("g_free");
        if (!current || !release) return (detail = "no desktop file chooser", -1);
        wxDialog* d = TopDialog();
        if (!d || !IsChooser(d) || !d->IsShown()) return (detail = "waiting for the chooser", 0);
        // The dialog shows its folder a moment after it is shown.
        if (Clock::now() - stepStart_ < std::chrono::milliseconds(700)) return (detail = "waiting", 0);
        char* folder = current(d->GetHandle());
        detail = folder ? folder : "";
        if (folder) release(folder);
        return 1;
    }

    int TypePath(const std::string& path, std::string& detail) {
        wxDialog* d = chooser_;
        if (phase_ == 0) {
            d = TopDialog();
            if (!d || !IsChooser(d) || !d->IsShown()) return (detail = "waiting for the chooser", 0);
            if (Clock::now() - stepStart_ < std::chrono::milliseconds(700)) return (detail = "waiting", 0);
            chooser_ = d;
            if (!Keys({"ctrl+l"}, detail)) return -1;
            NextPhase(false);
            return 0;
        }
        if (phase_ == 1) {
            if (Clock::now() - phaseStart_ < std::chrono::milliseconds(300)) return (detail = "waiting", 0);
            if (!TypeText(path, detail) || !Keys({"Return"}, detail)) return -1;
            NextPhase(false);
            return 0;
        }
        for (wxDialog* open : modal_)
            if (open == d) return (detail = "waiting for the chooser to close", 0);
        chooser_ = nullptr;
        return 1;
    }

    std::vector<wxDialog*> modal_;
    // The tips' walk over the ribbon: where the pointer rests, and what it found.
    std::vector<std::pair<std::string, wxPoint>> tipTargets_;
    std::vector<std::string> tipProblems_;
    size_t tipAt_ = 0;
    bool tipMoved_ = false, tipReported_ = false;
    Clock::time_point restStart_{};
    wxDialog* chooser_ = nullptr;  // the dialog a path is typed into (only compared)
    Clock::time_point lastSelect_{};  // when the chooser was last given its path
    wxDialog* answered_ = nullptr;  // the dialog of the last click, while it is open
    wxMenu* openMenu_ = nullptr;    // the pop-up menu shown now
    wxPoint clickSentTo_;           // the screen point of the last click sent
    std::vector<Step> steps_;
    std::vector<Seen> seen_;  // input delivered since the step's phase began
    size_t next_ = 0;
    bool started_ = false, busy_ = false, begun_ = false, awaitingInput_ = false;
    // The last click a step sent, to send again when nothing saw it.
    bool clickPending_ = false, clickCtrl_ = false;
    wxPoint clickClient_;  // where in its target, so a moved window is clicked where it is now
    int clickButton_ = 1, clickCount_ = 1, resends_ = 0;
    int phase_ = 0, stage_ = 0, menuItemId_ = 0, pageItem_ = -1;
    Clock::time_point stepStart_, phaseStart_, lastClick_;
    std::shared_ptr<bool> queuedAfter_;  // set by a call of the driver's queued behind the program's
    // A wheel turn sent to bring a control into sight, and when: the next look waits for it.
    bool wheelSent_ = false;
    wxRect settling_;  // where the control to scroll into sight was at the last tick
    // A step waits this many times longer while a progress box shows: the program says it works
    // (opening the database, a job), which a loaded machine can stretch far; the test's own
    // time limit still ends one that never closes.
    static constexpr int kProgressWaits = 5;
    Clock::time_point wheelSentAt_;
    std::chrono::milliseconds waitLimit_{120000}, inputLimit_{30000};
    std::ofstream out_;
    std::string shots_, titleBefore_, chosen_, menuState_, lowestTexts_;
    std::vector<std::string> statusBefore_;
    wxWindow* rowList_ = nullptr;  // the list whose row click-row chose, at rowPoint_ (only compared)
    wxWeakRef<wxWindow> target_;   // the window the step's input goes to
    wxWeakRef<wxWindow> control_;  // the control a step names
    int clickedId_ = 0;
    bool clickedButton_ = false;
    wxPoint rowPoint_;
    wxSize sizeBefore_;
    wxRect lastTopPlace_;
    // click-row: the rows tried lie above rowY_; probeY_ is the one tried last. The rounds over
    // all rows drawn, and the sends of the click at hand.
    int rowY_ = 0, probeY_ = 0, rowRounds_ = 0, rowSends_ = 0, tabBefore_ = -1;
    std::string released_;  // the modifier keys the last row click found held down
    size_t statusField_ = 0;  // the status bar's field that counts the selected records
    wxTimer* timer_ = nullptr;
    static constexpr int kTickMs = 25;
    int64_t frameAtStart_ = 0;  // the toolkit's frame count when a layout step began
    // loop-watch: the beat that looks at the loop, when the driver last gave the loop back,
    // and the longest the program held it since.
    static constexpr int kStepTimer = 1, kBeatTimer = 2;
    wxTimer* beat_ = nullptr;
    bool watching_ = false;
    Clock::time_point lastFree_;
    int64_t runningAtFree_ = 0, readyAtFree_ = 0;
    Clock::duration heldMost_{}, waitedMost_{}, ownMost_{};
};

// Made when the library is loaded, before the program's main; it lives as long as the process.
[[maybe_unused]] Driver* const g_driver = ::getenv("ROAD_SCRIPT") ? new Driver : nullptr;

}  // namespace
