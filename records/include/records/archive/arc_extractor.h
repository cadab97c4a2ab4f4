// Opens an archive through the engine, lists its items and extracts them into a folder or
// a stream. Extraction to a folder writes only regular files and folders whose paths stay
// inside the folder, and fails on damaged items and on more data than the size limit.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "arccore/com_object.h"
#include "records/archive/arc_callback.h"
#include "records/archive/arc_library.h"
#include "xml/stream.h"

namespace ZPKArc {

// The most bytes one extraction writes, against archives that unpack without end.
inline constexpr uint64_t kDefaultExtractSizeLimit = 64ull << 30;
// Items above this size may unpack to at most kDefaultRatioLimit times the archive's size.
inline constexpr uint64_t kDefaultRatioMinSize = 4ull << 20;
inline constexpr uint64_t kDefaultRatioLimit = 1000;
// The code page of zip and rar names stored without a UTF-8 mark and of tar names that are
// no UTF-8: the one a program in the UI language (a LANGID) would have written them in.
uint32_t LegacyCodePageFor(uint16_t langId);
// The name of an item that carries no path.
inline constexpr char16_t kContentItemName[] = u"[Content]";

class ZPKArcExtractor {
 public:
  // The library must outlive the extractor.
  explicit ZPKArcExtractor(ZPKArcLibrary& library) : library_(library) {}
  virtual ~ZPKArcExtractor();
  ZPKArcExtractor(const ZPKArcExtractor&) = delete;
  ZPKArcExtractor& operator=(const ZPKArcExtractor&) = delete;

  // False for format 0 or when no handler results; throws "Open archive" when the engine
  // refuses the stream.
  virtual bool OpenStream(std::shared_ptr<xml::IStream> stream, int32_t format);
  // OpenFileAs with the format taken from the extension.
  virtual bool OpenFile(const std::u16string& path);
  // Format 0: from the extension ("7Z", "ZIP", "RAR", "TAR"; others give false). Throws
  // "Could not open archive" when the file cannot be opened.
  virtual bool OpenFileAs(const std::u16string& path, int32_t format);
  virtual void Close();

  // Extraction throws "Open archive fail!" when nothing is open, and the "Extract archive"
  // text when the engine, the file system or a check stops it.
  virtual void ExtractItems(const std::u16string& folder, const uint32_t* indices, uint32_t count);
  virtual void ExtractAll(const std::u16string& folder);
  virtual void ExtractItemToStream(xml::IStream& stream, uint32_t index);
  // With fileNameOnly the item's folders are dropped; with a new name the file gets that
  // name in the item's folder.
  virtual void ExtractItem(const std::u16string& folder, uint32_t index, bool fileNameOnly,
                           const std::u16string* newName);

  virtual uint32_t GetItemCount();
  // Index of the first file item whose path (wholePath) or file name equals the name
  // without regard to case; -1 when none.
  virtual int32_t FindItem(const std::u16string& name, bool wholePath);
  // Index of the next file item from start whose extension equals ext without regard to
  // case; moves start past it (-1 after the last item) and gives its name without
  // extension. -1 and start unchanged when there is none.
  virtual int32_t FindNextByExtension(int32_t& start, const std::u16string& ext, std::u16string* outName);
  virtual arccore::HResult GetItemPath(uint32_t index, std::u16string& path);
  virtual arccore::HResult GetItemAttributes(uint32_t index, uint32_t& attributes);
  virtual arccore::HResult IsItemDirectory(uint32_t index, bool& isDirectory);
  virtual arccore::HResult GetItemModifiedTime(uint32_t index, arccore::FileTime& time);
  virtual arccore::HResult GetItemSize(uint32_t index, uint64_t& size);

  bool IsOpen() const { return open_; }
  const std::u16string& ArchivePath() const { return archivePath_; }

  ZPKCallbackInterface* callback = nullptr;      // while extracting
  ZPKCallbackInterface* openCallback = nullptr;  // while opening
  uint64_t sizeLimit = kDefaultExtractSizeLimit;
  uint64_t ratioLimit = kDefaultRatioLimit;      // 0: no bound
  uint64_t ratioMinSize = kDefaultRatioMinSize;
  uint32_t legacyCodePage = 936;                 // the built-in language's; set on every open

 private:
  struct Request;
  void Extract(const Request& request);
  void CheckItemsBeforeWriting(const Request& request);

  ZPKArcLibrary& library_;
  std::u16string archivePath_;
  int32_t format_ = kFormat7z;
  arccore::ComPtr<arccore::IInArchive> handler_;
  arccore::ComPtr<arccore::IInStream> inStream_;
  std::shared_ptr<xml::IStream> source_;
  bool open_ = false;
};

}  // namespace ZPKArc
