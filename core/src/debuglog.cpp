#include "core/debuglog.h"

#include <sys/stat.h>

#include <mutex>
#include <string>

#include "core/appfolder.h"
#include "core/file.h"
#include "core/timetext.h"
#include "logfile.h"
#include "os/text.h"

namespace {

std::mutex g_mutex;
int g_fd = -1;  // guarded by g_mutex

constexpr std::u16string_view kTimeFormat = u"%Y-%m-%d %H:%M:%S";

// Cuts a grown log to about its last kDebugLogKeep bytes, from the first line start at or
// after that point. A file that cannot be opened for writing is left as it is.
void Trim(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= kDebugLogTrimAt) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        const uint64_t from = size - kDebugLogKeep;
        std::string tail;
        if (logfile::PReadAll(fd, tail, size - from, static_cast<off_t>(from))) {
            const size_t crlf = tail.find("\r\n");
            const uint64_t keep = crlf == std::string::npos ? from : from + crlf + 2;
            logfile::KeepTail(fd, size, keep);
        }
    }
    ::close(fd);
}

// Text mode of the old stream: every line feed goes out as CR LF.
std::string ToLogBytes(std::u16string_view text) {
    const std::string utf8 = os::ToUtf8(text);
    std::string out;
    out.reserve(utf8.size() + 16);
    for (char c : utf8) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// Writes under the lock already held.
void WriteLocked(std::u16string_view text) {
    const std::string bytes = ToLogBytes(text);
    os::WriteAll(g_fd, bytes.data(), bytes.size());
}

}  // namespace

bool OpenDebugLog() {
    return OpenDebugLog(ToPath(GetAppFolder()));
}

bool OpenDebugLog(const std::filesystem::path& folder) {
    CloseDebugLog();
    const std::filesystem::path path = folder / ToPath(kDebugLogName);
    Trim(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::lock_guard lock(g_mutex);
    g_fd = fd;
    WriteLocked(os::Format(u"Program Start!\t%s\n", FormatLocalNow(kTimeFormat)));
    return true;
}

void CloseDebugLog() {
    std::lock_guard lock(g_mutex);
    if (g_fd < 0) return;
    WriteLocked(os::Format(u"Program Exit!\t%s\n", FormatLocalNow(kTimeFormat)) +
                std::u16string(46, u'-') + u"\n");
    ::close(g_fd);
    g_fd = -1;
}

int DebugPrintList(std::u16string_view format, std::initializer_list<os::FormatArg> args) {
    std::lock_guard lock(g_mutex);
    if (g_fd < 0) return -1;
    const std::u16string text = os::FormatList(format, args);
    WriteLocked(text);
    return static_cast<int>(text.size());
}
