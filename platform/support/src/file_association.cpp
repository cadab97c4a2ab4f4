// The program's file association, the freedesktop way: a MIME type for record archives
// (shared-mime-info package) and a desktop entry that opens them through the drop helper
// beside the program, both in the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share). The caches of that folder are refreshed with the system's tools when
// they are installed.
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "entries.h"
#include "utf.h"

extern char** environ;

namespace morlin_impl {
namespace fs = std::filesystem;

namespace {

constexpr char kEntryName[] = "cardovex-records";
constexpr char kLauncherEntryName[] = "cardovex";
constexpr char kLauncherName[] = "Brantel";
// Archives are opened through the drop helper beside the program: it hands them to the
// running program or starts it with them.
constexpr char kDropHelperName[] = "Quillet";
constexpr char kMimeType[] = "application/x-cardovex-archive";

std::string ApplicationsFile(const std::string& dataFolder) {
    return dataFolder + "/applications/" + kEntryName + ".desktop";
}
// The visible entry of the program in the desktop's menus; it starts the launcher beside it.
std::string LauncherEntryFile(const std::string& dataFolder) {
    return dataFolder + "/applications/" + kLauncherEntryName + ".desktop";
}
std::string MimePackageFile(const std::string& dataFolder) {
    return dataFolder + "/mime/packages/" + kEntryName + ".xml";
}

bool WriteWhole(int fd, const std::string& text) {
    size_t off = 0;
    while (off < text.size()) {
        ssize_t w = write(fd, text.data() + off, text.size() - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        off += static_cast<size_t>(w);
    }
    return true;
}

// Replaces `path` through a temporary file beside it, so a failed write leaves the old
// file as it was.
bool ReplaceFile(const std::string& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) return false;
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = WriteWhole(fd, text) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

bool RemoveIfPresent(const std::string& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

// The full path of `tool` in one of the folders of PATH, or empty.
std::string FindTool(const char* tool) {
    const char* pathVar = std::getenv("PATH");
    std::string_view dirs = pathVar != nullptr ? pathVar : "/usr/bin:/bin";
    while (!dirs.empty()) {
        size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
        if (dir.empty() || dir[0] != '/') continue;  // a relative entry would depend on the cwd
        std::string candidate = std::string(dir) + "/" + tool;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Runs the tool, when installed, on `folder` and waits for it; no shell is involved. Its
// messages go nowhere: the callers have no place to show them.
void RefreshCache(const char* tool, const std::string& folder) {
    std::string program = FindTool(tool);
    if (program.empty() || access(folder.c_str(), F_OK) != 0) return;
    std::vector<char*> argv{program.data(), const_cast<char*>(folder.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void RefreshCaches(const std::string& dataFolder) {
    RefreshCache("update-mime-database", dataFolder + "/mime");
    RefreshCache("update-desktop-database", dataFolder + "/applications");
}

std::string UserDataFolder() {
    // A relative $XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    std::string homeDir = home != nullptr && home[0] == '/' ? home : "";
    if (homeDir.empty()) {
        passwd pw{};
        passwd* result = nullptr;
        std::vector<char> buffer(16384);
        if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 &&
            result != nullptr && pw.pw_dir != nullptr && pw.pw_dir[0] == '/')
            homeDir = pw.pw_dir;
    }
    return homeDir.empty() ? std::string() : homeDir + "/.local/share";
}

bool QuoteExecArgument(std::string_view argument, std::string& quoted) {
    // Inside the quotes, ", `, $ and \ take a backslash; % is the field-code escape. The
    // value is then a desktop-entry string, in which each backslash is written twice.
    std::string inner = "\"";
    for (char c : argument) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;  // no way to carry a control character
        if (c == '"' || c == '`' || c == '$' || c == '\\') inner += '\\';
        if (c == '%') inner += '%';
        inner += c;
    }
    inner += '"';
    quoted.clear();
    for (char c : inner) {
        if (c == '\\') quoted += '\\';
        quoted += c;
    }
    return true;
}

// Version 1.4: the entries use nothing newer, and the validator of Debian 12 rejects 1.5.
std::string EntryHead() {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.4\n"
           "Name=Cardovex\n"
           "Comment=Holter ECG workstation\n"
           "Exec=";
}

std::string DesktopEntryText(const std::string& quotedDropHelper) {
    return EntryHead() +
           quotedDropHelper +
           " -Embedding %F\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=" +
           kMimeType + ";\n";
}

std::string LauncherEntryText(const std::string& quotedLauncher) {
    return EntryHead() +
           quotedLauncher +
           "\n"
           "Terminal=false\n"
           "Categories=Science;MedicalSoftware;\n";
}

std::string MimePackageText() {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"") +
           kMimeType +
           "\">\n"
           "    <comment>Holter record archive</comment>\n"
           "    <glob pattern=\"*.rqz\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

bool RegisterAssociationIn(const std::string& dataFolder, const std::string& programPath) {
    // The program's own path is checked too: the entries name its folder.
    std::string quotedProgram, quoted, quotedLauncher;
    if (dataFolder.empty() || programPath.empty() || programPath[0] != '/' ||
        !QuoteExecArgument(programPath, quotedProgram) ||
        !QuoteExecArgument((fs::path(programPath).parent_path() / kDropHelperName).string(), quoted) ||
        !QuoteExecArgument((fs::path(programPath).parent_path() / kLauncherName).string(), quotedLauncher))
        return false;
    if (!ReplaceFile(MimePackageFile(dataFolder), MimePackageText())) return false;
    if (!ReplaceFile(ApplicationsFile(dataFolder), DesktopEntryText(quoted)) ||
        !ReplaceFile(LauncherEntryFile(dataFolder), LauncherEntryText(quotedLauncher))) {
        RemoveIfPresent(ApplicationsFile(dataFolder));
        RemoveIfPresent(MimePackageFile(dataFolder));
        return false;
    }
    RefreshCaches(dataFolder);
    return true;
}

bool RemoveAssociationIn(const std::string& dataFolder) {
    if (dataFolder.empty()) return false;
    bool ok = RemoveIfPresent(ApplicationsFile(dataFolder));
    ok = RemoveIfPresent(LauncherEntryFile(dataFolder)) && ok;
    ok = RemoveIfPresent(MimePackageFile(dataFolder)) && ok;
    RefreshCaches(dataFolder);
    return ok;
}

}  // namespace

// The code names the set of file types; the one set there is, record archives, is
// registered for any code.
int32_t RegisterFileAssociation(uint32_t /*code*/, const char16_t* programPath) noexcept {
    try {
        char path[PATH_MAX];
        if (!Utf16ToUtf8(programPath, path, sizeof path)) return 0;
        return RegisterAssociationIn(UserDataFolder(), path) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t RemoveFileAssociation() noexcept {
    try {
        return RemoveAssociationIn(UserDataFolder()) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace morlin_impl
