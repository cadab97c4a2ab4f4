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

// "%s: GetLastError = %lu, %s" with the reason for the error number (ui::ErrorReason).
std::u16string FormatLastErrorMessage(const std::u16string& operation, uint32_t code);
// "%s: HRESULT = 0x%08X , %s" with SystemMessage's text for the result.
std::u16string FormatHResultMessage(const std::u16string& operation, arccore::HResult result);
// The HRESULT text followed by the item's position in the archive (from 1), for an item
// that has no name to show.
std::u16string FormatItemPositionMessage(const std::u16string& operation, arccore::HResult result, uint32_t index);
// The text for a result code in the interface's language.
std::u16string SystemMessage(arccore::HResult result);

}  // namespace ZPKArc

namespace ZPKArc {

// Results the archive library gives the engine when it refuses to go on.
// An item whose path or kind may not be written (a link, a device, a path leaving the folder).
inline constexpr arccore::HResult kEUnsafeItem = static_cast<arccore::HResult>(0x80040E01u);
// More data than the extraction size limit allows.
inline constexpr arccore::HResult kESizeLimit = static_cast<arccore::HResult>(0x80040E02u);
// An item whose data failed their check or could not be decoded.
inline constexpr arccore::HResult kEDamagedItem = static_cast<arccore::HResult>(0x80040E03u);
// Two items that would be written to the same file.
inline constexpr arccore::HResult kEDuplicateItem = static_cast<arccore::HResult>(0x80040E04u);
// An item that unpacks to far more than the archive holds.
inline constexpr arccore::HResult kERatioLimit = static_cast<arccore::HResult>(0x80040E05u);

}  // namespace ZPKArc
