// Reading and writing the language cache file "LangInfo.xml" as plain data, apart from the
// process-wide language state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "ui/language.h"

namespace ui {

inline constexpr int32_t kLangInfoVersion = 256;

// Takes the cache when it is readable, of version 256 or later and carries checkCode. Every
// entry must name, by a plain file name, a library of `listing` (matched without case; the
// listed path is used, so a library renamed in case only is still found) and carry all five
// fields; otherwise the cache counts as damaged and false is returned.
bool ParseLanguageInfo(const std::filesystem::path& file, uint32_t checkCode,
                       const std::vector<std::filesystem::path>& listing, std::vector<LanguageEntry>& out);
bool SaveLanguageInfo(const std::filesystem::path& file, uint32_t checkCode, const std::vector<LanguageEntry>& entries);

// A file name from the cache that may be used as it stands: not empty, no separator, not "."
// or "..", no NUL.
bool IsPlainFileName(const std::u16string& name);

}  // namespace ui
