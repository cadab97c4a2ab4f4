/*
 * Carries one group of settings between a MiscSettings object and an XML file. A read first sets
 * defaults, then lays the file's values over them section by section, so a value that is absent or
 * does not parse keeps its default; some ranges are checked during or after that. A write builds a
 * new tree from the object and saves it to filePath, which a read records, so the path must be set
 * before a write. Both directions share the object's doc, and they must agree on element names and
 * on the form of passwords, fonts and number pairs.
 */
#include "settings/misc_settings.h"

#include <cmath>
#include <filesystem>

#include "core/file.h"
#include "core/scrambler.h"
#include "settings/save_report.h"
#include "settings/xml_values.h"
#include "core/xml/base64.h"
#include "os/bytes.h"
#include "os/format.h"
#include "os/text.h"

namespace {

// The writer tests these bits to decide whether to emit a section, while the reader takes a
// section that is there whatever the bits say. The default 0x2110 has none of the three set, so a
// changed editor font, template size or list font reaches the file only once its bit is set too.
constexpr uint32_t kDisplayConEdit = 0x2;
constexpr uint32_t kDisplayTemplet = 0x4;
constexpr uint32_t kDisplayRecordListFont = 0x800;

// Compares whole identifiers: 2057 gives false although it shares its low ten bits with 1033,
// which is in the list.
bool IsWesternLanguage(uint16_t lang) {
    for (uint16_t l : {1031, 1033, 1036, 1040, 2070, 3082})
        if (lang == l) return true;
    return false;
}

// Rounds down, but forgives a value just under a whole number: 23.96 becomes 24.01 and gives 24,
// 23.9 becomes 23.95 and gives 23, and 24.9 still gives 24. The marker -1 stays -1.
int32_t RoundSplit(float v) { return static_cast<int32_t>(std::floor(v + 0.05f)); }

// Compares the rounded value but returns the stored one, so 168.02 against 168 gives 168.02; -1
// stands for no split.
float SplitOrNone(float v, int32_t wanted) { return RoundSplit(v) == wanted ? v : -1.0f; }

// Readers that take a value only when the child exists and parses.
void GetU(const XmlLiteNode& p, std::u16string_view name, uint32_t& v) {
    const XmlLiteNode* c = p.FindChild(name);
    // Parsing into a local keeps v intact when the text is not a number.
    uint32_t x;
    if (c && os::ScanOne(c->GetValue(), x)) v = x;
}
void GetI(const XmlLiteNode& p, std::u16string_view name, int32_t& v) {
    const XmlLiteNode* c = p.FindChild(name);
    int32_t x;
    if (c && os::ScanOne(c->GetValue(), x)) v = x;
}
bool GetF(const XmlLiteNode& p, std::u16string_view name, float& v) {
    const XmlLiteNode* c = p.FindChild(name);
    float x;
    if (c && os::ScanOne(c->GetValue(), x)) {
        v = x;
        return true;
    }
    return false;
}
// An element that is present but empty does overwrite v with an empty text. Where an empty element
// should leave the earlier value alone, GetTNonEmpty is used instead.
void GetT(const XmlLiteNode& p, std::u16string_view name, std::u16string& v) {
    if (const XmlLiteNode* c = p.FindChild(name)) v = c->GetValue();
}
void GetTNonEmpty(const XmlLiteNode& p, std::u16string_view name, std::u16string& v) {
    if (const XmlLiteNode* c = p.FindChild(name); c && !c->GetValue().empty()) v = c->GetValue();
}
// A number other than 0 means true, and an absent or unreadable attribute leaves v alone.
// unsignedForm picks the scanner: the NetDrive flags are read as unsigned, those under UVM as
// signed.
bool AttrFlag(const XmlLiteNode& n, const char16_t* name, bool& v, bool unsignedForm) {
    if (unsignedForm) {
        uint32_t x;
        if (!ScanAttributeUInt(n, name, x)) return false;
        v = x != 0;
    } else {
        int32_t x;
        if (!ScanAttributeInt(n, name, x)) return false;
        v = x != 0;
    }
    return true;
}
bool AttrF(const XmlLiteNode& n, const char16_t* name, float& v) {
    std::u16string t;
    float x;
    if (!n.GetAttribute(name, t) || !os::ScanOne(t, x)) return false;
    v = x;
    return true;
}
void GetFont(const XmlLiteNode& p, std::u16string_view name, LogFontRecord& font) {
    const XmlLiteNode* c = p.FindChild(name);
    if (!c) return;
    // 92 bytes is the size of the Windows LOGFONTW record: five 4-byte numbers, eight single bytes
    // and 32 two-byte characters for the face name. If the bytes cannot be read, the font keeps
    // its earlier value.
    std::array<uint8_t, 92> bytes{};
    if (c->GetBinaryValue(bytes)) font = DecodeLogFont(bytes);
}
// The record is stored as Base64 text, and the node is marked B64 so that its content is known to
// be encoded bytes; GetFont reads it back through GetBinaryValue.
void AddFont(XmlLiteNode& p, const char16_t* name, const LogFontRecord& font) {
    const auto bytes = EncodeLogFont(font);
    std::u16string text;
    Base64Encode(bytes.data(), bytes.size(), text);
    XmlLiteNode* c = p.AddChild(name, text.c_str());
    if (c) c->SetDataType(XmlDataType::B64);
}
// For texts whose default is empty. Leaving the element out loses nothing, because a read starts
// from SetDefaults and so ends with the same empty text.
void AddTextIfAny(XmlLiteNode& p, const char16_t* name, const std::u16string& text) {
    if (!text.empty()) AddTextChild(p, name, text);
}
const char16_t* OneZero(bool b) { return b ? u"1" : u"0"; }

void Clamp(int32_t& v, int32_t lo, int32_t hi) { v = v < lo ? lo : (v > hi ? hi : v); }

// Milliseconds from a steady clock, cut to 28 bits, so the value starts again from 0 after
// 268,435,456 ms, about 74.6 hours. It serves as a varying prefix, not as a time to compare.
uint32_t TickCount28() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count()) & 0x0FFFFFFFu;
}

