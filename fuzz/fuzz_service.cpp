// What the card-monitor service says back. The input scripts the service: each answer is a
// byte (answered or not) and a status in its wire form; the card library's start, stop,
// query and notify then wait on those answers on a test clock. A registration file's text is
// read from the same input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cardlib/plexmod_api.h"
#include "os/clock.h"
#include "os/service_control.h"

namespace {

class ScriptedService final : public os::IServiceControl {
public:
    ScriptedService(const uint8_t* data, size_t size, os::FixedClock& clock) : p_(data), n_(size), clock_(clock) {}
    bool Create(const std::string&, const os::ServiceConfig&) override { return Flag(); }
    bool Delete(const std::string&) override { return Flag(); }
    bool Query(const std::string&, os::ServiceStatus& s) override { return Answer(s); }
    bool Start(const std::string&) override { return Flag(); }
    bool Control(const std::string&, uint32_t, os::ServiceStatus& s) override { return Answer(s); }
    void Wait(uint32_t ms) override { clock_.Advance(int64_t{ms} * 1000); }

private:
    bool Flag() {
        if (!n_) return false;
        --n_;
        return *p_++ & 1;
    }
    bool Answer(os::ServiceStatus& s) {
        if (!Flag() || n_ < os::kServiceStatusBytes) return false;
        s = os::DecodeServiceStatus(p_);
        p_ += os::kServiceStatusBytes, n_ -= os::kServiceStatusBytes;
        return true;
    }
    const uint8_t* p_;
    size_t n_;
    os::FixedClock& clock_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    os::RegisteredExecutable(std::string_view(reinterpret_cast<const char*>(data), size));

    os::FixedClock clock;
    clock.Set(1700000000);
    ScriptedService service(data, size, clock);
    os::SetClock(&clock);
    os::SetServices(&service);
    const char16_t* name = u"RERudeZad";
    uint32_t state = 0;
    CardServiceQueryState(name, &state);
    CardServiceStart(name);
    CardNotifyMonitor(0);
    CardNotifyMonitor(1);
    CardServiceStop(name);
    CardServiceCreate(name, u"Monitor", u"");
    CardServiceDelete(name);
    os::SetServices(nullptr);
    os::SetClock(nullptr);
    return 0;
}
