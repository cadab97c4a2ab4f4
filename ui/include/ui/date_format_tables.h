// The five tables of 17 date and time formats, one per date style, and the choice of the
// current one (by setting or by UI language). Entries 5, 6, 8 and 10 are date-time picker
// formats (yyy, MM, dd, HH, mm, ss); the others are strftime-style formats.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ui {

inline constexpr size_t kDateFormatCount = 17;
inline constexpr int kDateFormatTableCount = 5;
using DateFormatTable = std::array<std::u16string_view, kDateFormatCount>;

// Idempotent; the tables are constant data, so this only marks them ready.
void InitDateFormatTables();
// Table 1 to 5; null for any other number.
const DateFormatTable* GetDateFormatTable(int number);
// The current table; null until the first selection.
const DateFormatTable* GetCurrentDateFormatTable();

// 0 selects by UI language; 1 to 5 select that table; anything else returns false and keeps
// the current table.
bool SelectDateFormatTable(int32_t selector);
// Chooses by GetCurrentLanguageId and returns the LANGID it used.
uint16_t SelectDateFormatTableByLanguage();
// The table number a LANGID chooses: 2052 -> 1, 1033 -> 2, 1036/3082/1040 -> 3, 1031 -> 4,
// 1045 -> 5, anything else -> 1.
int DateFormatTableForLanguage(uint16_t langId);

// Copies entry `index` of `table` into the calling thread's result string (ResultString());
// with no table or an index of 17 or more, empties it and returns false.
bool GetDateFormatEntry(const DateFormatTable* table, uint32_t index);
// Entry 1 of the current table (selector 0) or of table 1 to 5; any other selector empties
// the result string and returns false.
bool GetLongDateTimeFormat(int32_t selector);

}  // namespace ui