void ReadSystem(const XmlLiteNode& s, MiscSettings& m) {
    GetU(s, u"Flag", m.systemFlag);
    // An interval under 30 is ignored rather than raised to 30: a stored 20 leaves the default of
    // 60, while 30 is accepted.
    int32_t autoSave = 0;
    if (const XmlLiteNode* c = s.FindChild(u"AutoSave"); c && os::ScanOne(c->GetValue(), autoSave) &&
                                                        autoSave >= 30)
        m.autoSave = autoSave;
    GetT(s, u"KELDExportPath", m.keldExportPath);
    if (const XmlLiteNode* nd = s.FindChild(u"NetDrive")) {
        AttrFlag(*nd, u"Enable", m.netDrive.enable, true);
        AttrFlag(*nd, u"UseUP", m.netDrive.useUP, true);
        AttrFlag(*nd, u"FailMsg", m.netDrive.failMsg, true);
        // Path and credentials are read only for an enabled drive, and name and password only with
        // UseUP. The writer nests its conditions in the same way, so saving with the drive
        // disabled drops these details from the file.
        if (m.netDrive.enable) {
            std::u16string drive;
            GetT(*nd, u"LocDrive", drive);
            if (!drive.empty()) m.netDrive.locDrive = os::ToUpperChar(drive[0]);
            GetT(*nd, u"RmtPath", m.netDrive.rmtPath);
            if (m.netDrive.useUP) {
                GetT(*nd, u"UserName", m.netDrive.userName);
                if (const XmlLiteNode* pw = nd->FindChild(u"Password")) {
                    // 516 bytes are a 4-byte tick and 256 two-byte units, the layout that
                    // PackNetDrivePassword builds.
                    std::array<uint8_t, 516> block{};
                    uint32_t length = 0;
                    if (pw->UnpackBinaryValue(block, length))
                        m.netDrive.password = UnpackNetDrivePassword(block);
                }
            }
        }
    }
    if (const XmlLiteNode* a = s.FindChild(u"AuditModule")) {
        ScanAttributeUInt(*a, u"Options", m.auditOptions);
        GetT(*a, u"ModuleFile", m.auditModuleFile);
    }
    if (const XmlLiteNode* q = s.FindChild(u"QOWL")) {
        GetTNonEmpty(*q, u"Address", m.qowlAddress);
        GetTNonEmpty(*q, u"Dir", m.qowlDir);
        GetTNonEmpty(*q, u"Account", m.qowlAccount);
        std::u16string pw;
        GetTNonEmpty(*q, u"Password", pw);
        if (!pw.empty()) m.qowlPassword = UnscrambleString(pw);
    }
    if (const XmlLiteNode* ac = s.FindChild(u"Accounts")) {
        std::u16string stored;
        GetTNonEmpty(*ac, u"AdminInitialPassword", stored);
        if (!stored.empty()) m.accounts.adminInitialPassword = UnscrambleString(stored);
        // GetTNonEmpty leaves its target alone when the element is absent. Without this clear, a
        // file lacking ResetCodeKey would have the administrator password copied into
        // resetCodeKey.
        stored.clear();
        GetTNonEmpty(*ac, u"ResetCodeKey", stored);
        if (!stored.empty()) m.accounts.resetCodeKey = UnscrambleString(stored);
    }
    if (const XmlLiteNode* v = s.FindChild(u"VOTH")) {
        GetTNonEmpty(*v, u"Host", m.vothHost);
        GetU(*v, u"Options", m.vothOptions);
    }
    if (const XmlLiteNode* n = s.FindChild(u"NDBFS")) {
        GetI(*n, u"SortBy", m.ndbfsSortBy);
        GetI(*n, u"CountLimit", m.ndbfsCountLimit);
    }
    GetT(s, u"KOVAddress", m.kovAddress);
    GetI(s, u"CRSM", m.crsm);
}

