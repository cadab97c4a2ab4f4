/*
 * Turns paths into the backslash form that archive items carry and back into slash form, and reads
 * the clock as a FileTime.
 */
#include "records/archive/file_info.h"

#include <algorithm>
#include <chrono>

namespace ZPKArc {

std::u16string MakeArchiveItemPath(const FileInfo& info) {
  std::u16string rest;
  const std::u16string& base = info.baseFolder;
  // Unless baseFolder is a proper prefix of fullPath, rest stays empty and the result is
  // archivePrefix alone.
  if (base.size() < info.fullPath.size() && info.fullPath.compare(0, base.size(), base) == 0)
    rest = info.fullPath.substr(base.size());
  std::replace(rest.begin(), rest.end(), u'/', u'\\');
  if (info.archivePrefix.empty()) return rest;
  if (IsSeparator(info.archivePrefix.back())) return info.archivePrefix + rest;
  return info.archivePrefix + u"\\" + rest;
}

std::u16string JoinPath(const std::u16string& folder, const std::u16string& path) {
  std::u16string p = path;
  std::replace(p.begin(), p.end(), u'\\', u'/');
  if (folder.empty()) return p;
  if (IsSeparator(folder.back())) return folder + p;
  return folder + u"/" + p;
}

std::u16string FileNamePart(const std::u16string& path) {
  const auto pos = path.find_last_of(u"\\/");
  return pos == std::u16string::npos ? path : path.substr(pos + 1);
}

arccore::FileTime NowFileTime() {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  // Ticks are 100 ns long; the constant moves their start from 1970 to 1601.
  return static_cast<arccore::FileTime>(ns / 100) + 116444736000000000ULL;
}

}  // namespace ZPKArc
