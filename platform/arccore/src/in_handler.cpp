/*
 * Lists and extracts archives through libarchive, which reads entries only in forward order. Open
 * walks all headers once into items_ and keeps a reference to the stream; GetNumberOfItems and
 * GetProperty then answer from items_ alone. Extract opens a fresh reader on the kept stream and
 * walks again, matching entries to items_ by position, with CopyItemData moving one entry's bytes.
 * SetProperties must come before Open, because the code page is used while names are being listed.
 */
#include "in_handler.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <memory>

#include "arccore/arc_ids.h"

namespace arccore::engine {

namespace {

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// The hard link test comes first because such an entry can carry the file type of a regular file
// and would otherwise be taken for one with data of its own.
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

// Each cast picks the matching base, as the bases lie at different addresses and the result leaves
// as void*. IUnknown is always given through IInArchive, so one object has one identity.
HResult InHandler::QueryInterface(const Guid& iid, void** out) {
  if (!out) return kEInvalidArg;
  *out = nullptr;
  if (iid == kIidUnknown || iid == kIidInArchive) *out = static_cast<IInArchive*>(this);
  else if (iid == kIidSetProperties) *out = static_cast<ISetProperties*>(this);
  else return kENoInterface;
  AddRef();
  return kSOk;
}

// Accepts only "cp", as a number or as decimal text, up to 65535; 0 means no code page. codePage_
// changes only after every entry has passed, so a refused call leaves the old setting. If "cp" is
// repeated, the last one wins.
HResult InHandler::SetProperties(const char16_t* const* names, const PropValue* values, uint32_t count) {
  if (count > 0 && (!names || !values)) return kEInvalidArg;
  uint32_t codePage = codePage_;
  for (uint32_t i = 0; i < count; ++i) {
    if (!names[i] || std::u16string(names[i]) != u"cp") return kEInvalidArg;
    uint64_t n = 0;
    if (values[i].type == PropValue::Type::UInt32 || values[i].type == PropValue::Type::UInt64) {
      n = values[i].number;
    } else if (values[i].type == PropValue::Type::String && !values[i].text.empty()) {
      for (char16_t c : values[i].text) {
        // The bound on n is tested before it grows, so long digit strings cannot overflow; "936"
        // passes through 9 and 93 to 936.
        if (c < u'0' || c > u'9' || n > 99999) return kEInvalidArg;
        n = n * 10 + (c - u'0');
      }
    } else {
      return kEInvalidArg;
    }
    if (n > 65535) return kEInvalidArg;
    codePage = static_cast<uint32_t>(n);
  }
  codePage_ = codePage;
  return kSOk;
}

HResult InHandler::Close() {
  stream_.reset();
  items_.clear();
  return kSOk;
}

// Closes the previous archive first, and fills items_ and stream_ only at the very end, so a
// failed or cancelled Open leaves the handler empty rather than half listed.
HResult InHandler::Open(IInStream* stream, const uint64_t*, IArchiveOpenCallback* callback) {
  ScopedUtf8Locale utf8;
  Close();
  if (!stream) return kEInvalidArg;
  auto ctx = std::make_unique<ReadContext>();
  ctx->stream = stream;
  HResult hr = kSOk;
  // Names are first read as UTF-8 whatever their mark says: zips made on Unix carry UTF-8
  // names without it. Only those that are no UTF-8 are read again in the legacy code page.
  std::unique_ptr<archive, ReaderDeleter> a(OpenReader(format_, ctx.get(), "UTF-8", &hr));
  if (!a) return hr;
  if (callback) {
    // Any answer but kSOk stops the listing and is returned as it is, which is how the caller
    // cancels.
    if ((hr = callback->SetTotal(nullptr, &ctx->size)) != kSOk) return hr;
  }
  const bool marksNames = format_ == Format::Zip || format_ == Format::Rar;
  std::vector<Item> items;
  bool legacyNames = false;
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    // Warnings still deliver a usable entry, so only worse codes stop here. Once one item has been
    // listed the format is proven, and the failure can no longer be reported as a foreign file.
    if (r < ARCHIVE_WARN) return OpenFailure(format_, *ctx, a.get(), items.empty());
    Item item;
    std::u16string legacy;
    if (const char* name = archive_entry_pathname_utf8(e)) item.path = FromArchivePath(name);
    else if (marksNames) legacyNames = item.nameUnreadable = true;  // settled below
    else if (DecodeCodePage(archive_entry_pathname(e), codePage_, &legacy)) item.path = FromArchivePath(legacy);
    else item.nameUnreadable = true;
    item.encrypted = archive_entry_is_encrypted(e) != 0;
    item.sparse = archive_entry_sparse_count(e) > 0;
    item.kind = KindOf(e);
    if (item.kind == kItemDirectory) item.attrib |= kAttribDirectory;
    // Read-only means that nobody has write permission: 0444 qualifies, while 0644 does not
    // because of the owner's bit.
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
      // The stream position serves as progress in packed bytes; if it cannot be had, 0 is
      // reported.
      stream->Seek(0, kSeekCur, &pos);
      if ((hr = callback->SetCompleted(&files, &pos)) != kSOk) return hr;
    }
  }
  // The first reader goes before the second pass, since both would use the same context buffer and
  // move the same stream.
  a.reset();
  if (legacyNames) ReadLegacyNames(ctx.get(), items);
  items_ = std::move(items);
  // Takes a reference of its own, so the stream stays alive for Extract after the caller lets go
  // of it.
  stream_ = ComPtr<IInStream>::Share(stream);
  return kSOk;
}

