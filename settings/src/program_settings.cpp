/*
 * Loads the program's settings at start, falls back to defaults when the main file gives none,
 * saves pending changes and answers lookups such as the diagnosis menu. LoadAllSettings fixes the
 * order: an interrupted save is finished, the main file is read, the language and then the date
 * format are chosen, and the miscellaneous settings, custom lists and schemes follow. Change flags
 * on the settings object tell SaveChanges what to write. Drive connections and the record folder
 * go through the host, while print, display and record list settings live in shared instances.
 */
#include "settings/program_settings.h"

#include <bit>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "core/appfolder.h"
#include "core/file.h"
#include "core/osclass.h"
#include "settings/ribbon_groups.h"
#include "settings/save_report.h"
#include "os/format.h"
#include "os/ini.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "records/record_analysis_config.h"
#include "records/record_files.h"
#include "records/record_texts.h"
#include "ui/date_format_tables.h"
#include "ui/language.h"
#include "ui/res_string.h"

namespace {

bool IsDirectory(const std::u16string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // With an error code passed in, a folder that cannot be reached gives false instead of an
    // exception.
    return std::filesystem::is_directory(ToPath(path), ec);
}

std::u16string Join(const std::u16string& folder, std::u16string_view name) {
    std::u16string p = folder;
    // A slash is added only where one is missing, and an empty folder leaves the name relative
    // instead of putting it at the root.
    if (!p.empty() && p.back() != u'/' && p.back() != u'\\') p.push_back(u'/');
    p += name;
    return p;
}

struct PollingUpdateSlot {
    std::mutex mutex;
    std::function<void(uint32_t)> update;
};

PollingUpdateSlot& PollingSlot() {
    static PollingUpdateSlot slot;
    return slot;
}

}  // namespace

void SetPollingUpdate(std::function<void(uint32_t flags)> update) {
    auto& slot = PollingSlot();
    std::lock_guard lock(slot.mutex);
    slot.update = std::move(update);
}

void ISettingsHost::UpdatePolling(uint32_t flags) {
    std::function<void(uint32_t)> update;
    {
        auto& slot = PollingSlot();
        std::lock_guard lock(slot.mutex);
        // The callback is copied under the lock and called after its release, so one that calls
        // SetPollingUpdate itself does not deadlock. A callback replaced in between may still run
        // once more.
        update = slot.update;
    }
    if (update) update(flags);
}

void ISettingsHost::SetRecordFolder(const std::u16string& path) { ::SetRecordFolder(path); }

void LeadSetLists::Reset() {
    // Four blocks of three neighbouring bits: 7 is bits 0 to 2, 56 is 3 to 5, 448 is 6 to 8 and
    // 3584 is 9 to 11. As they are in the set from the start, AddThreeLeadSet refuses a user set
    // that repeats one.
    threeLeadMasks = {7, 56, 448, 3584};
    threeLead.clear();
    customMasks.clear();
    custom.clear();
}

ProgramSettings::ProgramSettings(ISettingsHost* host)
    : folder(GetAppFolder()), host_(host ? host : &defaultHost_) {
    doc = std::make_unique<XmlLiteDoc>();
    doc->SetFullEndElements(true);
    misc = std::make_unique<MiscSettings>();
    autoSamples = std::make_unique<AutoSampleSettings>();
    languageName = ui::LoadResStringCopy(120);
    ResetProgramVersion(version);
}

ProgramSettings::~ProgramSettings() {
    doc.reset();
    autoSamples.reset();
    misc.reset();
}

// An empty language name means no fixed choice, so the language active at the time of the call
// decides.
uint16_t LanguageIdInUse(const ProgramSettings& s) {
    return s.languageName.empty() ? ui::GetCurrentLanguageId() : ui::GetLanguageIdByName(s.languageName);
}

std::u16string GetConfigXmlPath(const ProgramSettings& s) { return Join(s.folder, s.configName + u".xml"); }

std::u16string GetCustomListPath(const ProgramSettings& s, int format) {
    // The language abbreviation is part of the file name, so the path is right only once the
    // language has been selected.
    return Join(s.folder, s.customListName + ui::GetCurrentLanguageAbbr() + (format == 0 ? u".ini" : u".xml"));
}

void SetDefaultSettings(ProgramSettings& s) {
    auto& print = GetReportPrintSettings();
    print.margins = {0.3f, 0.3f, 0.3f, 0.5f};
    s.languageName = ui::LoadResStringCopy(120);
    s.recordPath.clear();
    s.backupPath = u"Backup";
    s.systemFlags = 0;
    s.dateFormatSelector = 0;
    s.reportTitle.clear();
    auto& display = GetEcgDisplaySettings();
    display.antiAlias = 1;
    display.std12LfdMask = 1090;
    s.other = OtherOptions{};
    s.custom.hide = {false, false, true, true, false};
    s.autoSamples->SetDefaults(false);
    s.leadSets.Reset();
    ResetProgramVersion(s.version);
    InitRecordListColumns();
    auto& di = GetDataInterfaceSettings();
    di.gdt.Reset(u"HT01", u"Holter01");
    di.hl7Address = 0x7F000001;
    di.hl7Port = 0;
    di.flags = 0;
    RibbonGroupSettings::Instance().ResetControlStates();
    // Must come after systemFlags is cleared, because the host is told the state of its bit 0x1.
    ApplyUseRecordDb(s);
}

