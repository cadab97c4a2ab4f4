// A host that links the program's plug-in target loads a plug-in built like any plug-in
// and drives its dialogs under Xvfb.
#include <dlfcn.h>

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdio>
#include <memory>

#include "kit/message_bridge.h"
#include "kit/res_module.h"
#include "kit/res_templates.h"
#include "kit/res_writer.h"
#include "kit/testing/wx_test.h"
#include "os/bytes.h"
#include "sample/sample_plugin.h"
#include "ui/language.h"

namespace {

using namespace shell::plugin;

// kMissing is never added to the module, so a lookup of it must fail.
constexpr uint32_t kExtended = 200, kClassic = 300, kMissing = 999;
constexpr uint32_t kWsPopupCaption = 0x80C00000, kWsVisible = 0x10000000;

// The title is all that differs between the two languages, so a window's label tells which
// template was loaded. The style has neither the child nor the visible bit: the window starts
// hidden, and becomes a child only if the creating call changes the style.
kit::DialogTemplate Extended(const std::u16string& title) {
    kit::DialogTemplate t;
    t.style = kWsPopupCaption | kit::kDsSetFont;
    t.cx = 120;
    t.cy = 60;
    t.title = title;
    t.pointSize = 9;
    t.typeface = u"MS Shell Dlg";
    kit::DialogItem label;
    label.id = 1001;
    label.style = 0x50000000;
    label.cx = 80;
    label.cy = 10;
    label.windowClass = kit::SzOrOrd::Of(kit::ResName(kit::kClassStatic));
    label.title = kit::SzOrOrd::Of(kit::ResName(std::u16string(u"label")));
    t.items.push_back(label);
    return t;
}

// A classic template: a pop-up with one button, no font.
std::vector<uint8_t> Classic() {
    // The bytes are laid out by hand, each value low byte first. The style lacks the font flag, so
    // no font fields follow the title.
    std::vector<uint8_t> b;
    auto u16 = [&b](uint16_t v) { b.push_back(v & 0xFF), b.push_back(v >> 8); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    auto text = [&](const std::u16string& s) {
        for (char16_t c : s) u16(c);
        u16(0);
    };
    u32(kWsPopupCaption);
    u32(0);
    // The number of items, then the position and size of the dialog.
    u16(1);
    u16(0), u16(0), u16(100), u16(50);
    u16(0), u16(0);  // no menu, default class
    text(u"classic");
    while (b.size() % 4) b.push_back(0);
    // The item has to start on a four-byte boundary: 22 bytes of header and 16 of title make 38,
    // padded to 40.
    u32(0x50010000);
    u32(0);
    // Position and size, then the id 1 by which the child test finds the button.
    u16(5), u16(5), u16(40), u16(14), u16(1);
    // 0xFFFF says that a class number follows instead of a class name.
    u16(0xFFFF), u16(kit::kClassButton);
    text(u"OK");
    u16(0);
    return b;
}

// The plug-in is loaded once for the suite. Each test gets its own resource module, host frame,
// log and interface object; the interface and the dialogs are made by the plug-in's functions and
// write to the test's log.
class PlugInHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_NOW resolves the plug-in's functions at load, so a missing one fails here with
        // dlerror's text and not in the middle of a test.
        handle_ = dlopen(HW_SAMPLE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        auto entry = reinterpret_cast<const SampleApi* (*)()>(dlsym(handle_, "SamplePlugInApi"));
        ASSERT_NE(entry, nullptr);
        api_ = entry();
    }
    void SetUp() override {
        ui::EnsureBuiltinResources();
        kit::ResWriter w;
        w.Add(kit::ResName(kit::kRtDialog), kit::ResName(kExtended), 2052, kit::WriteDialogTemplate(Extended(u"中文")));
        w.Add(kit::ResName(kit::kRtDialog), kit::ResName(kExtended), 1033, kit::WriteDialogTemplate(Extended(u"English")));
        w.Add(kit::ResName(kit::kRtDialog), kit::ResName(kClassic), 1033, Classic());
        module_ = kit::ResModule::Parse(w.Bytes());
        ASSERT_NE(module_, nullptr);
        frame_ = new wxFrame(nullptr, wxID_ANY, "host");
        iface_.reset(api_->makeInterface(&log_));
        // A plain pointer: module_ keeps ownership and has to outlive the interface, which
        // TearDown releases first.
        iface_->module = module_.get();
        iface_->languages = {1033, 2052};
        iface_->currentLanguage = 1033;
    }
    void TearDown() override {
        iface_.reset();
        // A top-level window is not deleted at once by Destroy, so events are pumped afterwards.
        frame_->Destroy();
        kit::wxtest::PumpUntil([] { return true; });
    }
    std::unique_ptr<CPlugInDialog> Dialog(uint32_t id = kExtended) {
        return std::unique_ptr<CPlugInDialog>(api_->makeDialog(id, frame_, &log_));
    }
    // Find's result is used unchecked, so the id and language must exist in the module. The span
    // only views the module's bytes; a caller that wants to compare them later has to copy them.
    std::span<const uint8_t> TemplateBytes(uint32_t id, uint16_t lang) {
        return module_->Data(*module_->Find(kit::ResName(kit::kRtDialog), kit::ResName(id), lang));
    }

    static inline void* handle_ = nullptr;
    static inline const SampleApi* api_ = nullptr;
    std::unique_ptr<kit::ResModule> module_;
    wxFrame* frame_ = nullptr;
    SampleLog log_;
    std::unique_ptr<IPlugInterface> iface_;
};

// The asked language wins if supported, then a default language that is set, then 1033 if
// supported, else 0. With 1033 and 2052 supported, asking for 1041 gives 1033 without a default
// but 2052 when that is the default.
TEST_F(PlugInHost, LanguageChoiceAndEventDispatch) {
    struct Case {
        std::set<uint16_t> supported;
        uint16_t defaultLanguage, asked, expected;
    } const cases[] = {
        {{1033, 2052}, 0, 2052, 2052},
        {{1033, 2052}, 0, 1041, 1033},  // the US-English fallback
        {{2052}, 0, 1041, 0},
        {{1033, 2052}, 2052, 1041, 2052},
    };
    // The same interface goes through all cases, so the third also shows that the 1033 left by the
    // second is not kept.
    for (const auto& c : cases) {
        iface_->languages = c.supported;
        iface_->defaultLanguage = c.defaultLanguage;
        iface_->SetLanguage(c.asked);
        EXPECT_EQ(iface_->currentLanguage, c.expected) << c.asked;
    }
    for (uint32_t e : {1u, 2u, 4u, 8u}) EXPECT_EQ(iface_->DispatchEvent(e, 0, 0), 1);
    // Events 32 and 16 return 0 and leave no entry in the log.
    EXPECT_EQ(iface_->DispatchEvent(32, 1, 0), 0);
    EXPECT_EQ(iface_->DispatchEvent(16, 0, 0), 0);
    EXPECT_EQ(log_.events, (std::vector<uint32_t>{1, 2, 4, 8}));
}

TEST_F(PlugInHost, ModalModelessAndChildCreation) {
    iface_->SetLanguage(1041);  // not supported: 1033
    auto modal = Dialog();
    // The window is created here but stays hidden; the modal loop starts only with DoModal, which
    // returns the queued answer 7.
    ASSERT_EQ(CPlugInDialog::InitModalFrom(modal.get(), kExtended, iface_.get(), frame_), 1);
    EXPECT_EQ(modal->GetWindow()->GetLabel(), "English");
    EXPECT_FALSE(modal->GetWindow()->IsShown());
    kit::wxtest::ModalAnswerer answers;
    answers.Then([](wxDialog*) { return 7; });
    EXPECT_EQ(modal->DoModal(), 7);

    auto modeless = Dialog();
    // A failed creation leaves the dialog without a window, so the same object can be created
    // properly below.
    EXPECT_EQ(modeless->CreateFromPlugIn(nullptr, frame_), 0);
    EXPECT_EQ(modeless->GetInterfaceValue(), 0u);
    // The value is set before the creation, which hands it on to the dialog.
    iface_->interfaceValue = 42;
    ASSERT_EQ(modeless->CreateFromPlugIn(iface_.get(), frame_), 1);
    EXPECT_EQ(modeless->GetInterfaceValue(), 42u);
    EXPECT_NE(dynamic_cast<wxDialog*>(modeless->GetWindow()), nullptr);
    EXPECT_STREQ(modeless->GetRuntimeClass()->className, "CPlugInDialog");
    EXPECT_STREQ(CPlugInDialog::GetBaseClass()->className, "CDialog");

    // A child: the extended template's copy gets the child style, the module's bytes do not.
    const std::vector<uint8_t> before(TemplateBytes(kExtended, 1033).begin(), TemplateBytes(kExtended, 1033).end());
    auto child = Dialog();
    ASSERT_EQ(CPlugInDialog::CreateChildFrom(child.get(), kExtended, iface_.get(), frame_), 1);
    EXPECT_NE(dynamic_cast<wxPanel*>(child->GetWindow()), nullptr);
    EXPECT_EQ(child->GetWindow()->GetParent(), frame_);
    const auto after = TemplateBytes(kExtended, 1033);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin(), after.end()));
    // A classic template keeps its own styles: still a pop-up.
    auto classic = Dialog(kClassic);
    ASSERT_EQ(CPlugInDialog::CreateChildFrom(classic.get(), kClassic, iface_.get(), frame_), 1);
    EXPECT_NE(dynamic_cast<wxDialog*>(classic->GetWindow()), nullptr);
    EXPECT_NE(classic->GetWindow()->FindWindow(1), nullptr);

    // One object serves for all three failures, since none of them may leave a window behind: an
    // unknown id, no interface, and a language the template does not exist in.
    auto missing = Dialog(kMissing);
    EXPECT_EQ(CPlugInDialog::CreateModelessFrom(missing.get(), kMissing, iface_.get(), frame_), 0);
    EXPECT_EQ(CPlugInDialog::InitModalFrom(missing.get(), kMissing, nullptr, frame_), 0);
    EXPECT_EQ(CPlugInDialog::CreateFromPlugInTemplate(missing.get(), kExtended, module_.get(), 1041, 0, frame_), 0);
    EXPECT_EQ(missing->GetWindow(), nullptr);
}