// Walks the archive a second time and fills in only the names the first pass could not read.
// Failure is not reported: without a code page, or if the reader cannot be opened or stops early,
// the items stay marked and GetProperty refuses their path.
void InHandler::ReadLegacyNames(ReadContext* ctx, std::vector<Item>& items) const {
  if (codePage_ == 0) return;
  const std::string charset = "CP" + std::to_string(codePage_);
  HResult hr = kSOk;
  std::unique_ptr<archive, ReaderDeleter> a(OpenReader(format_, ctx, charset.c_str(), &hr));
  if (!a) return;
  // The same archive gives its entries in the same order.
  for (Item& item : items) {
    archive_entry* e = nullptr;
    if (archive_read_next_header(a.get(), &e) < ARCHIVE_WARN) return;
    // The header has been read even for items with a good name, which keeps the reader in step
    // with the list.
    if (!item.nameUnreadable) continue;
    if (const char* name = archive_entry_pathname_utf8(e)) {
      item.path = FromArchivePath(name);
      item.nameUnreadable = false;
    }
  }
}

HResult InHandler::GetNumberOfItems(uint32_t* count) {
  if (!count) return kEInvalidArg;
  *count = static_cast<uint32_t>(items_.size());
  return kSOk;
}

// A property the item lacks, or an unknown id, leaves the value empty and still returns kSOk, so
// callers must check the value's type.
HResult InHandler::GetProperty(uint32_t index, uint32_t propId, PropValue* value) {
  if (!value || index >= items_.size()) return kEInvalidArg;
  const Item& item = items_[index];
  *value = PropValue{};
  switch (propId) {
    case kpidPath:
      // No name is made up for one that cannot be read: the caller must refuse the item.
      if (item.nameUnreadable) return kEUnreadableName;
      if (!item.path.empty()) *value = PropValue::String(item.path);
      break;
    case kpidIsDir: *value = PropValue::Bool(item.kind == kItemDirectory); break;
    case kpidSize:
      // A plain file whose header gives no size reports none, rather than a misleading 0.
      if (item.kind != kItemDirectory && (item.sizeKnown || item.kind != kItemFile)) *value = PropValue::UInt64(item.size);
      break;
    case kpidAttrib: *value = PropValue::UInt32(item.attrib); break;
    // Zero stands for a missing time, so one before 1601, which ToFileTime turns into 0, is also
    // left out.
    case kpidCTime: if (item.ctime) *value = PropValue::Time(item.ctime); break;
    case kpidATime: if (item.atime) *value = PropValue::Time(item.atime); break;
    case kpidMTime: if (item.mtime) *value = PropValue::Time(item.mtime); break;
    case kpidItemKind: *value = PropValue::UInt32(item.kind); break;
    default: break;
  }
  return kSOk;
}

