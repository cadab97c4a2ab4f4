// The language cache "Lang/LangInfo.xml" from outside. The input is the cache file, read
// against a fixed check code and a fixed listing of libraries; a cache that is taken must be
// written again and read back to the same entries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_language_entries.h"
#include "fuzz_scratch.h"
#include "lang_info_cache.h"

namespace {

constexpr uint32_t kCheckCode = 3735928559u;  // the seeds carry it

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::filesystem::path file = fuzz::WriteScratchFile("LangInfo.xml", data, size);
    if (file.empty()) return 0;
    const std::vector<std::filesystem::path> listing = {"/lang/English.dll", "/lang/Chinese.dll", "/lang/x.DLL"};
    std::vector<ui::LanguageEntry> entries;
    if (!ui::ParseLanguageInfo(file, kCheckCode, listing, entries)) return 0;

    const std::filesystem::path again = fuzz::Scratch() / "again.xml";
    if (!ui::SaveLanguageInfo(again, kCheckCode, entries)) return 0;  // texts XML cannot carry
    std::vector<ui::LanguageEntry> reread;
    if (!ui::ParseLanguageInfo(again, kCheckCode, listing, reread) || !fuzz::SameLanguageEntries(entries, reread))
        __builtin_trap();
    return 0;
}
