/*
 * Opens an archive through a format handler got from the library, answers questions about its
 * items and unpacks them into a folder or a stream. Opening by path settles the format and the
 * file, then goes on through the stream opening, which sets up the handler. Every extraction fills
 * a Request for one shared routine, which first walks the requested items and throws if one may
 * not be written, and only then lets the handler drive the extract callback. The item queries rest
 * on the open flag, so an archive must have been opened before they give anything but a failure, 0
 * or -1.
 */
#include "records/archive/arc_extractor.h"

#include <fcntl.h>

#include <algorithm>
#include <set>
#include <vector>

#include "arccore/arc_ids.h"
#include "core/xml/file_stream.h"
#include "os/format.h"
#include "os/text.h"
#include "records/archive/arc_extract_callback.h"
#include "records/archive/arc_streams.h"
#include "records/archive/file_info.h"

namespace ZPKArc {

using namespace arccore;

// The low ten bits of a language id are the primary language, so each Chinese variant gets 936:
// 0x0804 & 0x3FF is 0x04. For 0x0409 the result is 0x09, which gives 437.
uint32_t LegacyCodePageFor(uint16_t langId) {
  constexpr uint16_t kLangChinese = 0x04;
  return (langId & 0x3FF) == kLangChinese ? 936 : 437;
}

// A count of 0xFFFFFFFF means all items, and indices is then not read. The pointers are borrowed
// and must stay valid until Extract returns. When target is set, the checks on item paths and name
// clashes are left out.
struct ZPKArcExtractor::Request {
  std::u16string folder;
  std::shared_ptr<xml::IStream> target;
  const uint32_t* indices = nullptr;
  uint32_t count = 0xFFFFFFFFu;
  bool fileNameOnly = false;
  const std::u16string* newName = nullptr;
};

// The archive is closed while the handler is still held, because Close calls into it.
ZPKArcExtractor::~ZPKArcExtractor() {
  Close();
  source_.reset();
  handler_.reset();
}

bool ZPKArcExtractor::OpenFile(const std::u16string& path) { return OpenFileAs(path, 0); }

// Format 0 means that the text after the last dot decides, without regard to case: "a.tar.7z" is
// opened as 7z. An extension not listed gives false, while a file that cannot be opened throws.
bool ZPKArcExtractor::OpenFileAs(const std::u16string& path, int32_t format) {
  if (format == 0) {
    const auto dot = path.find_last_of(u'.');
    const std::u16string ext = dot == std::u16string::npos ? std::u16string() : os::ToUpper(path.substr(dot + 1));
    if (ext == u"ZIP") format = kFormatZip;
    else if (ext == u"RAR") format = kFormatRar;
    else if (ext == u"7Z") format = kFormat7z;
    else if (ext == u"TAR") format = kFormatTar;
    else return false;
  }
  // Every open closes what was open, also one that fails.
  Close();
  archivePath_ = path;
  const int fd = ::open(os::ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ZPKArcException(os::Format(u"Could not open archive \"%s\"", path));
  return OpenStream(std::make_shared<FileStream>(fd), format);
}

// Gives false when there is no format, stream or handler, but throws when the handler turns the
// data down. Callers have to deal with both.
bool ZPKArcExtractor::OpenStream(std::shared_ptr<xml::IStream> stream, int32_t format) {
  Close();
  if (format == 0 || !stream) return false;
  ComPtr<IInArchive> handler;
  if (library_.CreateInArchive(format, handler) != kSOk || !handler) return false;
  handler_ = handler;
  format_ = format;
  // The handler serves every archive of its format: its code page is set for this one.
  if (auto props = QueryAs<ISetProperties>(handler.get(), kIidSetProperties)) {
    // The two arrays run in parallel, one value for each name. The result is not looked at, so a
    // handler that refuses the property still goes on to open the archive.
    const char16_t* names[] = {u"cp"};
    const PropValue values[] = {PropValue::UInt32(legacyCodePage)};
    props->SetProperties(names, values, 1);
  }
  source_ = std::move(stream);
  inStream_ = ComPtr<IInStream>(new intl::InStreamWrapper(source_));
  ComPtr<intl::ArchiveOpenCallback> openCb(new intl::ArchiveOpenCallback(openCallback));
  const HResult hr = handler_->Open(inStream_.get(), nullptr, openCb.get());
  if (hr != kSOk) {
    // open_ is still false here, so Close would not reach the handler; it is closed directly,
    // before its stream is dropped.
    handler_->Close();
    inStream_.reset();
    source_.reset();
    throw ZPKArcException(FormatHResultMessage(u"Open archive", hr));
  }
  open_ = true;
  return true;
}

// The handler stays set after closing, so open_ and not handler_ tells whether an archive is open.
// The handler is closed before the stream it reads from is let go. Calling this twice does no
// harm.
void ZPKArcExtractor::Close() {
  if (open_ && handler_) handler_->Close();
  inStream_.reset();
  source_.reset();
  open_ = false;
}

// Works from the archive's listing alone and reports a refusal by throwing. Unreadable names,
// sizes and ratios are checked for every target, but item kinds, paths and clashes only when
// writing into a folder.
void ZPKArcExtractor::CheckItemsBeforeWriting(const Request& request) {
  // Refuse the whole archive before anything is written when an item may not be written.
  const uint32_t itemCount = GetItemCount();
  // If this stays 0, every file larger than ratioMinSize is refused as long as a ratio limit is
  // set.
  uint64_t archiveSize = 0;
  if (source_) source_->Stat(&archiveSize);
  const auto refuse = [](HResult why, const std::u16string& path) {
    throw ZPKArcException(FormatHResultMessage(u"Extract archive", why) + u": \"" + path + u"\"");
  };
  uint64_t total = 0;
  std::set<std::u16string> files, folders;
  std::vector<std::pair<std::u16string, std::u16string>> fileKeys;  // key, item path
  const uint32_t n = request.count == 0xFFFFFFFFu ? itemCount : request.count;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t index = request.count == 0xFFFFFFFFu ? i : request.indices[i];
    if (index >= itemCount) continue;  // the engine refuses it
    std::u16string path;
    bool isDir = false;
    uint64_t size = 0;
    // A name that cannot be read is never replaced by one made up: the item could land anywhere.
    if (HResult hr = GetItemPath(index, path); hr != kSOk)
      throw ZPKArcException(FormatItemPositionMessage(u"Extract archive", hr, index));
    // When the answer cannot be read, isDir stays false and the item is checked as a file.
    IsItemDirectory(index, isDir);
    if (path.empty()) path = kContentItemName;
    if (!isDir) {
      path = intl::AdjustItemPath(path, request.fileNameOnly, request.newName);
      // An item without a readable size adds nothing to the total and skips the ratio test. With a
      // ratioLimit of 100 and an archive of 1,000 bytes, a file of 100,001 bytes is refused if
      // that is also above ratioMinSize. The division in the test keeps the product from
      // overflowing.
      if (GetItemSize(index, size) == kSOk) {
        total += size;
        // The engine names no packed size per item; the whole archive bounds it.
        if (ratioLimit != 0 && size > ratioMinSize && archiveSize <= UINT64_MAX / ratioLimit &&
            size > archiveSize * ratioLimit)
          refuse(kERatioLimit, path);
      }
    }
    if (request.target) continue;
    // A handler that gives no number for the kind is taken to mean a plain item; a number other
    // than file or directory is refused.
    PropValue kind;
    handler_->GetProperty(index, kpidItemKind, &kind);
    const bool plain = kind.type != PropValue::Type::UInt32 || kind.number == kItemFile || kind.number == kItemDirectory;
    std::vector<std::u16string> parts;
    if (!plain || !intl::SplitSafeItemPath(path, parts))
      throw ZPKArcException(FormatHResultMessage(u"Extract archive", kEUnsafeItem));
    // Names are told apart as Windows tells them apart, without regard to case, so that no
    // item overwrites another wherever the folder lies.
    std::u16string key;
    // Every leading part is noted as a folder. The file "Docs/a.txt" puts "DOCS" into folders and
    // leaves "DOCS/A.TXT" as its own key, while a directory item also adds its full key.
    for (size_t p = 0; p < parts.size(); ++p) {
      key += (p ? u"/" : u"") + os::ToUpper(parts[p]);
      if (p + 1 < parts.size() || isDir) folders.insert(key);
    }
    if (!isDir) {
      // insert reports false for a key already there. Folders may repeat, since several items can
      // share one.
      if (!files.insert(key).second) refuse(kEDuplicateItem, path);
      fileKeys.emplace_back(key, path);
    }
  }
  // This has to wait until all items are seen, because the clash may come from a later one: a file
  // "a" followed by "A/b" puts the key "A" in both sets.
  for (const auto& [key, path] : fileKeys)
    if (folders.count(key)) refuse(kEDuplicateItem, path);
  // A total equal to the limit still passes.
  if (total > sizeLimit) throw ZPKArcException(FormatHResultMessage(u"Extract archive", kESizeLimit));
}

void ZPKArcExtractor::Extract(const Request& request) {
  if (!open_) throw ZPKArcException(u"Open archive fail!");
  CheckItemsBeforeWriting(request);
  ComPtr<intl::ArchiveExtractCallback> cb(
      new intl::ArchiveExtractCallback(handler_, request.folder, request.target, callback, sizeLimit));
  if (request.fileNameOnly) cb->SetFileNameOnly(true);
  // A new name is applied only to a single item, which also means that indices is not read when it
  // is null for a whole archive.
  if (request.newName && request.count == 1) cb->SetNewName(request.indices[0], *request.newName);
  const HResult hr = handler_->Extract(request.indices, request.count, 0, cb.get());
  if (hr != kSOk) throw ZPKArcException(FormatHResultMessage(u"Extract archive", hr));
}

void ZPKArcExtractor::ExtractItems(const std::u16string& folder, const uint32_t* indices, uint32_t count) {
  Request r;
  r.folder = folder;
  r.indices = indices;
  r.count = count;
  Extract(r);
}

// The null indices are harmless because the count marks a request for everything.
void ZPKArcExtractor::ExtractAll(const std::u16string& folder) { ExtractItems(folder, nullptr, 0xFFFFFFFFu); }

void ZPKArcExtractor::ExtractItemToStream(xml::IStream& stream, uint32_t index) {
  Request r;
  r.target = intl::Borrow(stream);
  // Points at the parameter itself, which lives until Extract has returned.
  r.indices = &index;
  r.count = 1;
  Extract(r);
}

void ZPKArcExtractor::ExtractItem(const std::u16string& folder, uint32_t index, bool fileNameOnly,
                                  const std::u16string* newName) {
  Request r;
  r.folder = folder;
  r.indices = &index;
  r.count = 1;
  r.fileNameOnly = fileNameOnly;
  r.newName = newName;
  Extract(r);
}

uint32_t ZPKArcExtractor::GetItemCount() {
  uint32_t count = 0;
  if (!open_ || handler_->GetNumberOfItems(&count) != kSOk) return 0;
  return count;
}

// Both sides are brought to backslashes and compared without regard to case, so with wholePath
// "docs/a.txt" finds "Docs\A.TXT". Folders and items that cannot be read are passed over. The
// first match wins, and -1 means none.
int32_t ZPKArcExtractor::FindItem(const std::u16string& name, bool wholePath) {
  const uint32_t count = GetItemCount();
  std::u16string wanted = name;
  std::replace(wanted.begin(), wanted.end(), u'/', u'\\');
  for (uint32_t i = 0; i < count; ++i) {
    std::u16string path;
    bool isDir = false;
    if (GetItemPath(i, path) != kSOk || IsItemDirectory(i, isDir) != kSOk || isDir) continue;
    std::replace(path.begin(), path.end(), u'/', u'\\');
    if (os::EqualsNoCase(wholePath ? path : FileNamePart(path), wanted)) return static_cast<int32_t>(i);
  }
  return -1;
}

// start is a cursor that the caller passes back in. Among 5 items, a match at 2 sets it to 3 and a
// match at 4 sets it to -1. When nothing matches it is left alone, so a loop must also stop on a
// result of -1. The extension is given without its dot.
int32_t ZPKArcExtractor::FindNextByExtension(int32_t& start, const std::u16string& ext, std::u16string* outName) {
  if (outName) outName->clear();
  const uint32_t count = GetItemCount();
  if (!open_ || start < 0 || static_cast<uint32_t>(start) >= count) return -1;
  const std::u16string wanted = os::ToUpper(ext);
  for (uint32_t i = static_cast<uint32_t>(start); i < count; ++i) {
    std::u16string path;
    bool isDir = false;
    if (GetItemPath(i, path) != kSOk || IsItemDirectory(i, isDir) != kSOk || isDir) continue;
    const auto dot = path.find_last_of(u'.');
    if (dot == std::u16string::npos || os::ToUpper(path.substr(dot + 1)) != wanted) continue;
    start = i + 1 < count ? static_cast<int32_t>(i + 1) : -1;
    // Only the last extension is cut off: "docs/a.b.rif" gives "a.b".
    if (outName) {
      const std::u16string name = FileNamePart(path);
      const auto nameDot = name.find_last_of(u'.');
      *outName = nameDot == std::u16string::npos ? name : name.substr(0, nameDot);
    }
    return static_cast<int32_t>(i);
  }
  return -1;
}

// An item without a path counts as success with an empty path; a value of another type is a
// failure and leaves path as it was.
HResult ZPKArcExtractor::GetItemPath(uint32_t index, std::u16string& path) {
  if (!open_) return kEFail;
  PropValue v;
  if (HResult hr = handler_->GetProperty(index, kpidPath, &v); hr != kSOk) return hr;
  if (v.type == PropValue::Type::Empty) {
    path.clear();
    return kSOk;
  }
  if (v.type != PropValue::Type::String) return kEFail;
  path = v.text;
  return kSOk;
}

// Missing attributes read as 0 and are no failure.
HResult ZPKArcExtractor::GetItemAttributes(uint32_t index, uint32_t& attributes) {
  if (!open_) return kEFail;
  PropValue v;
  if (HResult hr = handler_->GetProperty(index, kpidAttrib, &v); hr != kSOk) return hr;
  attributes = v.type == PropValue::Type::UInt32 ? static_cast<uint32_t>(v.number) : 0;
  return kSOk;
}

HResult ZPKArcExtractor::IsItemDirectory(uint32_t index, bool& isDirectory) {
  if (!open_) return kEFail;
  PropValue v;
  if (HResult hr = handler_->GetProperty(index, kpidIsDir, &v); hr != kSOk) return hr;
  if (v.type != PropValue::Type::Bool && v.type != PropValue::Type::Empty) return kEFail;
  isDirectory = v.boolValue;
  return kSOk;
}

// Unlike missing attributes, a missing time is a failure, and the caller's value is untouched.
HResult ZPKArcExtractor::GetItemModifiedTime(uint32_t index, FileTime& time) {
  if (!open_) return kEFail;
  PropValue v;
  if (HResult hr = handler_->GetProperty(index, kpidMTime, &v); hr != kSOk) return hr;
  if (v.type != PropValue::Type::FileTime) return kEFail;
  time = v.number;
  return kSOk;
}

// Handlers may give either width. On failure size is not written, so callers must look at the
// result first.
HResult ZPKArcExtractor::GetItemSize(uint32_t index, uint64_t& size) {
  if (!open_) return kEFail;
  PropValue v;
  if (HResult hr = handler_->GetProperty(index, kpidSize, &v); hr != kSOk) return hr;
  if (v.type != PropValue::Type::UInt32 && v.type != PropValue::Type::UInt64) return kEFail;
  size = v.number;
  return kSOk;
}

}  // namespace ZPKArc
