/*
 * Keeps constant tables of date and time formats, which differ in field order and separator, and
 * an atomic pointer to the one in force. Selecting a table, by number or from the current
 * language, only swaps that pointer, so threads that format dates need no lock. The entry getters
 * leave their text in ResultString() and return just whether there was one. Until a selection has
 * been made the pointer is null and lookups through it fail.
 */
#include "ui/date_format_tables.h"

#include <atomic>

#include "ui/language.h"
#include "ui/res_string.h"

namespace ui {
namespace {

// The position inside a row is the index GetDateFormatEntry takes, so the rows must keep one
// common order: entry 1, for example, is the full date with time in each of them.
constexpr DateFormatTable kTables[kDateFormatTableCount] = {
    {u"%H:%M:%S", u"%Y-%m-%d %H:%M:%S", u"%m-%d %H:%M:%S", u"%m-%d", u"%H:%M:%S %m-%d", u"yyy-MM-dd",
     u"  HH:mm:ss", u"%Y-%m-%d    %H:%M:%S", u"yyy-MM-dd  HH:mm:ss", u"%Y-%m-%d  %H:%M", u"MM-dd  HH:mm:ss",
     u"%H:%M          ", u"%H:%M %m-%d", u"%m-%d %H:%M", u"%H:%M:%S (%m-%d)", u"%Y-%m-%d", u"%y-%m-%d"},
    {u"%H:%M:%S", u"%m/%d/%Y  %H:%M:%S", u"%m/%d  %H:%M:%S", u"%m/%d", u"%H:%M:%S %m/%d", u"MM/dd/yyy",
     u"  HH:mm:ss", u"%m/%d/%Y    %H:%M:%S", u"MM/dd/yyy  HH:mm:ss", u"%m/%d/%Y  %H:%M", u"MM/dd  HH:mm:ss",
     u"%H:%M          ", u"%H:%M %m/%d", u"%m/%d %H:%M", u"%H:%M:%S (%m/%d)", u"%m/%d/%Y", u"%m/%d/%y"},
    {u"%H:%M:%S", u"%d/%m/%Y  %H:%M:%S", u"%d/%m  %H:%M:%S", u"%d/%m", u"%H:%M:%S %d/%m", u"dd/MM/yyy",
     u"  HH:mm:ss", u"%d/%m/%Y    %H:%M:%S", u"dd/MM/yyy  HH:mm:ss", u"%d/%m/%Y  %H:%M", u"dd/MM  HH:mm:ss",
     u"%H:%M          ", u"%H:%M %d/%m", u"%d/%m %H:%M", u"%H:%M:%S (%d/%m)", u"%d/%m/%Y", u"%d/%m/%y"},
    {u"%H:%M:%S", u"%d.%m.%Y  %H:%M:%S", u"%d.%m  %H:%M:%S", u"%d.%m", u"%H:%M:%S %d.%m", u"dd.MM.yy",
     u"  HH:mm:ss", u"%d.%m.%y    %H:%M:%S", u"dd.MM.yy  HH:mm:ss", u"%d.%m.%y  %H:%M", u"dd.MM  HH:mm:ss",
     u"%H:%M          ", u"%H:%M %d.%m", u"%d.%m %H:%M", u"%H:%M:%S (%d.%m)", u"%d.%m.%y", u"%d.%m.%y"},
    {u"%H:%M:%S", u"%d-%m-%Y  %H:%M:%S", u"%d-%m  %H:%M:%S", u"%d-%m", u"%H:%M:%S %d-%m", u"dd-MM-yyy",
     u"  HH:mm:ss", u"%d-%m-%Y    %H:%M:%S", u"dd-MM-yyy  HH:mm:ss", u"%d-%m-%Y  %H:%M", u"dd-MM  HH:mm:ss",
     u"%H:%M          ", u"%H:%M %d-%m", u"%d-%m %H:%M", u"%H:%M:%S (%d-%m)", u"%d-%m-%Y", u"%d-%m-%y"},
};

// Shared by the interface thread and worker threads that format dates.
std::atomic<const DateFormatTable*> g_current{nullptr};

}  // namespace

void InitDateFormatTables() {}

// Table numbers start at 1, so 4 gives kTables[3]; 0, negative and too large numbers give null.
const DateFormatTable* GetDateFormatTable(int number) {
    return number >= 1 && number <= kDateFormatTableCount ? &kTables[number - 1] : nullptr;
}

const DateFormatTable* GetCurrentDateFormatTable() { return g_current.load(); }

int DateFormatTableForLanguage(uint16_t langId) {
    switch (langId) {
        case 1033: return 2;
        case 1036: case 3082: case 1040: return 3;
        case 1031: return 4;
        case 1045: return 5;
        default: return 1;
    }
}

uint16_t SelectDateFormatTableByLanguage() {
    const uint16_t langId = GetCurrentLanguageId();
    // The mapping yields 1 to 5 whatever the language, so this never stores null.
    g_current.store(GetDateFormatTable(DateFormatTableForLanguage(langId)));
    return langId;
}

bool SelectDateFormatTable(int32_t selector) {
    if (selector == 0) {
        SelectDateFormatTableByLanguage();
        return true;
    }
    const DateFormatTable* table = GetDateFormatTable(selector);
    // An unknown number leaves the table in force unchanged.
    if (!table) return false;
    g_current.store(table);
    return true;
}

bool GetDateFormatEntry(const DateFormatTable* table, uint32_t index) {
    if (!table || index >= kDateFormatCount) {
        // Cleared so that the text of an earlier call is not taken for this one's result.
        ResultString().clear();
        return false;
    }
    ResultString() = (*table)[index];
    return true;
}

bool GetLongDateTimeFormat(int32_t selector) {
    // Here 0 means the table already in force, whereas SelectDateFormatTable(0) chooses anew from
    // the language.
    if (selector == 0) return GetDateFormatEntry(GetCurrentDateFormatTable(), 1);
    const DateFormatTable* table = GetDateFormatTable(selector);
    if (!table) {
        ResultString().clear();
        return false;
    }
    return GetDateFormatEntry(table, 1);
}

}  // namespace ui
