/*
 * Supplies the archive engine with the items to pack. The engine names an item by its index in
 * items_, asks for its properties and then for a stream with its content. Progress, ratio and
 * password requests go on to the job's callback, which may be absent; packing then runs unreported
 * and without a password.
 */
#include "records/archive/arc_update_callback.h"

#include <fcntl.h>

#include <cerrno>

#include "arccore/arc_ids.h"
#include "core/xml/file_stream.h"
#include "os/text.h"
#include "records/archive/arc_streams.h"

namespace ZPKArc::intl {

using namespace arccore;

// Each interface is cast to its own base, since with several bases their addresses differ and a
// plain this would be the wrong pointer.
HResult ArchiveUpdateCallback::QueryInterface(const Guid& iid, void** out) {
  if (!out) return kEInvalidArg;
  *out = nullptr;
  if (iid == kIidUnknown || iid == kIidArchiveUpdateCallback || iid == kIidProgress)
    *out = static_cast<IArchiveUpdateCallback*>(this);
  else if (iid == kIidCryptoGetTextPassword2) *out = static_cast<ICryptoGetTextPassword2*>(this);
  else if (iid == kIidCompressProgressInfo) *out = static_cast<ICompressProgressInfo*>(this);
  else return kENoInterface;
  AddRef();
  return kSOk;
}

HResult ArchiveUpdateCallback::SetTotal(uint64_t total) {
  // A stop asked for here is not passed on: the job stops at the next completion report.
  if (callback_) callback_->SetTotal(total);
  return kSOk;
}

HResult ArchiveUpdateCallback::SetCompleted(const uint64_t* completed) {
  // The job's answer goes back to the engine unchanged, which is how a cancel reaches it.
  return callback_ ? callback_->SetCompleted(completed) : kSOk;
}

// Every item is reported as new in both data and properties, and 0xFFFFFFFF says that it has no
// counterpart in an existing archive.
HResult ArchiveUpdateCallback::GetUpdateItemInfo(uint32_t index, int32_t* newData, int32_t* newProperties,
                                                 uint32_t* indexInArchive) {
  if (index >= items_.size()) return kEInvalidArg;
  if (newData) *newData = 1;
  if (newProperties) *newProperties = 1;
  if (indexInArchive) *indexInArchive = 0xFFFFFFFFu;
  return kSOk;
}

HResult ArchiveUpdateCallback::GetProperty(uint32_t index, uint32_t propId, PropValue* value) {
  if (index >= items_.size() || !value) return kEInvalidArg;
  const FileInfo& item = items_[index];
  *value = PropValue{};
  switch (propId) {
    case kpidPath: *value = PropValue::String(MakeArchiveItemPath(item)); break;
    case kpidIsDir: *value = PropValue::Bool(item.isDirectory); break;
    case kpidSize: *value = PropValue::UInt64(item.size); break;
    case kpidAttrib: *value = PropValue::UInt32(item.attributes); break;
    case kpidCTime: *value = PropValue::Time(item.creation); break;
    case kpidATime: *value = PropValue::Time(item.lastAccess); break;
    case kpidMTime: *value = PropValue::Time(item.lastWrite); break;
    case kpidIsAnti: *value = PropValue::Bool(false); break;
    // A property not listed is answered with an empty value and success.
    default: break;
  }
  return kSOk;
}

HResult ArchiveUpdateCallback::GetStream(uint32_t index, ISequentialInStream** in) {
  if (!in || index >= items_.size()) return kEInvalidArg;
  *in = nullptr;
  const FileInfo& item = items_[index];
  // A folder has no content: success with a null stream.
  if (item.isDirectory) return kSOk;
  // Reported after the folder test, so only files show up, under their source path and not their
  // path in the archive.
  if (callback_) callback_->OnItem(item.fullPath);
  std::shared_ptr<xml::IStream> source = item.stream;
  if (source) {
    // The item's size is the whole stream's; hand it over from its start.
    uint64_t pos = 0;
    // A positive code would look like success to the engine while no stream was set, so it is
    // turned into a failure.
    if (const HResult hr = source->Seek(0, 0, &pos); hr != kSOk) return hr < 0 ? hr : kEFail;
  } else {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so the
    // link's target is not packed in its place.
    const int fd = ::open(os::ToUtf8(item.fullPath).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return HResultFromErrno(errno);
    source = std::make_shared<FileStream>(fd);
  }
  *in = new InStreamWrapper(std::move(source));
  return kSOk;
}

HResult ArchiveUpdateCallback::CryptoGetTextPassword2(int32_t* defined, std::u16string* password) {
  std::u16string text;
  // Text filled in by a callback that then answers false is dropped, and the engine gets an empty
  // password marked as not defined.
  const bool has = callback_ && callback_->GetPassword(text);
  if (defined) *defined = has ? 1 : 0;
  if (password) *password = has ? text : std::u16string();
  return kSOk;
}

HResult ArchiveUpdateCallback::SetRatioInfo(const uint64_t* inSize, const uint64_t* outSize) {
  return callback_ ? callback_->SetRatio(inSize, outSize) : kSOk;
}

}  // namespace ZPKArc::intl
