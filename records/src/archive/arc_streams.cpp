/*
 * Lets the archive engine read and write through the program's own streams by forwarding each call
 * to the stream held. The output side also counts what was written and stops at a limit.
 */
#include "records/archive/arc_streams.h"

#include "arccore/arc_ids.h"
#include "records/archive/arc_exception.h"

namespace ZPKArc::intl {

using namespace arccore;

HResult OutStreamWrapper::QueryInterface(const Guid& iid, void** out) {
  if (!out) return kEInvalidArg;
  *out = nullptr;
  if (!(iid == kIidUnknown || iid == kIidOutStream || iid == kIidSequentialOutStream)) return kENoInterface;
  *out = static_cast<IOutStream*>(this);
  AddRef();
  return kSOk;
}

HResult OutStreamWrapper::Write(const void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  // Subtracting avoids the overflow that written_ + size could have. With a limit of 100 and 90
  // written, 10 more bytes pass and 11 are refused whole. Seeking back does not lower the count.
  if (size > limit_ - written_) return kESizeLimit;
  uint32_t done = 0;
  const HResult hr = stream_->Write(data, size, &done);
  written_ += done;
  if (processed) *processed = done;
  return hr;
}

HResult OutStreamWrapper::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  return stream_->Seek(offset, origin, newPosition);
}

HResult OutStreamWrapper::SetSize(uint64_t size) { return stream_->SetSize(size); }

HResult InStreamWrapper::QueryInterface(const Guid& iid, void** out) {
  if (!out) return kEInvalidArg;
  *out = nullptr;
  if (iid == kIidUnknown || iid == kIidInStream || iid == kIidSequentialInStream) *out = static_cast<IInStream*>(this);
  else if (iid == kIidStreamGetSize) *out = static_cast<IStreamGetSize*>(this);
  else return kENoInterface;
  // The caller now holds a reference and owes a Release.
  AddRef();
  return kSOk;
}

HResult InStreamWrapper::Read(void* data, uint32_t size, uint32_t* processed) {
  uint32_t done = 0;
  const HResult hr = stream_->Read(data, size, &done);
  if (processed) *processed = done;
  // Success codes other than kSOk are flattened, so a short read shows only in the processed
  // count.
  return hr < 0 ? hr : kSOk;
}

HResult InStreamWrapper::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  return stream_->Seek(offset, origin, newPosition);
}

HResult InStreamWrapper::GetSize(uint64_t* size) { return stream_->Stat(size); }

}  // namespace ZPKArc::intl