// Items are delivered in archive order, whatever the order of indices: asking for 5 and 1 gives 1
// first. A count of 0xFFFFFFFF means all items, and indices is then not read.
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
      // A repeated index is counted once; otherwise remaining would never reach 0 and the loop
      // would run off the end of the archive.
      if (!wanted[indices[i]]) ++remaining;
      wanted[indices[i]] = true;
    }
  }
  // Files of unknown size add 0, so the completed count can end above this total.
  uint64_t total = 0;
  for (size_t i = 0; i < items_.size(); ++i)
    if (wanted[i] && items_[i].kind == kItemFile) total += items_[i].size;
  if (HResult hr = cb->SetTotal(total); hr != kSOk) return hr;
  if (remaining == 0) return kSOk;

  auto ctx = std::make_unique<ReadContext>();
  ctx->stream = stream_.get();
  HResult hr = kSOk;
  std::unique_ptr<archive, ReaderDeleter> a(OpenReader(format_, ctx.get(), "UTF-8", &hr));
  if (!a) return hr;
  const int32_t askMode = testMode ? kAskTest : kAskExtract;
  std::vector<unsigned char> buffer(1 << 16);
  uint64_t completed = 0;
  // Stops after the last wanted item, so the rest of the archive is not read. Unwanted entries
  // still have their headers read, as index must follow the reader.
  for (uint32_t index = 0; remaining > 0; ++index) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a.get(), &e);
    // The archive no longer reads as it did when it was opened.
    if (r < ARCHIVE_WARN || r == ARCHIVE_EOF || index >= items_.size())
      return ctx->error != kSOk ? ctx->error : r < ARCHIVE_WARN ? CauseOfError(a.get(), kEFail) : kEFail;
    if (!wanted[index]) continue;
    --remaining;
    ComPtr<ISequentialOutStream> out;
    // The callback may leave the stream null; the data are then still read and checked, but not
    // written.
    if ((hr = cb->GetStream(index, out.put(), askMode)) != kSOk) return hr;
    if ((hr = cb->PrepareOperation(askMode)) != kSOk) return hr;
    int32_t result = kOpOk;
    bool broken = false;
    if (items_[index].kind == kItemFile) {
      hr = CopyItemData(a.get(), *ctx, items_[index], out.get(), buffer, &completed, cb, &result, &broken);
      if (hr != kSOk) return hr;
    }
    // Our reference to the output is released before the result is reported, so the callback can
    // finish the file there.
    out.reset();
    if ((hr = cb->SetOperationResult(result)) != kSOk) return hr;
    // After a fatal read error the remaining items cannot be reached.
    if (broken && remaining > 0) return kEFail;
  }
  return kSOk;
}

// The return value stops the whole extraction: a failed input stream, a failed write or a callback
// that cancels. Damage to this item alone goes into *result with kSOk returned, so that Extract
// can go on to the next one.
HResult InHandler::CopyItemData(archive* a, const ReadContext& ctx, const Item& item, ISequentialOutStream* out,
                                std::vector<unsigned char>& buffer, uint64_t* completed, IArchiveExtractCallback* cb,
                                int32_t* result, bool* broken) {
  if (item.encrypted) {
    *result = kOpWrongPassword;  // no password is ever passed to the reader
    return kSOk;
  }
  const auto write = [&](const unsigned char* data, size_t n) -> HResult {
    if (out) {
      if (HResult hr = WriteAll(out, data, n); hr != kSOk) return hr;
    }
    *completed += n;
    return cb->SetCompleted(completed);
  };
  // An unknown size becomes the largest value, which turns the limit off. Otherwise done never
  // passes declared, so the subtraction below cannot wrap: with 100 declared and 90 done, a block
  // of 20 is refused whole.
  const uint64_t declared = item.sizeKnown ? item.size : UINT64_MAX;
  uint64_t done = 0;
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      // A failure of the input stream says nothing about the item, so it ends the call instead of
      // becoming an item result.
      if (ctx.error != kSOk) return ctx.error;
      const char* why = archive_error_string(a);
      switch (CauseOfError(a, kEFail)) {
        case kEEncrypted: *result = kOpWrongPassword; break;
        case kETruncated: *result = kOpUnexpectedEnd; break;
        case kEUnsupportedMethod: *result = kOpUnsupportedMethod; break;
        default: *result = (why && std::strstr(why, "CRC")) ? kOpCrcError : kOpDataError; break;
      }
      *broken = n <= ARCHIVE_FATAL;
      return kSOk;
    }
    // Data beyond what the header declares are never written: the item is damaged.
    if (static_cast<uint64_t>(n) > declared - done) {
      *result = kOpDataError;
      return kSOk;
    }
    if (HResult hr = write(buffer.data(), static_cast<size_t>(n)); hr != kSOk) return hr;
    done += static_cast<uint64_t>(n);
  }
  // Past this line done is below item.size, since longer data were refused in the loop.
  if (!item.sizeKnown || done == item.size) return kSOk;
  // A sparse member may end in a hole the reader does not hand over; anything else that
  // ends short is damaged.
  if (!item.sparse) {
    *result = kOpDataError;
    return kSOk;
  }
  // Writes the missing tail as zeros, so the file gets its full length and progress counts it:
  // with size 200000 and 100000 done, blocks of 65536 and 34464 follow.
  std::fill(buffer.begin(), buffer.end(), 0);
  while (done < item.size) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), item.size - done));
    if (HResult hr = write(buffer.data(), n); hr != kSOk) return hr;
    done += n;
  }
  return kSOk;
}

}  // namespace arccore::engine
