/*
 * Holds the shared print, strip, display, record list and data interface settings with their
 * defaults and range checks. Each getter returns the same static object on every call, so a change
 * made through the reference is seen by its other users. Column layouts are filled from a table
 * indexed by column id, and ApplyRecordListColumns repairs or rejects a layout handed in.
 */
#include "settings/settings_records.h"

#include "os/text.h"
#include "ui/res_string.h"

PrintSettings& GetPrintSettings() {
    static PrintSettings s;
    return s;
}

bool SetBasicPrintValues(uint32_t packed) {
    auto& basic = GetPrintSettings().fdBasic;
    // The limits are exclusive, and the lowest byte of packed comes first: 0x020B0101 unpacks to
    // 1, 1, 11 and 2, which all pass.
    const uint8_t limits[4] = {2, 2, 12, 3};
    for (int i = 0; i < 4; ++i) {
        const uint8_t v = static_cast<uint8_t>(packed >> (8 * i));
        if (v >= limits[i]) return false;
        basic[i] = v;
    }
    return true;
}

StripSetting& GetStripSetting() {
    static StripSetting s;
    return s;
}

EcgDisplaySettings& GetEcgDisplaySettings() {
    static EcgDisplaySettings s;
    return s;
}

bool ChannelDisplayModeTextId(uint32_t mode, uint32_t& id) {
    if (mode < 1 || mode > 4) return false;
    // Modes 1 to 4 give the ids 1600 to 1603; for other modes id is left untouched.
    id = 1599 + mode;
    return true;
}

namespace {

struct ColumnInfo {
    uint32_t width, alignment, headerAlignment;
    bool required;
};

// The row number is the column id, so rows must not be reordered. Ids 0, 1 and 2 are the required
// columns.
constexpr ColumnInfo kColumnTable[30] = {
    {180, 0, 1, true},  {130, 1, 1, true},  {120, 0, 1, true},  {130, 1, 1, false},
    {120, 1, 1, false}, {80, 1, 1, false},  {120, 1, 1, false}, {80, 1, 1, false},
    {80, 1, 1, false},  {80, 1, 1, false},  {100, 1, 1, false}, {100, 1, 1, false},
    {120, 0, 1, false}, {80, 1, 1, false},  {180, 0, 1, false}, {180, 0, 1, false},
    {130, 0, 1, false}, {80, 1, 1, false},  {80, 1, 1, false},  {80, 1, 1, false},
    {80, 1, 1, false},  {80, 1, 1, false},  {80, 1, 1, false},  {80, 1, 1, false},
    {80, 1, 1, false},  {80, 1, 1, false},  {80, 1, 1, false},  {80, 1, 1, false},
    {120, 1, 1, false}, {120, 1, 1, false},
};

}  // namespace

RecordListLayout& GetRecordListLayout() {
    static RecordListLayout layout = [] {
        RecordListLayout l;
        for (uint32_t id : {4u, 0u, 5u, 3u, 1u, 6u, 2u})
            l.columns.push_back({id, kColumnTable[id].width, kColumnTable[id].alignment,
                                 kColumnTable[id].headerAlignment});
        return l;
    }();
    return layout;
}

void InitRecordListColumns() {
    RecordListLayout& l = GetRecordListLayout();
    l.columns.clear();
    for (uint32_t id : {4u, 0u, 5u, 3u, 1u, 6u, 2u})
        l.columns.push_back({id, kColumnTable[id].width, kColumnTable[id].alignment,
                             kColumnTable[id].headerAlignment});
    l.sortColumn = 1;
    l.sortOrder = false;
    l.showGrid = false;
    l.miscOption = 1;
}

bool ApplyRecordListColumns(const RecordListLayout& layout) {
    RecordListLayout& l = GetRecordListLayout();
    l = layout;
    bool ok = true;
    for (auto& c : l.columns) {
        // An id past 29 has no table row, so the whole layout gives way to the default one. The
        // return must follow at once, because the reset refills the vector this loop is running
        // over.
        if (c.id > 29) {
            InitRecordListColumns();
            return false;
        }
        if (c.alignment > 2) c.alignment = 1;
        if (c.headerAlignment > 2) c.headerAlignment = 1;
    }
    for (uint32_t id = 0; id < 30; ++id) {
        if (!kColumnTable[id].required) continue;
        bool present = false;
        for (const auto& c : l.columns) present = present || c.id == id;
        if (!present) {
            // A missing required column goes to the end with its table values, and the false
            // result tells the caller that the layout was completed.
            l.columns.push_back({id, kColumnTable[id].width, kColumnTable[id].alignment,
                                 kColumnTable[id].headerAlignment});
            ok = false;
        }
    }
    return ok;
}

void GdtSettings::Reset(const char16_t* shortLocal, const char16_t* longLocal) {
    path.clear();
    locName = longLocal ? longLocal : u"Local001";
    rmtName = u"Remote01";
    locShortName = shortLocal ? shortLocal : u"LC01";
    rmtShortName = u"RS01";
    cstImport.clear();
    cstExport.clear();
    cstEnable = 0;
    flag = 5;
}

DataInterfaceSettings& GetDataInterfaceSettings() {
    static DataInterfaceSettings s = [] {
        DataInterfaceSettings d;
        d.gdt.Reset(u"HT01", u"Holter01");
        return d;
    }();
    return s;
}

void ResetProgramVersion(ProgramVersion& version) {
    // Being static, the resource text is scanned once, at the first call; text that cannot be
    // scanned gives build 0.
    static const int32_t build = [] {
        int32_t v = 0;
        if (!os::ScanOne(ui::LoadResStringCopy(56), v)) v = 0;
        return v;
    }();
    version.major = 0x01040104;
    version.minor = 0x01000000;
    version.build = build;
}
