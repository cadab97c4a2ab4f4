// Fixed tables of the language layer: kit language codes to LANGIDs, locale names of the
// environment to LANGIDs, and the three-letter language abbreviations of LANGIDs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ui {

struct LangXidRow {
    uint32_t xid;
    uint16_t langId;
};
// 34 rows, searched from the top; 35224 stands before 35223.
std::span<const LangXidRow> LangXidTable();
// LANGID of the first row with that kit code; 0 when there is none.
uint16_t LangIdFromXid(uint32_t xid);

// The user's UI language from locale names as the environment gives them ("zh_CN.UTF-8",
// "de_DE@euro", "pt_BR", "C"): LC_ALL, then LC_MESSAGES, then LANG, the first one set and not
// empty decides. `getenv` is injectable for tests. An unknown language, "C" and "POSIX" give
// 1033 (English, United States), the language of an untranslated system.
uint16_t LangIdFromLocaleName(std::string_view locale);
uint16_t UserUILanguageFromEnvironment(const std::function<const char*(const char*)>& getenv);

// LOCALE_SABBREVLANGNAME: "CHS", "ENU", "DEU", ...; nothing for a LANGID not known.
std::optional<std::u16string> AbbreviatedLanguageName(uint16_t langId);
// The locale name wx translations are chosen by ("zh_CN", "en_US", ...); empty when unknown.
std::string LocaleNameFromLangId(uint16_t langId);

}  // namespace ui
