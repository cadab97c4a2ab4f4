#include "records/archive/zip_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <ctime>
#include <filesystem>

#include "os/text.h"

namespace records {

namespace {

constexpr size_t kMaxPathUnits = 260;
constexpr uLong kUtf8NameFlag = 1u << 11;  // general purpose flag: names are UTF-8
constexpr uLong kAttribReadOnly = 0x01;
constexpr uLong kAttribArchive = 0x20;
// Made on Unix (high byte 3), zip 2.0: readers then take the UTF-8 names as they stand
// instead of decoding them in a DOS code page, and take the mode from the high attribute word.
constexpr uLong kVersionMadeByUnix = (3u << 8) | 20u;

// The full path of a file, or empty when it cannot be made or is too long.
std::filesystem::path FullPath(const std::u16string& path) {
  if (path.empty()) return {};
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(os::ToUtf8(path)), ec);
  if (ec || os::FromUtf8(full.string()).size() > kMaxPathUnits) return {};
  return full;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { if (fd_ >= 0) ::close(fd_); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

CMinizipWapper::~CMinizipWapper() { Close(); }

uint8_t* CMinizipWapper::CopyBuffer() {
  if (!buffer_) buffer_ = std::make_unique<uint8_t[]>(kCopyBufferSize);
  return buffer_.get();
}

bool CMinizipWapper::Create(const std::u16string& path) {
  Close();
  const std::filesystem::path full = FullPath(path);
  if (full.empty()) return false;
  handle_ = zipOpen64(full.c_str(), APPEND_STATUS_CREATE);
  if (!handle_) return false;
  mode_ = 1;
  return true;
}

bool CMinizipWapper::Close() {
  bool ok = false;
  if (handle_) ok = zipClose(static_cast<zipFile>(handle_), nullptr) == ZIP_OK;
  handle_ = nullptr;
  mode_ = 0;
  OnReset();
  return ok;
}

bool CZipFile::AddFile(const std::u16string& path) {
  if (!handle_) return false;
  const std::filesystem::path full = FullPath(path);
  if (full.empty() || !full.has_filename()) return false;

  // Open first and take the entry's details from the open file, so they describe what is read.
  FileDescriptor file(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return false;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

  zip_fileinfo info{};
  std::tm local{};
  const time_t mtime = st.st_mtime;
  if (!localtime_r(&mtime, &local)) return false;
  info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
  info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
  info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
  info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
  info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
  info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
  info.dosDate = 0;
  info.internal_fa = 0;
  const bool readOnly = (st.st_mode & 0222) == 0;
  const uLong mode = S_IFREG | (readOnly ? 0444u : 0644u);
  info.external_fa = (mode << 16) | kAttribArchive | (readOnly ? kAttribReadOnly : 0);

  const std::string name = full.filename().string();
  auto zip = static_cast<zipFile>(handle_);
  const int zip64 = static_cast<uint64_t>(st.st_size) >= 0xFFFFFFFFull ? 1 : 0;
  bool ok = zipOpenNewFileInZip4_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level_, 0,
                                    -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kVersionMadeByUnix, kUtf8NameFlag,
                                    zip64) == ZIP_OK;
  if (ok) {
    ++filesAdded_;
    uint8_t* buffer = CopyBuffer();
    uint64_t total = 0;
    for (;;) {
      const ssize_t n = ::read(file.get(), buffer, kCopyBufferSize);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;
      bytesRead_ += static_cast<uint32_t>(n);
      total += static_cast<uint64_t>(n);
      if (zipWriteInFileInZip(zip, buffer, static_cast<unsigned>(n)) != ZIP_OK) {
        ok = false;
        break;
      }
    }
    // A file that ends before its size is a short read, not a whole file.
    if (ok && total != static_cast<uint64_t>(st.st_size)) ok = false;
  }
  if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
  return ok;
}

}  // namespace records