void ApplySetupDefaults(ProgramSettings& s, uint16_t& languageId) {
    languageId = 0;
    SetDefaultSettings(s);
    const std::u16string ini = Join(s.folder, u"SetupInit.ini");
    bool selected = false;
    std::error_code ec;
    if (std::filesystem::exists(ToPath(ini), ec)) {
        const std::u16string abbr = os::GetProfileString(u"Setup", u"InitLangAbbr", u"", 256, ToPath(ini));
        if (!abbr.empty()) selected = ui::SelectLanguageByAbbr(abbr) != nullptr;
        // The setup file is meant for one start, so it is removed even when its abbreviation
        // matched no language. A failed removal is ignored.
        std::filesystem::remove(ToPath(ini), ec);
    }
    // The installer's choice is kept; without one the program goes on speaking the user's
    // language, whichever that is at each start, until the options name one.
    if (selected) {
        s.languageName = ui::LoadResStringCopy(120);
    } else {
        ui::SelectLanguageForUser(true);
        s.languageName.clear();
    }
    // Taken after the choice above, since with an empty languageName the result depends on the
    // language just selected.
    languageId = LanguageIdInUse(s);
    if (s.settingsFormat == 1) WriteConfigXml(s);
}

// Derives the display options from the file, then probes the record and backup folders and tries
// the network drive for a missing one. Both paths must be loaded before the call. The result is
// that of reading the file alone; an unreachable folder shows in the two unavailable flags.
bool LoadMiscSettings(ProgramSettings& s, uint16_t languageId) {
    MiscSettings& m = *s.misc;
    const bool result = ReadMiscSettingsXml(languageId, m, Join(s.folder, u"RQMiscSetting.xml"), true);

    const uint32_t d = m.displayFlag;
    s.miscDisplay.option1 = d & 0x1;
    s.miscDisplay.option10 = d & 0x10;
    s.miscDisplay.option80 = d & 0x80;
    // This bit is inverted: a displayFlag of 0x28 makes notOption8 false and count 7, while 0
    // makes it true and count 6.
    s.miscDisplay.notOption8 = !(d & 0x8);
    s.miscDisplay.count = (d & 0x20) ? 7 : 6;
    s.miscDisplay.recordListNameStyle1 = m.recordListNameStyle == 1;
    s.miscDisplay.reportNameStyle1 = m.reportNameStyle == 1;
    // The record list and the reports put the two name boxes together by these.
    SetRecordNameOptions({s.miscDisplay.option80, s.miscDisplay.recordListNameStyle1, s.miscDisplay.reportNameStyle1});

    bool recordOk = IsDirectory(s.recordPath);
    bool backupOk = IsDirectory(s.backupPath);
    if (m.netDrive.enable) {
        auto onDrive = [&m](const std::u16string& p) {
            return p.size() >= 2 && p[0] == m.netDrive.locDrive && p[1] == u':';
        };
        bool connected = false;
        if (!recordOk && onDrive(s.recordPath)) {
            // Set for the attempt, not for its success, so two missing folders on the drive cost
            // one connection attempt. Each folder is probed again afterwards.
            connected = true;
            s.Host().ConnectNetDrive(GetOsClass(), m.netDrive);
            recordOk = IsDirectory(s.recordPath);
        }
        if (!backupOk && onDrive(s.backupPath)) {
            if (!connected) s.Host().ConnectNetDrive(GetOsClass(), m.netDrive);
            backupOk = IsDirectory(s.backupPath);
        }
    }
    // A folder that cannot be reached now (a card reader, a USB disk, a network share that
    // is not up yet) keeps its configured path: it is reported as unavailable instead of
    // being reset, so the setting survives until the folder comes back.
    if (!(m.systemFlag & 0x1) && !(m.systemFlag & 0x20)) {
        // An empty record path and the default backup name are exempt, so neither is reported as
        // unavailable.
        s.recordFolderUnavailable = !s.recordPath.empty() && !recordOk;
        s.backupFolderUnavailable = s.backupPath != u"Backup" && !backupOk;
    }

    s.Host().SetStatisticsOption(m.otherFlag & 0x10);
    s.Host().ApplyArcSetting(m.arc);
    return result;
}

