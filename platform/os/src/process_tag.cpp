#include "os/process_tag.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "os/drive_table.h"
#include "os/unique_fd.h"

namespace os {

namespace {

namespace fs = std::filesystem;

constexpr size_t kHostDigits = 12;
constexpr size_t kMaxPidDigits = 9;
constexpr size_t kIdBytes = 16;

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line.substr(0, 256);
}

bool IsHex(std::string_view s, size_t digits) {
    if (s.size() != digits) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string Hex(uint64_t value, size_t digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(digits, '0');
    for (size_t i = 0; i < digits; ++i) text[i] = kHex[(value >> (4 * (digits - 1 - i))) & 0xF];
    return text;
}

// 32 hexadecimal digits from the system's random source; empty when it gives none.
std::string RandomId() {
    uint8_t bytes[kIdBytes];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<size_t>(n);
    }
    std::string id;
    for (uint8_t b : bytes) id += Hex(b, 2);
    return id;
}

uint64_t Digest(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The id `file` holds; false (and `id` empty) when it holds none.
bool ReadId(const fs::path& file, std::string& id) {
    id = FirstLine(file);
    if (IsHex(id, 2 * kIdBytes)) return true;
    id.clear();
    return false;
}

// The workstation id kept in `folder`: read, or made there when the folder holds none (or
// one that is no id). Empty when none can be had.
std::string KeptId(const fs::path& folder) {
    std::string id;
    const fs::path file = folder / kWorkstationIdFileName;
    if (folder.empty() || ReadId(file, id)) return id;
    const std::string fresh = RandomId();
    if (fresh.empty()) return {};
    // Written whole under a name of its own, then given the file's name: a reader never sees
    // it part-way, and of two starts that make one at once, both keep the one that came first.
    const fs::path temp = file.string() + "." + fresh;
    {
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.ok()) return {};
        const std::string text = fresh + "\n";
        const bool written = ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                             ::fsync(fd.get()) == 0;
        if (!fd.Close() || !written) {
            ::unlink(temp.c_str());
            return {};
        }
    }
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0) {
        // A file with no id in it (damaged, or emptied by hand) is replaced.
        if (!S_ISREG(st.st_mode) || ::rename(temp.c_str(), file.c_str()) != 0) ::unlink(temp.c_str());
    } else {
        // Where the file system has no hard links, a rename that replaces nothing does as well.
        if (::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST)
            ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
        ::unlink(temp.c_str());
    }
    ReadId(file, id);
    return id;
}

// A tag no other process has: drawn from the random source, or, without one, from what
// tells this call from any other here.
std::string RandomHostTag() {
    std::string seed = RandomId();
    if (seed.empty())
        seed = std::to_string(::getpid()) + '-' +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + '-' +
               std::to_string(reinterpret_cast<uintptr_t>(&seed));
    return Hex(Digest(seed) >> 16, kHostDigits);
}

}  // namespace

HostFacts ThisHostsFacts() {
    HostFacts facts;
    facts.machineId = FirstLine("/etc/machine-id");
    if (facts.machineId.empty()) facts.machineId = FirstLine("/var/lib/dbus/machine-id");
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0) facts.hostName = name;
    // "pid:[<inode>]": the namespace stays while a process in it runs, and another one never
    // has its number meanwhile.
    char ns[64] = {};
    if (const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1); n > 0) facts.pidNamespace.assign(ns, n);
    facts.idFolder = ProgramFolder();
    return facts;
}

std::string MakeHostTag(const HostFacts& facts) {
    const std::string id = KeptId(facts.idFolder);
    if (id.empty() || facts.pidNamespace.empty()) return RandomHostTag();
    return Hex(Digest(facts.machineId + '\n' + facts.hostName + '\n' + facts.pidNamespace + '\n' + id) >> 16,
               kHostDigits);
}

const std::string& HostTag() {
    static const std::string tag = MakeHostTag(ThisHostsFacts());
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
    if (!IsHex(host, kHostDigits)) return std::nullopt;
    if (host != HostTag()) return Writer::kUnknown;
    if (pid == ::getpid()) return Writer::kThisProcess;
    return ::kill(pid, 0) == 0 || errno == EPERM ? Writer::kRunning : Writer::kGone;
}

}  // namespace os
