// The custom-list file: the user's names and phrases per UI language, in "NameString" +
// language abbreviation + ".xml", with the older ".ini" form read when no XML form exists.
#include <filesystem>
#include <map>

#include "core/file.h"
#include "core/file_helpers.h"
#include "settings/program_settings.h"
#include "settings/save_report.h"
#include "settings/xml_values.h"
#include "os/format.h"
#include "os/ini.h"
#include "os/text.h"
#include "ui/res_string.h"
#include "xml/chars.h"

namespace {

// Position matters: entry i names the element for custom.recFields[i] in both the reader and the
// writer, so reordering would move stored texts to other fields.
constexpr const char16_t* kRecFieldNames[10] = {u"RecFieldA", u"RecFieldB", u"RecFieldC", u"RecFieldD",
                                                 u"RecFieldE", u"RecFieldF", u"RecFieldG", u"RecFieldH",
                                                 u"RecFieldI", u"RecFieldJ"};

// FindChild gives the first match and the walk then goes over plain siblings, hence the second
// name test. Items are appended, so a caller that wants a fresh list clears it first; empty values
// are kept.
void ReadItems(const XmlLiteNode& list, std::u16string_view itemName, std::vector<std::u16string>& out) {
    for (const XmlLiteNode* c = list.FindChild(itemName); c; c = c->GetNextSibling())
        if (c->GetName() == itemName) out.push_back(c->GetValue());
}

// A missing section leaves the list as it was and raises the changed flag, which leads
// LoadCustomLists to write the file again. A section that is present but has no items is not a
// change.
void ReadList(const XmlLiteNode& root, std::u16string_view name, std::u16string_view item,
              std::vector<std::u16string>& out, bool& changed) {
    const XmlLiteNode* list = root.FindChild(name);
    if (!list) {
        changed = true;
        return;
    }
    ReadItems(*list, item, out);
}

// The section element is added even for an empty list, so that ReadList finds it next time and
// does not report a change.
void WriteList(XmlLiteNode& root, const char16_t* name, const char16_t* item,
               const std::vector<std::u16string>& list) {
    XmlLiteNode* section = root.AddChild(name);
    for (const auto& text : list) AddTextChild(*section, item, text);
}

}  // namespace

void ClearCustomLists(ProgramSettings& s) {
    s.doctorNames.clear();
    s.eventNames.clear();
    s.recorderSeries.clear();
    s.paceModes.clear();
    s.commonDiagnoses.clear();
    s.custom.customDigString.clear();
    for (auto& f : s.custom.recFields) f.clear();
    s.custom.cstRptStats = u"TPStatsEx";
    s.customTexts.clear();
}

void SetDefaultPaceModes(ProgramSettings& s) {
    s.paceModes = {u"AOO", u"AAT", u"AAI", u"VOO", u"VVT", u"VVI",
                   u"VAT", u"VDD", u"DOO", u"DVI", u"DDD", u"DDDR"};
}

