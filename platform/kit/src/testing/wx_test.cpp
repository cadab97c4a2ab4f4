#include "kit/testing/wx_test.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include <thread>

namespace kit::wxtest {
namespace {

class WxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "kit_test";
        static char* argv[] = {name, nullptr};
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
    Answer a = std::move(answers_.front());
    answers_.pop_front();
    ++answered_;
    return a(dialog);
}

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

bool SaveWindowPng(wxWindow* window, const std::string& path) {
    if (!window) return false;
    window->Update();
    const wxRect r = window->GetScreenRect();
    wxBitmap bmp(r.width, r.height);
    wxMemoryDC mem(bmp);
    wxScreenDC screen;
    if (!mem.Blit(0, 0, r.width, r.height, &screen, r.x, r.y)) return false;
    mem.SelectObject(wxNullBitmap);
    return bmp.ConvertToImage().SaveFile(path, wxBITMAP_TYPE_PNG);
}

}  // namespace kit::wxtest
