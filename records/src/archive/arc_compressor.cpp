/*
 * Gathers directories, single files and streams into one list and then writes that list as an
 * archive to a stream or a file. The Add methods only record items, each with the archive prefix
 * in force at that moment; Compress later creates the format's handler, applies the settings and
 * lets an update callback feed the list to it. Compressing does not empty the list, so Clear is
 * needed before starting an unrelated archive. Failures are reported by throwing ZPKArcException.
 */
#include "records/archive/arc_compressor.h"

#include <fcntl.h>

#include <filesystem>

#include "arccore/arc_ids.h"
#include "core/xml/file_stream.h"
#include "os/format.h"
#include "os/regular_file.h"
#include "os/text.h"
#include "records/archive/arc_streams.h"
#include "records/archive/arc_update_callback.h"
#include "records/archive/path_scanner.h"

namespace ZPKArc {

using namespace arccore;

namespace {

// The part up to and including the last separator; empty when there is none.
std::u16string FolderPart(const std::u16string& path) {
  const auto pos = path.find_last_of(u"\\/");
  return pos == std::u16string::npos ? std::u16string() : path.substr(0, pos + 1);
}

// The error_code overload keeps a missing or inaccessible path from throwing; it simply counts as
// no directory.
bool IsDirectory(const std::u16string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(std::filesystem::path(os::ToUtf8(path)), ec);
}

}  // namespace

void ZPKArcCompressor::AddDirectory(const std::u16string& directory, bool recursive) {
  AddDirectoryFiltered(directory, u"*", recursive);
}

// The emptiness check scans with "*" and not with the caller's pattern. An empty directory
// therefore throws, while a pattern that matches nothing adds no items and raises no error.
void ZPKArcCompressor::AddDirectoryFiltered(const std::u16string& directory, const std::u16string& pattern,
                                            bool recursive) {
  if (!IsDirectory(directory)) throw ZPKArcException(os::Format(u"Directory \"%s\" does not exist", directory));
  intl::IsEmptyCallback emptiness;
  intl::PathScanner::Scan(directory, u"*", emptiness);
  if (emptiness.empty) throw ZPKArcException(os::Format(u"Directory \"%s\" is empty", directory));

  // Stored paths begin with the directory's own name.
  std::u16string trimmed = directory;
  while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
  // "/data/docs/" is trimmed to "/data/docs", giving the base "/data/", so "docs" remains in the
  // stored paths. Untrimmed, the base would be the whole directory and that name would be lost. A
  // bare "docs" has an empty base.
  const std::u16string base = FolderPart(trimmed);

  intl::ScannerCallback collect(recursive, false);
  intl::PathScanner::Scan(directory, pattern, collect);
  for (FileInfo& info : collect.files) {
    info.baseFolder = base;
    info.archivePrefix = prefix_;
    items_.push_back(std::move(info));
  }
}

// Finds the file by scanning its folder with the name as the pattern, and takes the first hit. A
// path ending in a separator has no name, so it is reported as not existing.
void ZPKArcCompressor::AddFile(const std::u16string& path) {
  const std::u16string folder = FolderPart(path);
  const std::u16string name = path.substr(folder.size());
  intl::ScannerCallback find(false, true);
  if (!name.empty()) intl::PathScanner::Scan(folder.empty() ? u"./" : folder, name, find);
  if (find.files.empty()) throw ZPKArcException(os::Format(u"File \"%s\" does not exist", path));
  FileInfo info = std::move(find.files.front());
  info.baseFolder = folder.empty() ? u"./" : folder;
  info.archivePrefix = prefix_;
  items_.push_back(std::move(info));
}

// The size is taken from the stream now, not when compressing, so the content should not change in
// between. The item shares ownership of the stream, and both times are set to the present.
void ZPKArcCompressor::AddStream(const std::u16string& name, std::shared_ptr<xml::IStream> stream) {
  if (!stream) throw ZPKArcException(FormatHResultMessage(u"Add stream", kEInvalidArg));
  FileInfo info;
  info.name = name;
  info.fullPath = name;
  info.archivePrefix = prefix_;
  info.lastWrite = info.lastAccess = NowFileTime();
  uint64_t size = 0;
  if (const HResult hr = stream->Stat(&size); hr < 0) throw ZPKArcException(FormatHResultMessage(u"Add stream", hr));
  info.size = size;
  info.stream = std::move(stream);
  items_.push_back(std::move(info));
}

void ZPKArcCompressor::Clear() {
  items_.clear();
  prefix_.clear();
}

void ZPKArcCompressor::CompressToStream(xml::IStream& stream) { Compress(intl::Borrow(stream), nullptr); }

// outPath is filled before compressing, so the caller knows the path even if Compress throws. No
// separator is put between folder and name.
void ZPKArcCompressor::CompressFiles(const std::u16string& folder, const std::u16string& name, std::u16string* outPath) {
  const std::u16string path = folder + name + FormatExtension(format);
  if (outPath) *outPath = path;
  Compress(nullptr, &path);
}

void ZPKArcCompressor::CompressToFile(const std::u16string& path) { Compress(nullptr, &path); }

void ZPKArcCompressor::SetCompressionProperties(IOutArchive* handler) {
  if (format == kFormatTar) return;
  const char16_t* names[] = {u"x", u"0", u"0d", u"0fb", u"s"};
  const PropValue values[] = {
      PropValue::UInt32(static_cast<uint32_t>(level)),
      PropValue::String(methodFlag == 0 ? u"LZMA2" : u"LZMA"),
      PropValue::String(os::FromUtf8(std::to_string(dictionarySize) + "B")),
      PropValue::UInt32(fastBytes),
      PropValue::String(os::FromUtf8(std::to_string(solidBlockSize) + "B")),
  };
  // The level must stay first in both arrays, because other formats and plain 7z receive only that
  // entry. The arrays are parallel: a change in one needs the same change in the other.
  const uint32_t count = (format == kFormat7z && advanced) ? 5 : 1;
  auto setter = QueryAs<ISetProperties>(handler, kIidSetProperties);
  if (!setter) throw ZPKArcException(u"Archive does not support setting compression properties");
  if (const HResult hr = setter->SetProperties(names, values, count); hr != kSOk)
    throw ZPKArcException(FormatHResultMessage(u"Setting compression properties", hr));
}

// Callers give either a stream or a path; a path takes precedence.
void ZPKArcCompressor::Compress(const std::shared_ptr<xml::IStream>& stream, const std::u16string* path) {
  ComPtr<IOutArchive> handler;
  library_.CreateOutArchive(format, handler);
  if (!handler) throw ZPKArcException(u"Not Support!");
  // A level of -1 leaves the handler's own defaults in place, including the advanced settings.
  if (level != -1) SetCompressionProperties(handler.get());

  std::shared_ptr<xml::IStream> target = stream;
  if (path) {
    // Opened only after the handler accepted format and settings, because O_TRUNC empties an
    // existing archive at once.
    const int fd = os::OpenRegularFile(os::ToUtf8(*path), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw ZPKArcException(os::Format(u"Could not create archive \"%s\"", *path));
    target = std::make_shared<FileStream>(fd);
  }
  ComPtr<IOutStream> out(new intl::OutStreamWrapper(target));
  ComPtr<intl::ArchiveUpdateCallback> update(new intl::ArchiveUpdateCallback(items_, callback));
  const HResult hr = handler->UpdateItems(out.get(), static_cast<uint32_t>(items_.size()), update.get());
  if (hr != kSOk) throw ZPKArcException(FormatHResultMessage(u"Create archive", hr));
}

}  // namespace ZPKArc
