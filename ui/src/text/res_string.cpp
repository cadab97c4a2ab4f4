/*
 * Finds texts by resource id, first among the custom texts when these are switched on, then in the
 * current language module. LookUp writes what it finds to ResultString, one string per thread that
 * the date format functions and AutoSampleTitleFromIndex also use. The custom map and its switch
 * share one mutex, which readers hold together and writers hold alone.
 */
#include "ui/res_string.h"

#include <array>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "ui/date_format_tables.h"
#include "ui/language.h"

namespace ui {
namespace {

// Custom texts are filled by the settings loader and read from any thread.
std::shared_mutex g_customMutex;
std::map<uint32_t, std::u16string> g_custom;
bool g_customOn = false;

// Stands for an id that was not found, so that text left in ResultString by an earlier lookup is
// not returned for it.
const std::u16string& Empty() {
    static const std::u16string empty;
    return empty;
}

constexpr std::array<uint32_t, 18> kAutoSampleTitleIds = {414, 415, 412, 413, 409, 416, 417, 419, 420,
                                                          410, 422, 406, 407, 426, 425, 423, 424, 478};

// Fills the calling thread's result string; false when the id is found nowhere.
bool LookUp(uint32_t id) {
    std::u16string& result = ResultString();
    {
        std::shared_lock lock(g_customMutex);
        if (g_customOn) {
            auto it = g_custom.find(id);
            // An entry with an empty text still counts as found and hides the text of the language
            // module.
            if (it != g_custom.end()) {
                result = it->second;
                return true;
            }
        }
    }
    return LoadCurrentLanguageString(id, result);
}

}  // namespace

std::u16string& ResultString() {
    thread_local std::u16string result;
    return result;
}

// The reference is to the calling thread's result string, which the next lookup on that thread
// overwrites. Use LoadResStringCopy for a text that must last longer.
const std::u16string& LoadResString(uint32_t id) { return LookUp(id) ? ResultString() : Empty(); }

std::u16string LoadResStringCopy(uint32_t id) { return LookUp(id) ? ResultString() : std::u16string(); }

void SetCustomResString(uint32_t id, const char16_t* text) {
    if (id == 0 || text == nullptr) return;
    SetCustomResString(id, std::u16string(text));
}

void SetCustomResString(uint32_t id, const std::u16string& text) {
    if (id == 0) return;
    std::unique_lock lock(g_customMutex);
    g_custom[id] = text;
}

void SetCustomTextsEnabled(bool on) {
    std::unique_lock lock(g_customMutex);
    g_customOn = on;
}

bool CustomTextsEnabled() {
    std::shared_lock lock(g_customMutex);
    return g_customOn;
}

// Also switches custom texts off, so texts set later stay hidden until
// SetCustomTextsEnabled(true).
void ClearCustomResStrings() {
    std::unique_lock lock(g_customMutex);
    g_custom.clear();
    g_customOn = false;
}

std::u16string GetDateTimeFormatString(int32_t i) {
    InitDateFormatTables();
    if (i < 0) {
        ResultString().clear();
        return {};
    }
    GetDateFormatEntry(GetCurrentDateFormatTable(), static_cast<uint32_t>(i));
    return ResultString();
}

std::u16string GetTableLongDateTimeFormat(int32_t t) {
    InitDateFormatTables();
    GetLongDateTimeFormat(t);
    return ResultString();
}

// Index 0 gives 414 and 17 gives 478. An index outside the table gives 0, which
// AutoSampleTitleFromIndex takes as no title.
uint32_t AutoSampleTitleId(int32_t i) {
    return i >= 0 && i < static_cast<int32_t>(kAutoSampleTitleIds.size()) ? kAutoSampleTitleIds[i] : 0;
}

std::u16string AutoSampleTitleFromIndex(int32_t i) {
    const uint32_t id = AutoSampleTitleId(i);
    std::u16string& result = ResultString();
    // Asks the language module directly, so a custom text for the same id has no effect on these
    // titles.
    if (id == 0 || !LoadCurrentLanguageString(id, result)) return {};
    return result;
}

}  // namespace ui
