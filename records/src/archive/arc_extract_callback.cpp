/*
 * Receives the items of an archive from the engine and delivers each to a caller's stream or to a
 * file below the target folder. For each item the engine calls GetStream, writes to the stream it
 * gets and then reports through SetOperationResult. A file grows under a temporary name and gets
 * its real one only after a good result. The running total of written bytes is shared across items
 * and bounds what later ones may still write.
 */
#include "records/archive/arc_extract_callback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "arccore/arc_ids.h"
#include "core/xml/file_stream.h"
#include "os/text.h"
#include "os/file_modes.h"
#include "os/regular_file.h"
#include "records/archive/arc_exception.h"
#include "records/archive/arc_extractor.h"
#include "records/archive/file_info.h"

namespace ZPKArc::intl {

using namespace arccore;

namespace {

// Matches paths such as "C:" or "c:\x", which do not begin with a separator yet are not plain
// relative paths.
bool IsDriveSpec(const std::u16string& path) {
  return path.size() >= 2 && path[1] == u':' &&
         ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
}

// Reads a property that must be of one type or absent.
HResult ReadProp(IInArchive* handler, uint32_t index, uint32_t id, PropValue& value) {
  // Callers reuse one variable for several properties; without the reset an absent one would show
  // the previous item's or property's value.
  value = PropValue{};
  return handler->GetProperty(index, id, &value);
}

}  // namespace

// Splits a relative path into its names: "a/./b//c.txt" gives a, b and c.txt. Absolute paths,
// drive letters, any ".." part and paths without a name, such as "./", give false; parts may then
// be partly filled.
bool SplitSafeItemPath(const std::u16string& path, std::vector<std::u16string>& parts) {
  parts.clear();
  if (path.empty() || IsSeparator(path[0]) || IsDriveSpec(path)) return false;
  // A C string ends at the first null character, so the system would see a shorter path than the
  // one checked here.
  if (path.find(u'\0') != std::u16string::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::u16string part = path.substr(start, end - start);
    if (part == u"..") return false;
    if (!part.empty() && part != u".") parts.push_back(part);
    start = end + 1;
  }
  return !parts.empty();
}

// "dir/old.txt" with the new name "new.txt" becomes "dir/new.txt", or just "new.txt" with
// fileNameOnly. The new name is not checked here; GetStream splits and checks the result before
// touching the disk.
std::u16string AdjustItemPath(const std::u16string& path, bool fileNameOnly, const std::u16string* newName) {
  std::u16string result = fileNameOnly ? FileNamePart(path) : path;
  if (newName) {
    const std::u16string name = FileNamePart(result);
    result = result.substr(0, result.size() - name.size()) + *newName;
  }
  return result;
}

HResult ArchiveOpenCallback::QueryInterface(const Guid& iid, void** out) {
  if (!out) return kEInvalidArg;
  *out = nullptr;
  if (iid == kIidUnknown || iid == kIidArchiveOpenCallback) *out = static_cast<IArchiveOpenCallback*>(this);
  else if (iid == kIidCryptoGetTextPassword) *out = static_cast<ICryptoGetTextPassword*>(this);
  else return kENoInterface;
  // The caller receives its own reference and has to release it.
  AddRef();
  return kSOk;
}

// Without a callback, progress calls succeed so that the work goes on, whereas a password request
// aborts, since there is nothing to answer with.
HResult ArchiveOpenCallback::SetTotal(const uint64_t* files, const uint64_t* bytes) {
  return callback_ ? callback_->SetOpenTotal(files, bytes) : kSOk;
}

HResult ArchiveOpenCallback::SetCompleted(const uint64_t* files, const uint64_t* bytes) {
  return callback_ ? callback_->SetOpenCompleted(files, bytes) : kSOk;
}

HResult ArchiveOpenCallback::CryptoGetTextPassword(std::u16string* password) {
  std::u16string text;
  if (!callback_ || !callback_->GetPassword(text)) return kEAbort;
  if (password) *password = text;
  return kSOk;
}

// Removes the partial file if the engine stopped between GetStream and SetOperationResult.
ArchiveExtractCallback::~ArchiveExtractCallback() { DropTempFile(); }

HResult ArchiveExtractCallback::QueryInterface(const Guid& iid, void** out) {
  if (!out) return kEInvalidArg;
  *out = nullptr;
  if (iid == kIidUnknown || iid == kIidArchiveExtractCallback || iid == kIidProgress)
    *out = static_cast<IArchiveExtractCallback*>(this);
  else if (iid == kIidCryptoGetTextPassword) *out = static_cast<ICryptoGetTextPassword*>(this);
  else return kENoInterface;
  AddRef();
  return kSOk;
}

HResult ArchiveExtractCallback::SetTotal(uint64_t total) { return callback_ ? callback_->SetTotal(total) : kSOk; }

HResult ArchiveExtractCallback::SetCompleted(const uint64_t* completed) {
  return callback_ ? callback_->SetCompleted(completed) : kSOk;
}

HResult ArchiveExtractCallback::CryptoGetTextPassword(std::u16string* password) {
  std::u16string text;
  if (!callback_ || !callback_->GetPassword(text)) return kEAbort;
  if (password) *password = text;
  return kSOk;
}

ISequentialOutStream* ArchiveExtractCallback::Wrap(std::shared_ptr<xml::IStream> stream) {
  // Never more than the item declares, whatever the engine hands over.
  uint64_t limit = sizeLimit_ - written_;
  if (sizeKnown_ && !isDir_) limit = std::min(limit, size_);
  itemStream_ = ComPtr<OutStreamWrapper>(new OutStreamWrapper(std::move(stream), limit));
  itemStream_->AddRef();  // the reference handed to the engine
  return itemStream_.get();
}

// The count must be taken before the wrapper is let go. SetOperationResult calls this before
// looking at the result, so failed items count towards the limit as well.
void ArchiveExtractCallback::FinishItemStream() {
  if (itemStream_) written_ += itemStream_->Written();
  itemStream_.reset();
}

// Does nothing when no temporary file is pending, so it can be called at any point.
void ArchiveExtractCallback::DropTempFile() {
  itemStream_.reset();
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
}

// Creates the first count parts below the target folder and returns the path reached. An empty
// target folder means the current directory.
HResult ArchiveExtractCallback::MakeFolders(const std::vector<std::u16string>& parts, size_t count,
                                            std::string& path) {
  path = folder_.empty() ? std::string(".") : os::ToUtf8(folder_);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path), ec);
  if (ec) return HResultFromErrno(ec.value());
  for (size_t i = 0; i < count; ++i) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += os::ToUtf8(parts[i]);
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and take it for a folder.
    if (::lstat(path.c_str(), &st) == 0) {
      // A link (or a file) in the way would lead the item somewhere else.
      if (!S_ISDIR(st.st_mode)) return kEUnsafeItem;
      continue;
    }
    if (!os::MakeFolderAt(AT_FDCWD, path) && errno != EEXIST) return HResultFromErrno(errno);
  }
  return kSOk;
}

