#include "kit/key_state.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <chrono>
#include <thread>

#include "kit/testing/wx_test.h"

namespace {

// The lock keys as the toolkit's keymap follows them agree with the display's own answer, each
// key on its own, once the toolkit has had the display's notice (the loop turned until then).
TEST(KeyState, TheLockKeysFollowTheDisplay) {
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "keys");
    frame->Show();
    const auto settle = [](auto agrees) {
        for (int i = 0; i < 200 && !agrees(); ++i) {
            wxTheApp->Yield(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return agrees();
    };
    const auto agrees = [] {
        const kit::LockKeys keys = kit::KitLockKeys();
        return keys.caps == wxGetKeyState(WXK_CAPITAL) && keys.num == wxGetKeyState(WXK_NUMLOCK);
    };
    ASSERT_TRUE(settle(agrees));
    wxUIActionSimulator sim;
    for (const wxKeyCode key : {WXK_CAPITAL, WXK_NUMLOCK}) {
        SCOPED_TRACE(key);
        const kit::LockKeys before = kit::KitLockKeys();
        sim.Char(key);
        const auto toggled = [&] {
            const kit::LockKeys now = kit::KitLockKeys();
            return key == WXK_CAPITAL ? now.caps != before.caps && now.num == before.num
                                      : now.num != before.num && now.caps == before.caps;
        };
        EXPECT_TRUE(settle(toggled));
        EXPECT_TRUE(agrees());
        sim.Char(key);  // back as it was
        EXPECT_TRUE(settle([&] {
            const kit::LockKeys now = kit::KitLockKeys();
            return now.caps == before.caps && now.num == before.num;
        }));
    }
    frame->Destroy();
}

}  // namespace
