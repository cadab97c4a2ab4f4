#include "lang_info_cache.h"

namespace ui {

bool IsPlainFileName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    return name.find_first_of(u"/\\:") == std::u16string::npos && name.find(u'\0') == std::u16string::npos;
}

// The cache is read and written through the XML document layer (see ParseLanguageInfo).
bool ParseLanguageInfo(const std::filesystem::path&, uint32_t, const std::vector<std::filesystem::path>&,
                       std::vector<LanguageEntry>&) {
    return false;
}

bool SaveLanguageInfo(const std::filesystem::path&, uint32_t, const std::vector<LanguageEntry>&) { return false; }

}  // namespace ui
