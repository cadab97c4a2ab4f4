// The process-wide records that the configuration file fills for the print, display,
// record-list and data-interface code, and the program's version record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Print values besides the margins and font of ReportPrintSettings (core/reportfont.h).
struct PrintSettings {
    uint32_t std12LeadMask = 4095;  // 12-lead print lead mask
    uint32_t std12Lspc = 4095;
    uint8_t std12Mode = 2;  // 1 or 2
    std::array<uint8_t, 4> fdBasic{0, 1, 10, 1};
    uint8_t fdPageLength = 30;
    int32_t htNumFontZoom = 100;
    uint32_t printFlags = 32;
};
PrintSettings& GetPrintSettings();

// Stores the four packed full-disclosure values (byte 0 below 2, byte 1 0 or 1, byte 2
// below 12, byte 3 below 3) in turn; the first invalid one stops with false.
bool SetBasicPrintValues(uint32_t packed);

struct StripSetting {
    float curveWidth = 0.15f;
    float gridWidth = 0.002f;
    int32_t gridType = 1;
    int32_t fourth = 0;
    void SetDefaults() { *this = StripSetting{}; }
};
StripSetting& GetStripSetting();

struct EcgDisplaySettings {
    uint8_t antiAlias = 1;
    uint8_t srhFlag = 1;             // 1 to 3
    uint32_t std12LfdMask = 1090;    // 12-lead full-disclosure lead mask
    uint32_t std12ChannelMode = 3;   // 1 to 4
    uint32_t colorScheme = 2;        // 1 to 3
    std::array<int32_t, 3> gains{100, 100, 100};
    std::array<uint8_t, 3> inversion{0, 0, 0};
};
EcgDisplaySettings& GetEcgDisplaySettings();

// The string id of a 12-lead channel mode (1600 to 1603); false for any other mode.
bool ChannelDisplayModeTextId(uint32_t mode, uint32_t& id);

struct RecordListColumn {
    uint32_t id = 0;
    uint32_t width = 0;
    uint32_t alignment = 1;
    uint32_t headerAlignment = 1;
    bool operator==(const RecordListColumn&) const = default;
};

struct RecordListLayout {
    std::vector<RecordListColumn> columns;
    int32_t sortColumn = 1;
    bool sortOrder = false;
    bool showGrid = false;
    int32_t miscOption = 1;
};
RecordListLayout& GetRecordListLayout();
// The default columns and sorting into the global layout.
void InitRecordListColumns();
// Copies `layout` into the global one and repairs it (an id above 29: the defaults; an
// alignment outside 0..2: 1; missing required columns 0, 1, 2 appended). False when
// anything was repaired.
bool ApplyRecordListColumns(const RecordListLayout& layout);

struct GdtSettings {
    std::u16string path, locName, rmtName, locShortName, rmtShortName, cstImport, cstExport;
    uint32_t flag = 0;
    uint8_t cstEnable = 0;
    // The defaults; the program passes its own short and long receiver ids.
    void Reset(const char16_t* shortLocal, const char16_t* longLocal);
};

struct DataInterfaceSettings {
    static constexpr uint32_t kGdtEnabled = 0x1;
    static constexpr uint32_t kHl7Enabled = 0x2;
    GdtSettings gdt;
    uint32_t flags = 0;
    uint32_t hl7Address = 0x7F000001;  // first octet in the highest byte
    uint16_t hl7Port = 0;
};
DataInterfaceSettings& GetDataInterfaceSettings();

struct ProgramVersion {
    uint32_t major = 0x01040104;
    uint32_t minor = 0x01000000;
    int32_t build = 0;
};
// The running version: the two words and the build code of string 56 ("%d", 0 when it
// does not parse).
void ResetProgramVersion(ProgramVersion& version);
