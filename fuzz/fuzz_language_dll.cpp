// A language library anyone can drop into the program folder's "Lang" folder: the input is
// the library. The start's scan reads it (strings 120, 119 and 100: name, language number,
// abbreviation) and writes the folder's cache; a second scan, from the cache, must list the
// same languages; then the choices a start and the options make.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "fuzz_language_entries.h"
#include "fuzz_scratch.h"
#include "ui/language.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20) || fuzz::Scratch().empty()) return 0;
    static const fs::path app = fuzz::Scratch() / "app";
    static const bool environment = [] {
        ui::LanguageEnvironment env;
        env.appFolder = [] { return app; };
        env.userUILanguage = [] { return uint16_t{1033}; };
        ui::SetLanguageEnvironment(std::move(env));
        return true;
    }();
    (void)environment;
    if (!fuzz::FreshFolder(app / "Lang") || !fuzz::WriteNewFile(app / "Lang" / "Fuzz.dll", std::span(data, size)))
        return 0;

    ui::ResetLanguageState();
    ui::ScanLanguageDlls();
    const std::vector<ui::LanguageEntry> scanned = ui::GetLanguageList();
    ui::ResetLanguageState();
    ui::ScanLanguageDlls();
    if (!fuzz::SameLanguageEntries(scanned, ui::GetLanguageList())) std::abort();

    ui::SelectLanguageForUser(false);
    std::u16string text;
    ui::LoadCurrentLanguageString(120, text);
    ui::SelectEnglishLanguage(false);
    for (const ui::LanguageEntry& e : scanned) {
        ui::SelectLanguageByAbbr(e.LangAbbr);
        ui::SelectLanguageByName(e.LangName, false);
        ui::GetLanguageIdByName(e.LangName);
        ui::GetCurrentLanguageAbbr();
        ui::LoadLanguageDll(0, false);
    }
    ui::ResetLanguageState();
    return 0;
}
