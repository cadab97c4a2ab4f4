/*
 * Stores the list of language libraries as an XML document and reads it back. A cache is accepted
 * only as a whole: the version and check code are tested first, then each entry is matched against
 * the files actually listed, and one bad entry rejects everything. Saving writes the same element
 * names that parsing asks for, so the two functions must change together.
 */
#include "lang_info_cache.h"

#include <map>

#include "core/xml/xml_lite_doc.h"
#include "os/text.h"

namespace ui {
namespace fs = std::filesystem;

bool IsPlainFileName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    return name.find_first_of(u"/\\:") == std::u16string::npos && name.find(u'\0') == std::u16string::npos;
}

bool ParseLanguageInfo(const fs::path& file, uint32_t checkCode, const std::vector<fs::path>& listing,
                       std::vector<LanguageEntry>& out) {
    XmlLiteDoc doc;
    if (doc.LoadFromFile(file) != 0) return false;
    const XmlLiteNode* root = doc.FindChild(u"Languages");
    if (!root) return false;
    int32_t version = 0;
    uint32_t code = 0;
    // A later version passes too: 256 and 257 are accepted, 255 is not.
    if (!root->GetAttributeInt(u"Version", version) || version < kLangInfoVersion) return false;
    if (!root->GetAttributeUInt(u"CheckCode", code) || code != checkCode) return false;

    // Names on disk by their lower-case form: the check code does not see letter case, so
    // the cache may hold a name whose case differs from the file's.
    std::map<std::u16string, fs::path> onDisk;
    // emplace keeps the first path when two listed names differ only in case.
    for (const auto& p : listing) onDisk.emplace(os::ToLower(os::FromUtf8(p.filename().string())), p);

    std::vector<XmlLiteNode*> nodes;
    root->FindChildren(u"Language", nodes);
    std::vector<LanguageEntry> entries;
    for (const XmlLiteNode* n : nodes) {
        // Every entry stands on its own: one that lacks a field is damage, never filled in
        // from the entry before it.
        LanguageEntry e;
        std::u16string fileName;
        int32_t lcid = 0;
        // The range test on lcid must come before the cast to 16 bits below, which would turn
        // 65536 into 0.
        if (!n->GetChildText(u"FileName", fileName) || !n->GetChildText(u"LangName", e.LangName) ||
            !n->GetChildText(u"LangAbbr", e.LangAbbr) || !n->GetChildUInt(u"LangXID", e.LangXID) ||
            !n->GetChildInt(u"LangLCID", lcid) || lcid < 0 || lcid > 0xFFFF)
            return false;
        if (!IsPlainFileName(fileName)) return false;
        auto it = onDisk.find(os::ToLower(fileName));
        if (it == onDisk.end()) return false;
        e.FileName = it->second;
        e.LangLCID = static_cast<uint16_t>(lcid);
        entries.push_back(std::move(e));
    }
    // The caller's list is replaced only here, so after any failure it still holds what it held
    // before.
    out = std::move(entries);
    return true;
}

bool SaveLanguageInfo(const fs::path& file, uint32_t checkCode, const std::vector<LanguageEntry>& entries) {
    XmlLiteDoc doc;
    doc.SetIndent(true);
    XmlLiteNode* root = doc.AddChild(u"Languages");
    if (!root) return false;
    root->SetAttributeInt(u"Version", kLangInfoVersion);
    root->SetAttributeUInt(u"CheckCode", checkCode);
    for (const auto& e : entries) {
        XmlLiteNode* n = root->AddChild(u"Language");
        // Only the last path component is stored, because ParseLanguageInfo refuses names with a
        // separator and takes the folder from its listing.
        const std::u16string name = os::FromUtf8(e.FileName.filename().string());
        n->AddChild(u"FileName", name.c_str());
        n->AddChild(u"LangName", e.LangName.c_str());
        n->AddChild(u"LangAbbr", e.LangAbbr.c_str());
        n->AddChildUInt(u"LangXID", e.LangXID);
        n->AddChildInt(u"LangLCID", e.LangLCID);
    }
    return doc.SaveToFile(file, false) == 0;
}

}  // namespace ui
