// Collects files and streams and writes them into one archive through the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/archive/arc_callback.h"
#include "records/archive/arc_library.h"
#include "records/archive/file_info.h"
#include "xml/stream.h"

namespace ZPKArc {

class ZPKArcCompressor {
 public:
  explicit ZPKArcCompressor(ZPKArcLibrary& library) : library_(library) {}
  virtual ~ZPKArcCompressor() = default;
  ZPKArcCompressor(const ZPKArcCompressor&) = delete;
  ZPKArcCompressor& operator=(const ZPKArcCompressor&) = delete;

  // AddDirectoryFiltered with the pattern "*".
  virtual void AddDirectory(const std::u16string& directory, bool recursive);
  // Adds the files below the directory, stored as paths that begin with the directory's
  // own name. Throws when the directory is missing or holds no file.
  virtual void AddDirectoryFiltered(const std::u16string& directory, const std::u16string& pattern, bool recursive);
  // Adds one file, stored by its name. Throws when it does not exist.
  virtual void AddFile(const std::u16string& path);
  // Adds an item whose data come from the stream, kept until Clear.
  virtual void AddStream(const std::u16string& name, std::shared_ptr<xml::IStream> stream);
  // Empties the list and the prefix.
  virtual void Clear();
  // Writes the archive into the stream.
  virtual void CompressToStream(xml::IStream& stream);
  // Writes the archive to folder + name + the format's extension, reporting that path.
  virtual void CompressFiles(const std::u16string& folder, const std::u16string& name, std::u16string* outPath);
  // Writes the archive to a new file at the path (an existing file is replaced).
  virtual void CompressToFile(const std::u16string& path);
  // The prefix put before the stored paths of items added afterwards.
  virtual void SetArchivePrefix(const std::u16string& prefix) { prefix_ = prefix; }

  const std::vector<FileInfo>& Items() const { return items_; }

  // Plain settings, read when an archive is written.
  int32_t level = -1;         // -1: the engine chooses, no properties are set
  int32_t format = kFormat7z;
  ZPKCallbackInterface* callback = nullptr;
  bool advanced = false;      // 7z: pass the tuning values below
  int32_t methodFlag = 1;     // 0 "LZMA2", other values "LZMA"
  uint32_t dictionarySize = 16u << 20;
  uint32_t fastBytes = 32;
  uint64_t solidBlockSize = 2ull << 30;

 private:
  void Compress(const std::shared_ptr<xml::IStream>& stream, const std::u16string* path);
  void SetCompressionProperties(arccore::IOutArchive* handler);

  ZPKArcLibrary& library_;
  std::vector<FileInfo> items_;
  std::u16string prefix_;
};

}  // namespace ZPKArc
