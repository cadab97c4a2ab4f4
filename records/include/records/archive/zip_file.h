// Plain zip files of whole files, one entry per file, for crash reports and card dumps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace records {

class CMinizipWapper {
 public:
  CMinizipWapper() = default;
  virtual ~CMinizipWapper();
  CMinizipWapper(const CMinizipWapper&) = delete;
  CMinizipWapper& operator=(const CMinizipWapper&) = delete;

  // Creates a new zip at the path (an existing file is replaced); closes what was open.
  bool Create(const std::u16string& path);
  // True when an open zip was closed without error; false with nothing open.
  bool Close();
  bool IsOpen() const { return handle_ != nullptr; }

 protected:
  virtual void OnReset() {}
  uint8_t* CopyBuffer();

  static constexpr uint32_t kCopyBufferSize = 65536;
  void* handle_ = nullptr;  // minizip's zipFile
  int mode_ = 0;            // 0 closed, 1 writing

 private:
  std::unique_ptr<uint8_t[]> buffer_;
};

class CZipFile : public CMinizipWapper {
 public:
  CZipFile() = default;
  ~CZipFile() override = default;

  // Stores the whole file as one entry named after the file alone (no folders), its name
  // in UTF-8 and marked so. False on any failure, a short read included.
  bool AddFile(const std::u16string& path);

  uint32_t FilesAdded() const { return filesAdded_; }
  uint32_t BytesRead() const { return bytesRead_; }

 protected:
  void OnReset() override { filesAdded_ = 0; unusedCounter_ = 0; bytesRead_ = 0; }

 private:
  uint32_t filesAdded_ = 0;
  uint32_t unusedCounter_ = 0;
  uint32_t bytesRead_ = 0;
  int32_t level_ = -1;  // zlib's default level
};

}  // namespace records
