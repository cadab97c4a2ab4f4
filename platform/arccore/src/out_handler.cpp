/*
 * Collects the items of a new archive from the caller's callback and writes them as zip, tar or
 * 7z. Settings from SetProperties stay in the object and apply to later UpdateItems calls.
 * UpdateItems gathers the metadata of every item before writing begins, then passes the list to
 * WriteSevenZip or WriteThroughLibarchive. On the libarchive path the packed bytes go through
 * WriteCallback, which keeps the output stream's own error in WriteContext so that the caller gets
 * that code and not a general failure.
 */
#include "out_handler.h"

#include <memory>
#include <string>

#include "arccore/arc_ids.h"
#include "os/text.h"
#include "sevenzip_writer.h"

namespace arccore::engine {

namespace {

struct WriteContext {
  ISequentialOutStream* out = nullptr;
  HResult error = kSOk;
  uint64_t written = 0;
  bool discard = false;  // the job has failed: nothing more reaches the output
};

la_ssize_t WriteCallback(archive* a, void* data, const void* buffer, size_t length) {
  auto* ctx = static_cast<WriteContext*>(data);
  // Claiming success lets libarchive finish its close without reporting a further error.
  if (ctx->discard) return static_cast<la_ssize_t>(length);
  const HResult hr = WriteAll(ctx->out, buffer, length);
  if (hr != kSOk) {
    // libarchive's return value cannot carry an HResult, so the code is kept here and -1 merely
    // stops the writer.
    ctx->error = hr;
    archive_set_error(a, EIO, "output stream write failed");
    return -1;
  }
  ctx->written += length;
  return static_cast<la_ssize_t>(length);
}

// Takes an integer or decimal text with one optional trailing "B": "64b" gives 64, while "b", "-1"
// and "64k" fail. The number is set only on success.
bool ReadNumber(const PropValue& v, uint64_t* number) {
  if (v.type == PropValue::Type::UInt32 || v.type == PropValue::Type::UInt64) {
    *number = v.number;
    return true;
  }
  if (v.type != PropValue::Type::String || v.text.empty()) return false;
  std::u16string t = v.text;
  // Sizes may be given as text with a "B" unit.
  if (t.back() == u'B' || t.back() == u'b') t.pop_back();
  if (t.empty()) return false;
  uint64_t n = 0;
  for (char16_t c : t) {
    // The limit is tested before multiplying. At its largest, n is 1844674407370955160, and n * 10
    // + 9 is 18446744073709551609, which still fits in 64 bits.
    if (c < u'0' || c > u'9' || n > (UINT64_MAX - 9) / 10) return false;
    n = n * 10 + (c - u'0');
  }
  *number = n;
  return true;
}

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

}  // namespace

// Each cast selects the base whose pointer the caller will use, and a request for the unknown
// interface gets the IOutArchive one. The reference added here belongs to the caller; a refused
// request leaves a null pointer.
HResult OutHandler::QueryInterface(const Guid& iid, void** out) {
  if (!out) return kEInvalidArg;
  *out = nullptr;
  if (iid == kIidUnknown || iid == kIidOutArchive) *out = static_cast<IOutArchive*>(this);
  else if (iid == kIidSetProperties) *out = static_cast<ISetProperties*>(this);
  else if (iid == kIidPropertyRecord) *out = static_cast<IPropertyRecord*>(this);
  else return kENoInterface;
  AddRef();
  return kSOk;
}

// Works on copies that start from the present settings, so properties not named keep their values,
// and a refused property leaves every setting as it was.
HResult OutHandler::SetProperties(const char16_t* const* names, const PropValue* values, uint32_t count) {
  if (count > 0 && (!names || !values)) return kEInvalidArg;
  // The record covers this call alone. Each pair is added before its value is judged, so a refused
  // property is recorded too.
  recorded_.clear();
  int level = level_;
  bool lzma1 = lzma1_, stored = stored_;
  uint32_t dictionary = dictionary_, fastBytes = fastBytes_;
  uint64_t solidSize = solidSize_;
  for (uint32_t i = 0; i < count; ++i) {
    if (!names[i]) return kEInvalidArg;
    const std::u16string name = names[i];
    const PropValue& v = values[i];
    recorded_.emplace_back(name, v);
    uint64_t n = 0;
    if (os::EqualsNoCase(name, u"x")) {
      if (!ReadNumber(v, &n)) return kEInvalidArg;
      // Levels above 9 count as 9 and are not refused; 0 selects storing without compression.
      level = static_cast<int>(n > 9 ? 9 : n);
    } else if (name == u"0" || os::EqualsNoCase(name, u"m")) {
      if (v.type != PropValue::Type::String) return kEInvalidArg;
      // The last method named wins, so both LZMA names also cancel an earlier "Copy".
      if (os::EqualsNoCase(v.text, u"LZMA2")) { lzma1 = false; stored = false; }
      else if (os::EqualsNoCase(v.text, u"LZMA")) { lzma1 = true; stored = false; }
      else if (os::EqualsNoCase(v.text, u"Copy")) { stored = true; }
      else return kEInvalidArg;
    } else if (name == u"0d") {
      // The range is tested while n has 64 bits; after the cast 4294967297 would pass for 1.
      if (!ReadNumber(v, &n) || n < kMinDictionary || n > kMaxDictionary) return kEInvalidArg;
      dictionary = static_cast<uint32_t>(n);
    } else if (name == u"0fb") {
      if (!ReadNumber(v, &n) || n < kMinFastBytes || n > kMaxFastBytes) return kEInvalidArg;
      fastBytes = static_cast<uint32_t>(n);
    } else if (os::EqualsNoCase(name, u"s")) {
      if (!ReadNumber(v, &n)) return kEInvalidArg;
      // A solid size of 0 gives every item with data its own block in the 7z writer.
      solidSize = n;
    } else {
      return kEInvalidArg;
    }
  }
  level_ = level;
  lzma1_ = lzma1;
  stored_ = stored;
  dictionary_ = dictionary;
  fastBytes_ = fastBytes;
  solidSize_ = solidSize;
  return kSOk;
}

HResult OutHandler::GetRecordedProperty(uint32_t index, std::u16string* name, PropValue* value) {
  if (index >= recorded_.size() || !name || !value) return kEInvalidArg;
  *name = recorded_[index].first;
  *value = recorded_[index].second;
  return kSOk;
}

// Chooses the format first, as its options exist only afterwards, and stops at the first call that
// does not return ARCHIVE_OK. Even a warning fails here.
HResult OutHandler::Configure(archive* a) const {
  const std::string level = std::to_string(level_);
  int r = ARCHIVE_OK;
  switch (format_) {
    case Format::Zip:
      r = archive_write_set_format_zip(a);
      if (r == ARCHIVE_OK) r = archive_write_set_format_option(a, "zip", "compression", level_ == 0 ? "store" : "deflate");
      // Level -1 skips this call and leaves the choice to the library; level 0 was turned into
      // "store" above.
      if (r == ARCHIVE_OK && level_ > 0) r = archive_write_set_format_option(a, "zip", "compression-level", level.c_str());
      if (r == ARCHIVE_OK) r = archive_write_set_format_option(a, "zip", "hdrcharset", "UTF-8");
      break;
    case Format::Tar:
      r = archive_write_set_format_pax_restricted(a);
      break;
    case Format::SevenZip:
    case Format::Rar:
      return kENotImpl;
  }
  return r == ARCHIVE_OK ? kSOk : kEFail;
}

// Level 0 means Copy even if LZMA was named. With level -1 the default in SevenZipSettings stands.
SevenZipSettings OutHandler::SevenZip() const {
  SevenZipSettings s;
  s.method = (stored_ || level_ == 0) ? SevenZipSettings::Method::Copy
             : lzma1_                 ? SevenZipSettings::Method::Lzma
                                      : SevenZipSettings::Method::Lzma2;
  if (level_ > 0) s.level = static_cast<uint32_t>(level_);
  s.dictionary = dictionary_;
  s.fastBytes = fastBytes_;
  s.solidSize = solidSize_;
  return s;
}

HResult OutHandler::UpdateItems(ISequentialOutStream* out, uint32_t count, IArchiveUpdateCallback* cb) {
  ScopedUtf8Locale utf8;
  if (!out || !cb) return kEInvalidArg;

  // This writer cannot encrypt; a password asked for must not produce an open archive.
  if (auto pw = QueryAs<ICryptoGetTextPassword2>(cb, kIidCryptoGetTextPassword2)) {
    int32_t defined = 0;
    std::u16string password;
    const HResult hr = pw->CryptoGetTextPassword2(&defined, &password);
    if (hr != kSOk) return hr;
    // An empty password counts as none. The test comes before any item is asked for or any byte is
    // written.
    if (defined && !password.empty()) return kENotImpl;
  }
  auto ratio = QueryAs<ICompressProgressInfo>(cb, kIidCompressProgressInfo);

  std::vector<UpdateItem> items(count);
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t newData = 0, newProps = 0;
    uint32_t indexInArchive = 0;
    HResult hr = cb->GetUpdateItemInfo(i, &newData, &newProps, &indexInArchive);
    if (hr != kSOk) return hr;
    UpdateItem& item = items[i];
    PropValue v;
    if ((hr = cb->GetProperty(i, kpidPath, &v)) != kSOk) return hr;
    // A path is required. Directory flag and size may be empty and then keep their defaults, but
    // another type is an error; attributes and times of another type are ignored.
    if (v.type != PropValue::Type::String || v.text.empty()) return kEInvalidArg;
    item.path = v.text;
    if ((hr = cb->GetProperty(i, kpidIsDir, &v)) != kSOk) return hr;
    if (v.type == PropValue::Type::Bool) item.isDir = v.boolValue;
    else if (v.type != PropValue::Type::Empty) return kEInvalidArg;
    if ((hr = cb->GetProperty(i, kpidSize, &v)) != kSOk) return hr;
    if (v.type == PropValue::Type::UInt64 || v.type == PropValue::Type::UInt32) item.size = v.number;
    else if (v.type != PropValue::Type::Empty) return kEInvalidArg;
    if ((hr = cb->GetProperty(i, kpidAttrib, &v)) != kSOk) return hr;
    if (v.type == PropValue::Type::UInt32) item.attrib = static_cast<uint32_t>(v.number);
    const std::pair<uint32_t, FileTime*> times[] = {{kpidCTime, &item.ctime}, {kpidATime, &item.atime}, {kpidMTime, &item.mtime}};
    for (const auto& [id, slot] : times) {
      if ((hr = cb->GetProperty(i, id, &v)) != kSOk) return hr;
      if (v.type == PropValue::Type::FileTime) *slot = v.number;
    }
    // Directories carry no data, so a size reported for one must not enter the total.
    if (item.isDir) item.size = 0;
    total += item.size;
  }
  // The writers fail when an item's data differ from its size, so a successful job ends with
  // completed equal to this total.
  if (HResult hr = cb->SetTotal(total); hr != kSOk) return hr;
  if (format_ == Format::SevenZip) return WriteSevenZip(out, items, cb, ratio.get(), SevenZip());
  return WriteThroughLibarchive(out, items, cb, ratio.get());
}

