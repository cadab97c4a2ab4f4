// The configuration file "RQConfig.xml": read leniently (a missing or invalid value keeps
// its default and marks the file changed), written element by element. Element and
// attribute names are the stored ones, misspellings included ("Aligment", "HAligmnet").
#include <filesystem>

#include "core/file.h"
#include "core/reportfont.h"
#include "settings/program_settings.h"
#include "settings/ribbon_groups.h"
#include "settings/save_report.h"
#include "settings/xml_values.h"
#include "os/format.h"
#include "os/text.h"
#include "records/record_analysis_config.h"
#include "records/record_leads.h"
#include "ui/language.h"
#include "ui/res_string.h"

namespace {

// `n` may be null, so a FindChild result can be passed straight in. On false `v` keeps its value,
// which is how callers preload a default.
bool ScanU(const XmlLiteNode* n, uint32_t& v) {
    uint32_t x;
    if (!n || !os::ScanOne(n->GetValue(), x)) return false;
    v = x;
    return true;
}
bool ScanI(const XmlLiteNode* n, int32_t& v) {
    int32_t x;
    if (!n || !os::ScanOne(n->GetValue(), x)) return false;
    v = x;
    return true;
}

// Runs at both exits of ReadConfigXml, so the record defaults follow the display settings and
// flags now in force, whether these were read or are defaults.
void PublishRecordDefaults(const ProgramSettings& s) {
    const auto& d = GetEcgDisplaySettings();
    RecordConfigDefaults r;
    r.threeChannelGains = d.gains;
    r.threeChannelInversion = d.inversion;
    r.std12LeadMask = d.std12LfdMask;
    r.otherFlags = s.other.miscFlag;
    SetRecordConfigDefaults(r);
}

// ---- reading ----

void ReadSystem(const XmlLiteNode& sys, ProgramSettings& s, bool& changed) {
    if (!ScanAttributeUInt(sys, u"SysFlag", s.systemFlags)) {
        s.systemFlags = 0;
        changed = true;
    }
    std::u16string lang;
    // The null default leaves `lang` alone when the element is missing, and the return value tells
    // that case from an element that is present but empty. Missing or unknown names fall back to
    // the name in a string resource.
    const bool named = ReadTextChild(sys, lang, u"SysLang", nullptr, changed);
    if (named && lang.empty()) {
        // No language chosen yet: the program speaks the user's.
        s.languageName.clear();
    } else if (!named || !ui::IsLanguageName(lang)) {
        s.languageName = ui::LoadResStringCopy(120);
        changed = true;
    } else {
        s.languageName = lang;
    }
    ReadTextChild(sys, s.recordPath, u"RecPath", u"", changed);
    ReadTextChild(sys, s.backupPath, u"DefaultPath", u"Backup", changed);
    // On a failed read the helper has already stored 0 and set `changed`, so the range test is
    // only for a number that parsed: 7 becomes 0 and marks the file.
    if (ReadIntChild(sys, s.dateFormatSelector, u"DTFormat", 0, changed) &&
        (s.dateFormatSelector < 0 || s.dateFormatSelector > 5)) {
        s.dateFormatSelector = 0;
        changed = true;
    }
    if (!ReadVersionElement(sys, s.version)) changed = true;
}

// Only the report title goes into `s`; the rest changes the shared print, margin and strip
// settings directly.
void ReadPrint(const XmlLiteNode& p, ProgramSettings& s, bool& changed) {
    ReadTextChild(p, s.reportTitle, u"RptTitle", u"", changed);
    if (const XmlLiteNode* m = p.FindChild(u"RptMargin")) {
        // An empty margin text is accepted and keeps the margins in force. Otherwise four numbers
        // are needed: "10 10 15" applies none of them and marks the file.
        if (!m->GetValue().empty()) {
            double v[4];
            if (ScanNumbers(m->GetValue(), u' ', v, 4) == 4)
                SetReportMargins(static_cast<float>(v[0]), static_cast<float>(v[1]),
                                 static_cast<float>(v[2]), static_cast<float>(v[3]));
            else
                changed = true;
        }
    } else {
        changed = true;
    }
    auto& print = GetPrintSettings();
    // These values stand when Std12LPC is missing, which does not mark the file. 4095 sets the low
    // twelve bits of a mask.
    uint32_t mask = 4095, lspc = 4095;
    uint8_t mode = 2;
    bool ok = true;
    if (const XmlLiteNode* pc = p.FindChild(u"Std12LPC")) {
        int32_t m = 0;
        // The first part that fails stops the rest. With Mode 1 and unreadable text, mode 1 is
        // stored with both masks at 4095, and the file is marked.
        ok = ScanAttributeInt(*pc, u"Mode", m);
        if (ok) mode = static_cast<uint8_t>(m);
        ok = ok && ScanU(pc, mask);
        ok = ok && ScanAttributeUInt(*pc, u"LSPC", lspc);
    }
    if (mode == 1 || mode == 2) {
        print.std12LeadMask = mask;
        print.std12Lspc = lspc;
        print.std12Mode = mode;
    }
    if (!ok || (mode != 1 && mode != 2)) changed = true;

    if (const XmlLiteNode* fd = p.FindChild(u"FDStrip")) {
        uint32_t basic = 0;
        if (!ScanAttributeUInt(*fd, u"Basic", basic) || !SetBasicPrintValues(basic)) changed = true;
        uint32_t page = 0;
        if (ScanU(fd->FindChild(u"PageLength"), page)) print.fdPageLength = static_cast<uint8_t>(page);
        else changed = true;
    } else {
        changed = true;
    }

    // Collected in a local first, so that the shared setting takes the three values together or
    // goes back to its defaults. A missing child keeps the initial value; one that does not parse,
    // or a missing StripSetting, discards them all.
    StripSetting strip;
    bool stripOk = false;
    if (const XmlLiteNode* st = p.FindChild(u"StripSetting")) {
        stripOk = true;
        for (auto [name, field] : {std::pair{u"CurveWidth", &strip.curveWidth},
                                   std::pair{u"GridWidth", &strip.gridWidth}}) {
            if (const XmlLiteNode* c = st->FindChild(name)) {
                float f;
                if (os::ScanOne(c->GetValue(), f)) *field = f;
                else stripOk = false;
            }
        }
        if (const XmlLiteNode* c = st->FindChild(u"GridType")) stripOk = ScanI(c, strip.gridType) && stripOk;
    }
    auto& global = GetStripSetting();
    if (stripOk) {
        global.curveWidth = strip.curveWidth;
        global.gridWidth = strip.gridWidth;
        global.gridType = strip.gridType;
    } else {
        global.SetDefaults();
        changed = true;
    }
    uint32_t zoom = 100;
    // The writer leaves this element out at 100, so its absence is normal and does not mark the
    // file.
    print.htNumFontZoom = ScanU(p.FindChild(u"HTNumFontZoom"), zoom) ? static_cast<int32_t>(zoom) : 100;
    if (!ScanU(p.FindChild(u"MiscFlag"), print.printFlags)) {
        print.printFlags = 32;
        changed = true;
    }
}

// `list` may be null; the check for an empty set list at the end still runs then. An item whose
// text is no number is skipped without marking the file, and one whose first attribute is not Name
// is added with an empty name.
void ReadLeadSetList(const XmlLiteNode* list, ProgramSettings& s, bool threeLead, bool& changed) {
    if (list) {
        for (const XmlLiteNode* c = list->GetFirstChild(); c; c = c->GetNextSibling()) {
            uint32_t mask = 0;
            if (!ScanU(c, mask)) continue;
            std::u16string attrName, name;
            if (!c->GetFirstAttribute(attrName, name) || attrName != u"Name") {
                changed = true;
                name.clear();
            }
            const bool added = threeLead ? AddThreeLeadSet(s, mask, name) : AddCustomLeadSet(s, mask, name);
            if (!added) changed = true;
        }
    }
    // The check looks at the settings, not at the number of items read, so refused sets count as
    // absent. The default 1090 is 1024 + 64 + 2, that is bits 1, 6 and 10.
    const bool empty = threeLead ? s.leadSets.threeLead.empty() : s.leadSets.custom.empty();
    if (empty) {
        if (threeLead) AddThreeLeadSet(s, 1090, {});
        else AddCustomLeadSet(s, 1090, {});
        changed = true;
    }
}

void ReadDisplay(const XmlLiteNode& d, ProgramSettings& s, bool& changed) {
    auto& disp = GetEcgDisplaySettings();
    bool aa = true;
    ReadBoolChild(d, aa, u"AntiAlias", true, changed);
    disp.antiAlias = aa ? 1 : 0;
    if (const XmlLiteNode* srh = d.FindChild(u"SRHFlag")) {
        uint8_t v = 0;
        srh->GetValueByte(v);  // wrong type or text: 0
        // A failed conversion is caught here too, since 0 becomes 1 like any other value outside 1
        // to 3.
        if (v < 1 || v > 3) {
            v = 1;
            changed = true;
        }
        disp.srhFlag = v;
    } else {
        disp.srhFlag = 1;
        changed = true;
    }
    if (const XmlLiteNode* t = d.FindChild(u"ECTheme")) {
        uint32_t v = 2;
        ScanU(t, v);
        disp.colorScheme = (v >= 1 && v <= 3) ? v : 2;
    } else {
        changed = true;
    }
    if (const XmlLiteNode* m = d.FindChild(u"D12LDSM")) {
        uint32_t v = 3, id = 0;
        if (!ScanU(m, v) || !ChannelDisplayModeTextId(v, id)) {
            v = 3;
            changed = true;
        }
        disp.std12ChannelMode = v;
    } else {
        disp.std12ChannelMode = 3;
        changed = true;
    }
    ReadUIntChild(d, disp.std12LfdMask, u"Std12LFD", 1090, changed);
    if (const XmlLiteNode* ls = d.FindChild(u"Std12LS")) {
        ReadLeadSetList(ls->FindChild(u"LS3L"), s, true, changed);
        ReadLeadSetList(ls->FindChild(u"Custom"), s, false, changed);
    } else {
        changed = true;
    }
    // Numbers that do parse are kept even when there are fewer than three: a Gain of "50 200"
    // gives 50, 200 and the default 100, and marks the file.
    std::array<int32_t, 3> gains{100, 100, 100};
    std::array<int32_t, 3> invert{0, 0, 0};
    if (const XmlLiteNode* d3 = d.FindChild(u"D3LS")) {
        for (auto [name, out] : {std::pair{u"Gain", &gains}, std::pair{u"Invert", &invert}}) {
            const XmlLiteNode* c = d3->FindChild(name);
            int32_t v[3];
            const int n = c ? ScanNumbers(c->GetValue(), u' ', v, 3) : 0;
            for (int i = 0; i < n; ++i) (*out)[i] = v[i];
            if (n < 3) changed = true;
        }
    } else {
        changed = true;
    }
    disp.gains = gains;
    for (int i = 0; i < 3; ++i) disp.inversion[i] = static_cast<uint8_t>(invert[i]);
}

// Edits a copy of the current layout and applies it in one go at the end, so values missing from
// the file stay as they are and ApplyRecordListColumns is given a complete layout.
void ReadRecordList(const XmlLiteNode& rm, bool& changed) {
    RecordListLayout copy = GetRecordListLayout();
    int32_t v = 0;
    if (ScanI(rm.FindChild(u"SortColumn"), v)) {
        // A column outside 0 to 29 is ignored: the copy keeps the current one.
        if (v >= 0 && v <= 29) copy.sortColumn = v;
    } else {
        changed = true;
    }
    if (ScanI(rm.FindChild(u"SortOrder"), v)) copy.sortOrder = v != 0;
    else changed = true;
    if (ScanI(rm.FindChild(u"ShowGrid"), v)) copy.showGrid = v != 0;
    else changed = true;
    if (ScanI(rm.FindChild(u"MiscOption"), v)) copy.miscOption = v;
    else changed = true;
    if (const XmlLiteNode* list = rm.FindChild(u"ItemList")) {
        // Cleared only once ItemList is known to exist, so a file without it keeps the current
        // columns.
        copy.columns.clear();
        for (const XmlLiteNode* c = list->GetFirstChild(); c; c = c->GetNextSibling()) {
            // All four numbers must parse; a partly readable column is dropped whole and marks the
            // file.
            RecordListColumn col;
            if (ScanU(c, col.id) && ScanAttributeUInt(*c, u"Width", col.width) &&
                ScanAttributeUInt(*c, u"Aligment", col.alignment) &&
                ScanAttributeUInt(*c, u"HAligmnet", col.headerAlignment))
                copy.columns.push_back(col);
            else
                changed = true;
        }
    } else {
        changed = true;
    }
    if (!ApplyRecordListColumns(copy)) changed = true;
}

// Enable decides how much is read: with GDT off, its texts in memory are left untouched, and an
// unreadable GDT element leaves even the flag as it was. UpdatePolling comes last, when both flags
// are settled.
void ReadDataInterface(const XmlLiteNode& di, ProgramSettings& s, bool& changed) {
    auto& d = GetDataInterfaceSettings();
    const XmlLiteNode* gdt = di.FindChild(u"GDT");
    std::u16string attrName, attrValue;
    uint32_t enable = 0;
    if (gdt && gdt->GetFirstAttribute(attrName, attrValue) && attrName == u"Enable" &&
        os::ScanOne(attrValue, enable)) {
        if (enable) {
            d.flags |= DataInterfaceSettings::kGdtEnabled;
            // With the null default below, a missing text keeps its current value in the copy and
            // marks the file.
            GdtSettings copy = d.gdt;
            for (auto [name, field] :
                 {std::pair{u"Path", &copy.path}, std::pair{u"LocName", &copy.locName},
                  std::pair{u"LocShortName", &copy.locShortName}, std::pair{u"RmtName", &copy.rmtName},
                  std::pair{u"RmtShortName", &copy.rmtShortName}, std::pair{u"CstImport", &copy.cstImport},
                  std::pair{u"CstExport", &copy.cstExport}})
                ReadTextChild(*gdt, *field, name, nullptr, changed);
            int32_t cst = 0;
            if (ScanI(gdt->FindChild(u"CstEnable"), cst)) copy.cstEnable = cst != 0;
            else changed = true;
            // A missing Flag becomes 0 without marking the file, since the helper's report goes
            // into a throwaway variable.
            bool ignored = false;
            ReadUIntChild(*gdt, copy.flag, u"Flag", 0, ignored);
            d.gdt = copy;
        } else {
            d.flags &= ~DataInterfaceSettings::kGdtEnabled;
        }
    } else {
        changed = true;
    }
    // Nothing about HL7 marks the file. An address or port that is missing or does not parse keeps
    // its current value.
    if (const XmlLiteNode* hl7 = di.FindChild(u"HL7")) {
        uint32_t on = 0;
        if (ScanAttributeUInt(*hl7, u"Enable", on)) {
            if (on) d.flags |= DataInterfaceSettings::kHl7Enabled;
            else d.flags &= ~DataInterfaceSettings::kHl7Enabled;
            ScanU(hl7->FindChild(u"IP"), d.hl7Address);
            uint32_t port = 0;
            if (ScanU(hl7->FindChild(u"Port"), port)) d.hl7Port = static_cast<uint16_t>(port);
        }
    }
    s.Host().UpdatePolling(d.flags);
}

// One table of these drives both ReadOther and WriteConfigXml, so an option added to it is read
// and written under the same name. `def` matters only for reading.
struct BoolOption {
    const char16_t* name;
    bool OtherOptions::*field;
    bool def;
};
constexpr BoolOption kOtherBools[] = {
    {u"ClearDigWhenReAly", &OtherOptions::clearDigWhenReAly, true},
    {u"ShowTempLine", &OtherOptions::showTempLine, false},
    {u"STAlyDef", &OtherOptions::stAlyDef, true},
    {u"AFRemoveSDef", &OtherOptions::afRemoveSDef, true},
    {u"AutoMdfAfBC", &OtherOptions::autoMdfAfBC, false},
    {u"RemoveSAX", &OtherOptions::removeSAX, true},
    {u"EnableAero", &OtherOptions::enableAero, false},
    {u"MaxWindow", &OtherOptions::maxWindow, false},
    {u"AdjustMinMaxHR", &OtherOptions::adjustMinMaxHR, true},
    {u"NoMdfSVE", &OtherOptions::noMdfSVE, true},
    {u"UseAlyAsFDCh", &OtherOptions::useAlyAsFDCh, false},
    {u"SLInTemp", &OtherOptions::slInTemp, false},
    {u"SyncSTEvt", &OtherOptions::syncSTEvt, false},
    {u"DirectIC", &OtherOptions::directIC, false},
    {u"BLFilter", &OtherOptions::blFilter, false},
    {u"EditStats", &OtherOptions::editStats, false},
};

void ReadOther(const XmlLiteNode& o, ProgramSettings& s, bool& changed) {
    for (const auto& b : kOtherBools) ReadBoolChild(o, s.other.*(b.field), b.name, b.def, changed);
    if (ReadIntChild(o, s.other.mainFreq, u"MainFreq", 1, changed) &&
        (s.other.mainFreq < 0 || s.other.mainFreq > 2)) {
        s.other.mainFreq = 1;
        changed = true;
    }
    ReadUIntChild(o, s.other.miscFlag, u"MiscFlag", 2, changed);
    const XmlLiteNode* filter = o.FindChild(u"Filter");
    if (!filter) {
        changed = true;
        return;
    }
    const XmlLiteNode* emg = filter->FindChild(u"EMG");
    const XmlLiteNode* co = emg ? emg->FindChild(u"COFreq") : nullptr;
    // A Filter without EMG or COFreq leaves the filter state alone and does not mark the file,
    // unlike a missing Filter.
    if (!co) return;
    std::u16string en;
    int32_t on = 0;
    if (co->GetAttribute(u"Enable", en) && !en.empty() && os::ScanOne(en, on)) s.other.emgFilter = on != 0;
    float hz = 0;
    // The cutoff is read only while the filter is on, because WriteConfigXml stores an empty text
    // when it is off.
    if (s.other.emgFilter && os::ScanOne(co->GetValue(), hz)) s.Host().SetEmgCutoff(hz);
}

// `count` is the number of limits accepted. If it differs from the number of categories, the file
// is marked, and the next save writes an element for every category. A child whose name is no
// category is passed over.
void ReadAutoStrip(const XmlLiteNode& a, ProgramSettings& s, bool& changed) {
    int count = 0;
    bool any = false;
    for (const XmlLiteNode* c = a.GetFirstChild(); c; c = c->GetNextSibling()) {
        any = true;
        const int cat = AutoSampleIndexFromName(c->GetName());
        uint32_t v = 0;
        if (cat >= 0 && cat < kAutoSampleCategoryCount && ScanU(c, v) && s.autoSamples->SetLimit(cat, v))
            ++count;
    }
    if (!any || count != kAutoSampleCategoryCount) changed = true;
    int32_t mode = 0;
    if (!ScanI(a.FindChild(u"SortBy"), mode)) {
        s.autoSamples->SetMode(1);
        changed = true;
    } else if (!s.autoSamples->SetMode(mode)) {
        changed = true;
    }
}

// Names, defaults and s.custom.hide share one index, so an entry must be added or moved in all of
// them, along with the loop limit of 5 in the reader and the writer.
constexpr const char16_t* kHideNames[5] = {u"HideRptAlyDoc", u"HideSVTAALyStd", u"HideAlyStd",
                                           u"HideHRV", u"HideBRTach"};
constexpr bool kHideDefaults[5] = {false, false, true, true, false};

// ---- writing ----

void WriteLeadSets(XmlLiteNode& parent, const std::vector<LeadSet>& sets) {
    for (const auto& set : sets) {
        XmlLiteNode* item = AddUIntChild(parent, u"Item", set.mask);
        SetTextAttribute(*item, u"Name", set.name);
    }
}

}  // namespace