// The result says whether the file could be read; customListsChanged says whether it should be
// written again. On failure the lists stay cleared. The shared s.doc is loaded here and replaced
// by WriteCustomLists.
bool ReadCustomLists(ProgramSettings& s, std::u16string_view path) {
    bool changed = false;
    ClearCustomLists(s);
    std::error_code ec;
    if (!std::filesystem::exists(ToPath(path), ec) || s.doc->Load(ToPath(path)) != 0 ||
        !s.doc->GetFirstChild()) {
        s.customListsChanged = true;
        return false;
    }
    const XmlLiteNode& root = *s.doc->GetFirstChild();
    ReadList(root, u"DoctorName", u"Doc", s.doctorNames, changed);
    ReadList(root, u"EventName", u"Evt", s.eventNames, changed);
    ReadList(root, u"RecorderSeries", u"Series", s.recorderSeries, changed);
    ReadList(root, u"PaceModes", u"PaceMode", s.paceModes, changed);
    // ReadList accepts a PaceModes section without items, but WriteCustomLists fills an empty list
    // with defaults, so this asks for that rewrite.
    if (s.paceModes.empty()) changed = true;

    if (const XmlLiteNode* cd = root.FindChild(u"CommonDiagnose")) {
        for (const XmlLiteNode* g = cd->FindChild(u"ItemL1"); g; g = g->GetNextSibling()) {
            if (g->GetName() != u"ItemL1") continue;
            DiagnosisGroup group;
            std::u16string attrName;
            // The group title is whatever attribute comes first, by position and not by name; the
            // writer therefore gives ItemL1 a single attribute.
            g->GetFirstAttribute(attrName, group.level1);
            ReadItems(*g, u"ItemL2", group.level2);
            s.commonDiagnoses.push_back(std::move(group));
        }
    } else {
        changed = true;
    }

    const XmlLiteNode* custom = root.FindChild(u"Custom");
    if (!custom) {
        changed = true;
    } else {
        ReadTextChild(*custom, s.custom.customDigString, u"CustomDigString", u"", changed);
        for (int i = 0; i < 10; ++i) ReadTextChild(*custom, s.custom.recFields[i], kRecFieldNames[i], u"", changed);
        const XmlLiteNode* stats = custom->FindChild(u"CstRptStats");
        // An empty element counts like a missing one: the default from ClearCustomLists stays and
        // a rewrite is requested.
        if (stats && !stats->GetValue().empty()) s.custom.cstRptStats = stats->GetValue();
        else changed = true;

        ui::ClearCustomResStrings();
        const XmlLiteNode* texts = custom->FindChild(u"CstText");
        if (!texts) {
            changed = true;
        } else {
            for (const XmlLiteNode* item = texts->GetFirstChild(); item; item = item->GetNextSibling()) {
                if (item->GetName() != u"Item") continue;
                std::u16string id, value;
                item->GetAttribute(u"ID", id);
                item->GetAttribute(u"Value", value);
                int32_t n = 0;
                // An item needs an ID that parses to a non-zero number. One that fails is skipped
                // and is also absent after the next rewrite, because the writer takes its items
                // from customTexts. An empty Value is accepted.
                if (id.empty() || !os::ScanOne(id, n) || n == 0) continue;
                ui::SetCustomResString(static_cast<uint32_t>(n), value);
                s.customTexts.emplace_back(static_cast<uint32_t>(n), value);
            }
            if (!s.customTexts.empty()) ui::SetCustomTextsEnabled(true);
        }
    }
    s.diagnosisMenuStale = true;
    s.customListsChanged = changed;
    return true;
}

// Fills three name lists and customDigString; the other members keep what ClearCustomLists gave
// them. It returns false just for a file that does not exist.
bool ImportLegacyCustomIni(ProgramSettings& s, std::u16string_view path) {
    ClearCustomLists(s);
    s.customListsChanged = false;
    std::error_code ec;
    const std::filesystem::path file = ToPath(path);
    if (!std::filesystem::exists(file, ec)) {
        s.customListsChanged = true;
        return false;
    }
    struct Section {
        const char16_t* name;
        const char16_t* countKey;
        std::u16string_view itemPrefix;  // the key is this prefix and "%d" of 1..count
        std::vector<std::u16string>* list;
    };
    const Section sections[] = {
        {u"DoctorName", u"NameCount", u"DoctorNameID", &s.doctorNames},
        {u"EventName", u"EventCount", u"EventID", &s.eventNames},
        {u"RecorderSeries", u"SeriesCount", u"SeriesID", &s.recorderSeries},
    };
    for (const auto& sec : sections) {
        const uint32_t count = os::GetProfileInt(sec.name, sec.countKey, 0, file);
        if (static_cast<int32_t>(count) <= 0) continue;
        // The count comes from the file: walk the keys that are there, in the order of
        // their numbers, rather than looking up every number up to the count.
        std::map<uint32_t, std::u16string> items;
        for (const auto& key : os::GetProfileKeyNames(sec.name, file)) {
            if (!os::StartsWithNoCase(key, sec.itemPrefix)) continue;
            const std::u16string_view digits = std::u16string_view(key).substr(sec.itemPrefix.size());
            // Ten digits are enough for the largest 32-bit number and cannot overflow the 64-bit
            // sum. A leading zero is refused because "%d" prints none for 1 and up, so ID01 cannot
            // stand in for ID1.
            if (digits.empty() || digits.size() > 10 || digits[0] == u'0') continue;
            uint64_t n = 0;
            bool ok = true;
            for (char16_t c : digits) {
                ok = ok && c >= u'0' && c <= u'9';
                n = n * 10 + static_cast<uint64_t>(c - u'0');
            }
            // With a count of 3 and keys numbered 2, 1, 7 and 1 again, 7 is over the count and the
            // second 1 is a repeat, so items holds 1 and 2 and the list gets them in that order.
            // The range test precedes the narrowing casts.
            if (!ok || n < 1 || n > count || items.count(static_cast<uint32_t>(n))) continue;
            items[static_cast<uint32_t>(n)] = os::GetProfileString(sec.name, key, u"", 256, file);
        }
        for (const auto& [n, value] : items)
            if (!value.empty()) sec.list->push_back(value);
    }
    // A default with line breaks in it cannot come from a one-line INI value, so getting it back
    // means the key is absent. A key that is present but empty is kept as an empty text.
    const std::u16string absent = u"\t\r\n\t@&^";
    const std::u16string dig = os::GetProfileString(u"Custom", u"CustomDigString", absent, 256, file);
    if (dig == absent) {
        s.custom.customDigString.clear();
        s.customListsChanged = true;
    } else {
        s.custom.customDigString = dig;
    }
    s.diagnosisMenuStale = true;
    return true;
}

