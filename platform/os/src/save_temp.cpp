#include "os/save_temp.h"

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

#include <signal.h>
#include <unistd.h>

namespace os {

namespace {

constexpr std::string_view kMark = ".tmp";

// The writer's pid when `name` is "<base>.tmp<pid>"; 0 otherwise.
pid_t WriterOf(std::string_view name, std::string_view base) {
    if (name.size() <= base.size() + kMark.size() || name.substr(0, base.size()) != base ||
        name.substr(base.size(), kMark.size()) != kMark)
        return 0;
    const size_t at = base.size();
    const std::string_view digits = name.substr(at + kMark.size());
    if (digits.empty() || digits.size() > 9 || digits[0] == '0') return 0;
    pid_t pid = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    return r.ec == std::errc() && r.ptr == digits.data() + digits.size() ? pid : 0;
}

bool Running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

void Sweep(const std::filesystem::path& folder, std::string_view base, bool ownToo) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, ec);
    if (ec) return;
    const pid_t self = ::getpid();
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        const pid_t pid = WriterOf(name, base);
        if (pid <= 0) continue;
        if (pid == self ? !ownToo : Running(pid)) continue;
        // Only plain files of ours: never follow a link or take a folder with it.
        std::error_code e;
        if (entry.symlink_status(e).type() != std::filesystem::file_type::regular) continue;
        std::filesystem::remove(entry.path(), e);
    }
}

}  // namespace

std::filesystem::path SaveTempPath(const std::filesystem::path& file) {
    std::filesystem::path temp = file;
    temp += std::string(kMark) + std::to_string(::getpid());
    return temp;
}

void RemoveStaleSaveTemps(const std::filesystem::path& file, bool atStart) {
    const std::string base = file.filename().string();
    if (base.empty()) return;
    Sweep(file.parent_path(), base, atStart);
}

}  // namespace os
