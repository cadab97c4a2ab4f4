#include "in_handler.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "arccore/arc_ids.h"

namespace arccore::engine {

namespace {

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// libarchive marks "not an archive of this format" with its file-format error number,
// which is EILSEQ on this system.
bool IsFormatMismatch(archive* a) {
  return archive_errno(a) == EILSEQ;
}

uint32_t KindOf(archive_entry* e) {
  if (archive_entry_hardlink(e)) return kItemHardlink;
  switch (archive_entry_filetype(e)) {
    case AE_IFREG: return kItemFile;
    case AE_IFDIR: return kItemDirectory;
    case AE_IFLNK: return kItemSymlink;
    default: return kItemOther;
  }
}

}  // namespace

HResult InHandler::QueryInterface(const Guid& iid, void** out) {
  if (!out) return kEInvalidArg;
  *out = nullptr;
  if (!(iid == kIidUnknown || iid == kIidInArchive)) return kENoInterface;
  *out = static_cast<IInArchive*>(this);
  AddRef();
  return kSOk;
}

HResult InHandler::Close() {
  stream_.reset();
  items_.clear();
  return kSOk;
}

HResult InHandler::Open(IInStream* stream, const uint64_t*, IArchiveOpenCallback* callback) {
  ScopedUtf8Locale utf8;
  Close();
  if (!stream) return kEInvalidArg;
  auto ctx = std::make_unique<ReadContext>();
  ctx->stream = stream;
  HResult hr = kSOk;
  std::unique_ptr<archive, ReaderDeleter> a(OpenReader(format_, ctx.get(), &hr));
  if (!a) return hr;
  if (callback) {
    if ((hr = callback->SetTotal(nullptr, &ctx->size)) != kSOk) return hr;
  }
  std::vector<Item> items;
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      if (ctx->error != kSOk) return ctx->error;
      // Not this format at all is a "no", anything else a damaged archive.
      return items.empty() && IsFormatMismatch(a.get()) ? kSFalse : kEFail;
    }
    Item item;
    const char* name = archive_entry_pathname_utf8(e);
    item.path = FromArchivePath(name ? name : archive_entry_pathname(e));
    item.kind = KindOf(e);
    if (item.kind == kItemDirectory) item.attrib |= kAttribDirectory;
    if ((archive_entry_perm(e) & 0222) == 0) item.attrib |= kAttribReadOnly;
    if (item.kind == kItemFile) {
      item.sizeKnown = archive_entry_size_is_set(e) != 0;
      item.size = item.sizeKnown ? static_cast<uint64_t>(archive_entry_size(e)) : 0;
    }
    if (archive_entry_mtime_is_set(e)) item.mtime = ToFileTime(archive_entry_mtime(e), archive_entry_mtime_nsec(e));
    if (archive_entry_atime_is_set(e)) item.atime = ToFileTime(archive_entry_atime(e), archive_entry_atime_nsec(e));
    if (archive_entry_birthtime_is_set(e))
      item.ctime = ToFileTime(archive_entry_birthtime(e), archive_entry_birthtime_nsec(e));
    items.push_back(std::move(item));
    if (callback) {
      const uint64_t files = items.size();
      uint64_t pos = 0;
      stream->Seek(0, kSeekCur, &pos);
      if ((hr = callback->SetCompleted(&files, &pos)) != kSOk) return hr;
    }
  }
  items_ = std::move(items);
  stream_ = ComPtr<IInStream>::Share(stream);
  return kSOk;
}

HResult InHandler::GetNumberOfItems(uint32_t* count) {
  if (!count) return kEInvalidArg;
  *count = static_cast<uint32_t>(items_.size());
  return kSOk;
}

