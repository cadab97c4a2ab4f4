// A plug-in as its maker builds it: both bases from the program's header, nothing else of
// the program.
#include "sample_plugin.h"

namespace {

using namespace shell::plugin;

constexpr uint32_t kVkF2 = 0x71;

// Each event handler appends its own number to the log, so the host can check both which events
// arrived and in what order.
class SampleInterface : public IPlugInterface {
public:
    explicit SampleInterface(SampleLog* log) : log_(log) {}
    void OnEvent1() override { log_->events.push_back(1); }
    void OnEvent2() override { log_->events.push_back(2); }
    void OnEvent4() override { log_->events.push_back(4); }
    void OnEvent8() override { log_->events.push_back(8); }
    std::u16string GetName() const override { return u"Sample"; }
    bool Initialize() override { return true; }
    void Uninitialize() override {}
    int OnCommand(uint32_t, intptr_t) override { return 0; }
    int QueryState(uint32_t) override { return 0; }

private:
    // Borrowed and used without a null check, so the log must outlive this object.
    SampleLog* log_;
};

class SampleDialog : public CPlugInDialog {
public:
    SampleDialog(uint32_t id, wxWindow* parent, SampleLog* log) : CPlugInDialog(id, parent), log_(log) {}
    int OnPlugInVisibleChanged(bool visible) override {
        // Logged before the base class runs, so the call is recorded whatever the base returns.
        log_->visibility.push_back(visible);
        return CPlugInDialog::OnPlugInVisibleChanged(visible);
    }
    int OnPlugInKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override {
        log_->keysDown.push_back(key);
        // F2 (0x71) is logged but stops here with 0; any other key, such as 0x70, is logged and
        // then gets the base's answer.
        return key == kVkF2 ? 0 : CPlugInDialog::OnPlugInKeyDown(key, repeat, flags);
    }
    int OnPlugInKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) override {
        log_->keysUp.push_back(key);
        return key == kVkF2 ? 0 : CPlugInDialog::OnPlugInKeyUp(key, repeat, flags);
    }

private:
    SampleLog* log_;
};

// Lambdas without captures convert to the plain function pointers SampleApi holds; each call makes
// a new object and keeps no pointer to it.
const SampleApi kApi{
    [](SampleLog* log) -> IPlugInterface* { return new SampleInterface(log); },
    [](uint32_t id, wxWindow* parent, SampleLog* log) -> CPlugInDialog* { return new SampleDialog(id, parent, log); },
};

}  // namespace

// C linkage keeps the name unmangled for lookup by name, and default visibility exports it even
// from a build that hides symbols. The table is static, so the pointer holds only while the
// plug-in stays loaded.
extern "C" __attribute__((visibility("default"))) const SampleApi* SamplePlugInApi() { return &kApi; }
