// The engine's callbacks while an archive is opened and extracted.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arccore/com_object.h"
#include "records/archive/arc_callback.h"
#include "records/archive/arc_streams.h"
#include "xml/stream.h"

namespace ZPKArc::intl {

class ArchiveOpenCallback final
    : public arccore::ComObject<arccore::IArchiveOpenCallback, arccore::ICryptoGetTextPassword> {
 public:
  explicit ArchiveOpenCallback(ZPKCallbackInterface* callback) : callback_(callback) {}
  arccore::HResult QueryInterface(const arccore::Guid& iid, void** out) override;
  arccore::HResult SetTotal(const uint64_t* files, const uint64_t* bytes) override;
  arccore::HResult SetCompleted(const uint64_t* files, const uint64_t* bytes) override;
  arccore::HResult CryptoGetTextPassword(std::u16string* password) override;

 private:
  ZPKCallbackInterface* callback_;
};

// The relative parts of an item path that is safe to write below a folder: no absolute
// path, no drive, no "..", "\" and "/" both separators. False when unsafe or empty.
bool SplitSafeItemPath(const std::u16string& path, std::vector<std::u16string>& parts);

// An item path after the file-name-only and renaming choices of a single-item extraction.
std::u16string AdjustItemPath(const std::u16string& path, bool fileNameOnly, const std::u16string* newName);

class ArchiveExtractCallback final
    : public arccore::ComObject<arccore::IArchiveExtractCallback, arccore::ICryptoGetTextPassword> {
 public:
  ArchiveExtractCallback(arccore::ComPtr<arccore::IInArchive> handler, std::u16string folder,
                         std::shared_ptr<xml::IStream> target, ZPKCallbackInterface* callback, uint64_t sizeLimit)
      : handler_(std::move(handler)), folder_(std::move(folder)), target_(std::move(target)),
        callback_(callback), sizeLimit_(sizeLimit) {}

  void SetFileNameOnly(bool on) { fileNameOnly_ = on; }
  void SetNewName(uint32_t index, std::u16string name) {
    renaming_ = true;
    newNames_[index] = std::move(name);
  }

  arccore::HResult QueryInterface(const arccore::Guid& iid, void** out) override;
  arccore::HResult SetTotal(uint64_t total) override;
  arccore::HResult SetCompleted(const uint64_t* completed) override;
  arccore::HResult GetStream(uint32_t index, arccore::ISequentialOutStream** out, int32_t askMode) override;
  arccore::HResult PrepareOperation(int32_t) override { return 0; }
  arccore::HResult SetOperationResult(int32_t result) override;
  arccore::HResult CryptoGetTextPassword(std::u16string* password) override;

 private:
  ~ArchiveExtractCallback() override;
  arccore::HResult OpenFileItem(const std::vector<std::u16string>& parts, arccore::ISequentialOutStream** out);
  arccore::HResult MakeFolders(const std::vector<std::u16string>& parts, size_t count, std::string& path);
  arccore::ISequentialOutStream* Wrap(std::shared_ptr<xml::IStream> stream);
  void FinishItemStream();
  void DropTempFile();

  arccore::ComPtr<arccore::IInArchive> handler_;
  std::u16string folder_;
  std::shared_ptr<xml::IStream> target_;
  ZPKCallbackInterface* callback_;
  uint64_t sizeLimit_;
  uint64_t written_ = 0;
  bool fileNameOnly_ = false;
  bool renaming_ = false;
  std::map<uint32_t, std::u16string> newNames_;

  // The current item.
  std::u16string itemPath_;
  std::string outputPath_;  // where the file goes
  std::string tempPath_;    // where its data are written until they prove sound
  arccore::ComPtr<OutStreamWrapper> itemStream_;
  bool isDir_ = false;
  bool attribKnown_ = false;
  uint32_t attrib_ = 0;
  bool mtimeKnown_ = false;
  arccore::FileTime mtime_ = 0;
  bool sizeKnown_ = false;
  uint64_t size_ = 0;
};

}  // namespace ZPKArc::intl
