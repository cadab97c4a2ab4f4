// The operations behind the ordinal table. Each has the C signature of its ordinal in
// support/morlin.h and lets no exception out.
#pragma once

#include <cstdint>

namespace morlin_impl {

int32_t Digest(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t outSize) noexcept;

int32_t EncodeText(const uint8_t* bytes, uint32_t count, char* out, uint32_t outSize) noexcept;
int32_t DecodeText(const char* text, uint32_t length, uint8_t* out, uint32_t outSize,
                   uint32_t* outCount) noexcept;

int32_t Checksum(const uint8_t* data, uint32_t length, uint32_t* value, uint32_t size) noexcept;

int32_t CrashWriterAvailable() noexcept;
void InstallCrashWriter(const char16_t* dumpFolder) noexcept;
int32_t SetCrashFlags(uint32_t flags) noexcept;
void UninstallCrashWriter() noexcept;
int32_t FaultingModule(int32_t threadId, char* out, uint32_t outSize) noexcept;
uint32_t LastDumpPath(char16_t* out, uint32_t capacity) noexcept;

int32_t RegisterFileAssociation(uint32_t code, const char16_t* programPath) noexcept;
int32_t RemoveFileAssociation() noexcept;

}  // namespace morlin_impl