void ReadSize(const XmlLiteNode& p, std::u16string_view name, std::array<int32_t, 2>& size) {
    const XmlLiteNode* c = p.FindChild(name);
    if (!c) return;
    // Both numbers or neither: "240;100" sets width and height together, while a lone "240"
    // changes nothing.
    int32_t v[2];
    if (ScanNumbers(c->GetValue(), u';', v, 2) == 2) size = {v[0], v[1]};
}

void ReadDisplay(const XmlLiteNode& d, MiscSettings& m) {
    GetU(d, u"Flag", m.displayFlag);
    if (const XmlLiteNode* e = d.FindChild(u"ConEdit")) {
        GetFont(*e, u"Font", m.editorFont);
        GetU(*e, u"LineSpacing", m.editorLineSpacing);
    }
    if (const XmlLiteNode* t = d.FindChild(u"Templet")) {
        GetI(*t, u"LargeRange", m.largeRange);
        GetI(*t, u"StdRange", m.stdRange);
        ReadSize(*t, u"LargeTBSize", m.largeTemplateBox);
        ReadSize(*t, u"StdTBSize", m.stdTemplateBox);
        GetU(*t, u"Flag", m.templateFlag);
    }
    GetI(d, u"NameStyleRM", m.recordListNameStyle);
    GetI(d, u"NameStyleRPT", m.reportNameStyle);
    if (const XmlLiteNode* c = d.FindChild(u"CustASColor"))
        for (int i = 0; i < 5; ++i) GetU(*c, os::Format(u"C%d", i), m.autoSampleColors[i]);
    if (const XmlLiteNode* c = d.FindChild(u"CustRecordColor")) GetU(*c, u"C0", m.recordColor);
    GetFont(d, u"CustRMListFont", m.recordListFont);
    if (const XmlLiteNode* b = d.FindChild(u"CustBeatColors")) {
        for (const XmlLiteNode* c = b->GetFirstChild(); c; c = c->GetNextSibling()) {
            if (c->GetName() != u"BeatColor") continue;
            std::u16string name, value;
            c->GetAttribute(u"Name", name);
            c->GetAttribute(u"Value", value);
            // Both attributes must have text. When a name occurs twice the later value wins, and
            // the value is kept as text without being parsed as a colour.
            if (!name.empty() && !value.empty()) m.beatColors[name] = value;
        }
    }
}

// Accepts 0, 1 and 2. Another number, say 5, is dropped and v keeps its earlier value instead of
// being pulled to the nearest limit.
void ReadChoice(const XmlLiteNode& p, std::u16string_view name, int32_t& v) {
    int32_t x = v;
    GetI(p, name, x);
    if (x >= 0 && x <= 2) v = x;
}

void ReadPrint(const XmlLiteNode& p, MiscSettings& m) {
    GetU(p, u"Flag", m.printFlag);
    GetT(p, u"CstPrtTitleFmt", m.cstPrtTitleFmt);
    GetT(p, u"CstPrtInfoPath", m.cstPrtInfoPath);
    GetT(p, u"CstPrtBtnName", m.cstPrtBtnName);
    GetT(p, u"CstPrtDoneFileExt", m.cstPrtDoneFileExt);
    GetT(p, u"CstPrtPluginName", m.cstPrtPluginName);
    ReadChoice(p, u"PrintMode", m.printMode);
    ReadChoice(p, u"PdfOptimizeMode", m.pdfOptimizeMode);
    GetI(p, u"CstPrtTextEncoding", m.cstPrtTextEncoding);
    GetU(p, u"DisablePages", m.disablePages);
    GetT(p, u"AdditionalCPFiles", m.additionalCPFiles);
    GetT(p, u"CstPgNoFmt", m.cstPgNoFmt);
}

