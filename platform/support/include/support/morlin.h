// Binding to the support library libMorlin.so by number.
//
// The library exports one symbol, MorlinOrdinals, a table of entry points indexed by
// ordinal. Programs link against the library (so it is bound when they load, and they do
// not start without it) and reach each operation through its number: Entry<62>() is the
// digest, typed by the OrdinalSignature below. The wrappers at the end are what the
// program and the launcher call; each gives the operation's failure result when the table
// lacks the entry.
//
// Every buffer crosses the boundary owned by the caller; no entry throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" {

typedef void (*MorlinProc)(void);

struct MorlinTable {
    uint32_t count;  // entries[0 .. count-1]; a null entry is an unused ordinal
    const MorlinProc* entries;
};

// The one export of libMorlin.so.
const MorlinTable* MorlinOrdinals(void);
}

namespace morlin {

constexpr uint32_t kDigestSize = 20;        // bytes written by the digest
constexpr uint32_t kDigestBufferSize = 48;  // buffer the callers pass
constexpr uint32_t kEncodedBlockSize = 24;  // bytes of a stored block...
constexpr uint32_t kEncodedTextSize = 32;   // ...and the characters that encode them

template <uint32_t N>
struct OrdinalSignature;

// 62: digest of `length` bytes into `out` (at least 20 bytes): 20, or 0 on failure.
template <>
struct OrdinalSignature<62> {
    using Fn = int32_t (*)(const uint8_t* data, uint32_t length, uint8_t* out,
                           uint32_t outSize) noexcept;
};
// 63: text encoding of `count` bytes as a null-terminated narrow text in `out`:
// 1, or 0 when `outSize` cannot hold the text and its terminator.
template <>
struct OrdinalSignature<63> {
    using Fn = int32_t (*)(const uint8_t* bytes, uint32_t count, char* out,
                           uint32_t outSize) noexcept;
};
// 64: decoding of a text of `length` characters: 1 with the bytes in `out` and their count
// in `*outCount` (may be null), 0 when the text is malformed or `outSize` too small.
template <>
struct OrdinalSignature<64> {
    using Fn = int32_t (*)(const char* text, uint32_t length, uint8_t* out, uint32_t outSize,
                           uint32_t* outCount) noexcept;
};
// 15: checksum of the bytes, continued from the value `*value` holds (0 to start); `size`
// must be 4. 1, or 0 on failure.
template <>
struct OrdinalSignature<15> {
    using Fn = int32_t (*)(const uint8_t* data, uint32_t length, uint32_t* value,
                           uint32_t size) noexcept;
};
// 16: nonzero when the crash writer can be installed.
template <>
struct OrdinalSignature<16> {
    using Fn = int32_t (*)() noexcept;
};
// 5: installs the crash writer with its dump folder (null-terminated UTF-16).
template <>
struct OrdinalSignature<5> {
    using Fn = void (*)(const char16_t* dumpFolder) noexcept;
};
// 1: crash-writer flags; nonzero when accepted.
template <>
struct OrdinalSignature<1> {
    using Fn = int32_t (*)(uint32_t flags) noexcept;
};
// 17: uninstalls the crash writer.
template <>
struct OrdinalSignature<17> {
    using Fn = void (*)() noexcept;
};
// 81: the full path of the module in which thread `threadId` faulted, null-terminated in
// `out`: 1, or 0 when that thread has not faulted or `outSize` is too small.
// Safe to call from a signal handler.
template <>
struct OrdinalSignature<81> {
    using Fn = int32_t (*)(int32_t threadId, char* out, uint32_t outSize) noexcept;
};
// 4: the full path of the last dump written, as UTF-16: its length in units (0 when no
// dump was written); the path and a terminator are stored when `capacity` exceeds the
// length. Safe to call from a signal handler.
template <>
struct OrdinalSignature<4> {
    using Fn = uint32_t (*)(char16_t* out, uint32_t capacity) noexcept;
};
// 51: registers the program's file association for the program at `programPath`
// (absolute, null-terminated UTF-16); `code` is the caller's association code (287).
// 1, or 0 on failure.
template <>
struct OrdinalSignature<51> {
    using Fn = int32_t (*)(uint32_t code, const char16_t* programPath) noexcept;
};
// 55: removes what ordinal 51 registered: 1, or 0 on failure.
template <>
struct OrdinalSignature<55> {
    using Fn = int32_t (*)() noexcept;
};

// The entry of ordinal N, or null when the library has none.
template <uint32_t N>
typename OrdinalSignature<N>::Fn Entry() noexcept {
    const MorlinTable* table = MorlinOrdinals();
    if (table == nullptr || N >= table->count || table->entries[N] == nullptr) return nullptr;
    return reinterpret_cast<typename OrdinalSignature<N>::Fn>(table->entries[N]);
}

// ---- Typed wrappers -------------------------------------------------------------------

// Ordinal 62: the digest bytes (20), empty on failure.
inline std::vector<uint8_t> Digest(const void* data, size_t length) {
    std::vector<uint8_t> out;
    auto fn = Entry<62>();
    if (fn == nullptr || length > UINT32_MAX) return out;
    uint8_t buffer[kDigestBufferSize];
    int32_t n =
        fn(static_cast<const uint8_t*>(data), static_cast<uint32_t>(length), buffer, sizeof buffer);
    if (n > 0) out.assign(buffer, buffer + n);
    return out;
}

// Ordinal 63: the 32 characters of a 24-byte block.
inline std::string EncodeText(const std::array<uint8_t, kEncodedBlockSize>& block) {
    auto fn = Entry<63>();
    char text[kEncodedTextSize + 1];
    if (fn == nullptr || fn(block.data(), kEncodedBlockSize, text, sizeof text) == 0) return {};
    return text;
}

// Ordinal 64: false when the text is malformed.
inline bool DecodeText(std::string_view text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    auto fn = Entry<64>();
    if (fn == nullptr || text.size() > UINT32_MAX / 3) return false;
    std::vector<uint8_t> buffer(text.size() * 3 / 4 + 1);
    uint32_t count = 0;
    if (fn(text.data(), static_cast<uint32_t>(text.size()), buffer.data(),
           static_cast<uint32_t>(buffer.size()), &count) == 0)
        return false;
    buffer.resize(count);
    bytes = std::move(buffer);
    return true;
}

// Ordinal 15: the checksum of the bytes continued from `value`; false on failure.
inline bool Checksum(const void* data, size_t length, uint32_t& value) {
    auto fn = Entry<15>();
    return fn != nullptr && length <= UINT32_MAX &&
           fn(static_cast<const uint8_t*>(data), static_cast<uint32_t>(length), &value,
              sizeof value) != 0;
}

inline bool CrashWriterAvailable() {
    auto fn = Entry<16>();
    return fn != nullptr && fn() != 0;
}
inline void InstallCrashWriter(const std::u16string& dumpFolder) {
    if (auto fn = Entry<5>()) fn(dumpFolder.c_str());
}
inline bool SetExceptionFlags(uint32_t flags) {
    auto fn = Entry<1>();
    return fn != nullptr && fn(flags) != 0;
}
inline void UninstallCrashWriter() {
    if (auto fn = Entry<17>()) fn();
}
// Ordinal 81; allocates, so not for signal handlers (call Entry<81>() there).
inline bool FaultingModule(int32_t threadId, std::string& path) {
    path.clear();
    auto fn = Entry<81>();
    char buffer[4096];
    if (fn == nullptr || fn(threadId, buffer, sizeof buffer) == 0) return false;
    path = buffer;
    return true;
}
// Ordinal 4; allocates, so not for signal handlers (call Entry<4>() there).
inline std::u16string LastDumpPath() {
    auto fn = Entry<4>();
    char16_t buffer[4096];
    if (fn == nullptr) return {};
    uint32_t n = fn(buffer, 4096);
    return n > 0 && n < 4096 ? std::u16string(buffer, n) : std::u16string();
}

inline bool RegisterFileAssociation(uint32_t code, const std::u16string& programPath) {
    auto fn = Entry<51>();
    return fn != nullptr && fn(code, programPath.c_str()) != 0;
}
inline bool RemoveFileAssociation() {
    auto fn = Entry<55>();
    return fn != nullptr && fn() != 0;
}

}  // namespace morlin
