/*
 * Turns the desktop's argument list into one drop and delivers it by one of two routes.
 * RunDropHelper lets through only calls that carry the switch, HandleDrop guards against
 * overlapping drops with a file-wide flag, and DispatchDroppedFiles either sends a packet to a
 * live instance or launches the program with the names joined into one argument. Effects outside
 * go through IDropServices, whose system version stands at the end.
 */
#include "drophelper/drop_helper.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "os/instance_record.h"
#include "os/open_files_packet.h"
#include "os/process.h"
#include "os/text.h"

namespace drophelper {

namespace {

std::string Lower(std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // non-ASCII UTF-8 bytes are where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool CarriesSwitch(const std::string& arg) {
    const std::string a = Lower(arg);
    return a.find("-embedding") != std::string::npos || a.find("/embedding") != std::string::npos;
}

std::string List(const std::vector<std::string>& names) {
    std::string text;
    // The newline comes before each name, so the list can follow a message's colon directly.
    for (const auto& n : names) text += "\n" + n;
    return text;
}

bool g_busy = false;

}  // namespace

bool HasEmbeddingSwitch(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(), CarriesSwitch);
}

std::vector<std::string> DroppedNames(const std::vector<std::string>& args) {
    // Only the first match is consumed: "-Embedding", "", "a.zip", "-embedding" gives "a.zip" and
    // "-embedding".
    auto it = std::find_if(args.begin(), args.end(), CarriesSwitch);
    std::vector<std::string> names;
    if (it == args.end()) return names;
    for (++it; it != args.end(); ++it)
        if (!it->empty()) names.push_back(*it);
    return names;
}

std::string BuildOpenArchivesSwitch(const std::vector<std::string>& names) {
    std::string out = "/OA";
    // "a.zip" and "b.zip" give "/OA:a.zip|b.zip"; no names give a bare "/OA". Nothing is escaped,
    // so callers must keep out names holding "|".
    for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? ":" : "|") + names[i];
    return out;
}

void DispatchDroppedFiles(const std::vector<std::string>& names, const std::string& programPath,
                          IDropServices& services) {
    if (names.empty()) return;
    // A channel settles the route: when sending fails, the user is told and no second instance is
    // launched.
    if (const auto channel = services.FindRunningMainWindow()) {
        std::vector<std::u16string> wide;
        for (const auto& n : names) wide.push_back(os::FromUtf8(n));
        const auto answer = services.Send(*channel, {os::kOpenFilesFrame, os::BuildOpenFilesPacket(wide)},
                                          kSendTimeoutMs);
        // Test for no answer first, since reading an empty optional is undefined. A true answer
        // stays silent.
        if (!answer) {
            services.ShowBox("The running program did not answer. These files were not opened:" + List(names),
                             "Error");
        } else if (!*answer) {
            // A modal dialog keeps the main window disabled, or it refused the files.
            services.ShowBox("The program cannot take these files now. They were not opened:" + List(names),
                             "Quillet");
        }
        return;
    }
    // "|" separates the names of "/OA": a name that holds one cannot travel there.
    std::vector<std::string> go, refused;
    // One bad name does not stop the rest: of "a.zip" and "b|c.zip", the first is still launched.
    for (const auto& n : names) (n.find('|') == std::string::npos ? go : refused).push_back(n);
    if (!refused.empty())
        services.ShowBox("These files cannot be opened because their names contain \"|\":" + List(refused),
                         "Quillet");
    if (go.empty()) return;
    // An empty path, MainProgramPath's failure result, short-circuits before Launch and ends in
    // the same box.
    if (programPath.empty() || !services.Launch({programPath, BuildOpenArchivesSwitch(go)}))
        services.ShowBox("The program could not be started. These files were not opened:" + List(go), "Error");
}

bool HandleDrop(const std::vector<std::string>& names, const std::string& programPath, IDropServices& services) {
    if (g_busy) return false;
    g_busy = true;
    DispatchDroppedFiles(names, programPath, services);
    g_busy = false;
    return true;
}

int RunDropHelper(const std::vector<std::string>& args, const std::string& programPath, IDropServices& services) {
    if (!HasEmbeddingSwitch(args)) return 0;
    HandleDrop(DroppedNames(args), programPath, services);
    return 0;
}

std::string MainProgramPath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (self.parent_path() / "Cardovex").string();
}

std::optional<std::filesystem::path> SystemDropServices::FindRunningMainWindow() {
    // The record names the running instance only while it is the live process that wrote it.
    const auto record = os::ReadLiveInstanceRecord(os::InstanceRecordPath());
    if (!record) return std::nullopt;
    const std::filesystem::path channel = os::ipc::ChannelPath(record->pid);
    struct stat st {};
    // lstat does not follow links, so a symlink to a socket is rejected too. Returning nothing
    // makes the dispatcher launch the program instead.
    if (channel.empty() || ::lstat(channel.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    return channel;
}

std::optional<bool> SystemDropServices::Send(const std::filesystem::path& channel, const os::ipc::Frame& frame,
                                             int timeoutMs) {
    return os::ipc::Send(channel, frame, timeoutMs);
}

bool SystemDropServices::Launch(const std::vector<std::string>& argv) {
    os::ChildProcess child;
    return child.Start(argv);
}

}  // namespace drophelper
