// The decisions of the options sheet and its pages that need no window: the navigator's
// width, the record list's stored widths, the folder texts, the editing of the custom lists,
// the data-interface naming and checks and the other-options block. The pages call these, so
// the rules are tested as tables without a display.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/program_settings.h"

namespace shell {

// Start page ids the callers pass: system, record list, data interface, other settings.
inline constexpr int kOptionsPageIds[4] = {2, 3, 9, 10};
// The page index a start id shows; 0 (the first page) for any other id.
int OptionsStartPageIndex(int startPageId);

// The navigator is as wide as its widest caption plus a margin, never narrower than 95.
int OptionsNavigatorWidth(int widestCaptionPixels);

// Visible record-list column widths stored relative to the narrowest, which becomes 80. A
// width of 0 (a column squeezed shut) counts as 1 so the scale stays finite.
std::vector<uint32_t> ScaleRecordListWidths(const std::vector<int>& widths);

// Folder texts of the system page. `appFolder` ends with '/'.
//  A chosen folder equal (without case) to the program folder's `defaultName` is stored as
//  `emptyIsDefault` ? "" : defaultName; any other folder as chosen.
std::u16string StoredFolderChoice(const std::u16string& chosen, const std::u16string& appFolder,
                                  const std::u16string& defaultName, bool emptyIsDefault);
// The folder a text names: empty -> the program folder's `defaultName`; a text without a
// separator -> under the program folder; else the text.
std::u16string ResolveFolderText(const std::u16string& text, const std::u16string& appFolder,
                                 const std::u16string& defaultName);

// Editing a custom list with a list-box selection (-1 none). Each answers the new selection,
// or nullopt when nothing changed.
template <class T>
std::optional<int> ListAdd(std::vector<T>& items, int selection, T item) {
    const int at = selection < 0 || selection >= static_cast<int>(items.size()) ? static_cast<int>(items.size())
                                                                                 : selection + 1;
    items.insert(items.begin() + at, std::move(item));
    return at;
}
template <class T>
std::optional<int> ListDelete(std::vector<T>& items, int selection) {
    if (selection < 0 || selection >= static_cast<int>(items.size())) return std::nullopt;
    items.erase(items.begin() + selection);
    const int n = static_cast<int>(items.size());
    return selection < n ? selection : n - 1;
}
// Moves the selected item one place up (`up`) or down; nothing at that end.
template <class T>
std::optional<int> ListMove(std::vector<T>& items, int selection, bool up) {
    const int n = static_cast<int>(items.size());
    if (selection < 0 || selection >= n) return std::nullopt;
    const int other = up ? selection - 1 : selection + 1;
    if (other < 0 || other >= n) return std::nullopt;
    std::swap(items[selection], items[other]);
    return other;
}

// The data-interface page's GDT edits in the order they are checked.
enum GdtField { kGdtFolder, kGdtLocalLong, kGdtLocalShort, kGdtRemoteLong, kGdtRemoteShort, kGdtImport, kGdtExport,
                kGdtFieldCount };
inline constexpr char16_t kGdtForbidden[] = u"%'*\"+?><:\\";
// The characters the GDT edits take: none of the forbidden ones and no control characters
// (the ids and names become parts of file names).
bool IsGdtTextChar(char16_t c);
// Drops what the edits would not take and cuts to `maxLength`.
std::u16string FilterGdtText(const std::u16string& text, size_t maxLength);
// Maximum length of each GDT edit (the folder has none: 0).
size_t GdtFieldMaxLength(GdtField field);
// Default naming: import = local short id + remote short id, export the other way round.
std::u16string GdtDefaultImportName(const std::u16string& localShort, const std::u16string& remoteShort);
std::u16string GdtDefaultExportName(const std::u16string& localShort, const std::u16string& remoteShort);

struct GdtCheckFailure {
    GdtField field = kGdtFolder;
    uint32_t stringId = 0;     // 2180 empty, 2181 wrong length
    int requiredLength = 0;    // with 2181
};
// The first edit that fails, in the order of GdtField.
std::optional<GdtCheckFailure> CheckGdtFields(const std::array<std::u16string, kGdtFieldCount>& texts);

// The integer edit of the port: digits only, 0 to 65535.
std::optional<uint16_t> ParsePortText(const std::u16string& text);
// The four fields of the address control, first octet first; nullopt unless all four are
// filled with 0 to 255. The address keeps the first octet in the highest byte.
std::optional<uint32_t> ParseAddressFields(const std::array<std::u16string, 4>& fields);
std::array<std::u16string, 4> AddressFields(uint32_t address);

// What the other-settings page shows of the other-options block.
struct OtherPageValues {
    bool enableAero = false, maxWindow = false, keepPace = false, trayIcon = false;
    bool afterAcquisition = false;
    int afterAcquisitionIndex = 0;  // 0 hook up, 1 initialise the card
    int mainFreqIndex = 0;          // 0 off, 1 50 Hz, 2 60 Hz
    int baselineIndex = 0;          // 0 off, 1 on
    bool repaired = false;          // a stored value the lists cannot show was replaced
};
inline constexpr uint32_t kMiscKeepPace = 0x2, kMiscBaselineOff = 0x10, kMiscTrayIcon = 0x40,
                          kMiscHookUpAfter = 0x100, kMiscInitAfter = 0x200, kMiscEmgOn = 0x400;
OtherPageValues ShowOtherOptions(const OtherOptions& block);
void ReadOtherOptions(const OtherPageValues& values, OtherOptions& block);
bool SameOtherOptions(const OtherOptions& a, const OtherOptions& b);
// The further dialog's two boxes into the flag word.
void ApplyRealtimeFilterBoxes(bool baselineOn, bool emgOn, uint32_t& miscFlag);

}  // namespace shell