// Parses into a local and copies it only when build, major and minor are all valid, so `version`
// is never a mix: it is either the stored one or what ResetProgramVersion gives.
bool ReadVersionElement(const XmlLiteNode& parent, ProgramVersion& version) {
    const XmlLiteNode* v = parent.FindChild(u"Version");
    if (v) {
        std::u16string attrName, attrValue;
        ProgramVersion read;
        const XmlLiteNode* ma = v->FindChild(u"Major");
        const XmlLiteNode* mi = v->FindChild(u"Minor");
        auto hex = [](const XmlLiteNode* n, uint32_t& out) {
            const std::u16string& t = n->GetValue();
            // The size test comes first, so both prefix characters exist and at least one
            // character follows them. "0x00000102" passes "00000102" on and gives 258.
            return t.size() > 2 && t[0] == u'0' && t[1] == u'x' &&
                   os::ScanOneHex(std::u16string_view(t).substr(2), out);
        };
        if (ma && mi && v->GetFirstAttribute(attrName, attrValue) && attrName == u"BC" &&
            os::ScanOne(attrValue, read.build) && hex(ma, read.major) && hex(mi, read.minor)) {
            version = read;
            return true;
        }
    }
    ResetProgramVersion(version);
    return false;
}

// ReadVersionElement rejects numbers without the 0x prefix, so it has to stay in the format; 258
// is written as 0x00000102.
void WriteVersionElement(const ProgramVersion& version, XmlLiteNode& parent) {
    XmlLiteNode* ver = parent.AddChild(u"Version");
    ver->SetAttributeInt(u"BC", version.build);
    ver->AddChild(u"Major", os::Format(u"0x%08X", version.major).c_str());
    ver->AddChild(u"Minor", os::Format(u"0x%08X", version.minor).c_str());
}

