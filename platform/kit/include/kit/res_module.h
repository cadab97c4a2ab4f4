// A resource module: a compiled-resource file parsed as data, never executed. Every offset
// and length is checked while parsing, so a damaged or truncated file is refused as a whole
// instead of being half used.
//
// A "module handle" is a pointer to a parsed module. The null handle is the built-in module
// (the program's own resources), as look-ups of the system expect.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kit/res_layout.h"

namespace kit {

inline constexpr uint16_t kAnyLanguage = 0xFFFF;
// Files above this size are not read as modules: resource libraries are far smaller, and a
// stray large file in the language folder must not be pulled into memory.
inline constexpr uintmax_t kMaxModuleFileSize = 64u << 20;

struct ResEntry {
    ResName type;
    ResName name;
    uint16_t language = 0;
    uint16_t memoryFlags = 0;
    uint32_t dataVersion = 0;
    uint32_t version = 0;
    uint32_t characteristics = 0;
    size_t offset = 0;  // payload position in the module bytes
    size_t size = 0;
};

class ResModule {
public:
    // Null, with a reason in `error`, when the bytes are not a well-formed module.
    static std::unique_ptr<ResModule> Parse(std::vector<uint8_t> bytes, std::string* error = nullptr);
    static std::unique_ptr<ResModule> LoadFile(const std::filesystem::path& path, std::string* error = nullptr);

    const std::vector<ResEntry>& Entries() const { return entries_; }
    std::span<const uint8_t> Data(const ResEntry& e) const { return {bytes_.data() + e.offset, e.size}; }

    // First entry of that type and name (names compare without case), in the given
    // language when it is not kAnyLanguage. Null when there is none.
    const ResEntry* Find(const ResName& type, const ResName& name, uint16_t language = kAnyLanguage) const;
    // The payload of Find, empty when there is none.
    std::span<const uint8_t> FindData(const ResName& type, const ResName& name) const;

    // String-table entry `id`; false when its block is missing, the entry lies outside the
    // block or is empty (an empty string counts as not found, as the string loader says).
    bool LoadString(uint32_t id, std::u16string& out) const;
    // Every id with a non-empty string, ascending.
    std::vector<uint32_t> StringIds() const;

private:
    explicit ResModule(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool ParseEntries(std::string& error);

    std::vector<uint8_t> bytes_;
    std::vector<ResEntry> entries_;
};

// Finds string `id` in a string-table block: skips id % 16 counted strings; empty when the
// entry would lie outside the block or has length 0.
bool ProbeStringInBlock(std::span<const uint8_t> block, uint32_t id, std::u16string* out = nullptr);
// Decodes all 16 strings of a block; false when the block is shorter than its counts say.
bool DecodeStringBlock(std::span<const uint8_t> block, std::vector<std::u16string>& out);

using ModuleHandle = const ResModule*;

// The program's own module. Set once at start-up from the bytes embedded in the program;
// a later call replaces it (tests install their own). False when the bytes are not a module.
bool RegisterBuiltinModule(std::span<const uint8_t> bytes);
bool HasBuiltinModule();
// The built-in module, an empty module when none was registered.
const ResModule& BuiltinModule();
// The module a handle names: the built-in one for the null handle.
const ResModule& ResolveModule(ModuleHandle module);

// Loads a module file as a library loader would; null when the file cannot be read or is not
// a well-formed module. The caller frees it with FreeResourceModule.
ModuleHandle LoadResourceModule(const std::filesystem::path& path);
void FreeResourceModule(ModuleHandle module);

// String `id` of a module (null handle: the built-in module); false when it is found nowhere.
bool LoadModuleString(ModuleHandle module, uint32_t id, std::u16string& out);

}  // namespace kit
