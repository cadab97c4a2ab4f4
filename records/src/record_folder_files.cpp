#include "records/record_folder_files.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "os/save_temp.h"
#include "os/text.h"
#include "records/name_block.h"
#include "records/record_files.h"
#include "records/record_in_use.h"

namespace records {

namespace {

using Verdict = os::OwnedNames::Verdict;

// The folder's own files: its record database (with SQLite's side files and its lease) and the
// acquisitions' counter.
constexpr std::u16string_view kOwnFiles[] = {u"RECINFO.DB",     u"RECINFO.DB-JOURNAL", u"RECINFO.DB-WAL",
                                             u"RECINFO.DB-SHM", u"RECINFO.DB-LEASE",   u"RECINFO.INI"};
// A taker's claim on the database's lease and a judge's passing reading of the share's clock
// beside it: "RecInfo.db-lease.claim-<nonce>", "RecInfo.db-lease.probe~<pid>-<host>".
constexpr std::u16string_view kOwnFilePrefix = u"RECINFO.DB-LEASE.";
// Entries of the program's jobs: staging folders and their notes (also of earlier versions'
// imports), and the journals of readings and acquisitions.
constexpr std::string_view kWorkPrefixes[] = {".stage-", ".import-", ".reading-", ".acquisition-"};
constexpr std::string_view kCopySuffix = ".~copy";

std::u16string Upper(std::string_view name) { return os::ToUpper(os::FromUtf8(name)); }

bool IsRecordExtension(std::u16string_view ext) {
    if (os::EqualsNoCase(ext, u".lck")) return true;
    const auto& kinds = GetRecordExtensions();
    return std::any_of(kinds.begin(), kinds.end(), [&](const std::u16string& k) { return os::EqualsNoCase(ext, k); });
}

// The name the file was to become, for a save's temporary or a copy in progress; else itself.
std::string_view Underlying(std::string_view name) {
    std::string_view base;
    if (os::IsSaveTempName(name, &base)) return base;
    if (name.size() > kCopySuffix.size() && name.ends_with(kCopySuffix))
        return name.substr(0, name.size() - kCopySuffix.size());
    return name;
}

// Upper-cased names looked up by value: a folder's 100,000 records' names in one block with a
// sorted index, not a hash set's node and string each.
class NameSet {
public:
    NameSet() = default;
    explicit NameSet(std::u16string_view name) {
        Add(name);
        Seal();
    }
    void Add(std::u16string_view name) { names_.Add(name); }
    // Once every name is added.
    void Seal() {
        names_.ShrinkToFit();
        order_.resize(names_.size());
        for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
        std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) { return names_[a] < names_[b]; });
    }
    bool Has(std::u16string_view name) const {
        const auto it = std::lower_bound(order_.begin(), order_.end(), name,
                                         [this](uint32_t a, std::u16string_view n) { return names_[a] < n; });
        return it != order_.end() && names_[*it] == name;
    }

private:
    NameBlock names_;
    std::vector<uint32_t> order_;
};

// Whether the upper-cased file name is a record file of one of `records` (upper-cased names):
// "<name><ext>" or, for a part of a record in parts, "<name>_<n><ext>".
bool IsRecordFile(std::u16string_view upper, const NameSet& records) {
    const size_t dot = upper.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0 || !IsRecordExtension(upper.substr(dot))) return false;
    const std::u16string_view stem = upper.substr(0, dot);
    if (records.Has(stem)) return true;
    const size_t underscore = stem.rfind(u'_');
    if (underscore == std::u16string::npos || underscore == 0 || underscore + 1 == stem.size()) return false;
    for (size_t i = underscore + 1; i < stem.size(); ++i)
        if (stem[i] < u'0' || stem[i] > u'9') return false;
    return records.Has(stem.substr(0, underscore));
}

// A record's subfolder: its own files only (a moved record's subfolder may hold the user's).
class RecordSubfolder final : public os::OwnedNames {
public:
    explicit RecordSubfolder(std::u16string_view upperName) : records_(upperName) {}
    void Judge(const os::FolderEntries& entries, std::vector<Verdict>& verdicts,
               const std::atomic<bool>* stop) const override {
        verdicts.clear();
        for (const auto& e : entries) {
            if (os::StopSet(stop)) return;
            verdicts.push_back({IsRecordFile(Upper(Underlying(e.name)), records_), false, nullptr});
        }
    }

private:
    NameSet records_;
};

class RecordFolder final : public os::OwnedNames {
public:
    void Judge(const os::FolderEntries& entries, std::vector<Verdict>& verdicts,
               const std::atomic<bool>* stop) const override {
        verdicts.clear();
        // The names are upper-cased again for the verdicts rather than kept: the folder's
        // listing is held already, and this runs beside the start's reading of the list.
        NameSet records;
        for (const auto& e : entries) {
            if (os::StopSet(stop)) return;
            if (e.type == os::FolderEntry::Type::Folder) continue;
            const std::u16string u = Upper(e.name);
            if (u.size() > 4 && u.ends_with(u".RIF")) records.Add(std::u16string_view(u).substr(0, u.size() - 4));
        }
        records.Seal();
        verdicts.reserve(entries.size());
        for (size_t i = 0; i < entries.size() && !os::StopSet(stop); ++i)
            verdicts.push_back(Of(entries[i], Upper(entries[i].name), records));
    }

private:
    static Verdict Of(const os::FolderEntry& e, const std::u16string& upper, const NameSet& records) {
        const std::string& name = e.name;
        for (std::string_view prefix : kWorkPrefixes)
            if (name.starts_with(prefix)) return {true, true, os::AllOwned()};
        if (upper == os::ToUpper(kDeletingFolder)) return {false, true, RecordFolderFiles()};
        // The marks of records open on some workstation.
        if (name == kInUseFolder) return {false, true, os::AllOwned()};
        Verdict v;
        if (e.type != os::FolderEntry::Type::File && records.Has(upper)) {
            v.folder = true;
            v.inside = std::make_shared<RecordSubfolder>(upper);
        }
        if (e.type != os::FolderEntry::Type::Folder) {
            const std::u16string file = Upper(Underlying(name));
            v.file = std::find(std::begin(kOwnFiles), std::end(kOwnFiles), file) != std::end(kOwnFiles) ||
                     file.starts_with(kOwnFilePrefix) || IsRecordFile(file, records);
        }
        return v;
    }
};

}  // namespace

std::shared_ptr<const os::OwnedNames> RecordFolderFiles() {
    // Never destroyed: a stopped narrowing may still judge with it while the process ends.
    static const auto* const rules = new std::shared_ptr<const os::OwnedNames>(std::make_shared<RecordFolder>());
    return *rules;
}

}  // namespace records
