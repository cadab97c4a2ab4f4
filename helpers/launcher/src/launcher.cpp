/*
 * Decides what one launcher run does: register the file association, remove it or start the
 * program. RunLauncher asks FindSwitch first, so a switch anywhere among the arguments means that
 * nothing is started. Otherwise the system class picks the reservation start or the plain one, and
 * the outcome becomes exit code 0 or 1.
 */
#include "launcher/launcher.h"

#include <strings.h>

#include <filesystem>

#include "core/osclass.h"
#include "os/process.h"
#include "os/text.h"
#include "support/morlin.h"

namespace launcher {

std::string MainProgramPath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // With an empty path RunLauncher returns 1 for registering and starting; removing does not
    // need the path.
    if (ec) return {};
    return (self.parent_path() / "Cardovex").string();
}

Switch FindSwitch(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (strcasecmp(a.c_str(), "/AR") == 0) return Switch::Register;
        if (strcasecmp(a.c_str(), "/RR") == 0) return Switch::Remove;
    }
    return Switch::None;
}

int RunLauncher(const std::vector<std::string>& args, const std::string& programPath) {
    switch (FindSwitch(args)) {
        case Switch::Register:
            return !programPath.empty() &&
                           morlin::RegisterFileAssociation(kAssociationCode, os::FromUtf8(programPath))
                       ? 0
                       : 1;
        case Switch::Remove:
            return morlin::RemoveFileAssociation() ? 0 : 1;
        case Switch::None:
            break;
    }
    if (programPath.empty()) return 1;
    if (GetOsClass() < kOsClassVistaOrLater) return StartWithReservation(programPath, args).pid > 0 ? 0 : 1;
    std::vector<std::string> argv{programPath};
    argv.insert(argv.end(), args.begin(), args.end());
    os::ChildProcess child;
    return child.Start(argv) ? 0 : 1;
}

}  // namespace launcher
