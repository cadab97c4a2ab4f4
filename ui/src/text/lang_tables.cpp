/*
 * Converts between the three ways this code names a language: the XID of a language library, a
 * LANGID and a POSIX locale name. Two constant tables hold the data, and each lookup scans one
 * from the top and returns the first match, so row order decides between rows that share a value.
 * UserUILanguageFromEnvironment picks a locale string and hands it to LangIdFromLocaleName, which
 * ends in US English when nothing matches. The tables never change, so the lookups need no lock.
 */
#include "ui/lang_tables.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ui {
namespace {

// The size must equal the number of rows: a smaller one does not compile, and a larger one adds
// empty rows to what LangXidTable hands out.
constexpr std::array<LangXidRow, 34> kLangXid = {{
    {35200, 1025}, {35201, 1026}, {35202, 2052}, {35203, 1028}, {35204, 1050}, {35205, 1029},
    {35206, 1030}, {35207, 1043}, {35208, 1033}, {35209, 1061}, {35210, 1035}, {35211, 1036},
    {35212, 1031}, {35213, 1032}, {35214, 1037}, {35215, 1038}, {35216, 1040}, {35217, 1041},
    {35218, 1042}, {35219, 1062}, {35220, 1063}, {35221, 1044}, {35222, 1045}, {35224, 1046},
    {35223, 2070}, {35225, 1048}, {35226, 1049}, {35227, 1051}, {35228, 1060}, {35229, 3082},
    {35230, 1053}, {35231, 1054}, {35232, 1055}, {35233, 1058},
}};

struct LocaleRow {
    const char* name;  // language, or language_TERRITORY
    uint16_t langId;
    // Null on the rows for a language alone, which makes AbbreviatedLanguageName pass over them.
    const char16_t* abbr;
};

// Territory-specific rows first; a language alone maps to its main LANGID.
constexpr LocaleRow kLocales[] = {
    {"zh_CN", 2052, u"CHS"}, {"zh_SG", 4100, u"ZHI"}, {"zh_TW", 1028, u"CHT"}, {"zh_HK", 3076, u"ZHH"},
    {"en_US", 1033, u"ENU"}, {"en_GB", 2057, u"ENG"}, {"pt_BR", 1046, u"PTB"}, {"pt_PT", 2070, u"PTG"},
    {"fr_FR", 1036, u"FRA"}, {"de_DE", 1031, u"DEU"}, {"es_ES", 3082, u"ESN"}, {"it_IT", 1040, u"ITA"},
    {"zh", 2052, nullptr}, {"en", 1033, nullptr}, {"pt", 2070, nullptr}, {"fr", 1036, nullptr},
    {"de", 1031, nullptr}, {"es", 3082, nullptr}, {"it", 1040, nullptr},
    {"ar_SA", 1025, u"ARA"}, {"bg_BG", 1026, u"BGR"}, {"hr_HR", 1050, u"HRV"}, {"cs_CZ", 1029, u"CSY"},
    {"da_DK", 1030, u"DAN"}, {"nl_NL", 1043, u"NLD"}, {"et_EE", 1061, u"ETI"}, {"fi_FI", 1035, u"FIN"},
    {"el_GR", 1032, u"ELL"}, {"he_IL", 1037, u"HEB"}, {"hu_HU", 1038, u"HUN"}, {"ja_JP", 1041, u"JPN"},
    {"ko_KR", 1042, u"KOR"}, {"lv_LV", 1062, u"LVI"}, {"lt_LT", 1063, u"LTH"}, {"nb_NO", 1044, u"NOR"},
    {"pl_PL", 1045, u"PLK"}, {"ro_RO", 1048, u"ROM"}, {"ru_RU", 1049, u"RUS"}, {"sk_SK", 1051, u"SKY"},
    {"sl_SI", 1060, u"SLV"}, {"sv_SE", 1053, u"SVE"}, {"th_TH", 1054, u"THA"}, {"tr_TR", 1055, u"TRK"},
    {"uk_UA", 1058, u"UKR"},
    {"ar", 1025, nullptr}, {"bg", 1026, nullptr}, {"hr", 1050, nullptr}, {"cs", 1029, nullptr},
    {"da", 1030, nullptr}, {"nl", 1043, nullptr}, {"et", 1061, nullptr}, {"fi", 1035, nullptr},
    {"el", 1032, nullptr}, {"he", 1037, nullptr}, {"hu", 1038, nullptr}, {"ja", 1041, nullptr},
    {"ko", 1042, nullptr}, {"lv", 1062, nullptr}, {"lt", 1063, nullptr}, {"nb", 1044, nullptr},
    {"no", 1044, nullptr}, {"nn", 1044, nullptr}, {"pl", 1045, nullptr}, {"ro", 1048, nullptr},
    {"ru", 1049, nullptr}, {"sk", 1051, nullptr}, {"sl", 1060, nullptr}, {"sv", 1053, nullptr},
    {"th", 1054, nullptr}, {"tr", 1055, nullptr}, {"uk", 1058, nullptr},
};

constexpr uint16_t kEnglishUs = 1033;

}  // namespace

std::span<const LangXidRow> LangXidTable() { return kLangXid; }

uint16_t LangIdFromXid(uint32_t xid) {
    for (const auto& row : kLangXid)
        if (row.xid == xid) return row.langId;
    return 0;
}

// "en-GB.UTF-8" becomes "en_GB" and gives 2057. "pt_AO" has no row of its own, so its language
// "pt" gives 2070. "C" matches no row and gives 1033. Letter case counts in both scans.
uint16_t LangIdFromLocaleName(std::string_view locale) {
    // Drop ".codeset" and "@modifier".
    locale = locale.substr(0, locale.find_first_of(".@"));
    std::string name(locale);
    std::replace(name.begin(), name.end(), '-', '_');
    const std::string language = name.substr(0, name.find('_'));
    for (const auto& row : kLocales)
        if (name == row.name) return row.langId;
    for (const auto& row : kLocales)
        if (language == row.name) return row.langId;
    return kEnglishUs;
}

uint16_t UserUILanguageFromEnvironment(const std::function<const char*(const char*)>& getenv) {
    // The first variable that is set and not empty decides, even when its locale is unknown:
    // LC_ALL=C gives 1033 without a look at LANG.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(var);
        if (value != nullptr && *value != '\0') return LangIdFromLocaleName(value);
    }
    return kEnglishUs;
}

std::optional<std::u16string> AbbreviatedLanguageName(uint16_t langId) {
    for (const auto& row : kLocales)
        if (row.langId == langId && row.abbr != nullptr) return std::u16string(row.abbr);
    return std::nullopt;
}

// Only a row with a territory will do, so 1044 gives "nb_NO". An id without such a row gives an
// empty string.
std::string LocaleNameFromLangId(uint16_t langId) {
    for (const auto& row : kLocales)
        if (row.langId == langId && std::strchr(row.name, '_') != nullptr) return row.name;
    return {};
}

}  // namespace ui
