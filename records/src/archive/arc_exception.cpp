#include "records/archive/arc_exception.h"

#include <cstring>

#include "os/format.h"
#include "os/text.h"
#include "ui/res_string.h"

namespace ZPKArc {

namespace {
// String ids of the causes, with the text used when no string table answers.
std::u16string CauseText(uint32_t id, const char16_t* fallback) {
  std::u16string text = ui::LoadResStringCopy(id);
  return text.empty() ? std::u16string(fallback) : text;
}
}  // namespace

std::u16string SystemMessage(arccore::HResult result) {
  using namespace arccore;
  const uint32_t code = static_cast<uint32_t>(result);
  if ((code & 0xFFFF0000u) == 0x80070000u && result != kEOutOfMemory && result != kEInvalidArg) {
    char buffer[256];
    const char* text = strerror_r(static_cast<int>(code & 0xFFFFu), buffer, sizeof buffer);
    return os::FromUtf8(text ? text : "");
  }
  switch (result) {
    case kSOk: return u"The operation completed successfully.";
    case kSFalse: return u"The data is not of the expected kind.";
    case kENotImpl: return u"Not implemented.";
    case kENoInterface: return u"No such interface supported.";
    case kEAbort: return u"Operation aborted.";
    case kEFail: return u"Unspecified error.";
    case kEOutOfMemory: return u"Not enough memory resources are available to complete this operation.";
    case kEInvalidArg: return u"The parameter is incorrect.";
    case kEUnsafeItem: return u"The archive holds an item that may not be extracted.";
    case kESizeLimit: return u"The archive's data exceed the extraction size limit.";
    case kEDamagedItem: return u"The archive's data are damaged.";
    case kEUnsupportedMethod: return CauseText(4660, u"unsupported compression method");
    case kEEncrypted: return CauseText(4661, u"encrypted archive (no password is given)");
    case kETruncated: return CauseText(4662, u"archive is truncated");
    case kEDuplicateItem: return CauseText(4663, u"the archive holds two items of the same name");
    case kERatioLimit: return CauseText(4664, u"an item of the archive is compressed beyond the allowed ratio");
    case kEUnreadableName: return CauseText(4665, u"the name of an item of the archive cannot be read");
    default: return u"Unknown error.";
  }
}

std::u16string FormatLastErrorMessage(const std::u16string& operation, uint32_t code) {
  char buffer[256];
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  return os::Format(u"%s: GetLastError = %lu, %s", operation, code, os::FromUtf8(text ? text : ""));
}

std::u16string FormatHResultMessage(const std::u16string& operation, arccore::HResult result) {
  return os::Format(u"%s: HRESULT = 0x%08X , %s", operation, static_cast<uint32_t>(result), SystemMessage(result));
}

std::u16string FormatItemPositionMessage(const std::u16string& operation, arccore::HResult result, uint32_t index) {
  return os::Format(u"%s: item %u", FormatHResultMessage(operation, result), index + 1);
}

}  // namespace ZPKArc
