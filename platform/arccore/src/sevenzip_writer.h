// Writes a 7z archive (docs/formats/7z-writing.md): the items' data packed by liblzma in
// solid blocks, LZMA2 on every processor the process may use, then the header.
#pragma once

#include <cstdint>
#include <vector>

#include "arccore/arc_api.h"
#include "update_item.h"

namespace arccore::engine {

struct SevenZipSettings {
  enum class Method { Copy, Lzma, Lzma2 };
  Method method = Method::Lzma2;
  uint32_t level = 6;       // liblzma's preset: match finder, mode, dictionary, nice length
  uint32_t dictionary = 0;  // bytes; 0: the level's
  uint32_t fastBytes = 0;   // the coder's nice length; 0: the level's
  uint64_t solidSize = UINT64_MAX;  // most bytes of one solid block; a larger file is one alone
};

// Dictionary and fast-bytes values the coder takes.
inline constexpr uint32_t kMinDictionary = 4096, kMaxDictionary = 1536u << 20;
inline constexpr uint32_t kMinFastBytes = 5, kMaxFastBytes = 273;

// Reads each item's data through the callback (GetStream, SetCompleted, SetOperationResult,
// on this thread) and writes the archive to `out`. An output that can seek gets the start
// header last, in its place; any other gets the packed data through a temporary file.
HResult WriteSevenZip(ISequentialOutStream* out, const std::vector<UpdateItem>& items, IArchiveUpdateCallback* callback,
                      ICompressProgressInfo* ratio, const SevenZipSettings& settings);

}  // namespace arccore::engine
