#include "os/usable_cpus.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace os {

namespace {

namespace fs = std::filesystem;

std::string ReadSmallFile(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// A path of the mount table, whose blanks and backslashes are written as octal escapes.
std::string Unescaped(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            int value = 0;
            const auto [end, error] = std::from_chars(s.data() + i + 1, s.data() + i + 4, value, 8);
            if (error == std::errc() && end == s.data() + i + 4) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// The CPUs a "cpu.max" grants ("<quota> <period>" in microseconds, or "max <period>"); 0 for
// none or a text that says nothing.
unsigned QuotaCpus(std::string_view text) {
    const std::vector<std::string_view> words = Words(text.substr(0, text.find('\n')));
    if (words.size() != 2 || words[0] == "max") return 0;
    uint64_t quota = 0, period = 0;
    for (auto [word, value] : {std::pair{words[0], &quota}, std::pair{words[1], &period}}) {
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
        if (error != std::errc() || end != word.data() + word.size()) return 0;
    }
    if (quota == 0 || period == 0) return 0;
    return static_cast<unsigned>(std::min<uint64_t>((quota + period - 1) / period, UINT32_MAX));
}

}  // namespace

unsigned UsableCpus(unsigned allowed, std::string_view cgroups, std::string_view mounts, const fs::path& root) {
    allowed = std::max(1u, allowed);
    // The process's group in the single hierarchy of cgroup v2: the line "0::<path>".
    std::string group;
    bool inGroup = false;
    for (std::istringstream lines{std::string(cgroups)}; std::getline(lines, group);)
        if (group.rfind("0::", 0) == 0) {
            group.erase(0, 3);
            inGroup = true;
            break;
        }
    if (!inGroup) return allowed;
    // Where that hierarchy is mounted, and which of its groups the mount shows as its top.
    std::string mountRoot, mountPoint;
    std::istringstream lines{std::string(mounts)};
    for (std::string line; mountPoint.empty() && std::getline(lines, line);) {
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        const std::vector<std::string_view> before = Words(std::string_view(line).substr(0, dash));
        const std::vector<std::string_view> after = Words(std::string_view(line).substr(dash + 3));
        if (after.empty() || after[0] != "cgroup2" || before.size() < 5) continue;
        mountRoot = Unescaped(before[3]);
        mountPoint = Unescaped(before[4]);
    }
    if (mountPoint.empty()) return allowed;
    const fs::path relative = fs::path(group).lexically_relative(mountRoot);
    // A group outside what the mount shows has no files to read here.
    if (relative.empty() || *relative.begin() == "..") return allowed;
    // A group's quota holds for every group below it: the smallest from the top down counts.
    fs::path dir = root / fs::path(mountPoint).relative_path();
    unsigned cpus = allowed;
    const auto cap = [&cpus](const fs::path& group) {
        if (const unsigned quota = QuotaCpus(ReadSmallFile(group / "cpu.max")); quota > 0) cpus = std::min(cpus, quota);
    };
    cap(dir);
    for (const fs::path& part : relative)
        if (part != ".") cap(dir /= part);
    return std::max(1u, cpus);
}

unsigned UsableCpus() {
    unsigned allowed = 0;
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) allowed = static_cast<unsigned>(CPU_COUNT(&set));
    if (allowed == 0) allowed = std::thread::hardware_concurrency();
    return UsableCpus(allowed, ReadSmallFile("/proc/self/cgroup"), ReadSmallFile("/proc/self/mountinfo"), "/");
}

}  // namespace os
