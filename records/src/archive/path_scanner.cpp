/*
 * Walks a folder tree breadth first and hands the files whose names match a pattern to a callback.
 * Scan takes one folder at a time from a queue, gets its sorted entries from ListFolder and
 * reports the matches between BeginFolder and EndFolder. Only then does it queue the subfolders
 * that the callback accepts. The pattern filters files, not folders, so a subfolder is visited
 * whatever its name.
 */
#include "records/archive/path_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>

#include "os/text.h"

namespace ZPKArc::intl {

namespace {

namespace fs = std::filesystem;

arccore::FileTime ToFileTime(const struct statx_timestamp& t) {
  // A time before 1601 would come out negative, so it becomes 0.
  if (t.tv_sec < -11644473600LL) return 0;
  return static_cast<arccore::FileTime>(t.tv_sec + 11644473600LL) * 10000000ULL + t.tv_nsec / 100;
}

// Lists the regular files and real folders of a folder, never following a link.
std::vector<FileInfo> ListFolder(const std::u16string& folder) {
  std::vector<FileInfo> out;
  std::error_code ec;
  const std::string folderUtf8 = os::ToUtf8(folder);
  // A folder that cannot be opened gives an empty list, and an error midway ends the list with
  // what was found so far.
  fs::directory_iterator it(fs::path(folderUtf8), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct statx sx {};
    if (statx(AT_FDCWD, it->path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) continue;
    const bool isDir = S_ISDIR(sx.stx_mode);
    if (!isDir && !S_ISREG(sx.stx_mode)) continue;  // links, devices, pipes, sockets
    FileInfo info;
    info.name = os::FromUtf8(name);
    info.fullPath = folder.empty() || IsSeparator(folder.back()) ? folder + info.name : folder + u"/" + info.name;
    info.isDirectory = isDir;
    info.size = isDir ? 0 : sx.stx_size;
    info.lastWrite = ToFileTime(sx.stx_mtime);
    info.lastAccess = ToFileTime(sx.stx_atime);
    // Not every file system records a birth time; without one, creation keeps its default.
    if (sx.stx_mask & STATX_BTIME) info.creation = ToFileTime(sx.stx_btime);
    info.attributes = isDir ? arccore::kAttribDirectory : arccore::kAttribArchive;
    if ((sx.stx_mode & S_IWUSR) == 0) info.attributes |= arccore::kAttribReadOnly;
    out.push_back(std::move(info));
  }
  // Directory order is the file system's; a fixed order keeps archives reproducible.
  std::sort(out.begin(), out.end(), [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
  return out;
}

}  // namespace

bool PathScanner::MatchesPattern(const std::u16string& name, const std::u16string& pattern) {
  // Iterative wildcard match with one back-track point for the last "*".
  size_t n = 0, p = 0, starP = std::u16string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == u'?' || os::ToUpperChar(pattern[p]) == os::ToUpperChar(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::u16string::npos) {
      // The last "*" takes one more character and matching resumes behind it. For "a.b.rif" and
      // "*.rif" the first dot matches, "b" fails against "r", and the star grows until it covers
      // "a.b".
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

void PathScanner::Scan(const std::u16string& root, const std::u16string& pattern, Callback& callback) {
  std::deque<std::u16string> queue{root};
  while (!queue.empty()) {
    const std::u16string folder = queue.front();
    queue.pop_front();
    callback.BeginFolder(folder);
    const std::vector<FileInfo> entries = ListFolder(folder);
    for (const FileInfo& entry : entries) {
      if (entry.isDirectory || !MatchesPattern(entry.name, pattern)) continue;
      bool stop = false;
      callback.ExamineFile(entry, stop);
      // A stop ends the whole scan at once: this folder gets no EndFolder and queued folders are
      // not visited.
      if (stop) return;
    }
    callback.EndFolder(folder);
    for (const FileInfo& entry : entries)
      if (entry.isDirectory && callback.ShouldDescend(entry)) queue.push_back(entry.fullPath);
  }
}

}  // namespace ZPKArc::intl
