// The archive engine's object interfaces, shared by the engine library and its callers.
// Objects are reference-counted: every pointer handed out carries one reference that the
// receiver releases. Results are HRESULT-style codes: 0 is success, negative values are
// failures, 1 (kSFalse) is a non-failing "no".
#pragma once

#include <cstdint>
#include <string>

namespace arccore {

using HResult = int32_t;

inline constexpr HResult kSOk = 0;
inline constexpr HResult kSFalse = 1;
inline constexpr HResult kENotImpl = static_cast<HResult>(0x80004001u);
inline constexpr HResult kENoInterface = static_cast<HResult>(0x80004002u);
inline constexpr HResult kEAbort = static_cast<HResult>(0x80004004u);
inline constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057u);

// Failures the reading handlers give when they can name the cause.
inline constexpr HResult kEUnsupportedMethod = static_cast<HResult>(0x80040E11u);  // a codec the engine lacks
inline constexpr HResult kEEncrypted = static_cast<HResult>(0x80040E12u);          // needs a password
inline constexpr HResult kETruncated = static_cast<HResult>(0x80040E13u);          // ends before its data do
// An item name that is neither UTF-8 nor text of the legacy code page (its path property).
inline constexpr HResult kEUnreadableName = static_cast<HResult>(0x80040E14u);

// An operating-system error number in the form failures carry it (facility 7).
constexpr HResult HResultFromErrno(int err) {
  return err <= 0 ? kEFail : static_cast<HResult>(0x80070000u | (static_cast<uint32_t>(err) & 0xFFFFu));
}

struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  friend bool operator==(const Guid&, const Guid&) = default;
};

// 100-nanosecond ticks since 1601-01-01 00:00 UTC.
using FileTime = uint64_t;

// A tagged property value.
struct PropValue {
  enum class Type { Empty, Bool, UInt32, UInt64, String, FileTime };
  Type type = Type::Empty;
  bool boolValue = false;
  uint64_t number = 0;  // UInt32, UInt64 and FileTime values
  std::u16string text;

  static PropValue Bool(bool v) { PropValue p; p.type = Type::Bool; p.boolValue = v; return p; }
  static PropValue UInt32(uint32_t v) { PropValue p; p.type = Type::UInt32; p.number = v; return p; }
  static PropValue UInt64(uint64_t v) { PropValue p; p.type = Type::UInt64; p.number = v; return p; }
  static PropValue Time(FileTime v) { PropValue p; p.type = Type::FileTime; p.number = v; return p; }
  static PropValue String(std::u16string v) { PropValue p; p.type = Type::String; p.text = std::move(v); return p; }
};

// Item property ids.
enum PropId : uint32_t {
  kpidPath = 3,
  kpidIsDir = 6,
  kpidSize = 7,
  kpidAttrib = 9,
  kpidCTime = 10,
  kpidATime = 11,
  kpidMTime = 12,
  kpidIsAnti = 21,
  // What kind of file system object an item is (ItemKind); given by the reading handlers.
  kpidItemKind = 100,
};

enum ItemKind : uint32_t {
  kItemFile = 0,
  kItemDirectory = 1,
  kItemSymlink = 2,
  kItemHardlink = 3,
  kItemOther = 4,  // devices, pipes, sockets
};

// Attribute bits as items carry them.
inline constexpr uint32_t kAttribReadOnly = 0x01;
inline constexpr uint32_t kAttribDirectory = 0x10;
inline constexpr uint32_t kAttribArchive = 0x20;
inline constexpr uint32_t kAttribNormal = 0x80;

// Extraction ask modes and operation results.
enum AskMode : int32_t { kAskExtract = 0, kAskTest = 1, kAskSkip = 2 };
enum OperationResult : int32_t {
  kOpOk = 0,
  kOpUnsupportedMethod = 1,
  kOpDataError = 2,
  kOpCrcError = 3,
  kOpUnexpectedEnd = 5,
  kOpWrongPassword = 9,  // encrypted data and no (right) password
};

// Seek origins.
enum SeekOrigin : uint32_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

class IUnknown {
 public:
  virtual HResult QueryInterface(const Guid& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class ISequentialInStream : public IUnknown {
 public:
  // Reads up to size bytes; fewer (0 at the end) is not an error.
  virtual HResult Read(void* data, uint32_t size, uint32_t* processed) = 0;
};

class ISequentialOutStream : public IUnknown {
 public:
  virtual HResult Write(const void* data, uint32_t size, uint32_t* processed) = 0;
};

class IInStream : public ISequentialInStream {
 public:
  virtual HResult Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
};

class IOutStream : public ISequentialOutStream {
 public:
  virtual HResult Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
  virtual HResult SetSize(uint64_t size) = 0;
};

class IStreamGetSize : public IUnknown {
 public:
  virtual HResult GetSize(uint64_t* size) = 0;
};

class IProgress : public IUnknown {
 public:
  virtual HResult SetTotal(uint64_t total) = 0;
  virtual HResult SetCompleted(const uint64_t* completed) = 0;
};

class IArchiveOpenCallback : public IUnknown {
 public:
  virtual HResult SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
  virtual HResult SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;
};

class IArchiveExtractCallback : public IProgress {
 public:
  virtual HResult GetStream(uint32_t index, ISequentialOutStream** out, int32_t askMode) = 0;
  virtual HResult PrepareOperation(int32_t askMode) = 0;
  virtual HResult SetOperationResult(int32_t result) = 0;
};

class IArchiveUpdateCallback : public IProgress {
 public:
  virtual HResult GetUpdateItemInfo(uint32_t index, int32_t* newData, int32_t* newProperties,
                                    uint32_t* indexInArchive) = 0;
  virtual HResult GetProperty(uint32_t index, uint32_t propId, PropValue* value) = 0;
  virtual HResult GetStream(uint32_t index, ISequentialInStream** in) = 0;
  virtual HResult SetOperationResult(int32_t result) = 0;
};

class ICryptoGetTextPassword : public IUnknown {
 public:
  virtual HResult CryptoGetTextPassword(std::u16string* password) = 0;
};

class ICryptoGetTextPassword2 : public IUnknown {
 public:
  virtual HResult CryptoGetTextPassword2(int32_t* defined, std::u16string* password) = 0;
};

class ICompressProgressInfo : public IUnknown {
 public:
  virtual HResult SetRatioInfo(const uint64_t* inSize, const uint64_t* outSize) = 0;
};

class IInArchive : public IUnknown {
 public:
  virtual HResult Open(IInStream* stream, const uint64_t* maxCheckStartPosition,
                       IArchiveOpenCallback* callback) = 0;
  virtual HResult Close() = 0;
  virtual HResult GetNumberOfItems(uint32_t* count) = 0;
  virtual HResult GetProperty(uint32_t index, uint32_t propId, PropValue* value) = 0;
  // indices == nullptr with count 0xFFFFFFFF means every item.
  virtual HResult Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                          IArchiveExtractCallback* callback) = 0;
};

class IOutArchive : public IUnknown {
 public:
  virtual HResult UpdateItems(ISequentialOutStream* out, uint32_t count, IArchiveUpdateCallback* callback) = 0;
};

class ISetProperties : public IUnknown {
 public:
  virtual HResult SetProperties(const char16_t* const* names, const PropValue* values, uint32_t count) = 0;
};

// The properties a handler was last given, as given, whether it could honour them or not.
class IPropertyRecord : public IUnknown {
 public:
  virtual uint32_t GetRecordedCount() = 0;
  virtual HResult GetRecordedProperty(uint32_t index, std::u16string* name, PropValue* value) = 0;
};

}  // namespace arccore
