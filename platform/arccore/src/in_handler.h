// Reading handler of one archive format, on libarchive. Opening lists the items once;
// extraction reads the archive again from its start and hands each chosen item over.
#pragma once

#include <string>
#include <vector>

#include "arccore/com_object.h"
#include "engine_util.h"

namespace arccore::engine {

class InHandler final : public ComObject<IInArchive, ISetProperties> {
 public:
  explicit InHandler(Format format) : format_(format) {}

  HResult QueryInterface(const Guid& iid, void** out) override;
  HResult Open(IInStream* stream, const uint64_t* maxCheckStartPosition, IArchiveOpenCallback* callback) override;
  HResult Close() override;
  HResult GetNumberOfItems(uint32_t* count) override;
  HResult GetProperty(uint32_t index, uint32_t propId, PropValue* value) override;
  HResult Extract(const uint32_t* indices, uint32_t count, int32_t testMode, IArchiveExtractCallback* callback) override;
  // "cp": the code page of names stored without a UTF-8 mark, a number (936, 437, ...).
  HResult SetProperties(const char16_t* const* names, const PropValue* values, uint32_t count) override;

 private:
  struct Item {
    std::u16string path;
    uint32_t kind = kItemFile;
    uint32_t attrib = 0;
    bool sizeKnown = false;
    uint64_t size = 0;
    bool encrypted = false;
    bool sparse = false;
    bool nameUnreadable = false;  // neither UTF-8 nor the legacy code page
    FileTime ctime = 0, atime = 0, mtime = 0;
  };

  // Reads the names that are no UTF-8 again, in the legacy code page.
  void ReadLegacyNames(ReadContext* ctx, std::vector<Item>& items) const;
  // Copies one item's data to its stream: never more than its size, all of it or a failure.
  HResult CopyItemData(archive* a, const ReadContext& ctx, const Item& item, ISequentialOutStream* out, std::vector<unsigned char>& buffer,
                       uint64_t* completed, IArchiveExtractCallback* cb, int32_t* result, bool* broken);

  Format format_;
  uint32_t codePage_ = 0;
  ComPtr<IInStream> stream_;
  std::vector<Item> items_;
};

}  // namespace arccore::engine
