#include "card/reading_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string_view>

#include "core/eventlog.h"
#include "core/file.h"
#include "core/file_helpers.h"
#include "folder_journal.h"
#include "os/open_folder.h"
#include "os/plain_name.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "os/unique_fd.h"
#include "records/record_files.h"
#include "records/db/record_db_manager.h"

namespace card {

namespace fs = std::filesystem;

namespace {

constexpr char kPrefix[] = ".reading-";
// A list names a handful of parts; anything near this is no list of ours.
constexpr size_t kMaxJournalBytes = 64 * 1024;
constexpr char kFieldSeparator = '\t';

const char16_t* const kPartExtensions[] = {u".dat", u".pac", u".beq", u".pef", u".acc"};

bool IsRecordFileKind(std::string_view ext) {
    const std::u16string wide = os::FromUtf8(std::string(ext));
    const auto& kinds = GetRecordExtensions();
    return std::find(kinds.begin(), kinds.end(), wide) != kinds.end();
}

std::u16string WithSeparator(std::u16string folder) {
    AppendBackslash(folder);
    return folder;
}

bool Exists(const std::u16string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(ToPath(path), ec));
}

// Whether a record of the folder names the part's files: the record the list gives, a record
// of the part's own name, or a record in several parts whose files are "<name>_<n>". Files no
// record names are all a list may remove, whatever it says.
bool NamedByARecord(const std::u16string& folder, const std::u16string& owner, const std::u16string& part) {
    if (Exists(folder + owner + u".rif") || Exists(folder + part + u".rif")) return true;
    const size_t underscore = part.rfind(u'_');
    if (underscore == std::u16string::npos || underscore == 0 || underscore + 1 == part.size()) return false;
    for (size_t i = underscore + 1; i < part.size(); ++i)
        if (part[i] < u'0' || part[i] > u'9') return false;
    return Exists(folder + part.substr(0, underscore) + u".rif");
}

// One line: "<record>\t<part>", both plain names of the folder.
bool ParseLine(const std::string& line, std::u16string& owner, std::u16string& part) {
    const size_t tab = line.find(kFieldSeparator);
    if (tab == std::string::npos || line.find(kFieldSeparator, tab + 1) != std::string::npos) return false;
    owner = os::FromUtf8(line.substr(0, tab));
    part = os::FromUtf8(line.substr(tab + 1));
    return os::IsPlainName(owner) && os::IsPlainName(part);
}

}  // namespace

ReadingJournal::ReadingJournal() = default;
ReadingJournal::~ReadingJournal() { Close(); }

bool ReadingJournal::Open(const std::u16string& folder, const std::vector<AcquisitionPart>& parts,
                          const std::u16string& recordName, bool severalParts) {
    Close();
    std::vector<std::string> lines;
    for (const auto& part : parts) {
        const std::u16string& owner = severalParts ? recordName : part.name;
        if (WithSeparator(part.folder) != WithSeparator(folder) || !os::IsPlainName(owner) ||
            !os::IsPlainName(part.name))
            return false;
        lines.push_back(os::ToUtf8(owner) + kFieldSeparator + os::ToUtf8(part.name));
    }
    auto journal = std::make_unique<acq::FolderJournal>();
    if (!journal->Open(folder, kPrefix, lines)) return false;
    journal_ = std::move(journal);
    return true;
}

void ReadingJournal::Close() { journal_.reset(); }

int RecoverInterruptedReadings(const std::u16string& recordFolder, const os::FolderEntries* listing) {
    const std::u16string folder = WithSeparator(recordFolder);
    return acq::TakeAbandonedJournals(folder, kPrefix, kMaxJournalBytes,
                                      [&](const std::string&, const std::vector<std::string>* lines) {
        if (!lines) {
            KernelErrorPrintf(u"Recover Reading!Unreadable List In %s", folder);
            return false;
        }
        bool allTaken = true;
        std::set<std::string> unsaved;
        // The parts' files are removed through the folder, opened once: plain names only.
        os::UniqueFd dir(os::OpenFolder(ToPath(folder)));
        if (!dir.ok()) return false;
        for (const auto& line : *lines) {
            std::u16string owner, part;
            if (!ParseLine(line, owner, part)) {
                KernelErrorPrintf(u"Recover Reading!Refused Entry=%s", os::FromUtf8(line));
                allTaken = false;
                continue;
            }
            if (NamedByARecord(folder, owner, part)) continue;  // its record was saved
            for (const char16_t* ext : kPartExtensions) ::unlinkat(dir.get(), os::ToUtf8(part + ext).c_str(), 0);
            unsaved.insert(os::ToUtf8(owner));
            unsaved.insert(os::ToUtf8(part));
        }
        // What the reading's saves and its records' saves left half-written: "<name><ext>.tmp<pid>".
        // A writer that still runs keeps its file.
        if (!unsaved.empty())
            os::RemoveStaleSaveTempsIn(ToPath(folder), [&](std::string_view file) {
                const size_t dot = file.rfind('.');
                return dot != std::string_view::npos && unsaved.count(std::string(file.substr(0, dot))) &&
                       IsRecordFileKind(file.substr(dot));
            });
        return allTaken;
    }, listing);
}

}  // namespace card
