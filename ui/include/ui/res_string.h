// Every user-facing text by string id: the user's custom texts first (while switched on),
// then the current language module (the built-in module while none is loaded). An id found
// nowhere gives an empty text, as does an empty entry of a string table.
//
// The result string is per thread: LoadResString's reference stays valid until the calling
// thread's next look-up, so look-ups on worker threads never disturb the interface thread.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

// The calling thread's result string, written by every look-up of this header and by the
// date-format accessors.
std::u16string& ResultString();

const std::u16string& LoadResString(uint32_t id);
std::u16string LoadResStringCopy(uint32_t id);

// Stores text for id, replacing an earlier text; id 0 or a null text is ignored.
void SetCustomResString(uint32_t id, const char16_t* text);
void SetCustomResString(uint32_t id, const std::u16string& text);
// The custom-text switch: while off the custom texts are not consulted.
void SetCustomTextsEnabled(bool on);
bool CustomTextsEnabled();
// Empties the custom texts and turns the switch off (the custom lists were cleared).
void ClearCustomResStrings();

// Format string i of the current date-format table (empty when out of range), and entry 1 of
// table t (0 the current one, 1 to 5 an explicit one). Both build the tables on first use.
std::u16string GetDateTimeFormatString(int32_t i);
std::u16string GetTableLongDateTimeFormat(int32_t t);

// The title of automatic-sample category i (0 to 17) from the current language module; the
// custom texts are not consulted. Empty outside 0 to 17.
std::u16string AutoSampleTitleFromIndex(int32_t i);
// The string id of category i, 0 outside 0 to 17.
uint32_t AutoSampleTitleId(int32_t i);

}  // namespace ui
