// The program's settings object: what the options sheet edits, loaded once while the main
// frame prepares its window and written back when something changed. It owns the XML
// document used for the configuration and custom-list files, the misc settings, the
// automatic-sample settings and the configuration schemes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "settings/config_scheme.h"
#include "settings/misc_settings.h"
#include "settings/settings_records.h"
#include "core/xml/xml_lite_doc.h"
#include "ecg/auto_sample_settings.h"

// What the settings call in subsystems above them; the program passes its implementation,
// tests pass fakes. The defaults do nothing (the EMG cut-off is kept here until the display
// filter takes it over).
class ISettingsHost {
public:
    virtual ~ISettingsHost() = default;
    virtual void SetRecordFolder(const std::u16string& path);
    // Connects the configured network drive; true when it is connected.
    virtual bool ConnectNetDrive(int /*osClass*/, const NetDriveSetting&) { return false; }
    // The record list keeps to the record database (and listens to record saves) or not.
    virtual void ApplyUseRecordDb(bool) {}
    // The data interface polls its folder while bit 0x1 of the flags is set. The default
    // passes the flags to the polling registered with SetPollingUpdate.
    virtual void UpdatePolling(uint32_t flags);
    virtual void ApplyArcSetting(const ArcSetting&) {}
    virtual void SetStatisticsOption(bool) {}
    // The muscle-noise display filter: it takes a cut-off above 0 and below 200 only.
    virtual float GetEmgCutoff() const { return emgCutoff_; }
    virtual void SetEmgCutoff(float hz) {
        if (hz > 0.0f && hz < 200.0f) emgCutoff_ = hz;
    }

private:
    float emgCutoff_ = 45.0f;
};

// The data interface lives above the settings: it registers here how its polling follows
// the interface flags, and clears it (an empty function) when it goes away.
void SetPollingUpdate(std::function<void(uint32_t flags)> update);

// The combo box of the patient pages and the hookup dialog, as the lists need it.
class IListComboBox {
public:
    virtual ~IListComboBox() = default;
    virtual void SetRedraw(bool on) = 0;
    virtual void ResetContent() = 0;
    virtual int AddString(const std::u16string& text) = 0;
    // Index of the first entry after `start` equal to the text ignoring case, or -1.
    virtual int FindStringExact(int start, const std::u16string& text) const = 0;
    virtual void SetCurSel(int index) = 0;
    virtual int GetCurSel() const = 0;
};

struct DiagnosisGroup {
    std::u16string level1;
    std::vector<std::u16string> level2;
};

// The popup menu of diagnosis phrases as a model the window layer turns into a menu.
struct DiagnosisMenuItem {
    uint32_t id = 0;  // 0 for a sub-menu
    std::u16string text;
    std::vector<DiagnosisMenuItem> items;  // a sub-menu's items
};

struct LeadSet {
    uint32_t mask = 0;
    std::u16string name;
    bool operator==(const LeadSet&) const = default;
};

struct LeadSetLists {
    static constexpr uint32_t kStandardMasks[4] = {7, 56, 448, 3584};
    std::set<uint32_t> threeLeadMasks{7, 56, 448, 3584};
    std::vector<LeadSet> threeLead;
    std::set<uint32_t> customMasks;
    std::vector<LeadSet> custom;
    void Reset();
};

struct CustomReportFields {
    std::u16string customDigString;
    std::array<std::u16string, 10> recFields;  // "RecFieldA" to "RecFieldJ"
    std::u16string cstRptStats = u"TPStatsEx";
    // "HideRptAlyDoc", "HideSVTAALyStd", "HideAlyStd", "HideHRV", "HideBRTach"
    std::array<bool, 5> hide{false, false, true, true, false};
};

// The options of the configuration file's element "Other".
struct OtherOptions {
    bool clearDigWhenReAly = true;
    bool showTempLine = false;
    bool stAlyDef = true;
    bool afRemoveSDef = true;
    bool autoMdfAfBC = false;
    bool enableAero = false;
    bool maxWindow = false;
    bool adjustMinMaxHR = true;
    bool noMdfSVE = true;
    bool useAlyAsFDCh = false;
    bool removeSAX = true;
    bool slInTemp = false;
    bool syncSTEvt = false;
    int32_t mainFreq = 1;
    bool directIC = false;
    bool blFilter = false;
    uint32_t miscFlag = 2;
    bool emgFilter = false;
    bool editStats = false;  // statistics may be edited ("/ES", "/DS")
};

// Options copied from the misc Display flag and name styles for the display, record-list,
// record-name and patient-information code.
struct MiscDisplayOptions {
    bool option1 = false;     // Display 0x1
    bool option10 = false;    // Display 0x10
    bool option80 = false;    // Display 0x80
    bool notOption8 = true;   // Display 0x8 clear
    int32_t count = 6;        // 7 with Display 0x20
    bool recordListNameStyle1 = false;
    bool reportNameStyle1 = false;
};

// The note of a settings change in the program folder while its files are given their names;
// the next start finishes the change when it finds it (os::SaveGroup).
inline constexpr char16_t kSettingsCommitNote[] = u"RQSettings.commit";

class ProgramSettings {
public:
    explicit ProgramSettings(ISettingsHost* host = nullptr);
    ~ProgramSettings();
    ProgramSettings(const ProgramSettings&) = delete;
    ProgramSettings& operator=(const ProgramSettings&) = delete;

