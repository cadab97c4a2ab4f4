#include "ui/stock_texts.h"

#include <wx/translation.h>

#include <memory>

#include "ui/lang_tables.h"

namespace ui {

bool LoadToolkitStockTexts(uint16_t langId) {
    const std::string locale = LocaleNameFromLangId(langId);
    if (locale.empty()) return false;
    auto fresh = std::make_unique<wxTranslations>();
    fresh->SetLanguage(wxString::FromUTF8(locale));
    const bool english = (langId & 0x3FF) == 0x09;
    if (!fresh->AddStdCatalog() && !english) return false;
    wxTranslations::Set(fresh.release());  // takes ownership and deletes the previous one
    return true;
}

}  // namespace ui
