// The program's command line: the input split at NUL bytes into arguments (UTF-8), run
// through both passes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/text.h"
#include "shell/start/command_switches.h"

namespace {

// Stands in for the program during both passes and aborts when a queued path is empty or holds
// '|'.
struct Sink : shell::ICommandSwitchTarget {
    void QueueArchives(const std::vector<std::u16string>& paths) override {
        for (const auto& p : paths)
            if (p.empty() || p.find(u'|') != std::u16string::npos) std::abort();
    }
    bool WriteSetupInitEs() override { return true; }
    void HoldPolling() override {
        if (++holds > 1) std::abort();  // one hold per process at most
    }
    void SetEditStats(bool) override {}
    void DebugLine(std::u16string_view) override {}
    int holds = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::u16string> args;
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    // The bound is inclusive, so the text after the last NUL counts even when empty: "a\0" gives
    // "a" and "", and empty input gives one empty argument.
    while (start <= text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        args.push_back(os::FromUtf8(text.substr(start, end - start)));
        start = end + 1;
    }
    Sink sink;
    shell::EarlyPassResult pass = shell::RunEarlyPass(args, sink);
    // A pending GDT must go with exactly one hold. The late pass shares this sink and its count,
    // so a second hold there still aborts.
    if (pass.pendingGdt.has_value() != (sink.holds == 1)) std::abort();
    shell::RunLatePass(args, sink);
    return 0;
}
