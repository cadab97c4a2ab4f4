// Writing handler of one archive format, on libarchive.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "arccore/com_object.h"
#include "engine_util.h"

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
  struct ItemInfo;
  HResult Configure(archive* a) const;

  Format format_;
  int level_ = -1;        // -1: the library's default
  bool lzma1_ = false;    // 7z method "LZMA" instead of "LZMA2"
  bool stored_ = false;   // 7z method "Copy"
  std::vector<std::pair<std::u16string, PropValue>> recorded_;
};

}  // namespace arccore::engine
