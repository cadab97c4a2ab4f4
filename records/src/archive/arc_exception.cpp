/*
 * Turns result codes into the readable text carried by archive errors. SystemMessage picks the
 * cause, either from the system's error texts or from the string table with a built-in English
 * fallback. The formatting functions put the failed operation and the numeric code in front of it.
 */
#include "records/archive/arc_exception.h"

#include <cerrno>

#include "os/format.h"
#include "os/text.h"
#include "ui/error_reason.h"
#include "ui/res_string.h"

namespace ZPKArc {

namespace {
// The text of a cause by its string id, with the one used when no string table answers.
std::u16string CauseText(uint32_t id, const char16_t* fallback) {
  std::u16string text = ui::LoadResStringCopy(id);
  return text.empty() ? std::u16string(fallback) : text;
}
}  // namespace

std::u16string SystemMessage(arccore::HResult result) {
  using namespace arccore;
  const uint32_t code = static_cast<uint32_t>(result);
  // These codes carry a system error number in the low 16 bits: 0x80070002 yields 2. Out of memory
  // and invalid argument also lie in this range, but in the standard numbering their low bits are
  // Windows codes (14 and 87), not errno values, so the switch maps them to ENOMEM and EINVAL.
  if ((code & 0xFFFF0000u) == 0x80070000u && result != kEOutOfMemory && result != kEInvalidArg)
    return ui::ErrorReason(static_cast<int>(code & 0xFFFFu));
  switch (result) {
    case kSOk: return CauseText(4673, u"the operation completed successfully");
    case kSFalse: return CauseText(4672, u"the data are not of the expected kind");
    case kENotImpl:
    case kENoInterface: return ui::ErrorReason(ENOTSUP);
    case kEAbort: return CauseText(4670, u"the operation was aborted");
    case kEFail: return CauseText(4669, u"unspecified error");
    case kEOutOfMemory: return ui::ErrorReason(ENOMEM);
    case kEInvalidArg: return ui::ErrorReason(EINVAL);
    case kEUnsafeItem: return CauseText(4666, u"the archive holds an item that may not be extracted");
    case kESizeLimit: return CauseText(4667, u"the archive's data exceed the extraction size limit");
    case kEDamagedItem: return CauseText(4668, u"the archive's data are damaged");
    case kEUnsupportedMethod: return CauseText(4660, u"unsupported compression method");
    case kEEncrypted: return CauseText(4661, u"encrypted archive (no password is given)");
    case kETruncated: return CauseText(4662, u"archive is truncated");
    case kEDuplicateItem: return CauseText(4663, u"the archive holds two items of the same name");
    case kERatioLimit: return CauseText(4664, u"an item of the archive is compressed beyond the allowed ratio");
    case kEUnreadableName: return CauseText(4665, u"the name of an item of the archive cannot be read");
    default: return CauseText(4671, u"unknown error");
  }
}

// Whatever the label says, the code is looked up as an errno value.
std::u16string FormatLastErrorMessage(const std::u16string& operation, uint32_t code) {
  return os::Format(u"%s: GetLastError = %lu, %s", operation, code, ui::ErrorReason(static_cast<int>(code)));
}

std::u16string FormatHResultMessage(const std::u16string& operation, arccore::HResult result) {
  return os::Format(u"%s: HRESULT = 0x%08X , %s", operation, static_cast<uint32_t>(result), SystemMessage(result));
}

// The index counts from zero and the message from one: index 0 reads "item 1".
std::u16string FormatItemPositionMessage(const std::u16string& operation, arccore::HResult result, uint32_t index) {
  return os::Format(u"%s: item %u", FormatHResultMessage(operation, result), index + 1);
}

}  // namespace ZPKArc
