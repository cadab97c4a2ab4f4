// Writing handler of one archive format: zip and tar on libarchive, 7z with our own writer
// (its coder properties reach liblzma).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "arccore/com_object.h"
#include "engine_util.h"
#include "sevenzip_writer.h"
#include "update_item.h"

namespace arccore::engine {

class OutHandler final : public ComObject<IOutArchive, ISetProperties, IPropertyRecord> {
 public:
  explicit OutHandler(Format format) : format_(format) {}

  HResult QueryInterface(const Guid& iid, void** out) override;
  HResult UpdateItems(ISequentialOutStream* out, uint32_t count, IArchiveUpdateCallback* callback) override;
  HResult SetProperties(const char16_t* const* names, const PropValue* values, uint32_t count) override;
  uint32_t GetRecordedCount() override { return static_cast<uint32_t>(recorded_.size()); }
  HResult GetRecordedProperty(uint32_t index, std::u16string* name, PropValue* value) override;

 private:
  HResult Configure(archive* a) const;
  SevenZipSettings SevenZip() const;
  HResult WriteThroughLibarchive(ISequentialOutStream* out, const std::vector<UpdateItem>& items,
                                 IArchiveUpdateCallback* cb, ICompressProgressInfo* ratio) const;

  Format format_;
  int level_ = -1;        // -1: the library's default
  bool lzma1_ = false;    // 7z method "LZMA" instead of "LZMA2"
  bool stored_ = false;   // 7z method "Copy"
  uint32_t dictionary_ = 0;  // 7z: 0 the level's
  uint32_t fastBytes_ = 0;   // 7z: 0 the level's
  uint64_t solidSize_ = UINT64_MAX;
  std::vector<std::pair<std::u16string, PropValue>> recorded_;
};

}  // namespace arccore::engine