void ReadOther(const XmlLiteNode& o, MiscSettings& m) {
    GetU(o, u"Flag", m.otherFlag);
    // The spelling of this element name is part of the file format; the writer uses the same one,
    // and changing either side alone would lose the stored text.
    GetT(o, u"AotoADField", m.entryRuleText);
    float split = 0;
    if (GetF(o, u"SplitHours", split)) {
        // The three accepted lengths are stored as exact whole numbers: 47.96 rounds to 48 and is
        // kept as 48, while 36 matches none and becomes -1. An absent element leaves the default,
        // which is also -1.
        const int32_t h = RoundSplit(split);
        m.splitHours = (h == 24 || h == 48 || h == 72) ? static_cast<float>(h) : -1.0f;
    }
    // These three are stored as they are in the file; the check against the expected length waits
    // for the getters such as GetOneChannelSplitHours.
    GetF(o, u"OneCH_SplitHours", m.oneChannelSplitHours);
    GetF(o, u"ThreeCH_SplitHours", m.threeChannelSplitHours);
    GetF(o, u"R48H_SplitHours", m.r48hSplitHours);
    if (const XmlLiteNode* ms = o.FindChild(u"MoreSettings")) {
        ScanAttributeUInt(*ms, u"Flag", m.moreSettingsFlag);
        if (const XmlLiteNode* rf = ms->FindChild(u"RecFilter")) {
            ScanAttributeInt(*rf, u"Field", m.recFilterField);
            std::u16string v;
            if (rf->GetAttribute(u"Value", v)) m.recFilterValue = v;
        }
        GetT(*ms, u"DefaultDataSource", m.defaultDataSource);
        GetI(*ms, u"PIFocusField", m.piFocusField);
        GetT(*ms, u"OEM_PrintRightHeaderLine", m.oemPrintRightHeaderLine);
        GetT(*ms, u"OEM_PrintLeftFootLine", m.oemPrintLeftFootLine);
        GetT(*ms, u"OEM_PrintLogoFileName", m.oemPrintLogoFileName);
        GetF(*ms, u"OEM_PrintLogoZoom", m.oemPrintLogoZoom);
        if (const XmlLiteNode* off = ms->FindChild(u"OEM_PrintLogoOffset")) {
            double v[2];
            const int n = ScanNumbers(off->GetValue(), u',', v, 2);
            // "3,5" gives {3, 5}. A single number serves for both parts, so "4" gives {4, 4}.
            if (n == 2) m.oemPrintLogoOffset = {static_cast<float>(v[0]), static_cast<float>(v[1])};
            else if (n == 1) m.oemPrintLogoOffset = {static_cast<float>(v[0]), static_cast<float>(v[0])};
        }
    }
    if (const XmlLiteNode* a = o.FindChild(u"ArcSetting")) {
        int32_t use = 0;
        if (const XmlLiteNode* c = a->FindChild(u"UseSPath"); c && os::ScanOne(c->GetValue(), use))
            m.arc.useSPath = use != 0;
        GetT(*a, u"SPath", m.arc.sPath);
        GetI(*a, u"Naming", m.arc.naming);
        GetT(*a, u"CstSuffix", m.arc.cstSuffix);
        GetI(*a, u"CompressMode", m.arc.compressMode);
        GetT(*a, u"CstNaming", m.arc.cstNaming);
    }
    GetT(o, u"SendArcFtpPath", m.sendArcFtpPath);
    if (const XmlLiteNode* u = o.FindChild(u"UVM")) {
        auto& r = m.rhythm;
        AttrFlag(*u, u"Enable", r.enabled, false);
        if (const XmlLiteNode* c = u->FindChild(u"LRRI_Af")) {
            AttrFlag(*c, u"Enable", r.lrriAfEnabled, false);
            AttrF(*c, u"RRI", r.lrriAfRri);
        }
        if (const XmlLiteNode* c = u->FindChild(u"LRRI_Cnt")) {
            AttrFlag(*c, u"Enable", r.lrriCntEnabled, false);
            AttrF(*c, u"RRI", r.lrriCntRri);
            ScanAttributeInt(*c, u"Count", r.lrriCntCount);
        }
        if (const XmlLiteNode* c = u->FindChild(u"Fast_VT")) {
            AttrFlag(*c, u"Enable", r.fastVtEnabled, false);
            ScanAttributeInt(*c, u"HR", r.fastVtHr);
            AttrF(*c, u"Duration", r.fastVtDuration);
        }
        if (const XmlLiteNode* c = u->FindChild(u"Fast_SA")) {
            AttrFlag(*c, u"Enable", r.fastSaEnabled, false);
            ScanAttributeInt(*c, u"HR", r.fastSaHr);
        }
    }
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid;
// SetDefaults copies it into two fonts that can then change separately.
const LogFontRecord& DefaultEditorFont() {
    static const LogFontRecord font = [] {
        // The stock GUI font: 8 points at 96 pixels per inch, normal weight.
        LogFontRecord f;
        // 8 points * 96 / 72 is 10.67, rounded to 11 pixels. In a Windows font record a negative
        // height means the height of the characters, not of the whole line cell.
        f.height = -11;
        f.weight = 400;
        f.charSet = kDefaultCharSet;
        f.faceName = u"MS Shell Dlg 2";
        return f;
    }();
    return font;
}

// Layout: the tick in bytes 0 to 3, then the scrambled text in two-byte units. The block starts as
// zeros, so 255 units end at byte 513 and the last two bytes remain as the terminator. A text that
// is too long leaves a block that unpacks to an empty password.
std::array<uint8_t, 516> PackNetDrivePassword(std::u16string_view password, uint32_t tick) {
    std::array<uint8_t, 516> block{};
    os::StoreU32(block.data(), tick & 0x0FFFFFFFu);
    const std::u16string stored = ScrambleString(password);
    // 256 units fit after the tick, one of them the terminating zero. A password whose
    // stored form does not fit is not kept at all rather than kept cut.
    if (stored.size() <= 255)
        for (size_t i = 0; i < stored.size(); ++i) os::StoreU16(block.data() + 4 + 2 * i, stored[i]);
    return block;
}

std::u16string UnpackNetDrivePassword(const std::array<uint8_t, 516>& block) {
    std::u16string text;
    for (size_t off = 4; off + 1 < block.size(); off += 2) {
        const char16_t c = static_cast<char16_t>(os::LoadU16(block.data() + off));
        if (!c) break;
        text.push_back(c);
    }
    const std::u16string plain = UnscrambleString(text);
    // Tells the two stored forms apart by a round trip: text that comes back unchanged after being
    // unscrambled and scrambled again is taken as scrambled. This depends on ScrambleString giving
    // the same output for the same input.
    if (!text.empty() && ScrambleString(plain) == text) return plain;
    return text;  // an older file that kept the password as it was typed
}

// Resets the object to what an empty file would give. The loaded document is dropped, so node
// pointers into it become invalid, while filePath survives. toolLanguage goes back to 0, so a
// caller that needs it must copy it first.
void MiscSettings::SetDefaults(uint16_t language) {
    doc.Clear();
    std::u16string keepPath = std::move(filePath);
    MiscSettings& m = *this;
    // For a language in the Western list the result is 0x2190: bit 0x100 is already in 0x2110, so
    // 0x80 is the one that is added.
    m.displayFlag = 0x2110 | (IsWesternLanguage(language) ? 0x180u : 0u);
    m.editorFont = DefaultEditorFont();
    m.editorLineSpacing = 20;
    m.largeRange = 3600;
    m.stdRange = 800;
    m.largeTemplateBox = {240, 100};
    m.stdTemplateBox = {100, 100};
    m.templateFlag = 6;
    m.recordListNameStyle = m.reportNameStyle = 0;
    m.autoSampleColors = {0x0000FF, 0x0000FF, 0xE16941, 0x006400, 0x006400};
    m.recordColor = 0x800080;
    m.recordListFont = DefaultEditorFont();
    m.beatColors.clear();
    m.systemFlag = 0x10002;
    m.netDrive = {};
    m.autoSave = 60;
    m.crsm = 2;
    m.keldExportPath.clear();
    m.kovAddress.clear();
    m.auditOptions = 0;
    m.auditModuleFile.clear();
    m.qowlAddress.clear();
    m.qowlDir.clear();
    m.qowlAccount.clear();
    m.qowlPassword.clear();
    m.accounts = AccountSettings{};
    m.vothHost.clear();
    m.vothOptions = 0;
    m.ndbfsSortBy = 0;
    m.ndbfsCountLimit = -1;
    m.printFlag = 0x402;
    for (auto* t : {&m.cstPrtTitleFmt, &m.cstPrtInfoPath, &m.cstPrtBtnName, &m.cstPrtDoneFileExt,
                    &m.cstPrtPluginName, &m.additionalCPFiles, &m.cstPgNoFmt})
        t->clear();
    m.printMode = m.pdfOptimizeMode = m.cstPrtTextEncoding = 0;
    m.disablePages = 0;
    m.otherFlag = 0x41;
    m.entryRuleText.clear();
    m.sendArcFtpPath.clear();
    // -1 means no split. The writer relies on it to leave out the last three, and the getters
    // return it for an unexpected length.
    m.splitHours = m.oneChannelSplitHours = m.threeChannelSplitHours = m.r48hSplitHours = -1;
    m.arc = {};
    m.recFilterField = 0;
    m.recFilterValue.clear();
    m.piFocusField = 0;
    for (auto* t : {&m.defaultDataSource, &m.oemPrintRightHeaderLine, &m.oemPrintLeftFootLine,
                    &m.oemPrintLogoFileName})
        t->clear();
    m.oemPrintLogoZoom = -1;
    m.oemPrintLogoOffset = {0, 0};
    m.moreSettingsFlag = 0;
    m.rhythm = {};
    m.toolLanguage = 0;
    filePath = std::move(keepPath);
}

// The file's own number stays in the member, so a write gives it back unchanged, while callers of
// these getters see it only when it rounds to the expected 360, 168 or 24.
float MiscSettings::GetOneChannelSplitHours() const { return SplitOrNone(oneChannelSplitHours, 360); }
float MiscSettings::GetThreeChannelSplitHours() const { return SplitOrNone(threeChannelSplitHours, 168); }
float MiscSettings::GetR48HSplitHours() const { return SplitOrNone(r48hSplitHours, 24); }

// Returns false for a file that is absent and not to be created, that does not load, or that has
// no root element; the object then holds defaults. When an absent file is created, the result is
// that of the save.
bool ReadMiscSettingsXml(uint16_t language, MiscSettings& m, std::u16string_view path,
                         bool createWhenMissing) {
    m.filePath = std::u16string(path);
    // This must come before SetDefaults, which sets toolLanguage to 0.
    if (language == 0) language = m.toolLanguage;
    m.SetDefaults(language);
    std::error_code ec;
    if (!std::filesystem::exists(ToPath(path), ec)) {
        if (createWhenMissing) return WriteMiscSettingsXml(m);
        return false;
    }
    if (m.doc.Load(ToPath(path)) != 0) {
        // A second reset, because the failed load may have left something in doc.
        m.SetDefaults(language);
        return false;
    }
    const XmlLiteNode* root = m.doc.GetFirstChild();
    if (!root) return false;
    int32_t tool = 0;
    // The defaults have been chosen by now, so ToolLang from the file does not alter them; it
    // counts when a later call passes language 0.
    if (ScanAttributeInt(*root, u"ToolLang", tool)) m.toolLanguage = static_cast<uint16_t>(tool);
    if (const XmlLiteNode* s = root->FindChild(u"System")) ReadSystem(*s, m);
    if (const XmlLiteNode* d = root->FindChild(u"Display")) ReadDisplay(*d, m);
    // ReadDisplay takes whatever integer it finds, so limits are applied afterwards: a range of 20
    // becomes 50, and a box of "600;20" becomes 500 by 50.
    Clamp(m.largeRange, 50, 10000);
    Clamp(m.stdRange, 50, 10000);
    for (auto* box : {&m.largeTemplateBox, &m.stdTemplateBox})
        for (auto& v : *box) Clamp(v, 50, 500);
    if (const XmlLiteNode* p = root->FindChild(u"Print")) ReadPrint(*p, m);
    if (const XmlLiteNode* o = root->FindChild(u"Other")) ReadOther(*o, m);
    return true;
}

// Writes from the members alone and merges nothing from the loaded document, so elements that the
// readers do not know vanish from the file. The object is not const because its doc is replaced by
// the new tree.
bool WriteMiscSettingsXml(MiscSettings& m) {
    if (m.filePath.empty()) return false;
    auto root = std::make_unique<XmlLiteNode>(u"RQMiscSetting");
    root->SetAttributeInt(u"ToolLang", m.toolLanguage);

    XmlLiteNode* s = root->AddChild(u"System");
    AddUIntChild(*s, u"Flag", m.systemFlag);
    AddSIntChild(*s, u"AutoSave", m.autoSave);
    AddTextChild(*s, u"KELDExportPath", m.keldExportPath);
    XmlLiteNode* nd = s->AddChild(u"NetDrive");
    nd->SetAttribute(u"Enable", OneZero(m.netDrive.enable));
    nd->SetAttribute(u"UseUP", OneZero(m.netDrive.useUP));
    nd->SetAttribute(u"FailMsg", OneZero(m.netDrive.failMsg));
    if (m.netDrive.enable) {
        const char16_t drive[2] = {os::ToUpperChar(m.netDrive.locDrive), 0};
        nd->AddChild(u"LocDrive", drive);
        AddTextChild(*nd, u"RmtPath", m.netDrive.rmtPath);
        if (m.netDrive.useUP) {
            AddTextChild(*nd, u"UserName", m.netDrive.userName);
            XmlLiteNode* pw = nd->AddChild(u"Password");
            pw->SetDataType(XmlDataType::B64C);
            // The tick in front makes the stored bytes differ between saves even when the password
            // is the same. Unpacking skips it.
            pw->PackBinaryValue(PackNetDrivePassword(m.netDrive.password, TickCount28()));
        }
    }
    XmlLiteNode* audit = s->AddChild(u"AuditModule");
    audit->SetAttributeInt(u"Options", static_cast<int32_t>(m.auditOptions));
    AddTextChild(*audit, u"ModuleFile", m.auditModuleFile);
    XmlLiteNode* q = s->AddChild(u"QOWL");
    AddTextChild(*q, u"Address", m.qowlAddress);
    AddTextChild(*q, u"Dir", m.qowlDir);
    AddTextChild(*q, u"Account", m.qowlAccount);
    AddTextChild(*q, u"Password", ScrambleString(m.qowlPassword));
    XmlLiteNode* ac = s->AddChild(u"Accounts");
    AddTextChild(*ac, u"AdminInitialPassword", ScrambleString(m.accounts.adminInitialPassword));
    AddTextChild(*ac, u"ResetCodeKey", ScrambleString(m.accounts.resetCodeKey));
    XmlLiteNode* v = s->AddChild(u"VOTH");
    AddTextIfAny(*v, u"Host", m.vothHost);
    AddUIntChild(*v, u"Options", m.vothOptions);
    XmlLiteNode* n = s->AddChild(u"NDBFS");
    AddSIntChild(*n, u"SortBy", m.ndbfsSortBy);
    AddSIntChild(*n, u"CountLimit", m.ndbfsCountLimit);
    AddTextChild(*s, u"KOVAddress", m.kovAddress);
    AddSIntChild(*s, u"CRSM", m.crsm);

    XmlLiteNode* d = root->AddChild(u"Display");
    AddUIntChild(*d, u"Flag", m.displayFlag);
    if (m.displayFlag & kDisplayConEdit) {
        XmlLiteNode* e = d->AddChild(u"ConEdit");
        AddFont(*e, u"Font", m.editorFont);
        AddUIntChild(*e, u"LineSpacing", m.editorLineSpacing);
    }
    if (m.displayFlag & kDisplayTemplet) {
        XmlLiteNode* t = d->AddChild(u"Templet");
        AddSIntChild(*t, u"LargeRange", m.largeRange);
        AddSIntChild(*t, u"StdRange", m.stdRange);
        // The semicolon is the separator that ReadSize expects; the logo offset further down uses
        // a comma instead.
        t->AddChild(u"LargeTBSize",
                    os::Format(u"%d;%d", m.largeTemplateBox[0], m.largeTemplateBox[1]).c_str());
        t->AddChild(u"StdTBSize", os::Format(u"%d;%d", m.stdTemplateBox[0], m.stdTemplateBox[1]).c_str());
        AddUIntChild(*t, u"Flag", m.templateFlag);
    }
    AddSIntChild(*d, u"NameStyleRM", m.recordListNameStyle);
    AddSIntChild(*d, u"NameStyleRPT", m.reportNameStyle);
    XmlLiteNode* as = d->AddChild(u"CustASColor");
    for (int i = 0; i < 5; ++i) AddUIntChild(*as, os::Format(u"C%d", i).c_str(), m.autoSampleColors[i]);
    XmlLiteNode* rc = d->AddChild(u"CustRecordColor");
    AddUIntChild(*rc, u"C0", m.recordColor);
    if (m.displayFlag & kDisplayRecordListFont) AddFont(*d, u"CustRMListFont", m.recordListFont);
    XmlLiteNode* bc = d->AddChild(u"CustBeatColors");
    for (const auto& [name, value] : m.beatColors) {
        XmlLiteNode* c = bc->AddChild(u"BeatColor");
        SetTextAttribute(*c, u"Name", name);
        SetTextAttribute(*c, u"Value", value);
    }

    XmlLiteNode* p = root->AddChild(u"Print");
    AddUIntChild(*p, u"Flag", m.printFlag);
    AddTextChild(*p, u"CstPrtTitleFmt", m.cstPrtTitleFmt);
    AddTextChild(*p, u"CstPrtInfoPath", m.cstPrtInfoPath);
    AddTextChild(*p, u"CstPrtBtnName", m.cstPrtBtnName);
    AddTextChild(*p, u"CstPrtDoneFileExt", m.cstPrtDoneFileExt);
    AddTextChild(*p, u"CstPrtPluginName", m.cstPrtPluginName);
    AddSIntChild(*p, u"PrintMode", m.printMode);
    AddSIntChild(*p, u"PdfOptimizeMode", m.pdfOptimizeMode);
    AddSIntChild(*p, u"CstPrtTextEncoding", m.cstPrtTextEncoding);
    AddUIntChild(*p, u"DisablePages", m.disablePages);
    AddTextChild(*p, u"AdditionalCPFiles", m.additionalCPFiles);
    AddTextIfAny(*p, u"CstPgNoFmt", m.cstPgNoFmt);

    XmlLiteNode* o = root->AddChild(u"Other");
    AddUIntChild(*o, u"Flag", m.otherFlag);
    AddTextChild(*o, u"AotoADField", m.entryRuleText);
    // Written even when it is -1. On reading, -1 rounds to -1, matches none of 24, 48 and 72, and
    // so stays -1. The other three are left out unless positive, and their default restores the
    // -1.
    o->AddChildFloat(u"SplitHours", m.splitHours);
    if (m.oneChannelSplitHours > 0) o->AddChildFloat(u"OneCH_SplitHours", m.oneChannelSplitHours);
    if (m.threeChannelSplitHours > 0) o->AddChildFloat(u"ThreeCH_SplitHours", m.threeChannelSplitHours);
    if (m.r48hSplitHours > 0) o->AddChildFloat(u"R48H_SplitHours", m.r48hSplitHours);
    XmlLiteNode* ms = o->AddChild(u"MoreSettings");
    ms->SetAttributeUInt(u"Flag", m.moreSettingsFlag);
    XmlLiteNode* rf = ms->AddChild(u"RecFilter");
    rf->SetAttributeInt(u"Field", m.recFilterField);
    SetTextAttribute(*rf, u"Value", m.recFilterValue);
    AddTextIfAny(*ms, u"DefaultDataSource", m.defaultDataSource);
    AddSIntChild(*ms, u"PIFocusField", m.piFocusField);
    AddTextIfAny(*ms, u"OEM_PrintRightHeaderLine", m.oemPrintRightHeaderLine);
    AddTextIfAny(*ms, u"OEM_PrintLeftFootLine", m.oemPrintLeftFootLine);
    AddTextIfAny(*ms, u"OEM_PrintLogoFileName", m.oemPrintLogoFileName);
    // A zoom of 0 is a real value and is written; the default of -1 is not.
    if (m.oemPrintLogoZoom >= 0) ms->AddChildFloat(u"OEM_PrintLogoZoom", m.oemPrintLogoZoom);
    // {0, 0} is the default and needs no element. Two decimals are kept, so 1.234 comes back as
    // 1.23.
    if (m.oemPrintLogoOffset[0] != 0 || m.oemPrintLogoOffset[1] != 0)
        ms->AddChild(u"OEM_PrintLogoOffset",
                     os::Format(u"%.2f,%.2f", m.oemPrintLogoOffset[0], m.oemPrintLogoOffset[1]).c_str());
    XmlLiteNode* a = o->AddChild(u"ArcSetting");
    a->AddChild(u"UseSPath", OneZero(m.arc.useSPath));
    AddTextChild(*a, u"SPath", m.arc.sPath);
    AddSIntChild(*a, u"Naming", m.arc.naming);
    AddTextChild(*a, u"CstSuffix", m.arc.cstSuffix);
    AddSIntChild(*a, u"CompressMode", m.arc.compressMode);
    AddTextChild(*a, u"CstNaming", m.arc.cstNaming);
    AddTextIfAny(*o, u"SendArcFtpPath", m.sendArcFtpPath);
    const auto& r = m.rhythm;
    // Unlike the network drive, these limits are written even when their Enable is 0, so switching
    // a check off and on again keeps its numbers.
    XmlLiteNode* u = o->AddChild(u"UVM");
    u->SetAttribute(u"Enable", OneZero(r.enabled));
    XmlLiteNode* c = u->AddChild(u"LRRI_Af");
    c->SetAttribute(u"Enable", OneZero(r.lrriAfEnabled));
    c->SetAttributeFloat(u"RRI", r.lrriAfRri);
    c = u->AddChild(u"LRRI_Cnt");
    c->SetAttribute(u"Enable", OneZero(r.lrriCntEnabled));
    c->SetAttributeFloat(u"RRI", r.lrriCntRri);
    c->SetAttributeInt(u"Count", r.lrriCntCount);
    c = u->AddChild(u"Fast_VT");
    c->SetAttribute(u"Enable", OneZero(r.fastVtEnabled));
    c->SetAttributeInt(u"HR", r.fastVtHr);
    c->SetAttributeFloat(u"Duration", r.fastVtDuration);
    c = u->AddChild(u"Fast_SA");
    c->SetAttribute(u"Enable", OneZero(r.fastSaEnabled));
    c->SetAttributeInt(u"HR", r.fastSaHr);

    // The old tree is released after the new one is complete, and doc then owns the new one
    // through the moved pointer.
    m.doc.Clear();
    m.doc.AppendChildNode(std::move(root));
    return SaveSettingsDocument(m.doc, m.filePath);
}