bool LoadAllSettings(ProgramSettings& s) {
    // A change of several files whose commit was cut short is finished first; what saves of
    // an earlier run left when they were killed part-way goes before anything is read or
    // written here.
    os::FinishSaveGroup(ToPath(Join(s.folder, kSettingsCommitNote)));
    for (const std::u16string& file : {GetConfigXmlPath(s), Join(s.folder, u"RQMiscSetting.xml"),
                                       Join(s.folder, s.schemeName + s.schemeExtension)})
        os::RemoveStaleSaveTemps(ToPath(file), true);
    bool configOk = false;
    const std::u16string configPath = GetConfigXmlPath(s);
    std::error_code ec;
    if (std::filesystem::exists(ToPath(configPath), ec)) {
        configOk = ReadConfigXml(s, configPath);
        if (s.configChanged) WriteConfigXml(s);
    }
    // Stays 0 when the main file was read; only ApplySetupDefaults fills it in.
    uint16_t languageId = 0;
    if (configOk) {
        s.Host().SetRecordFolder(s.recordPath);
    } else {
        ApplySetupDefaults(s, languageId);
    }
    if (s.languageName.empty()) ui::SelectLanguageForUser(true);
    else ui::SelectLanguageByName(s.languageName, true);
    ui::InitDateFormatTables();
    // A selector without a table falls back to the table of the language, which is why the
    // language is chosen first.
    if (!ui::SelectDateFormatTable(s.dateFormatSelector)) {
        s.dateFormatSelector = 0;
        ui::SelectDateFormatTableByLanguage();
    }
    LoadMiscSettings(s, languageId);
    // Cleaned here and not in the loop above, because the file name depends on the language just
    // selected.
    os::RemoveStaleSaveTemps(ToPath(GetCustomListPath(s, 1)), true);
    const bool listsOk = LoadCustomLists(s);
    const bool schemesOk = s.LoadConfigSchemes();
    return configOk && listsOk && schemesOk;
}

void ProgramSettings::SaveChanges() {
    // The flags are copied first because SaveConfigSchemes clears its own before the group
    // commits. Without the copies a failed commit could not mark the changes as pending again.
    const bool schemes = schemesChanged;
    const bool config = configChanged && settingsFormat == 1;
    const bool lists = customListsChanged && settingsFormat == 1;
    if (!schemes && !config && !lists) return;
    // The files of one change land together: a date format never goes out with the custom
    // lists of before. A group that cannot commit keeps every change pending.
    const std::u16string note = Join(folder, kSettingsCommitNote);
    bool ok;
    {
        os::SaveGroup group(ToPath(note));
        ok = !schemes || SaveConfigSchemes();
        // The write stands before "&& ok", so a failed file does not keep the next from being
        // tried. The commit still needs all of them to succeed.
        ok = (!config || WriteConfigXml(*this)) && ok;
        ok = (!lists || WriteCustomLists(*this)) && ok;
        ok = ok && group.Commit();
    }
    if (ok) return;
    schemesChanged = schemesChanged || schemes;
    configChanged = configChanged || config;
    customListsChanged = customListsChanged || lists;
    // The single saves may each have succeeded, so the failed group has to be reported here.
    NoteSettingsSave(false, note);
}

bool ProgramSettings::LoadConfigSchemes() {
    bool changed = false;
    const bool ok = ::LoadConfigSchemes(schemes, Join(folder, schemeName + schemeExtension), changed);
    schemesChanged = changed;
    return ok;
}

bool ProgramSettings::SaveConfigSchemes() {
    const std::u16string path = Join(folder, schemeName + schemeExtension);
    const bool ok = NoteSettingsSave(::SaveConfigSchemes(schemes, path), path);
    if (ok) schemesChanged = false;
    return ok;
}

void ApplyUseRecordDb(ProgramSettings& s) { s.Host().ApplyUseRecordDb(s.systemFlags & 0x1); }

void ProgramSettings::SetUseRecordDb(bool on) {
    systemFlags = on ? (systemFlags | 0x1u) : (systemFlags & ~0x1u);
    ApplyUseRecordDb(*this);
}

// A value of 1 only leaves a request in the setup file. The other two are inverted against what
// one might expect: 0 turns editStats on and 2 turns it off. Any other value does nothing and
// counts as success.
bool ProgramSettings::ApplyEditStatsSwitch(int sw) {
    if (sw == 1) {
        // The installer asks for the switch once; the value is the time it was asked, so a
        // repeated request is a fresh value too.
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return os::WriteProfileString(u"Setup", u"InitES", os::Format(u"%lld", static_cast<long long>(now)),
                                      ToPath(Join(folder, u"SetupInit.ini")));
    }
    if (sw != 0 && sw != 2) return true;
    other.editStats = sw == 0;
    configChanged = true;
    return settingsFormat != 1 || WriteConfigXml(*this);
}

