// The command lines the desktop gives the drop helper and the launcher. Byte 0: bit 0 a
// running main window is found, bit 1 it answers, bit 2 its answer is TRUE. The rest is the
// arguments, separated by NULs. Files handed to a running window arrive as the names the
// helper was given; nothing is started when a window took them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "drophelper/drop_helper.h"
#include "launcher/launcher.h"
#include "os/open_files_packet.h"
#include "os/text.h"

namespace {

struct Services : drophelper::IDropServices {
    uint8_t mode = 0;
    std::vector<std::string> names;
    bool launched = false;
    std::optional<std::filesystem::path> FindRunningMainWindow() override {
        if (!(mode & 1)) return std::nullopt;
        return std::filesystem::path("/nonexistent/channel");
    }
    std::optional<bool> Send(const std::filesystem::path&, const os::ipc::Frame& frame, int) override {
        const auto got = os::ParseOpenFilesPacket(frame.bytes);
        if (!got || got->size() != names.size()) std::abort();
        for (size_t i = 0; i < names.size(); ++i)
            if ((*got)[i] != os::FromUtf8(names[i])) std::abort();
        if (!(mode & 2)) return std::nullopt;
        return (mode & 4) != 0;
    }
    bool Launch(const std::vector<std::string>& argv) override {
        if (mode & 1) std::abort();
        launched = !argv.empty();
        return launched;
    }
    void ShowBox(const std::string&, const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    std::vector<std::string> args;
    std::string current;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);

    launcher::FindSwitch(args);
    Services services;
    services.mode = data[0];
    services.names = drophelper::DroppedNames(args);
    drophelper::BuildOpenArchivesSwitch(services.names);
    if (drophelper::RunDropHelper(args, "/nonexistent/Cardovex", services) != 0) std::abort();
    return 0;
}