HResult OutHandler::WriteThroughLibarchive(ISequentialOutStream* out, const std::vector<UpdateItem>& items,
                                           IArchiveUpdateCallback* cb, ICompressProgressInfo* ratio) const {
  const uint32_t count = static_cast<uint32_t>(items.size());
  std::unique_ptr<archive, ArchiveDeleter> a(archive_write_new());
  std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
  if (!a || !entry) return kEOutOfMemory;
  if (HResult hr = Configure(a.get()); hr != kSOk) return hr;
  // Only tar keeps the classic blocking; other formats end where their data end.
  if (format_ != Format::Tar) archive_write_set_bytes_in_last_block(a.get(), 1);
  WriteContext ctx;
  ctx.out = out;
  if (archive_write_open2(a.get(), &ctx, nullptr, WriteCallback, nullptr, nullptr) != ARCHIVE_OK)
    return ctx.error != kSOk ? ctx.error : kEFail;

  // Closing (not just dropping) a failed writer releases all its buffers; its last bytes
  // are thrown away.
  auto fail = [&](HResult hr) {
    // Must be set before the close, which flushes through WriteCallback. The close has to happen
    // here, while ctx still exists: ctx is declared after the archive and so is destroyed before
    // it.
    ctx.discard = true;
    archive_write_close(a.get());
    return hr;
  };
  std::vector<unsigned char> buffer(1 << 16);
  uint64_t completed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const UpdateItem& item = items[i];
    // One entry serves all items. Without clearing, an item with no time of its own would keep the
    // previous item's.
    archive_entry_clear(entry.get());
    archive_entry_set_pathname_utf8(entry.get(), ToArchivePath(item.path).c_str());
    const bool readOnly = (item.attrib & kAttribReadOnly) != 0;
    if (item.isDir) {
      archive_entry_set_filetype(entry.get(), AE_IFDIR);
      archive_entry_set_perm(entry.get(), readOnly ? 0555 : 0755);
    } else {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), readOnly ? 0444 : 0644);
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.size));
    }
    int64_t sec = 0;
    long nsec = 0;
    if (item.mtime) { FromFileTime(item.mtime, &sec, &nsec); archive_entry_set_mtime(entry.get(), sec, nsec); }
    if (item.atime) { FromFileTime(item.atime, &sec, &nsec); archive_entry_set_atime(entry.get(), sec, nsec); }
    if (item.ctime) { FromFileTime(item.ctime, &sec, &nsec); archive_entry_set_birthtime(entry.get(), sec, nsec); }

    ComPtr<ISequentialInStream> in;
    if (!item.isDir) {
      if (HResult hr = cb->GetStream(i, in.put()); hr != kSOk) return fail(hr);
    }
    // Warnings pass; ARCHIVE_FAILED and ARCHIVE_FATAL lie below ARCHIVE_WARN and stop the job.
    if (archive_write_header(a.get(), entry.get()) < ARCHIVE_WARN)
      return fail(ctx.error != kSOk ? ctx.error : kEFail);
    uint64_t itemDone = 0;
    // A null stream skips the loop, and the size check after it then accepts the item only if its
    // size is 0.
    while (in) {
      uint32_t got = 0;
      const HResult hr = in->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
      // Only negative codes are failures here; the end of the data is told by a read of zero
      // bytes.
      if (hr < 0) return fail(hr);
      if (got == 0) break;
      // The header already carries the size; data that grew meanwhile cannot be stored.
      if (got > buffer.size() || itemDone + got > item.size) return fail(kEFail);
      if (archive_write_data(a.get(), buffer.data(), got) != static_cast<la_ssize_t>(got))
        return fail(ctx.error != kSOk ? ctx.error : kEFail);
      itemDone += got;
      completed += got;
      if (HResult r = cb->SetCompleted(&completed); r != kSOk) return fail(r);
      if (ratio) {
        if (HResult r = ratio->SetRatioInfo(&completed, &ctx.written); r != kSOk) return fail(r);
      }
    }
    if (itemDone != item.size) return fail(kEFail);  // the source shrank
    if (archive_write_finish_entry(a.get()) < ARCHIVE_WARN) return fail(ctx.error != kSOk ? ctx.error : kEFail);
    if (HResult hr = cb->SetOperationResult(kOpOk); hr != kSOk) return fail(hr);
  }
  // The close still writes buffered data and the format's trailer, so its result decides about the
  // whole archive. The writer is already closed then, so fail() is not used.
  if (archive_write_close(a.get()) != ARCHIVE_OK) return ctx.error != kSOk ? ctx.error : kEFail;
  return kSOk;
}

}  // namespace arccore::engine
