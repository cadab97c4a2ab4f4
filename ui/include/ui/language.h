// Language resource libraries: the libraries in the program folder's "Lang" folder, their
// list with the cache file "LangInfo.xml", the choice of the current one and the program's
// own current-language state. The built-in language (Chinese, 2052) lives in the built-in
// module; with no library loaded every look-up goes there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/res_module.h"

namespace ui {

struct LanguageEntry {
    std::filesystem::path FileName;  // full path of the library
    std::u16string LangName;         // string 120
    std::u16string LangAbbr;         // string 100
    uint32_t LangXID = 0;            // string 119, 35200 to 35233
    uint16_t LangLCID = 0;           // LANGID from LangXidTable
};

// What the language layer takes from outside; tests replace it. An empty member keeps the
// default: the program folder, the support library's checksum, the user's UI language from
// the environment, and no translations of the window toolkit's stock texts.
struct LanguageEnvironment {
    std::function<std::filesystem::path()> appFolder;
    std::function<bool(std::span<const uint8_t>, uint32_t&)> checksum;
    std::function<uint16_t()> userUILanguage;
    // Loads the toolkit's own translations for a LANGID; false when it has none.
    std::function<bool(uint16_t)> stockTextLoader;
    // Major version of the operating system as the language layer sees it (6 = Vista).
    int osMajorVersion = 6;
};
void SetLanguageEnvironment(LanguageEnvironment env);
// Empties the list and drops the current language (tests and process exit).
void ResetLanguageState();
// Makes sure the built-in module is registered (the bytes embedded in the program, unless
// something else registered one first).
void EnsureBuiltinResources();

bool ScanLanguageDlls();
std::filesystem::path GetLanguageInfoPath();
bool ReadLanguageInfoXml(uint32_t checkCode);
bool WriteLanguageInfoXml(uint32_t checkCode);
bool ReadLanguageDllInfo(kit::ModuleHandle module, const std::filesystem::path& path);
// The check code of the library listing of a folder: names (lower case, UTF-16LE), sizes and
// last-write times, through the support library's checksum. Files in name order (no case).
uint32_t LanguageFolderCheckCode(const std::vector<std::filesystem::path>& files);
std::vector<std::filesystem::path> ListLanguageDlls(const std::filesystem::path& folder);

kit::ModuleHandle LoadLanguageDll(int index, bool withMfcSatellite);
kit::ModuleHandle SelectLanguageForUser(bool withMfcSatellite);
kit::ModuleHandle SelectLanguageByAbbr(const std::u16string& abbr);
kit::ModuleHandle SelectLanguageByName(const std::u16string& name, bool withMfcSatellite);
kit::ModuleHandle SelectEnglishLanguage(bool withMfcSatellite);

uint16_t GetLanguageIdByName(const std::u16string& name);
bool IsLanguageName(const std::u16string& name);
std::u16string GetCurrentLanguageAbbr();
uint16_t GetCurrentLanguageId();
int GetCurrentLanguageIndex();
kit::ModuleHandle GetCurrentLanguageModule();
std::vector<LanguageEntry> GetLanguageList();

// Loads string `id` from the current language module (the built-in one while none is
// loaded), under the language lock so a switch cannot pull the module away meanwhile.
bool LoadCurrentLanguageString(uint32_t id, std::u16string& out);

// Code page of GDT text: 0 (system) until a Western language was made current, then 1252.
uint32_t GdtCodePage();
// The program's own thread locale and UI language, set when a language is made current.
uint16_t GetProgramLocaleId();
uint16_t GetProgramUILanguage();

// "MFC90" + three-letter abbreviation + ".DLL"; "LOC" for LOCALE_SYSTEM_DEFAULT (0x800);
// nothing for an unknown LANGID.
std::optional<std::u16string> GetMfcSatelliteName(uint16_t langId);
// Switches the toolkit's stock-text translations to langId; false when none are loaded.
bool LoadMfcSatelliteDll(uint16_t langId);

}  // namespace ui