    // The folder that holds the settings files: the program folder unless set (tests).
    std::u16string folder;

    std::u16string configName = u"RQConfig";
    bool configChanged = true;
    std::u16string customListName = u"NameString";
    bool customListsChanged = true;
    std::vector<std::u16string> eventNames;
    std::vector<std::u16string> doctorNames;
    std::vector<std::u16string> recorderSeries;
    std::vector<std::u16string> paceModes;
    std::vector<DiagnosisGroup> commonDiagnoses;
    std::u16string schemeName = u"ConfigScheme";
    std::u16string schemeExtension = u".cfg";
    ConfigSchemeSet schemes;
    bool schemesChanged = true;
    int32_t settingsFormat = 1;  // 1 XML; 0 names the ".ini" form of the custom lists
    std::unique_ptr<XmlLiteDoc> doc;
    std::unique_ptr<MiscSettings> misc;
    bool diagnosisMenuStale = true;
    ProgramVersion version;
    std::u16string reportTitle;
    std::u16string recordPath;
    std::u16string backupPath;
    // "SysLang": the language the options chose; empty while none was chosen (the program
    // then speaks the user's language).
    std::u16string languageName;
    int32_t dateFormatSelector = 0;
    uint32_t systemFlags = 0;
    OtherOptions other;
    std::unique_ptr<AutoSampleSettings> autoSamples;
    LeadSetLists leadSets;
    CustomReportFields custom;
    MiscDisplayOptions miscDisplay;
    // Set by the load when a configured folder could not be reached; the path is kept.
    bool recordFolderUnavailable = false;
    bool backupFolderUnavailable = false;
    // The custom texts ("CstText") found in the custom-list file, written back with it.
    std::vector<std::pair<uint32_t, std::u16string>> customTexts;

    ISettingsHost& Host() { return *host_; }

    // The changed settings files (schemes, configuration, custom lists), all or none: see
    // kSettingsCommitNote.
    void SaveChanges();
    bool LoadConfigSchemes();
    bool SaveConfigSchemes();
    bool GetActiveSchemes(ActiveSchemes& out) const { return ::GetActiveSchemes(schemes, out); }
    void SetUseRecordDb(bool on);
    bool IsSystemFlagModeSet() const;
    // The command-line statistics-editing switch: 0 turns editing on, 2 off (the
    // configuration file is written at once in the XML format); 1 stores a fresh "InitES"
    // in "SetupInit.ini" and leaves the object alone. False when a file could not be written.
    bool ApplyEditStatsSwitch(int sw);

    const DiagnosisMenuItem& GetDiagnosisMenu();
    void GetDiagnosisPhrase(uint32_t commandId, std::u16string& text) const;

    std::u16string GetRecordPath() const { return recordPath; }
    std::u16string GetBackupPath() const { return backupPath; }
    std::u16string GetLanguageName() const { return languageName; }
    void SetLanguageName(const std::u16string& name) { languageName = name; }

private:
    ISettingsHost defaultHost_;
    ISettingsHost* host_;
    DiagnosisMenuItem menu_;
    std::map<uint32_t, std::pair<int32_t, int32_t>> menuCommands_;
};

inline constexpr uint32_t kFirstDiagnosisCommand = 5730;

bool LoadAllSettings(ProgramSettings& settings);
void SetDefaultSettings(ProgramSettings& settings);
void ApplySetupDefaults(ProgramSettings& settings, uint16_t& languageId);
bool LoadMiscSettings(ProgramSettings& settings, uint16_t languageId);
std::u16string GetConfigXmlPath(const ProgramSettings& settings);
// The id of the language the settings name, or of the one in use while they name none.
uint16_t LanguageIdInUse(const ProgramSettings& settings);
std::u16string GetCustomListPath(const ProgramSettings& settings, int format);
void ApplyUseRecordDb(ProgramSettings& settings);

bool AddThreeLeadSet(ProgramSettings& settings, uint32_t mask, const std::u16string& name);
bool AddCustomLeadSet(ProgramSettings& settings, uint32_t mask, const std::u16string& name);
void BuildThreeLeadSetList(const ProgramSettings& settings, uint32_t currentMask,
                           std::vector<LeadSet>& list);

void FillListCombo(IListComboBox& combo, const std::vector<std::u16string>& list,
                   const std::u16string& text);
void GetListComboSelection(std::u16string& text, const std::vector<std::u16string>& list,
                           const IListComboBox& combo);

// The configuration file (config_xml.cpp).
bool ReadConfigXml(ProgramSettings& settings, std::u16string_view path);
bool WriteConfigXml(ProgramSettings& settings);
// The "Version" child: attribute "BC" first ("%d"), children "Major" and "Minor"
// ("0x%08X"). Anything missing or unparsable resets the record to the running version and
// gives false.
bool ReadVersionElement(const XmlLiteNode& parent, ProgramVersion& version);
void WriteVersionElement(const ProgramVersion& version, XmlLiteNode& parent);

// The custom-list file (custom_lists.cpp).
bool LoadCustomLists(ProgramSettings& settings);
bool ReadCustomLists(ProgramSettings& settings, std::u16string_view path);
bool ImportLegacyCustomIni(ProgramSettings& settings, std::u16string_view path);
bool WriteCustomLists(ProgramSettings& settings);
void ClearCustomLists(ProgramSettings& settings);
void SetDefaultPaceModes(ProgramSettings& settings);
