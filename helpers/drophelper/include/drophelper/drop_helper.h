// The drop helper: the desktop opens archives with it ("-Embedding" followed by the files),
// and it hands the files, as one drop, to the running program over its channel, or starts
// the program with them. Its decisions live here; main.cpp adds the boxes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os/ipc_channel.h"

namespace drophelper {

constexpr int kSendTimeoutMs = 5000;

// What the helper reaches outside itself; tests put fakes in its place.
class IDropServices {
public:
    virtual ~IDropServices() = default;
    // The channel of the running program's main window of this user, if one runs.
    virtual std::optional<std::filesystem::path> FindRunningMainWindow() = 0;
    // The window's answer; nothing when it did not answer in time.
    virtual std::optional<bool> Send(const std::filesystem::path& channel, const os::ipc::Frame& frame,
                                     int timeoutMs) = 0;
    // Starts the program with this argument vector (argv[0] is its path).
    virtual bool Launch(const std::vector<std::string>& argv) = 0;
    virtual void ShowBox(const std::string& text, const std::string& caption) = 0;
};

// "-Embedding" or "/Embedding" in any case, inside any argument.
bool HasEmbeddingSwitch(const std::vector<std::string>& args);
// The files of the drop: the non-empty arguments after the first one carrying the switch.
std::vector<std::string> DroppedNames(const std::vector<std::string>& args);

// "/OA:" followed by the names joined by "|"; the early command-line pass splits it again.
std::string BuildOpenArchivesSwitch(const std::vector<std::string>& names);

// Hands the names to the running program, or starts it with them. Names are passed whole,
// whatever their length.
void DispatchDroppedFiles(const std::vector<std::string>& names, const std::string& programPath,
                          IDropServices& services);

// One drop at a time: a drop that arrives while one is handled is ignored. False then.
bool HandleDrop(const std::vector<std::string>& names, const std::string& programPath, IDropServices& services);

// The whole helper: `args` after the program name. Always 0, as the desktop expects of it.
int RunDropHelper(const std::vector<std::string>& args, const std::string& programPath, IDropServices& services);

// The program beside the helper.
std::string MainProgramPath();

// The services of the real system: the instance record and channel of this user, the
// process runner, and `box` for messages.
class SystemDropServices : public IDropServices {
public:
    using Box = void (*)(const std::string& text, const std::string& caption);
    explicit SystemDropServices(Box box) : box_(box) {}
    std::optional<std::filesystem::path> FindRunningMainWindow() override;
    std::optional<bool> Send(const std::filesystem::path& channel, const os::ipc::Frame& frame,
                             int timeoutMs) override;
    bool Launch(const std::vector<std::string>& argv) override;
    void ShowBox(const std::string& text, const std::string& caption) override { box_(text, caption); }

private:
    Box box_;
};

}  // namespace drophelper
