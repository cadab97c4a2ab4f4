/*
 * Gives tests a live GUI and the means to drive and inspect it. A global gtest environment starts
 * wxWidgets before the tests and shuts it down after them. In between, ModalAnswerer replies to
 * dialogs from a queue, PumpUntil runs events until a condition holds, and the remaining helpers
 * count GTK widgets or save a window's screen pixels as PNG.
 */
#include "kit/testing/wx_test.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include <thread>

#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kit::wxtest {
namespace {

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Static because wxWidgets may go on using the argument vector after wxEntryStart returns.
        static int argc = 1;
        static char name[] = "kit_test";
        static char* argv[] = {name, nullptr};
        // Set before wxEntryStart, which then uses this application object and makes none of its
        // own.
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display: run under xvfb-run";
        wxTheApp->CallOnInit();
        wxInitAllImageHandlers();
    }
    void TearDown() override {
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
};

[[maybe_unused]] const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

}  // namespace

int ModalAnswerer::Enter(wxDialog* dialog) {
    if (dynamic_cast<wxMessageDialogBase*>(dialog) || answers_.empty()) return wxID_NONE;
    // The answer leaves the queue before it runs, so one that opens a further dialog gets the next
    // answer, not itself again.
    Answer a = std::move(answers_.front());
    answers_.pop_front();
    ++answered_;
    return a(dialog);
}

// The condition is tested before each round and once more after the last, so maxRounds 0 still
// tests it once.
bool PumpUntil(const std::function<bool()>& done, int maxRounds) {
    for (int i = 0; i < maxRounds; ++i) {
        if (done()) return true;
        wxTheApp->ProcessPendingEvents();
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
            while (loop->Pending()) loop->Dispatch();
        } else {
            wxTheApp->Yield(true);
        }
        std::this_thread::yield();
    }
    return done();
}

namespace {

// Reads the screen through a connection of our own: the toolkit's screen context keeps the
// first picture it read, so a second shot in one process would show the first again.
bool GrabScreen(const wxRect& r, wxImage& out) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    // X11 wants the rectangle wholly on the screen; one reaching past the root window's edge is a
    // BadMatch error.
    XImage* shot = XGetImage(display, DefaultRootWindow(display), r.x, r.y, static_cast<unsigned>(r.width),
                             static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    bool ok = false;
    if (shot) {
        out.Create(r.width, r.height);
        unsigned char* rgb = out.GetData();
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                // Each mask picks its channel and the shift brings it down: with red mask
                // 0xFF0000, pixel 0x336699 gives red 0x33.
                const unsigned long p = XGetPixel(shot, x, y);
                *rgb++ = static_cast<unsigned char>((p & shot->red_mask) >> __builtin_ctzl(shot->red_mask));
                *rgb++ = static_cast<unsigned char>((p & shot->green_mask) >> __builtin_ctzl(shot->green_mask));
                *rgb++ = static_cast<unsigned char>((p & shot->blue_mask) >> __builtin_ctzl(shot->blue_mask));
            }
        XDestroyImage(shot);
        ok = true;
    }
    XCloseDisplay(display);
    return ok;
}

}  // namespace

namespace {

void CountTree(GtkWidget* widget, gpointer counts) {
    auto& c = *static_cast<WidgetCounts*>(counts);
    ++c.widgets;
    c.realized += gtk_widget_get_realized(widget) ? 1 : 0;
    c.mapped += gtk_widget_get_mapped(widget) ? 1 : 0;
    // forall also visits a container's internal children, which foreach would leave out.
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), CountTree, counts);
}

}  // namespace

WidgetCounts CountWidgets(wxWindow& window) {
    WidgetCounts counts;
    if (auto* widget = static_cast<GtkWidget*>(static_cast<void*>(window.GetHandle()))) CountTree(widget, &counts);
    return counts;
}

bool SaveWindowPng(wxWindow* window, const std::string& path) {
    if (!window) return false;
    // Paints what is still due first, since the shot takes the pixels on the screen, including any
    // window lying on top.
    window->Update();
    const wxRect r = window->GetScreenRect();
    if (r.IsEmpty()) return false;
    wxImage image;
    if (!GrabScreen(r, image)) return false;
    return image.SaveFile(path, wxBITMAP_TYPE_PNG);
}

}  // namespace kit::wxtest
