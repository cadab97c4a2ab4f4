// Payloads kept in resource modules: extended dialog templates (DLGTEMPLATEEX), extended
// menus (MENUEX), dialog-init data, bitmaps and icons. Each has one reader and one writer
// here, so the resource compiler and the window layer share the layout. Readers check every
// length against the payload and fail on anything damaged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/res_layout.h"
#include "kit/res_module.h"

namespace kit {

// --- dialog templates ---------------------------------------------------------------------

inline constexpr uint32_t kDsSetFont = 0x40;
inline constexpr uint32_t kDsShellFont = 0x48;  // DS_SETFONT | DS_FIXEDSYS
inline constexpr uint16_t kDlgExSignature = 0xFFFF;
// Predefined control classes stored as ordinals.
inline constexpr uint16_t kClassButton = 0x80, kClassEdit = 0x81, kClassStatic = 0x82, kClassListBox = 0x83,
                          kClassScrollBar = 0x84, kClassComboBox = 0x85;

// A type, class, menu or title field: absent, an ordinal or a text.
struct SzOrOrd {
    bool present = false;
    ResName value;
    static SzOrOrd None() { return {}; }
    static SzOrOrd Of(ResName n) { return {true, std::move(n)}; }
    friend bool operator==(const SzOrOrd&, const SzOrOrd&) = default;
};

struct DialogItem {
    uint32_t helpId = 0, exStyle = 0, style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t id = 0;
    SzOrOrd windowClass;
    SzOrOrd title;
    std::vector<uint8_t> extra;
    friend bool operator==(const DialogItem&, const DialogItem&) = default;
};

struct DialogTemplate {
    uint32_t helpId = 0, exStyle = 0, style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    SzOrOrd menu;
    SzOrOrd windowClass;
    std::u16string title;
    // Present when style has DS_SETFONT.
    uint16_t pointSize = 0, weight = 0;
    uint8_t italic = 0, charset = 0;
    std::u16string typeface;
    std::vector<DialogItem> items;
    bool HasFont() const { return (style & kDsSetFont) != 0; }
    friend bool operator==(const DialogTemplate&, const DialogTemplate&) = default;
};

bool ParseDialogTemplate(std::span<const uint8_t> data, DialogTemplate& out);
std::vector<uint8_t> WriteDialogTemplate(const DialogTemplate& dlg);

// --- menus --------------------------------------------------------------------------------

inline constexpr uint32_t kMftSeparator = 0x800;
inline constexpr uint16_t kMenuResPopup = 0x01, kMenuResLast = 0x80;

struct MenuItem {
    uint32_t type = 0, state = 0, id = 0, helpId = 0;
    std::u16string text;
    bool popup = false;
    std::vector<MenuItem> children;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct MenuTemplate {
    uint32_t helpId = 0;
    std::vector<MenuItem> items;
    friend bool operator==(const MenuTemplate&, const MenuTemplate&) = default;
};

bool ParseMenuTemplate(std::span<const uint8_t> data, MenuTemplate& out);
std::vector<uint8_t> WriteMenuTemplate(const MenuTemplate& menu);

// --- dialog-init data ---------------------------------------------------------------------

// One initialisation message for a control of a dialog, e.g. CB_ADDSTRING (0x0403) with a
// NUL-terminated UTF-8 text.
struct DlgInitEntry {
    uint16_t controlId = 0, message = 0;
    std::vector<uint8_t> data;
    friend bool operator==(const DlgInitEntry&, const DlgInitEntry&) = default;
};

bool ParseDlgInit(std::span<const uint8_t> data, std::vector<DlgInitEntry>& out);
std::vector<uint8_t> WriteDlgInit(const std::vector<DlgInitEntry>& entries);

// --- bitmaps and icons ------------------------------------------------------------------------

inline constexpr size_t kBmpFileHeader = 14;
inline constexpr size_t kIcoHeader = 6, kIcoDirEntry = 16, kGroupIconDirEntry = 14;

// A bitmap resource is a .bmp file without its 14-byte file header.
std::optional<std::vector<uint8_t>> BitmapResourceFromFile(std::span<const uint8_t> bmpFile);
std::optional<std::vector<uint8_t>> BitmapFileFromResource(std::span<const uint8_t> dib);

// An icon is a group directory (RT_GROUP_ICON) naming one RT_ICON entry per image.
struct IconImage {
    uint8_t width = 0, height = 0, colorCount = 0;
    uint16_t planes = 0, bitCount = 0;
    std::vector<uint8_t> data;
};
std::optional<std::vector<IconImage>> ParseIcoFile(std::span<const uint8_t> ico);
// The group directory for images stored under the ordinals firstId, firstId + 1, ...
std::vector<uint8_t> WriteGroupIcon(const std::vector<IconImage>& images, uint16_t firstId);
// Rebuilds a .ico file from the group `name` of a module.
std::optional<std::vector<uint8_t>> IcoFileFromModule(const ResModule& module, const ResName& name);

}  // namespace kit