TEST_F(PlugInHost, VisibilityKeysAndTheEnableMessage) {
    auto dlg = Dialog();
    // IsShown has three answers: 255 before there is a window, 0 for a hidden one and 1 for a
    // shown one.
    EXPECT_EQ(dlg->IsShown(), 255);
    ASSERT_EQ(CPlugInDialog::CreateModelessFrom(dlg.get(), kExtended, iface_.get(), frame_), 1);
    EXPECT_EQ(dlg->IsShown(), 0);
    dlg->GetWindow()->Show();
    // The second Show changes nothing and must not be logged: the log holds one true and one
    // false.
    dlg->GetWindow()->Show();
    EXPECT_EQ(dlg->IsShown(), 1);
    dlg->GetWindow()->Hide();
    EXPECT_EQ(log_.visibility, (std::vector<bool>{true, false}));

    // Returns whether the event was skipped: false means that the plug-in consumed the key, true
    // that it goes on to the dialog.
    auto press = [&](wxEventType type, int code) {
        wxKeyEvent e(type);
        e.m_keyCode = code;
        e.SetEventObject(dlg->GetWindow());
        dlg->GetWindow()->GetEventHandler()->ProcessEvent(e);
        return e.GetSkipped();
    };
    EXPECT_FALSE(press(wxEVT_CHAR_HOOK, WXK_F2));  // handled by the plug-in
    EXPECT_TRUE(press(wxEVT_CHAR_HOOK, 'a'));      // passed on to the dialog
    EXPECT_FALSE(press(wxEVT_KEY_UP, WXK_F2));
    // Keys are logged as Windows virtual key codes: F2 is 0x71 and 'a' becomes 'A'. A key that is
    // passed on is logged too.
    EXPECT_EQ(log_.keysDown, (std::vector<uint32_t>{0x71, 'A'}));
    EXPECT_EQ(log_.keysUp, (std::vector<uint32_t>{0x71}));

    // Event 32 is the interface's to want; the base dispatcher does not pass it on.
    auto* messages = static_cast<kit::MessageTarget*>(dlg->GetMessageMap());
    ASSERT_NE(messages, nullptr);
    iface_->eventMask = kEventWanted;
    ASSERT_EQ(dlg->CreateFromPlugIn(iface_.get(), frame_), 0);  // already has its window
    // The first dialog refuses a second creation, so a fresh one is created with the mask already
    // set.
    auto bound = Dialog();
    ASSERT_EQ(bound->CreateFromPlugIn(iface_.get(), frame_), 1);
    EXPECT_EQ(static_cast<kit::MessageTarget*>(bound->GetMessageMap())->Dispatch(kMsgPlugInEnable, 0, 0), 1);
    EXPECT_EQ(bound->OnPlugInVisibleChanged(true), 0);
    EXPECT_TRUE(log_.events.empty());
}

TEST(PlugInExports, TheProgramExportsTheTableAndNoneOfTheClasses) {
    std::string out;
    FILE* p = popen(("readelf --dyn-syms -W '" + std::string(HW_CARDOVEX_PATH) + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // A failed readelf must not count: its empty output would satisfy both checks for absent
    // names.
    ASSERT_EQ(pclose(p), 0);
    EXPECT_NE(out.find(" CardovexPlugInOrdinals"), std::string::npos);
    // A part of the class name is enough, because mangled symbols contain it unchanged.
    EXPECT_EQ(out.find("PlugInDialog"), std::string::npos);
    EXPECT_EQ(out.find("PlugInterface"), std::string::npos);
}

}  // namespace
