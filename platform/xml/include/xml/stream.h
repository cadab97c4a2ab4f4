// The byte stream the XML reader consumes and the XML writer fills, with the result codes
// of the classic stream interface: 0 success, 1 "false" (a refused or short operation),
// negative values errors. The stream belongs to the caller; reader and writer only borrow it
// while they run.
#pragma once

#include <cstdint>

namespace xml {

using HResult = int32_t;

inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kNotImplemented = static_cast<HResult>(0x80004001u);
inline constexpr HResult kFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057u);
inline constexpr HResult kInvalidFunction = static_cast<HResult>(0x80030001u);
inline constexpr HResult kAccessDenied = static_cast<HResult>(0x80030005u);
inline constexpr HResult kSeekError = static_cast<HResult>(0x80030019u);
// A malformed or refused XML input, and an XML writer call that would not give
// well-formed output.
inline constexpr HResult kXmlParseError = static_cast<HResult>(0xC00CEE01u);
inline constexpr HResult kXmlWriteError = static_cast<HResult>(0xC00CEF01u);

// An operating-system error number in the facility-Win32 form 0x8007xxxx.
constexpr HResult HResultFromErrno(int error) {
    return static_cast<HResult>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}
constexpr bool Succeeded(HResult hr) { return hr >= 0; }
constexpr bool Failed(HResult hr) { return hr < 0; }

enum class SeekOrigin : uint32_t { Begin = 0, Current = 1, End = 2 };

class IStream {
public:
    virtual ~IStream() = default;
    // `done` (when given) receives the bytes moved; it is always written.
    virtual HResult Read(void* buffer, uint32_t count, uint32_t* done) = 0;
    virtual HResult Write(const void* bytes, uint32_t count, uint32_t* done) = 0;
    // `origin` is one of SeekOrigin, passed as a number so an invalid one can be refused.
    virtual HResult Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
    virtual HResult SetSize(uint64_t size) = 0;
    // Fills only the size, the one field its users read.
    virtual HResult Stat(uint64_t* size) = 0;
};

}  // namespace xml