// Puts defaults in place, then lets each section overwrite its part. Returns false only when there
// is no document to read; gaps in a readable one still return true but set s.configChanged, which
// tells that the file should be written anew.
bool ReadConfigXml(ProgramSettings& s, std::u16string_view path) {
    bool changed = false;
    s.diagnosisMenuStale = true;
    // Must come before the parsing, because several readers leave a value untouched when its
    // element is missing or bad.
    SetDefaultSettings(s);
    std::error_code ec;
    // The order matters: Load runs only for an existing file, and the root is looked at only after
    // a successful load.
    if (!std::filesystem::exists(ToPath(path), ec) || s.doc->Load(ToPath(path)) != 0 ||
        !s.doc->GetFirstChild()) {
        s.configChanged = true;
        PublishRecordDefaults(s);
        return false;
    }
    const XmlLiteNode& root = *s.doc->GetFirstChild();
    auto section = [&](std::u16string_view name) {
        const XmlLiteNode* n = root.FindChild(name);
        if (!n) changed = true;
        return n;
    };
    if (auto* n = section(u"System")) ReadSystem(*n, s, changed);
    if (auto* n = section(u"Print")) ReadPrint(*n, s, changed);
    if (auto* n = section(u"Display")) ReadDisplay(*n, s, changed);
    if (auto* n = section(u"RMSetting")) ReadRecordList(*n, changed);
    if (auto* n = section(u"DataInterface")) ReadDataInterface(*n, s, changed);
    // Called even without an RGSetting element, in which case it is handed null. It comes after
    // ReadSystem, because LanguageIdInUse takes the settings whose language name that reader
    // stores.
    if (!ReadRibbonGroupSettings(RibbonGroupSettings::Instance(), root.FindChild(u"RGSetting"),
                                 LanguageIdInUse(s)))
        changed = true;
    if (auto* n = section(u"Other")) ReadOther(*n, s, changed);
    if (auto* n = section(u"Misc")) {
        uint32_t mask = 0;
        if (!ScanU(n->FindChild(u"D12LAlyLead"), mask) || !SetDefaultDisplayLeads(mask)) changed = true;
    }
    if (auto* n = section(u"AutoStrip")) ReadAutoStrip(*n, s, changed);
    if (auto* n = section(u"Custom")) {
        for (int i = 0; i < 5; ++i) ReadBoolChild(*n, s.custom.hide[i], kHideNames[i], kHideDefaults[i], changed);
        if (!n->FindChild(u"CustomPIC")) changed = true;
    }
    s.configChanged = changed;
    ApplyUseRecordDb(s);
    PublishRecordDefaults(s);
    return true;
}

