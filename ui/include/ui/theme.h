// The program's theme: one process-wide table of 44 colours (ARGB 0xAARRGGBB) addressed by
// index and, in the theme file, by key name; the theme file "Theme/Default.tml" of the
// program folder that overrides the defaults; the name of the kit's theme library and the
// default scroll-bar style kept in the same file. Start-up only, user-interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

class XmlLiteDoc;

namespace ui {

inline constexpr int kThemeColorCount = 44;
inline constexpr int kThemeColorNotFound = -2;

// Indexes other code names.
inline constexpr int kThemePaneBkgnd = 0;
inline constexpr int kThemeDlgLightBkgnd = 1;
inline constexpr int kThemeViewCustom1 = 33;

using ThemeColorTable = std::array<uint32_t, kThemeColorCount>;
ThemeColorTable& GetThemeColorTable();
// The entry as ARGB; 0 outside the table.
uint32_t GetThemeColor(int index);
// Stores a COLORREF (0x00BBGGRR) as 0xFFRRGGBB; false and no change for an index outside
// 0..43.
bool SetThemeColor(uint32_t colorref, int index);
// All defaults; entry 0 from the kit's docking-pane background (see below); entry 7 has no
// default and is left as it is.
void SetDefaultThemeColors();
// The window layer installs where entry 0's default comes from (a COLORREF). Without one the
// entry gets the window system's usual face grey, 0xF0F0F0.
void SetPaneBackgroundSource(std::function<uint32_t()> colorref);

uint32_t ArgbFromColorref(uint32_t colorref);
uint32_t ColorrefFromArgb(uint32_t argb);

// The key map, exact and case-sensitive. -2 for a null or unknown name.
int FindThemeColorIndex(const char16_t* name);
int FindThemeColorIndex(std::u16string_view name);
void AddThemeColorKey(int index, const char16_t* name);
// The key of an index; empty outside the table.
std::u16string_view ThemeColorKey(int index);

const std::u16string& GetThemeResFile();
void SetThemeResFile(std::u16string name);
int32_t GetDefaultScrollBarStyle();

// The theme file: empty until LoadTheme or WriteDefaultThemeFile sets the default
// (program folder + "Theme/Default.tml").
const std::filesystem::path& GetThemeFilePath();
void SetThemeFilePath(std::filesystem::path path);
// Forgets the file path, the loaded document, the library name and the style (start state).
void InitThemeGlobals();

// Defaults, then the theme file. True when the file was read completely; otherwise the file
// is written anew from the table (a file that could not be parsed is first kept aside as
// ".bad"), colours that were read staying applied.
bool LoadTheme();
// Applies a loaded theme document; true when it was complete.
bool ReadThemeSetting(const XmlLiteDoc& doc);
bool WriteDefaultThemeFile();

}  // namespace ui
