// Adapters that hand the program's byte streams to the archive engine.
#pragma once

#include <memory>

#include "arccore/com_object.h"
#include "xml/stream.h"

namespace ZPKArc::intl {

// A stream the caller keeps owning, for as long as the adapter is used.
inline std::shared_ptr<xml::IStream> Borrow(xml::IStream& stream) {
  return std::shared_ptr<xml::IStream>(std::shared_ptr<void>(), &stream);
}

class OutStreamWrapper final : public arccore::ComObject<arccore::IOutStream> {
 public:
  // With a limit, writes that would take the total past it fail with kESizeLimit.
  explicit OutStreamWrapper(std::shared_ptr<xml::IStream> stream, uint64_t limit = UINT64_MAX)
      : stream_(std::move(stream)), limit_(limit) {}

  arccore::HResult QueryInterface(const arccore::Guid& iid, void** out) override;
  arccore::HResult Write(const void* data, uint32_t size, uint32_t* processed) override;
  arccore::HResult Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
  arccore::HResult SetSize(uint64_t size) override;
  uint64_t Written() const { return written_; }

 private:
  std::shared_ptr<xml::IStream> stream_;
  uint64_t limit_;
  uint64_t written_ = 0;
};

class InStreamWrapper final : public arccore::ComObject<arccore::IInStream, arccore::IStreamGetSize> {
 public:
  explicit InStreamWrapper(std::shared_ptr<xml::IStream> stream) : stream_(std::move(stream)) {}

  arccore::HResult QueryInterface(const arccore::Guid& iid, void** out) override;
  arccore::HResult Read(void* data, uint32_t size, uint32_t* processed) override;
  arccore::HResult Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
  arccore::HResult GetSize(uint64_t* size) override;

 private:
  std::shared_ptr<xml::IStream> stream_;
};

}  // namespace ZPKArc::intl
