// Two language lists with the same entries, field by field.
#pragma once

#include <vector>

#include "ui/language.h"

namespace fuzz {

inline bool SameLanguageEntries(const std::vector<ui::LanguageEntry>& a, const std::vector<ui::LanguageEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].FileName != b[i].FileName || a[i].LangName != b[i].LangName || a[i].LangAbbr != b[i].LangAbbr ||
            a[i].LangXID != b[i].LangXID || a[i].LangLCID != b[i].LangLCID)
            return false;
    return true;
}

}  // namespace fuzz