HResult InHandler::GetProperty(uint32_t index, uint32_t propId, PropValue* value) {
  if (!value || index >= items_.size()) return kEInvalidArg;
  const Item& item = items_[index];
  *value = PropValue{};
  switch (propId) {
    case kpidPath:
      if (!item.path.empty()) *value = PropValue::String(item.path);
      break;
    case kpidIsDir: *value = PropValue::Bool(item.kind == kItemDirectory); break;
    case kpidSize:
      if (item.kind != kItemDirectory && (item.sizeKnown || item.kind != kItemFile)) *value = PropValue::UInt64(item.size);
      break;
    case kpidAttrib: *value = PropValue::UInt32(item.attrib); break;
    case kpidCTime: if (item.ctime) *value = PropValue::Time(item.ctime); break;
    case kpidATime: if (item.atime) *value = PropValue::Time(item.atime); break;
    case kpidMTime: if (item.mtime) *value = PropValue::Time(item.mtime); break;
    case kpidItemKind: *value = PropValue::UInt32(item.kind); break;
    default: break;
  }
  return kSOk;
}

HResult InHandler::Extract(const uint32_t* indices, uint32_t count, int32_t testMode, IArchiveExtractCallback* cb) {
  ScopedUtf8Locale utf8;
  if (!stream_ || !cb) return stream_ ? kEInvalidArg : kEFail;
  std::vector<bool> wanted(items_.size(), count == 0xFFFFFFFFu);
  uint32_t remaining = 0;
  if (count == 0xFFFFFFFFu) {
    remaining = static_cast<uint32_t>(items_.size());
  } else {
    if (count > 0 && !indices) return kEInvalidArg;
    for (uint32_t i = 0; i < count; ++i) {
      if (indices[i] >= items_.size()) return kEInvalidArg;
      if (!wanted[indices[i]]) ++remaining;
      wanted[indices[i]] = true;
    }
  }
  uint64_t total = 0;
  for (size_t i = 0; i < items_.size(); ++i)
    if (wanted[i] && items_[i].kind == kItemFile) total += items_[i].size;
  if (HResult hr = cb->SetTotal(total); hr != kSOk) return hr;
  if (remaining == 0) return kSOk;

  auto ctx = std::make_unique<ReadContext>();
  ctx->stream = stream_.get();
  HResult hr = kSOk;
  std::unique_ptr<archive, ReaderDeleter> a(OpenReader(format_, ctx.get(), &hr));
  if (!a) return hr;
  const int32_t askMode = testMode ? kAskTest : kAskExtract;
  std::vector<unsigned char> buffer(1 << 16);
  uint64_t completed = 0;
  for (uint32_t index = 0; remaining > 0; ++index) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a.get(), &e);
    // The archive no longer reads as it did when it was opened.
    if (r < ARCHIVE_WARN || r == ARCHIVE_EOF || index >= items_.size()) return ctx->error != kSOk ? ctx->error : kEFail;
    if (!wanted[index]) continue;
    --remaining;
    ComPtr<ISequentialOutStream> out;
    if ((hr = cb->GetStream(index, out.put(), askMode)) != kSOk) return hr;
    if ((hr = cb->PrepareOperation(askMode)) != kSOk) return hr;
    int32_t result = kOpOk;
    bool broken = false;
    if (items_[index].kind == kItemFile) {
      for (;;) {
        const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
          if (ctx->error != kSOk) return ctx->error;
          const char* why = archive_error_string(a.get());
          result = (why && std::strstr(why, "CRC")) ? kOpCrcError : kOpDataError;
          broken = n <= ARCHIVE_FATAL;
          break;
        }
        if (out) {
          if ((hr = WriteAll(out.get(), buffer.data(), static_cast<size_t>(n))) != kSOk) return hr;
        }
        completed += static_cast<uint64_t>(n);
        if ((hr = cb->SetCompleted(&completed)) != kSOk) return hr;
      }
    }
    out.reset();
    if ((hr = cb->SetOperationResult(result)) != kSOk) return hr;
    // After a fatal read error the remaining items cannot be reached.
    if (broken && remaining > 0) return kEFail;
  }
  return kSOk;
}

}  // namespace arccore::engine
