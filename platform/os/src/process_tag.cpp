#include "os/process_tag.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>

namespace os {

namespace {

constexpr size_t kHostDigits = 12;
constexpr size_t kMaxPidDigits = 9;

std::string FirstLine(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line.substr(0, 256);
}

// Two machines made from one image may share a machine id; they rarely share a host name
// too. A machine whose name changes only takes its own earlier files for another's: they
// stay, which loses nothing.
std::string MakeHostTag() {
    std::string id = FirstLine("/etc/machine-id");
    if (id.empty()) id = FirstLine("/var/lib/dbus/machine-id");
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) name[0] = 0;
    const std::string text = id + '\n' + name;
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string tag(kHostDigits, '0');
    for (size_t i = 0; i < kHostDigits; ++i) tag[i] = kHex[(hash >> (4 * (15 - i))) & 0xF];
    return tag;
}

bool IsHostTag(std::string_view s) {
    if (s.size() != kHostDigits) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

const std::string& HostTag() {
    static const std::string tag = MakeHostTag();
    return tag;
}

std::string ProcessTag(pid_t pid, std::string_view host) { return std::to_string(pid) + '-' + std::string(host); }

std::string ProcessTag() { return ProcessTag(::getpid()); }

std::optional<Writer> WriterOf(std::string_view tag) {
    const size_t dash = tag.find('-');
    const std::string_view digits = tag.substr(0, dash);
    if (digits.empty() || digits.size() > kMaxPidDigits || digits[0] == '0') return std::nullopt;
    pid_t pid = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    if (dash == std::string_view::npos) return Writer::kUnknown;
    const std::string_view host = tag.substr(dash + 1);
    if (!IsHostTag(host)) return std::nullopt;
    if (host != HostTag()) return Writer::kUnknown;
    if (pid == ::getpid()) return Writer::kThisProcess;
    return ::kill(pid, 0) == 0 || errno == EPERM ? Writer::kRunning : Writer::kGone;
}

}  // namespace os
