/*
 * Acts on the command-line switches in two passes, with all effects going through the target. The
 * early pass queues archives, may write the setup, and keeps back one .GDT argument in its result,
 * which TakeGdtArgument later hands out. The late pass only switches the edit statistics.
 */
#include "shell/start/command_switches.h"

#include "os/text.h"

namespace shell {

EarlyPassResult RunEarlyPass(const std::vector<std::u16string>& args, ICommandSwitchTarget& target) {
    EarlyPassResult result;
    for (const std::u16string& arg : args) {
        if (os::EqualsNoCase(arg, u"/LD")) {
            // Arguments after this one are not looked at; those before it have already taken
            // effect.
            result.launchedByLauncher = true;
            break;
        }
        if (os::StartsWithNoCase(arg, u"/OA")) {
            // "/OA", one separator character, then the names split at '|'.
            std::vector<std::u16string> names;
            // "/OA a|b" leaves "a|b"; four characters or fewer leave an empty list.
            const std::u16string_view list = arg.size() > 4 ? std::u16string_view(arg).substr(4) : std::u16string_view();
            size_t start = 0;
            while (start <= list.size()) {
                size_t bar = list.find(u'|', start);
                if (bar == std::u16string_view::npos) bar = list.size();
                // Empty pieces are skipped, so "a||b" gives two names.
                if (bar > start) names.emplace_back(list.substr(start, bar - start));
                start = bar + 1;
            }
            if (!names.empty()) target.QueueArchives(names);
        } else if (os::EqualsNoCase(arg, u"/ESQ")) {
            result.exitCode = target.WriteSetupInitEs() ? kSetupWrittenExitCode : kSetupFailedExitCode;
            return result;
        } else if (os::EndsWithNoCase(arg, u".GDT")) {
            // Only one file is handed over, so only one hold could ever be released.
            if (result.pendingGdt) {
                target.DebugLine(u"GDT argument dropped: " + arg + u"\n");
                continue;
            }
            result.pendingGdt = arg;
            target.HoldPolling();
        }
    }
    return result;
}

void RunLatePass(const std::vector<std::u16string>& args, ICommandSwitchTarget& target) {
    // The last switch wins: "/ES /DS" ends with false.
    for (const std::u16string& arg : args) {
        if (os::EqualsNoCase(arg, u"/ES")) {
            target.SetEditStats(true);
        } else if (os::EqualsNoCase(arg, u"/DS")) {
            target.SetEditStats(false);
        }
    }
}

std::optional<std::u16string> TakeGdtArgument(EarlyPassResult& pass) {
    std::optional<std::u16string> taken;
    // The swap leaves the pass empty, so a second call returns nothing; moving from the optional
    // would leave it engaged.
    taken.swap(pass.pendingGdt);
    return taken;
}

}  // namespace shell