HResult ArchiveExtractCallback::OpenFileItem(const std::vector<std::u16string>& parts, ISequentialOutStream** out) {
  std::string parent;
  // The last part is the file name. parts must not be empty, which SplitSafeItemPath ensures.
  if (HResult hr = MakeFolders(parts, parts.size() - 1, parent); hr != kSOk) return hr;
  outputPath_ = parent + (parent.empty() || parent.back() == '/' ? "" : "/") + os::ToUtf8(parts.back());
  struct stat st {};
  // A file cannot be renamed over a folder, so this fails before any data are unpacked.
  if (::lstat(outputPath_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    outputPath_.clear();
    return HResultFromErrno(EISDIR);
  }
  // The data go to a private file beside the target and replace it only once they are
  // known to be sound, so a damaged item never leaves a file behind nor spoils an old one.
  std::string temp;
  int fd = -1;
  std::random_device random;
  // Tries names such as "a.txt.0012ab34". O_EXCL refuses a name already in use, and only that
  // error is worth another of the 16 attempts.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    temp = outputPath_ + suffix;
    fd = os::OpenRegularFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    // Saved first, since later calls may change errno.
    const int err = errno;
    outputPath_.clear();
    return HResultFromErrno(err);
  }
  // Recorded only once the file exists, so DropTempFile cannot remove a file that was not created
  // here.
  tempPath_ = temp;
  *out = Wrap(std::make_shared<FileStream>(fd));
  return kSOk;
}

