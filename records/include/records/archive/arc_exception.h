// The one exception type of the archive library, and the texts it carries.
#pragma once

#include <cstdint>
#include <string>

#include "arccore/arc_api.h"

namespace ZPKArc {

class ZPKArcException {
 public:
  explicit ZPKArcException(std::u16string message) : message_(std::move(message)) {}
  virtual ~ZPKArcException() = default;
  const std::u16string& Message() const { return message_; }

 private:
  std::u16string message_;
};

// "%s: GetLastError = %lu, %s" with the system's text for the error number.
std::u16string FormatLastErrorMessage(const std::u16string& operation, uint32_t code);
// "%s: HRESULT = 0x%08X , %s" with the system's text for the result.
std::u16string FormatHResultMessage(const std::u16string& operation, arccore::HResult result);
// The system's text for a result code.
std::u16string SystemMessage(arccore::HResult result);

}  // namespace ZPKArc
