// A stand-in for an outside service, started by the tests through the service control: it
// answers the service's own control codes (128-255) by echoing the code as its exit code, as
// the card monitor does, and ends when told to stop.
#include "os/service_control.h"

int main() {
    bool ok = os::RunService([](uint32_t code, const os::ServiceStatus& current) {
        os::ServiceStatus s = current;
        if (code == os::kControlStop) {
            s.state = os::kServiceStopped;
            s.exitCode = 0;
        } else if (code >= 128 && code <= 255) {
            s.exitCode = code;
        }
        return s;
    });
    return ok ? 0 : 1;
}
