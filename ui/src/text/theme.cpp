/*
 * Holds the theme colours, resource file name and scroll bar style, and reads and writes them as
 * an XML theme file. LoadTheme drives the rest: it sets the defaults, lets ReadThemeSetting put
 * the file's values over them, and writes the file anew when it is absent, unreadable or
 * incomplete. Colours are kept as ARGB in one table, while SetThemeColor and the file parser work
 * with COLORREF, which has red in the low byte. The table, the key map and ThemeState are shared
 * by these functions without a lock.
 */
#include "ui/theme.h"

#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "core/appfolder.h"
#include "core/file.h"
#include "core/file_helpers.h"
#include "core/xml/xml_lite_doc.h"
#include "os/format.h"
#include "os/text.h"

namespace ui {

namespace {

struct KeyDefault {
    const char16_t* key;
    uint32_t argb;  // entry 0 is filled from the kit, entry 7 has none
};

// The position of a row is the colour's index in ThemeColorTable, so moving a row changes which
// colour a key names.
constexpr std::array<KeyDefault, kThemeColorCount> kKeys = {{
    {u"TQC_PaneBkgnd", 0},
    {u"TQC_DlgLightBkgnd", 0xFFE1EDFC},
    {u"TQC_ClmChartBorder", 0xFF8899B0},
    {u"TQC_ClmChartBkSt", 0xFFF5F5F5},
    {u"TQC_ClmChartBkEd", 0xFFC5D5EC},
    {u"TQC_ClmMarkerRangeSt", 0xFFFEFCF0},
    {u"TQC_ClmMarkerRangeEd", 0xFFF4E2C6},
    {u"TQC_ClmTopXStMarker", 0},
    {u"TQC_ClmTopXEdMarker", 0xFF0000FF},
    {u"TQC_EvtAPBTxt", 0xFF008000},
    {u"TQC_EvtPVCTxt", 0xFFFF0000},
    {u"TQC_EvtPAUSETxt", 0xFF000000},
    {u"TQC_EvtABHRTxt", 0xFF800080},
    {u"TQC_EvtSTTxt", 0xFF4169E1},
    {u"TQC_EvtUserEvtTxt", 0xFFFFFFFF},
    {u"TQC_EvtAFTxt", 0xFFFF4500},
    {u"TQC_TempViewBeatInfoTxt", 0xFF008B8B},
    {u"TQC_TempViewECGChartTxt", 0xFFFFFFFF},
    {u"TQC_TempViewTempCtrlTxt", 0xFFFF6347},
    {u"TQC_RptCtrlGrid", 0xFFEAE9E1},
    {u"TQC_GroupBoxTitle", 0xFFB8CFE9},
    {u"TQC_GroupBoxBorder", 0xFF7699C7},
    {u"TQC_PoincareChartPoint", 0xFF009620},
    {u"TQC_RRChartPoint", 0xFF009620},
    {u"TQC_HRChartPoint", 0xFF009620},
    {u"TQC_TendChartBk", 0xFFE2EFFF},
    {u"TQC_TendTitle", 0xFF083772},
    {u"TQC_TendSTLine", 0xFF009620},
    {u"TQC_TendHRLine", 0xFFFF0000},
    {u"TQC_TendHistSTRptPlus", 0xFFF9CA81},
    {u"TQC_TendHistSTRptMinus", 0xFF7CAFF5},
    {u"TQC_PrintBack", 0xFFF6F6F6},
    {u"TQC_UnEditRptBk", 0xFF7F7F7F},
    {u"TQC_ViewCustom1", 0xFFC1D9F1},
    {u"TQC_TempCtrlBkSt", 0xFFD6E3F2},
    {u"TQC_TempCtrlBkEd", 0xFFDBEBF8},
    {u"TQC_TempCtrlBorderSt", 0xFF808080},
    {u"TQC_TempCtrlBorderEd", 0xFF808080},
    {u"TQC_AFMarkerNormSt", 0xFFD416D0},
    {u"TQC_AFMarkerNormEd", 0xFFF38EF0},
    {u"TQC_AFMarkerHLSt", 0xFF5FEE32},
    {u"TQC_AFMarkerHLEd", 0xFF27E722},
    {u"TQC_AFMarkerFcsSt", 0xFFFFFB1F},
    {u"TQC_AFMarkerFcsEd", 0xFFFFFB64},
}};
constexpr int kNoDefaultIndex = 7;
constexpr int32_t kDefaultSBStyle = 5;
constexpr const char16_t* kDefaultResFile = u"Office2007.dll";

// Starts with the keys of kKeys and can grow through AddThemeColorKey. std::less<> lets find take
// a string view without building a string.
std::map<std::u16string, int, std::less<>>& KeyMap() {
    static std::map<std::u16string, int, std::less<>> map = [] {
        std::map<std::u16string, int, std::less<>> m;
        for (int i = 0; i < kThemeColorCount; ++i) m.emplace(kKeys[i].key, i);
        return m;
    }();
    return map;
}

std::function<uint32_t()>& PaneBackgroundSource() {
    static std::function<uint32_t()> source;
    return source;
}

struct ThemeState {
    std::filesystem::path path;
    std::unique_ptr<XmlLiteDoc> doc = std::make_unique<XmlLiteDoc>();
    std::u16string resFile = kDefaultResFile;
    int32_t sbStyle = kDefaultSBStyle;
};

// Built on first use, so other static objects can call it during start-up.
ThemeState& State() {
    static ThemeState state;
    return state;
}

// A path set earlier through SetThemeFilePath is kept. The file name is joined on as plain text,
// so the application folder has to end in a separator.
void EnsureThemePath() {
    if (State().path.empty()) State().path = ToPath(GetAppFolder() + u"Theme/Default.tml");
}

// "r,g,b", each a decimal number 0..255.
bool ParseColorText(std::u16string_view text, uint32_t& colorref) {
    uint32_t parts[3];
    for (int i = 0; i < 3; ++i) {
        // The last part takes all the remaining text, so a fourth number fails on its comma, which
        // is not a digit.
        const size_t comma = i < 2 ? text.find(u',') : std::u16string_view::npos;
        if (i < 2 && comma == std::u16string_view::npos) return false;
        const std::u16string_view part = text.substr(0, comma);
        const std::u16string_view digits = os::Trim(part);
        if (digits.empty()) return false;
        uint32_t v = 0;
        for (char16_t c : digits) {
            if (c < u'0' || c > u'9') return false;
            v = v * 10 + (c - u'0');
            // Checking after each digit also keeps v from overflowing on a long row of digits.
            if (v > 255) return false;
        }
        parts[i] = v;
        text = i < 2 ? text.substr(comma + 1) : std::u16string_view{};
    }
    // Red goes into the low byte: "255, 128,0" gives 0x0080FF.
    colorref = parts[0] | (parts[1] << 8) | (parts[2] << 16);
    return true;
}

// strtol base 10: leading white space, a sign, at least one digit; what follows is ignored.
bool ParseDecimal(std::u16string_view text, int64_t& value) {
    size_t i = 0;
    while (i < text.size() && os::IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    const size_t first = i;
    int64_t v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Stops before the multiplication could pass INT64_MAX, whatever the next digit is. A few
        // values at the very top of the range are refused as well.
        if (v > (INT64_MAX - 9) / 10) return false;  // overflow
        v = v * 10 + (text[i] - u'0');
    }
    // No digit was read, as for "-" or an empty text. " 12abc" passes and gives 12.
    if (i == first) return false;
    value = negative ? -v : v;
    return true;
}

// Skips nameless nodes and those whose name starts with a question mark, such as an XML
// declaration. Null when no other node is there.
const XmlLiteNode* RootElement(const XmlLiteDoc& doc) {
    const XmlLiteNode* root = doc.GetFirstChild();
    while (root && (root->GetName().empty() || root->GetName()[0] == u'?')) root = root->GetNextSibling();
    return root;
}

}  // namespace

// All entries are zero until SetDefaultThemeColors or SetThemeColor fills them.
ThemeColorTable& GetThemeColorTable() {
    static ThemeColorTable table{};
    return table;
}

uint32_t GetThemeColor(int index) {
    return index >= 0 && index < kThemeColorCount ? GetThemeColorTable()[index] : 0;
}

// Swaps red and blue and makes the colour opaque: 0x0080FF gives 0xFFFF8000.
uint32_t ArgbFromColorref(uint32_t colorref) {
    return 0xFF000000u | ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

// The reverse of ArgbFromColorref. The alpha byte is dropped.
uint32_t ColorrefFromArgb(uint32_t argb) {
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
}

bool SetThemeColor(uint32_t colorref, int index) {
    if (index < 0 || index >= kThemeColorCount) return false;
    GetThemeColorTable()[index] = ArgbFromColorref(colorref);
    return true;
}

void SetPaneBackgroundSource(std::function<uint32_t()> colorref) { PaneBackgroundSource() = std::move(colorref); }

// Entry kNoDefaultIndex is passed over and keeps the value it had before the call.
void SetDefaultThemeColors() {
    ThemeColorTable& table = GetThemeColorTable();
    for (int i = 1; i < kThemeColorCount; ++i)
        if (i != kNoDefaultIndex) table[i] = kKeys[i].argb;
    const auto& source = PaneBackgroundSource();
    // The pane background is asked for on each call, so a changed source takes effect here.
    // Without a source it is a grey whose bytes are equal, so their order does not matter.
    SetThemeColor(source ? source() : 0xF0F0F0u, kThemePaneBkgnd);
}

int FindThemeColorIndex(std::u16string_view name) {
    const auto& map = KeyMap();
    const auto it = map.find(name);
    return it == map.end() ? kThemeColorNotFound : it->second;
}

int FindThemeColorIndex(const char16_t* name) {
    return name ? FindThemeColorIndex(std::u16string_view(name)) : kThemeColorNotFound;
}

// Can add a second name for a colour or point a known name elsewhere. The index is not checked
// here, which is why ReadThemeSetting tests the range after a lookup.
void AddThemeColorKey(int index, const char16_t* name) {
    if (name) KeyMap()[name] = index;
}

// Reads kKeys and not the map, so names added by AddThemeColorKey do not appear here.
std::u16string_view ThemeColorKey(int index) {
    return index >= 0 && index < kThemeColorCount ? kKeys[index].key : std::u16string_view{};
}

const std::u16string& GetThemeResFile() { return State().resFile; }
void SetThemeResFile(std::u16string name) { State().resFile = std::move(name); }
int32_t GetDefaultScrollBarStyle() { return State().sbStyle; }

const std::filesystem::path& GetThemeFilePath() { return State().path; }
void SetThemeFilePath(std::filesystem::path path) { State().path = std::move(path); }

// Resets the path, document, resource file and scroll bar style. The colour table, the key map and
// the pane background source stay as they are.
void InitThemeGlobals() { State() = ThemeState{}; }

// Applies each valid value as it is found, so a false result can still leave some colours or
// settings changed. True needs every colour, a ResFile, and a DefaultSBStyle that is not a number
// outside 0..7.
bool ReadThemeSetting(const XmlLiteDoc& doc) {
    const XmlLiteNode* root = RootElement(doc);
    if (!root) return false;
    // A key given twice is one colour: only distinct keys make the table complete.
    std::set<int> read;
    if (const XmlLiteNode* colors = root->FindChild(u"ThemeColor")) {
        for (const XmlLiteNode* c = colors->GetFirstChild(); c; c = c->GetNextSibling()) {
            const int index = FindThemeColorIndex(std::u16string_view(c->GetName()));
            uint32_t colorref = 0;
            // An unknown key or a malformed colour is skipped. Its table entry keeps the default,
            // and the missing index makes the theme incomplete.
            if (index < 0 || index >= kThemeColorCount || !ParseColorText(c->GetValue(), colorref)) continue;
            SetThemeColor(colorref, index);
            // Stores the index and not the name, so two names for one colour also count once.
            read.insert(index);
        }
    }
    const XmlLiteNode* setting = root->FindChild(u"ThemeSetting");
    if (!setting) return false;
    bool complete = false;
    if (const XmlLiteNode* res = setting->FindChild(u"ResFile")) {
        complete = read.size() == kThemeColorCount;
        SetThemeResFile(res->GetValue());
    }
    const XmlLiteNode* style = setting->FindChild(u"DefaultSBStyle");
    if (!style) return false;
    int64_t value = 0;
    // A style of another data type, or one that does not parse, is passed over without making the
    // theme incomplete, and the earlier style stays.
    if (style->GetDataType() == XmlDataType::Int && ParseDecimal(style->GetValue(), value)) {
        if (value < 0 || value > 7) complete = false;
        else State().sbStyle = static_cast<int32_t>(value);
    }
    return complete;
}

// Writes the values now in memory, which need not be the defaults: after an incomplete read they
// are the file's valid values with the rest filled in.
bool WriteDefaultThemeFile() {
    EnsureThemePath();
    auto root = std::make_unique<XmlLiteNode>(u"Theme");
    XmlLiteNode* colors = root->AddChild(u"ThemeColor");
    for (int i = 0; i < kThemeColorCount; ++i) {
        const uint32_t argb = GetThemeColorTable()[i];
        XmlLiteNode* c = colors->AddChild(kKeys[i].key);
        // The default 0xFFE1EDFC is written as "225,237,252", the form ParseColorText reads. Alpha
        // is left out, and reading the colour back makes it opaque.
        c->FormatValue(u"%d,%d,%d", int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF));
        c->SetDataType(XmlDataType::String);
    }
    XmlLiteNode* setting = root->AddChild(u"ThemeSetting");
    setting->AddChild(u"ResFile", State().resFile.c_str())->SetDataType(XmlDataType::String);
    // ReadThemeSetting takes the style only from a node typed Int, so the data type has to be set
    // here.
    setting->AddChildInt(u"DefaultSBStyle", State().sbStyle)->SetDataType(XmlDataType::Int);
    XmlLiteDoc& doc = *State().doc;
    // The document may still hold the tree read by LoadTheme, which must go before the new root is
    // added.
    doc.Clear();
    doc.AppendChildNode(std::move(root));
    return doc.Save(State().path, true) == 0;
}

// True only when a complete theme was read. False means the file was written anew or that this was
// attempted, and the colours in memory are usable either way.
bool LoadTheme() {
    // Must come before the file is read, as it would otherwise overwrite the file's colours.
    SetDefaultThemeColors();
    EnsureThemePath();
    XmlLiteDoc& doc = *State().doc;
    std::error_code ec;
    if (std::filesystem::exists(State().path, ec)) {
        doc.Clear();
        if (doc.Load(State().path) == 0) {
            // An incomplete theme falls through to the write below, which adds the missing entries
            // to the file and keeps the valid ones.
            if (ReadThemeSetting(doc)) return true;
        } else {
            // A hand-edited file that no longer parses is kept for its owner, not overwritten.
            KeepFileAside(State().path);
        }
    }
    WriteDefaultThemeFile();
    return false;
}

}  // namespace ui
