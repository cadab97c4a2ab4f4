// The callback interface through which the archive library reports progress, asks for
// passwords and output streams, and lets its caller stop a job.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "arccore/arc_api.h"
#include "xml/stream.h"

namespace ZPKArc {

class ZPKCallbackInterface {
 public:
  virtual ~ZPKCallbackInterface() = default;

  // A status of 0 lets the engine go on; any other value stops the job with that result.
  virtual arccore::HResult SetTotal(uint64_t /*total*/) { return 0; }
  virtual arccore::HResult SetCompleted(const uint64_t* /*completed*/) { return 0; }
  virtual arccore::HResult SetOpenTotal(const uint64_t* /*files*/, const uint64_t* /*bytes*/) { return 0; }
  virtual arccore::HResult SetOpenCompleted(const uint64_t* /*files*/, const uint64_t* /*bytes*/) { return 0; }
  // True with the password; false: no password.
  virtual bool GetPassword(std::u16string& /*password*/) { return false; }
  virtual arccore::HResult SetRatio(const uint64_t* /*in*/, const uint64_t* /*out*/) { return 0; }
  virtual void OnItem(const std::u16string& /*path*/) {}
  // A stream to take the item's data, or none to let the item go to a file.
  virtual std::shared_ptr<xml::IStream> GetOutStream(const std::u16string& /*path*/, uint32_t /*index*/) {
    return nullptr;
  }
};

}  // namespace ZPKArc