bool ProgramSettings::IsSystemFlagModeSet() const {
    const uint32_t f = misc->systemFlag;
    // Bit 0x1 is enough by itself, while 0x20 counts only together with 0x8000: 0x8020 gives true,
    // 0x20 alone false.
    return (f & 0x1) || ((f & 0x20) && (f & 0x8000));
}

bool AddThreeLeadSet(ProgramSettings& s, uint32_t mask, const std::u16string& name) {
    if (std::popcount(mask & 0xFFFu) != 3) return false;
    if (!s.leadSets.threeLeadMasks.insert(mask).second) return false;
    s.leadSets.threeLead.push_back({mask, name});
    return true;
}

bool AddCustomLeadSet(ProgramSettings& s, uint32_t mask, const std::u16string& name) {
    if (!s.leadSets.customMasks.insert(mask).second) return false;
    s.leadSets.custom.push_back({mask, name});
    return true;
}

// Lists the standard sets, then the user's. A current mask found in neither is added at the end
// without a name, so the list contains the current choice in every case.
void BuildThreeLeadSetList(const ProgramSettings& s, uint32_t currentMask, std::vector<LeadSet>& list) {
    list.clear();
    bool found = false;
    for (uint32_t m : LeadSetLists::kStandardMasks) {
        list.push_back({m, {}});
        found = found || m == currentMask;
    }
    for (const auto& set : s.leadSets.threeLead) {
        list.push_back(set);
        found = found || set.mask == currentMask;
    }
    if (!found) list.push_back({currentMask, {}});
}

// Returns the cached menu unless it is marked stale. Ids run upwards from kFirstDiagnosisCommand
// over the entries that can be chosen; a group with sub-entries has id 0 and no command. If group
// 0 has no sub-entries and group 1 has two, the three commands map to {0, -1}, {1, 0} and {1, 1}.
// Code that changes commonDiagnoses must set diagnosisMenuStale, or the ids keep pointing at the
// old positions.
const DiagnosisMenuItem& ProgramSettings::GetDiagnosisMenu() {
    if (!diagnosisMenuStale) return menu_;
    menuCommands_.clear();
    menu_ = {};
    uint32_t id = kFirstDiagnosisCommand;
    for (size_t g = 0; g < commonDiagnoses.size(); ++g) {
        const auto& group = commonDiagnoses[g];
        if (group.level2.empty()) {
            menu_.items.push_back({id, group.level1, {}});
            menuCommands_[id++] = {static_cast<int32_t>(g), -1};
            continue;
        }
        DiagnosisMenuItem sub{0, group.level1, {}};
        for (size_t k = 0; k < group.level2.size(); ++k) {
            sub.items.push_back({id, group.level2[k], {}});
            menuCommands_[id++] = {static_cast<int32_t>(g), static_cast<int32_t>(k)};
        }
        menu_.items.push_back(std::move(sub));
    }
    diagnosisMenuStale = false;
    return menu_;
}

void ProgramSettings::GetDiagnosisPhrase(uint32_t commandId, std::u16string& text) const {
    text.clear();
    const auto it = menuCommands_.find(commandId);
    if (it == menuCommands_.end()) return;
    const auto [g, k] = it->second;
    // The map holds positions, not texts, so both indexes are checked against the lists as they
    // are now. One that no longer fits leaves the text empty.
    if (g < 0 || static_cast<size_t>(g) >= commonDiagnoses.size()) return;
    const auto& group = commonDiagnoses[g];
    if (k == -1) text = group.level1;
    else if (k >= 0 && static_cast<size_t>(k) < group.level2.size()) text = group.level2[k];
}

void FillListCombo(IListComboBox& combo, const std::vector<std::u16string>& list,
                   const std::u16string& text) {
    combo.SetRedraw(false);
    combo.ResetContent();
    // This fixed entry takes position 0, so list[i] sits at i + 1. GetListComboSelection counts on
    // that shift, and the combo must keep the order of insertion.
    combo.AddString(ui::LoadResStringCopy(489));
    for (const auto& item : list) combo.AddString(item);
    int select = 0;
    if (!text.empty()) {
        // The exact match, not the first entry that merely begins with the text.
        const int found = combo.FindStringExact(0, text);
        // Position 0 is the fixed entry and a negative result means no match; both leave the fixed
        // entry selected.
        if (found > 0) select = found;
    }
    combo.SetCurSel(select);
    combo.SetRedraw(true);
}

void GetListComboSelection(std::u16string& text, const std::vector<std::u16string>& list,
                           const IListComboBox& combo) {
    text.clear();
    const int s = combo.GetCurSel();
    // Position 3 yields list[2]; no selection, the fixed entry or a position past the list yields
    // empty text.
    if (s > 0 && static_cast<size_t>(s) <= list.size()) text = list[s - 1];
}
