/*
 * Keeps a one-line record that names a running process by its pid and by a creation id made from
 * its kernel start time, so that a reused pid is not taken for the process that wrote the record.
 * Writing goes through a temporary file and a rename. Reading derives the id again from /proc and
 * yields a record only while that same process is alive, and removal relies on that read to touch
 * only the caller's own record. A separate scan of /proc finds the user's other processes that run
 * a given executable.
 */
#include "os/instance_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "os/runtime_folder.h"
#include "os/unique_fd.h"

namespace fs = std::filesystem;

namespace os {
namespace {

constexpr char kRecordName[] = "instance.rec";
constexpr size_t kMaxRecordBytes = 64;

// Reads up to limit + 1 bytes, so the caller can tell a file that is too long from one that just
// fits. A file that can't be opened gives an empty string; O_NONBLOCK keeps a FIFO from hanging
// the open.
std::string ReadSmallFile(const fs::path& path, size_t limit) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.ok()) return {};
    std::string text(limit + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t r = ::read(fd.get(), text.data() + got, text.size() - got);
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    text.resize(got);
    return text;
}

template <typename T>
bool ParseWhole(std::string_view s, T& value, int base = 10) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value, base);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ReadProcessStat(pid_t pid, char& state, unsigned long long& start) {
    if (pid <= 0) return false;
    return ParseProcessStat(ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", 4096), state, start);
}

}  // namespace

bool ParseProcessStat(std::string_view stat, char& state, unsigned long long& start) {
    // The command name before this parenthesis may itself hold blanks and parentheses, so the
    // fields are counted from the last one.
    const size_t close = stat.rfind(')');
    if (close == std::string_view::npos) return false;
    std::istringstream fields{std::string(stat.substr(close + 1))};
    std::string field;
    // Field 3 is the state letter. The loop leaves field 22, the start time in clock ticks since
    // boot, in the string parsed below.
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field)) return false;
        if (i == 3) state = field[0];
    }
    return ParseWhole(field, start);
}

bool FormatProcessCreationId(pid_t pid, std::string& id) {
    char state = 0;
    unsigned long long start = 0;
    if (!ReadProcessStat(pid, state, start)) return false;
    id = FormatCreationId(start);
    return true;
}

std::string FormatCreationId(uint64_t value) {
    char text[17];
    // High half first, always 16 digits: 0x1A2B3C4D5 gives 00000001A2B3C4D5.
    std::snprintf(text, sizeof text, "%08X%08X", static_cast<unsigned>(value >> 32),
                  static_cast<unsigned>(value & 0xFFFFFFFFu));
    return text;
}

fs::path InstanceRecordPath() {
    const fs::path folder = RuntimeFolder();
    return folder.empty() ? fs::path() : folder / kRecordName;
}

bool WriteInstanceRecord(const fs::path& path) {
    std::string id;
    if (path.empty() || !FormatProcessCreationId(getpid(), id)) return false;
    const std::string text = std::to_string(getpid()) + " " + id + "\n";
    // The rename swaps the record in whole, so a reader sees the old one or the new one. A
    // leftover temporary file has to go first, because O_EXCL refuses an existing name.
    const fs::path temp = path.string() + ".new";
    ::unlink(temp.c_str());
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.ok()) return false;
    const bool ok = ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                    fd.Close() && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

std::optional<InstanceRecord> ReadLiveInstanceRecord(const fs::path& path) {
    const std::string text = ReadSmallFile(path, kMaxRecordBytes);
    // A file of more than 64 bytes arrives here as 65 and is refused. The newline is written last,
    // so a text without it is not a whole record.
    if (text.size() > kMaxRecordBytes || text.empty() || text.back() != '\n') return std::nullopt;
    const std::string_view line(text.data(), text.size() - 1);
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    InstanceRecord record;
    record.creationId = std::string(line.substr(space + 1));
    std::string current;
    char state = 0;
    unsigned long long start = 0;
    // An ended process that nobody has reaped yet runs no window either.
    if (!ParseWhole(line.substr(0, space), record.pid) || record.pid <= 0 || record.creationId.size() != 16 ||
        !ReadProcessStat(record.pid, state, start) || state == 'Z' || state == 'X' ||
        !FormatProcessCreationId(record.pid, current) || current != record.creationId)
        return std::nullopt;
    return record;
}

void RemoveOwnInstanceRecord(const fs::path& path) {
    const auto record = ReadLiveInstanceRecord(path);
    if (record && record->pid == getpid()) ::unlink(path.c_str());
}

std::vector<pid_t> OtherProcessesOf(const fs::path& exe) {
    std::vector<pid_t> found;
    std::error_code ec;
    // The exe links in /proc hold resolved paths, so the wanted path has to be resolved before the
    // two are compared.
    const fs::path wanted = fs::weakly_canonical(exe, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        pid_t pid = 0;
        if (!ParseWhole(entry.path().filename().string(), pid) || pid == getpid()) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != geteuid()) continue;
        std::error_code linkError;
        // A process may end during the scan; its link then fails to read and it is passed over.
        const fs::path target = fs::read_symlink(entry.path() / "exe", linkError);
        if (!linkError && target == wanted) found.push_back(pid);
    }
    return found;
}

}  // namespace os