// Builds the whole tree beside s.doc and swaps it in at the end. The version is reset first, so
// the file carries the one ResetProgramVersion supplies and not the one read earlier.
bool WriteConfigXml(ProgramSettings& s) {
    ResetProgramVersion(s.version);
    auto root = std::make_unique<XmlLiteNode>(u"RQConfig");

    XmlLiteNode* sys = root->AddChild(u"System");
    sys->SetAttributeUInt(u"SysFlag", s.systemFlags);
    AddTextChild(*sys, u"SysLang", s.languageName);
    AddTextChild(*sys, u"RecPath", s.recordPath);
    AddTextChild(*sys, u"DefaultPath", s.backupPath);
    AddIntChild(*sys, u"DTFormat", s.dateFormatSelector);
    WriteVersionElement(s.version, *sys);

    const auto& print = GetPrintSettings();
    const auto& margins = GetReportPrintSettings().margins;
    XmlLiteNode* p = root->AddChild(u"Print");
    AddTextChild(*p, u"RptTitle", s.reportTitle);
    p->AddChild(u"RptMargin", os::Format(u"%.2f %.2f %.2f %.2f", margins[0], margins[1], margins[2],
                                         margins[3]).c_str());
    XmlLiteNode* pc = AddUIntChild(*p, u"Std12LPC", print.std12LeadMask);
    pc->SetAttributeInt(u"Mode", print.std12Mode);
    pc->SetAttributeUInt(u"LSPC", print.std12Lspc);
    XmlLiteNode* fd = p->AddChild(u"FDStrip");
    // Packs the four values lowest first: 1, 2, 3, 4 become 0x04030201. The last is widened to
    // unsigned before the shift, since 128 or more shifted by 24 as a signed int would reach the
    // sign bit.
    const uint32_t basic = print.fdBasic[0] | (print.fdBasic[1] << 8) | (print.fdBasic[2] << 16) |
                           (static_cast<uint32_t>(print.fdBasic[3]) << 24);
    fd->SetAttributeUInt(u"Basic", basic);
    AddUIntChild(*fd, u"PageLength", print.fdPageLength);
    const auto& strip = GetStripSetting();
    XmlLiteNode* st = p->AddChild(u"StripSetting");
    st->AddChild(u"CurveWidth", os::Format(u"%.2f", strip.curveWidth).c_str());
    // Four decimals where the curve width has two: 0.0625 would otherwise come back as 0.06.
    st->AddChild(u"GridWidth", os::Format(u"%.4f", strip.gridWidth).c_str());
    AddSIntChild(*st, u"GridType", strip.gridType);
    if (print.htNumFontZoom != 100) AddSIntChild(*p, u"HTNumFontZoom", print.htNumFontZoom);
    AddUIntChild(*p, u"MiscFlag", print.printFlags);

    const auto& disp = GetEcgDisplaySettings();
    XmlLiteNode* d = root->AddChild(u"Display");
    AddBoolChild(*d, u"AntiAlias", disp.antiAlias != 0);
    AddByteChild(*d, u"SRHFlag", disp.srhFlag);
    AddUIntChild(*d, u"ECTheme", disp.colorScheme);
    AddUIntChild(*d, u"D12LDSM", disp.std12ChannelMode);
    AddUIntChild(*d, u"Std12LFD", disp.std12LfdMask);
    XmlLiteNode* ls = d->AddChild(u"Std12LS");
    WriteLeadSets(*ls->AddChild(u"LS3L"), s.leadSets.threeLead);
    WriteLeadSets(*ls->AddChild(u"Custom"), s.leadSets.custom);
    XmlLiteNode* d3 = d->AddChild(u"D3LS");
    d3->AddChild(u"Gain", os::Format(u"%d %d %d", disp.gains[0], disp.gains[1], disp.gains[2]).c_str());
    d3->AddChild(u"Invert", os::Format(u"%d %d %d", disp.inversion[0], disp.inversion[1],
                                       disp.inversion[2]).c_str());

    const auto& layout = GetRecordListLayout();
    XmlLiteNode* rm = root->AddChild(u"RMSetting");
    AddUIntChild(*rm, u"SortColumn", static_cast<uint32_t>(layout.sortColumn));
    AddUIntChild(*rm, u"SortOrder", layout.sortOrder ? 1 : 0);
    AddUIntChild(*rm, u"ShowGrid", layout.showGrid ? 1 : 0);
    AddUIntChild(*rm, u"MiscOption", static_cast<uint32_t>(layout.miscOption));
    XmlLiteNode* items = rm->AddChild(u"ItemList");
    for (const auto& c : layout.columns) {
        XmlLiteNode* item = AddUIntChild(*items, u"Item", c.id);
        item->SetAttributeInt(u"Width", static_cast<int32_t>(c.width));
        item->SetAttributeInt(u"Aligment", static_cast<int32_t>(c.alignment));
        item->SetAttributeInt(u"HAligmnet", static_cast<int32_t>(c.headerAlignment));
    }

    const auto& di = GetDataInterfaceSettings();
    XmlLiteNode* dif = root->AddChild(u"DataInterface");
    XmlLiteNode* gdt = dif->AddChild(u"GDT");
    const bool gdtOn = di.flags & DataInterfaceSettings::kGdtEnabled;
    gdt->SetAttributeInt(u"Enable", gdtOn ? 1 : 0);
    // The texts are written only while GDT is on, so saving with it off drops them from the file,
    // though they stay in memory.
    if (gdtOn) {
        AddTextChild(*gdt, u"Path", di.gdt.path);
        AddTextChild(*gdt, u"LocName", di.gdt.locName);
        AddTextChild(*gdt, u"LocShortName", di.gdt.locShortName);
        AddTextChild(*gdt, u"RmtName", di.gdt.rmtName);
        AddTextChild(*gdt, u"RmtShortName", di.gdt.rmtShortName);
        AddTextChild(*gdt, u"CstImport", di.gdt.cstImport);
        AddTextChild(*gdt, u"CstExport", di.gdt.cstExport);
        AddSIntChild(*gdt, u"CstEnable", di.gdt.cstEnable ? 1 : 0);
        AddUIntChild(*gdt, u"Flag", di.gdt.flag);
    }
    XmlLiteNode* hl7 = dif->AddChild(u"HL7");
    const bool hl7On = di.flags & DataInterfaceSettings::kHl7Enabled;
    hl7->SetAttribute(u"Enable", hl7On ? u"1" : u"0");
    if (hl7On) {
        AddUIntChild(*hl7, u"IP", di.hl7Address);
        AddSIntChild(*hl7, u"Port", di.hl7Port);
    }

    WriteRibbonGroupSettings(RibbonGroupSettings::Instance(), root->AddChild(u"RGSetting"));

    XmlLiteNode* o = root->AddChild(u"Other");
    for (const auto& b : kOtherBools) AddBoolChild(*o, b.name, s.other.*(b.field));
    AddIntChild(*o, u"MainFreq", s.other.mainFreq);
    AddUIntChild(*o, u"MiscFlag", s.other.miscFlag);
    // The formatted string is a temporary that lives until the end of this statement; keeping its
    // c_str() in a variable for a later call would leave a dangling pointer.
    XmlLiteNode* co = o->AddChild(u"Filter")->AddChild(u"EMG")->AddChild(
        u"COFreq", s.other.emgFilter ? os::Format(u"%.2f", s.Host().GetEmgCutoff()).c_str() : u"");
    co->SetOnlyAttribute(u"Enable", s.other.emgFilter ? u"1" : u"0");

    XmlLiteNode* misc = root->AddChild(u"Misc");
    // Bit n stands for lead n: leads 1 and 10 give 2 + 1024 = 1026. Numbers outside 0 to 11 are
    // left out, which also keeps the shift in range.
    uint32_t leads = 0;
    for (int32_t lead : GetAnalysisLeads())
        if (lead >= 0 && lead < 12) leads |= 1u << lead;
    AddUIntChild(*misc, u"D12LAlyLead", leads);

    XmlLiteNode* as = root->AddChild(u"AutoStrip");
    for (int i = 0; i < kAutoSampleCategoryCount; ++i) {
        std::u16string name;
        uint32_t limit = 0;
        AutoSampleNameFromIndex(i, name);
        s.autoSamples->GetLimit(i, limit);
        AddSIntChild(*as, name.c_str(), static_cast<int32_t>(limit));
    }
    AddSIntChild(*as, u"SortBy", s.autoSamples->Mode());

    XmlLiteNode* cu = root->AddChild(u"Custom");
    for (int i = 0; i < 5; ++i) AddBoolChild(*cu, kHideNames[i], s.custom.hide[i]);
    // An empty "CustomPIC", so a file this writer made is not found lacking at every start.
    cu->AddChild(u"CustomPIC");

    // The old tree goes only now that the new one is complete. Ownership of `root` passes to the
    // document, so `root` must not be used after the append.
    s.doc->Clear();
    s.doc->SetFullEndElements(true);
    s.doc->AppendChildNode(std::move(root));
    const bool saved = SaveSettingsDocument(*s.doc, GetConfigXmlPath(s));
    // A failed save keeps the flag, so the change is written at the next save.
    s.configChanged = !saved;
    return saved;
}
