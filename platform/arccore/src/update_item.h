// One item of an archive being written, as the update callback describes it.
#pragma once

#include <cstdint>
#include <string>

#include "arccore/arc_api.h"

namespace arccore::engine {

struct UpdateItem {
  std::u16string path;  // parts separated by "\"
  bool isDir = false;
  uint64_t size = 0;
  uint32_t attrib = 0;
  FileTime ctime = 0, atime = 0, mtime = 0;  // 0: not known
};

}  // namespace arccore::engine
