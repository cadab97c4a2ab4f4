// The engine's view of the compressor's item list while an archive is written.
#pragma once

#include <vector>

#include "arccore/com_object.h"
#include "records/archive/arc_callback.h"
#include "records/archive/file_info.h"

namespace ZPKArc::intl {

// One reference-counted object serves the engine through three interfaces, for items, password and
// progress, and QueryInterface is how the engine gets from one to another. The methods share just
// the borrowed item list and callback, so the object keeps no progress or result state of its own.
class ArchiveUpdateCallback final
    : public arccore::ComObject<arccore::IArchiveUpdateCallback, arccore::ICryptoGetTextPassword2,
                                arccore::ICompressProgressInfo> {
 public:
  ArchiveUpdateCallback(const std::vector<FileInfo>& items, ZPKCallbackInterface* callback)
      : items_(items), callback_(callback) {}

  arccore::HResult QueryInterface(const arccore::Guid& iid, void** out) override;
  arccore::HResult SetTotal(uint64_t total) override;
  arccore::HResult SetCompleted(const uint64_t* completed) override;
  arccore::HResult GetUpdateItemInfo(uint32_t index, int32_t* newData, int32_t* newProperties,
                                     uint32_t* indexInArchive) override;
  arccore::HResult GetProperty(uint32_t index, uint32_t propId, arccore::PropValue* value) override;
  arccore::HResult GetStream(uint32_t index, arccore::ISequentialInStream** in) override;
  // Accepts whatever result the engine reports for an item and drops it, so a bad result neither
  // stops the write here nor gets recorded.
  arccore::HResult SetOperationResult(int32_t) override { return 0; }
  arccore::HResult CryptoGetTextPassword2(int32_t* defined, std::u16string* password) override;
  arccore::HResult SetRatioInfo(const uint64_t* inSize, const uint64_t* outSize) override;

 private:
  // A reference, not a copy: the vector must outlive every reference the engine holds to this
  // object.
  const std::vector<FileInfo>& items_;
  ZPKCallbackInterface* callback_;
};

}  // namespace ZPKArc::intl
