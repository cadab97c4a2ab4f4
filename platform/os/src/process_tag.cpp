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
#include <algorithm>
#include <system_error>

#include "os/drive_table.h"
#include "os/regular_file.h"
#include "os/unique_fd.h"

namespace os {

namespace {

namespace fs = std::filesystem;

constexpr size_t kHostDigits = 12;
constexpr size_t kMaxPidDigits = 9;
constexpr size_t kIdBytes = 16;

constexpr size_t kLineBound = 256;

// The first line of a system file (a link to it followed), of at most kLineBound bytes.
std::string FirstLine(const fs::path& file) {
    UniqueFd fd(OpenRegularFile(file, O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd.ok() || !ReadSmallRegularFile(fd.get(), kLineBound, text)) return {};
    return text.substr(0, std::min(text.find('\n'), kLineBound));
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

// The id file's whole content: the id and its line end.
constexpr size_t kIdFileBytes = 2 * kIdBytes + 1;

std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// The id kept in `file`, a plain file reached without a link: read without waiting, and never
// more than the id's line. False when there is none: `problem` then says why, unless the file
// is just not there.
bool ReadId(const fs::path& file, std::string& id, std::string& problem) {
    id.clear();
    std::string text;
    if (!ReadSmallRegularFile(file, kIdFileBytes, text)) {
        const int error = errno;
        if (error != ENOENT)
            problem = error == EINVAL ? "it is no plain file" : error == ELOOP ? "it is a link" : ErrorText(error);
        return false;
    }
    if (text.size() > kIdFileBytes) problem = "it is too long";
    else if (text.empty()) problem = "it is empty";
    else if (text.back() == '\n' && IsHex(std::string_view(text).substr(0, text.size() - 1), 2 * kIdBytes))
        id = text.substr(0, text.size() - 1);
    else problem = "it holds no id";
    return !id.empty();
}

// The workstation id kept in `folder`: read, or made there once when the folder holds none.
// Empty when none can be had (`problem` then says why): a file of that name that holds no id
// is left as it is, for whoever put it there to see.
std::string KeptId(const fs::path& folder, std::string& problem) {
    std::string id;
    const fs::path file = folder / kWorkstationIdFileName;
    if (folder.empty() || ReadId(file, id, problem) || !problem.empty()) return id;
    const std::string fresh = RandomId();
    if (fresh.empty()) {
        problem = "no random id could be drawn";
        return {};
    }
    // Written whole under a name of its own, then linked to the file's name, never renamed
    // over it: a reader never sees it part-way, and of any number of starts that make one at
    // once, every one keeps the one linked first.
    const fs::path temp = file.string() + "." + fresh;
    {
        UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.ok()) {
            problem = "it cannot be made (" + ErrorText(errno) + ")";
            return {};
        }
        const std::string text = fresh + "\n";
        const bool written = ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                             ::fsync(fd.get()) == 0;
        const int error = errno;
        if (!fd.Close() || !written) {
            problem = "it cannot be made (" + ErrorText(written ? errno : error) + ")";
            ::unlink(temp.c_str());
            return {};
        }
    }
    // Where the file system has no hard links, a rename that replaces nothing does as well.
    if (::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST)
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
    ::unlink(temp.c_str());
    ReadId(file, id, problem);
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

std::string MakeHostTag(const HostFacts& facts, std::string* problem) {
    std::string why;
    const std::string id = KeptId(facts.idFolder, why);
    if (problem && !why.empty())
        *problem = "The workstation id " + (facts.idFolder / kWorkstationIdFileName).string() + " cannot be used, " +
                   why + ": this run's saves carry a mark of their own, and what earlier runs left is not taken for "
                   "its own";
    if (id.empty() || facts.pidNamespace.empty()) return RandomHostTag();
    return Hex(Digest(facts.machineId + '\n' + facts.hostName + '\n' + facts.pidNamespace + '\n' + id) >> 16,
               kHostDigits);
}

std::string MakeWorkstationTag(const HostFacts& facts) {
    std::string why;
    const std::string id = KeptId(facts.idFolder, why);
    if (id.empty()) return RandomHostTag();
    return Hex(Digest(facts.machineId + '\n' + facts.hostName + '\n' + id) >> 16, kHostDigits);
}

// The tags are never destroyed: a thread the program's end does not wait for (the start's
// narrowing of file modes, judging a save's temporary by its name) may still read them while
// the process ends.
namespace {
struct Tag {
    std::string tag, problem, workstation;
};
const Tag& TheTag() {
    static const Tag* const tag = [] {
        auto* t = new Tag;
        const HostFacts facts = ThisHostsFacts();
        t->tag = MakeHostTag(facts, &t->problem);
        t->workstation = MakeWorkstationTag(facts);
        return t;
    }();
    return *tag;
}
}  // namespace

namespace {
std::string& TagForTesting() {
    static std::string* const tag = new std::string;
    return *tag;
}
}  // namespace

const std::string& HostTag() { return TagForTesting().empty() ? TheTag().tag : TagForTesting(); }

void SetHostTagForTesting(std::string tag) { TagForTesting() = std::move(tag); }

const std::string& HostTagProblem() { return TheTag().problem; }

// A test child playing another workstation is that workstation in its jobs' marks too.
const std::string& WorkstationTag() { return TagForTesting().empty() ? TheTag().workstation : TagForTesting(); }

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
