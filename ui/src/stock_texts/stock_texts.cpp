#include "ui/stock_texts.h"

#include <wx/translation.h>

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ui/lang_tables.h"

namespace ui {
namespace {

// The desktop toolkit's own texts (its file choosers, a text field's menu) and the C library's
// reasons for a failure come from catalogues that follow the process's message locale. A
// system without that locale generated still has the UTF-8 C locale, under which the language
// list is honoured. The catalogues' texts are converted to the character set of LC_CTYPE,
// and a non-UTF-8 one (the "C" of LC_ALL=C) turns every Chinese character into '?', so it
// becomes the language's own UTF-8 locale, or the UTF-8 C locale where that is missing; a
// UTF-8 one the user set is kept. Neither touches LC_NUMERIC: "%.2f" keeps its point.
void SetMessageLocale(const std::string& locale) {
    const std::string full = locale + ".UTF-8";
    if (!std::setlocale(LC_MESSAGES, full.c_str())) std::setlocale(LC_MESSAGES, "C.UTF-8");
    if (!std::setlocale(LC_CTYPE, full.c_str()) && std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    ::setenv("LANGUAGE", locale.c_str(), 1);
}

}  // namespace

bool LoadToolkitStockTexts(uint16_t langId) {
    const std::string locale = LocaleNameFromLangId(langId);
    if (locale.empty()) return false;
    auto fresh = std::make_unique<wxTranslations>();
    fresh->SetLanguage(wxString::FromUTF8(locale));
    const bool english = (langId & 0x3FF) == 0x09;
    if (!fresh->AddStdCatalog() && !english) return false;
    wxTranslations::Set(fresh.release());  // takes ownership and deletes the previous one
    SetMessageLocale(locale);
    return true;
}

}  // namespace ui
