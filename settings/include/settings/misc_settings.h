// The further settings of "RQMiscSetting.xml": four flag words, network drive, upload and
// service settings, editor and template sizes, colours and fonts, print plug-in texts,
// split hours, archive naming, record filter and rhythm-check thresholds. The program only
// writes the file to create it with its defaults when it is missing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/reportfont.h"
#include "core/xml/xml_lite_doc.h"
#include "records/accounts/account_settings.h"
#include "records/archive/arc_setting.h"

struct NetDriveSetting {
    bool enable = false;
    bool useUP = false;
    bool failMsg = false;
    char16_t locDrive = 0;
    std::u16string rmtPath;
    std::u16string userName;
    std::u16string password;  // in memory only; stored scrambled
};

struct RhythmCheckSettings {
    bool enabled = false;
    bool lrriAfEnabled = true;
    float lrriAfRri = 5.0f;
    bool lrriCntEnabled = true;
    float lrriCntRri = 3.0f;
    int32_t lrriCntCount = 3;
    bool fastVtEnabled = true;
    int32_t fastVtHr = 200;
    float fastVtDuration = 30.0f;
    bool fastSaEnabled = true;
    int32_t fastSaHr = 250;
};

struct MiscSettings {
    MiscSettings() { SetDefaults(0); }

    // Every field at its default for `language` (the Display flag gains 0x180 for the
    // languages 1031, 1033, 1036, 1040, 2070 and 3082); the tool language becomes 0.
    void SetDefaults(uint16_t language);

    std::u16string GetEntryRuleText() const { return entryRuleText; }
    std::u16string GetSendArcFtpPath() const { return sendArcFtpPath; }
    // The stored value when, rounded down after adding 0.05, it is 360 / 168 / 24; else -1.
    float GetOneChannelSplitHours() const;
    float GetThreeChannelSplitHours() const;
    float GetR48HSplitHours() const;

    // Display
    uint32_t displayFlag = 0x2110;
    LogFontRecord editorFont;
    uint32_t editorLineSpacing = 20;
    int32_t largeRange = 3600;
    int32_t stdRange = 800;
    std::array<int32_t, 2> largeTemplateBox{240, 100};
    std::array<int32_t, 2> stdTemplateBox{100, 100};
    uint32_t templateFlag = 6;
    int32_t recordListNameStyle = 0;
    int32_t reportNameStyle = 0;
    std::array<uint32_t, 5> autoSampleColors{0x0000FF, 0x0000FF, 0xE16941, 0x006400, 0x006400};
    uint32_t recordColor = 0x800080;
    LogFontRecord recordListFont;
    std::map<std::u16string, std::u16string> beatColors;

    // System
    uint32_t systemFlag = 0x10002;
    NetDriveSetting netDrive;
    int32_t autoSave = 60;
    int32_t crsm = 2;
    std::u16string keldExportPath;
    std::u16string kovAddress;
    uint32_t auditOptions = 0;
    std::u16string auditModuleFile;
    std::u16string qowlAddress, qowlDir, qowlAccount, qowlPassword;
    std::u16string vothHost;
    // The account database's secrets: element "Accounts", stored scrambled.
    AccountSettings accounts;
    uint32_t vothOptions = 0;
    int32_t ndbfsSortBy = 0;
    int32_t ndbfsCountLimit = -1;

    // Print
    uint32_t printFlag = 0x402;
    std::u16string cstPrtTitleFmt, cstPrtInfoPath, cstPrtBtnName, cstPrtDoneFileExt,
        cstPrtPluginName, additionalCPFiles, cstPgNoFmt;
    int32_t printMode = 0;
    int32_t pdfOptimizeMode = 0;
    int32_t cstPrtTextEncoding = 0;
    uint32_t disablePages = 0;

    // Other
    uint32_t otherFlag = 0x41;
    std::u16string entryRuleText;   // "AotoADField"
    std::u16string sendArcFtpPath;  // "SendArcFtpPath"
    float splitHours = -1;          // 24, 48, 72 or -1
    float oneChannelSplitHours = -1;
    float threeChannelSplitHours = -1;
    float r48hSplitHours = -1;
    ArcSetting arc;
    int32_t recFilterField = 0;
    std::u16string recFilterValue;
    int32_t piFocusField = 0;
    std::u16string defaultDataSource, oemPrintRightHeaderLine, oemPrintLeftFootLine,
        oemPrintLogoFileName;
    float oemPrintLogoZoom = -1;
    std::array<float, 2> oemPrintLogoOffset{0, 0};
    uint32_t moreSettingsFlag = 0;
    RhythmCheckSettings rhythm;

    uint16_t toolLanguage = 0;
    std::u16string filePath;
    XmlLiteDoc doc;
};

// The default editor font: the stock GUI font with the face "MS Shell Dlg 2".
const LogFontRecord& DefaultEditorFont();

// Reads `path` into `settings`; see the file note. True when the file was parsed, or when it
// was missing, creation was asked for and the fresh file was written.
bool ReadMiscSettingsXml(uint16_t language, MiscSettings& settings, std::u16string_view path,
                         bool createWhenMissing);
// False when no path is stored; else whether the typed save succeeded.
bool WriteMiscSettingsXml(MiscSettings& settings);

// The network-drive password block: 516 bytes, a 28-bit tick count, then the stored text
// (the scrambled password) from byte 4 with a terminating zero.
std::array<uint8_t, 516> PackNetDrivePassword(std::u16string_view password, uint32_t tick);
// The password of a block; the text ends at its zero or at the end of the block. A text
// that is not in the scrambled form (an older file) is taken as it stands.
std::u16string UnpackNetDrivePassword(const std::array<uint8_t, 516>& block);
