// One file collected for an archive, and the path helpers of the archive library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "arccore/arc_api.h"
#include "xml/stream.h"

namespace ZPKArc {

struct FileInfo {
  std::u16string name;      // file name
  std::u16string fullPath;  // folder joined with the name
  arccore::FileTime lastWrite = 0;
  arccore::FileTime creation = 0;
  arccore::FileTime lastAccess = 0;
  uint64_t size = 0;
  uint32_t attributes = 0;
  bool isDirectory = false;
  std::u16string baseFolder;
  std::u16string archivePrefix;
  std::shared_ptr<xml::IStream> stream;  // data of an item added from a stream
};

// The path stored in the archive: the full path less the base folder (empty when the base
// folder is not a true prefix of it), after the prefix and a "\" unless the prefix already
// ends in a separator. Parts are joined with "\".
std::u16string MakeArchiveItemPath(const FileInfo& info);

// folder + path, with one separator between them; "\" in the path becomes "/".
std::u16string JoinPath(const std::u16string& folder, const std::u16string& path);

inline bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The part after the last "\" or "/".
std::u16string FileNamePart(const std::u16string& path);

// The current time as a FileTime.
arccore::FileTime NowFileTime();

}  // namespace ZPKArc