// Success with a null stream means there is nothing to write, as for folders and for modes other
// than extraction.
HResult ArchiveExtractCallback::GetStream(uint32_t index, ISequentialOutStream** out, int32_t askMode) {
  if (!out) return kEInvalidArg;
  *out = nullptr;
  DropTempFile();
  outputPath_.clear();
  PropValue v;
  if (HResult hr = ReadProp(handler_.get(), index, kpidPath, v); hr != kSOk) return hr;
  if (v.type == PropValue::Type::String) itemPath_ = v.text;
  else if (v.type == PropValue::Type::Empty) itemPath_ = kContentItemName;
  else return kEFail;
  if (itemPath_.empty()) itemPath_ = kContentItemName;
  if (askMode != kAskExtract) return kSOk;

  if (HResult hr = ReadProp(handler_.get(), index, kpidAttrib, v); hr != kSOk) return hr;
  if (v.type != PropValue::Type::UInt32 && v.type != PropValue::Type::Empty) return kEFail;
  attribKnown_ = v.type == PropValue::Type::UInt32;
  attrib_ = static_cast<uint32_t>(v.number);
  if (HResult hr = ReadProp(handler_.get(), index, kpidIsDir, v); hr != kSOk) return hr;
  if (v.type != PropValue::Type::Bool && v.type != PropValue::Type::Empty) return kEFail;
  isDir_ = v.boolValue;
  if (HResult hr = ReadProp(handler_.get(), index, kpidMTime, v); hr != kSOk) return hr;
  if (v.type != PropValue::Type::FileTime && v.type != PropValue::Type::Empty) return kEFail;
  mtimeKnown_ = v.type == PropValue::Type::FileTime;
  mtime_ = v.number;
  if (HResult hr = ReadProp(handler_.get(), index, kpidSize, v); hr != kSOk) return hr;
  if (v.type != PropValue::Type::UInt64 && v.type != PropValue::Type::UInt32 && v.type != PropValue::Type::Empty)
    return kEFail;
  sizeKnown_ = v.type != PropValue::Type::Empty;
  size_ = v.number;
  if (HResult hr = ReadProp(handler_.get(), index, kpidItemKind, v); hr != kSOk) return hr;
  // When the handler reports no kind, the folder flag decides.
  const uint32_t kind = v.type == PropValue::Type::UInt32 ? static_cast<uint32_t>(v.number)
                                                          : (isDir_ ? kItemDirectory : kItemFile);

  // Folders keep their stored path, even when only file names are wanted.
  if (!isDir_) {
    const auto renamed = newNames_.find(index);
    itemPath_ = AdjustItemPath(itemPath_, fileNameOnly_, renaming_ && renamed != newNames_.end() ? &renamed->second
                                                                                                 : nullptr);
  }
  if (callback_) {
    callback_->OnItem(itemPath_);
    // A stream from the callback comes first, then the common target, then the disk. The path
    // checks follow later because they matter only for the disk.
    if (auto stream = callback_->GetOutStream(itemPath_, index)) {
      *out = Wrap(std::move(stream));
      return kSOk;
    }
  }
  if (target_) {
    *out = Wrap(target_);
    return kSOk;
  }

  // Only regular files and folders are written, and only inside the folder.
  std::vector<std::u16string> parts;
  if ((kind != kItemFile && kind != kItemDirectory) || !SplitSafeItemPath(itemPath_, parts)) return kEUnsafeItem;
  // A declared size that cannot fit is refused before a file is created. Items without a size are
  // held back only by the limit set in Wrap.
  if (sizeKnown_ && size_ > sizeLimit_ - written_) return kESizeLimit;
  if (isDir_) return MakeFolders(parts, parts.size(), outputPath_);
  return OpenFileItem(parts, out);
}

// Completes or discards the item opened by GetStream. Closing the stream comes first, because a
// later write would change the file time set below.
HResult ArchiveExtractCallback::SetOperationResult(int32_t result) {
  FinishItemStream();  // closes the item's file
  if (result != kOpOk) {
    DropTempFile();
    outputPath_.clear();
    switch (result) {
      case kOpUnsupportedMethod: return kEUnsupportedMethod;
      case kOpWrongPassword: return kEEncrypted;
      case kOpUnexpectedEnd: return kETruncated;
      default: return kEDamagedItem;
    }
  }
  // Folders and items sent to a stream have no temporary file, so they are finished here.
  if (tempPath_.empty()) return kSOk;
  if (mtimeKnown_) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // FILETIME counts 100 ns steps from 1601; the subtraction moves the origin to 1970.
    const int64_t ticks = static_cast<int64_t>(mtime_) - 116444736000000000LL;
    // Rounds down for times before 1970 too, as tv_nsec may not be negative: -1 tick gives -1 s
    // and 999999900 ns, while 15000000 ticks give 1 s and 500000000 ns.
    times[1].tv_sec = static_cast<time_t>(ticks >= 0 ? ticks / 10000000 : (ticks - 9999999) / 10000000);
    times[1].tv_nsec = static_cast<long>((ticks - static_cast<int64_t>(times[1].tv_sec) * 10000000) * 100);
    ::utimensat(AT_FDCWD, tempPath_.c_str(), times, 0);
  }
  // Of the stored attributes only read-only is honoured.
  if (attribKnown_ && (attrib_ & kAttribReadOnly)) {
    struct stat st {};
    // Removes the write bits, turning 0644 into 0444. This happens before the rename, so a failure
    // leaves an existing target untouched.
    if (::stat(tempPath_.c_str(), &st) != 0 || ::chmod(tempPath_.c_str(), st.st_mode & ~static_cast<mode_t>(0222)) != 0) {
      const int err = errno;
      DropTempFile();
      return HResultFromErrno(err);
    }
  }
  // Both names lie in the same folder, so the rename replaces an old file in one step.
  if (std::rename(tempPath_.c_str(), outputPath_.c_str()) != 0) {
    const int err = errno;
    DropTempFile();
    return HResultFromErrno(err);
  }
  tempPath_.clear();
  return kSOk;
}

}  // namespace ZPKArc::intl