bool WriteCustomLists(ProgramSettings& s) {
    if (s.paceModes.empty()) SetDefaultPaceModes(s);
    auto root = std::make_unique<XmlLiteNode>(u"NameString");
    WriteList(*root, u"DoctorName", u"Doc", s.doctorNames);
    WriteList(*root, u"EventName", u"Evt", s.eventNames);
    WriteList(*root, u"RecorderSeries", u"Series", s.recorderSeries);
    WriteList(*root, u"PaceModes", u"PaceMode", s.paceModes);
    XmlLiteNode* cd = root->AddChild(u"CommonDiagnose");
    for (const auto& g : s.commonDiagnoses) {
        XmlLiteNode* l1 = cd->AddChild(u"ItemL1");
        l1->SetOnlyAttribute(u"L1", xml::ToXmlText(g.level1).c_str());
        for (const auto& t : g.level2) AddTextChild(*l1, u"ItemL2", t);
    }
    XmlLiteNode* custom = root->AddChild(u"Custom");
    AddTextChild(*custom, u"CustomDigString", s.custom.customDigString);
    for (int i = 0; i < 10; ++i) AddTextChild(*custom, kRecFieldNames[i], s.custom.recFields[i]);
    AddTextChild(*custom, u"CstRptStats", s.custom.cstRptStats);
    // The custom texts found at load go back into the file, so they survive a rewrite.
    XmlLiteNode* texts = custom->AddChild(u"CstText");
    for (const auto& [id, value] : s.customTexts) {
        XmlLiteNode* item = texts->AddChild(u"Item");
        item->SetAttributeUInt(u"ID", id);
        SetTextAttribute(*item, u"Value", value);
    }

    // The old tree goes away once the new one is complete; node pointers into s.doc from an
    // earlier read are invalid from here on.
    s.doc->Clear();
    s.doc->AppendChildNode(std::move(root));
    const bool saved = SaveSettingsDocument(*s.doc, GetCustomListPath(s, 1));
    s.customListsChanged = !saved;
    return saved;
}

bool LoadCustomLists(ProgramSettings& s) {
    const std::u16string xml = GetCustomListPath(s, 1);
    std::error_code ec;
    if (std::filesystem::exists(ToPath(xml), ec)) {
        const bool ok = ReadCustomLists(s, xml);
        // ReadCustomLists has set customListsChanged on failure, so the write below would replace
        // the unreadable file at the same path. Setting it aside has to come first.
        if (!ok) KeepFileAside(ToPath(xml));
        if (s.customListsChanged && s.settingsFormat == 1) WriteCustomLists(s);
        return ok;
    }
    const bool ok = ImportLegacyCustomIni(s, GetCustomListPath(s, 0));
    // The flag is not tested here: the XML file does not exist yet, even when the INI gave
    // complete data. Once it is written, later loads take the branch above.
    if (s.settingsFormat == 1) WriteCustomLists(s);
    return ok;
}
