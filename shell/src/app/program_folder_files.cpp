/*
 * Decides which entries of the program's folder count as its own, for the walk that withdraws
 * other users' access at each start. A single shared rule object takes a folder's entries and
 * gives each a verdict from its name alone. Subfolders are matched first and bring the rules for
 * their contents; files are then matched against fixed names and name patterns. A name that
 * matches nothing gets the empty verdict.
 */
#include "shell/app/program_folder_files.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/debuglog.h"
#include "core/eventlog.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "records/accounts/rq_ext_db_manager.h"
#include "records/db/data_cache_manager.h"
#include "records/record_folder_files.h"
#include "settings/program_settings.h"

namespace shell::app {

namespace {

using Verdict = os::OwnedNames::Verdict;

// SQLite's side files of a database.
constexpr std::string_view kDatabaseSides[] = {"", "-journal", "-wal", "-shm"};

std::vector<std::string> OwnFiles() {
    std::vector<std::string> names{os::ToUtf8(kDebugLogName), os::ToUtf8(kEvtLogName), os::ToUtf8(kKernelErrorLogName),
                                   os::ToUtf8(kSettingsCommitNote),
                                   // The settings files under the names the settings give them.
                                   "RQConfig.xml", "RQMiscSetting.xml", "ConfigScheme.cfg"};
    // A side file is listed with its database, so both get the same verdict.
    for (std::string_view side : kDatabaseSides) {
        names.push_back(os::ToUtf8(kAccountDbName) + std::string(side));
        names.push_back(os::ToUtf8(kCacheDbFileName) + std::string(side));
    }
    return names;
}

// Files named "<prefix>...<suffix>": the custom lists of each language, the card dumps.
struct NamePattern {
    std::string_view prefix, suffix;
};
constexpr NamePattern kOwnPatterns[] = {{"NameString", ".ini"}, {"NameString", ".xml"}, {"CardDump_", ".zip"}};

constexpr std::string_view kRecordFolders[] = {"HRDATA", "Backup"};
// Theme and Plugin, which the start also creates, are in neither folder list and get the empty
// verdict.
constexpr std::string_view kWholeFolders[] = {"ErrDump", "Temp", "Cache"};

class ProgramFolder final : public os::OwnedNames {
public:
    void Judge(const os::FolderEntries& entries, std::vector<Verdict>& verdicts,
               const std::atomic<bool>* stop) const override {
        // Verdicts are matched to entries by position; a stop leaves the list shorter than the
        // entries.
        verdicts.clear();
        for (const auto& e : entries) {
            if (os::StopSet(stop)) return;
            verdicts.push_back(Of(e.name));
        }
    }

private:
    Verdict Of(const std::string& name) const {
        if (std::find(std::begin(kRecordFolders), std::end(kRecordFolders), name) != std::end(kRecordFolders))
            return {false, true, records::RecordFolderFiles()};
        if (std::find(std::begin(kWholeFolders), std::end(kWholeFolders), name) != std::end(kWholeFolders))
            return {false, true, os::AllOwned()};
        std::string_view file = name;
        std::string_view base;
        // A save's temporary file is judged by the name it stands for.
        if (os::IsSaveTempName(file, &base)) file = base;
        if (std::find(own_.begin(), own_.end(), file) != own_.end()) return {true, false, nullptr};
        // The strict size test wants at least one character between prefix and suffix:
        // "CardDump_.zip" (13 = 9 + 4) fails, "CardDump_1.zip" (14) passes.
        for (const auto& p : kOwnPatterns)
            if (file.size() > p.prefix.size() + p.suffix.size() && file.starts_with(p.prefix) && file.ends_with(p.suffix))
                return {true, false, nullptr};
        return {};
    }
    std::vector<std::string> own_ = OwnFiles();
};

}  // namespace

std::shared_ptr<const os::OwnedNames> ProgramFolderFiles() {
    // Built on the first call and constant afterwards, so the walk's thread can share it without a
    // lock.
    static const std::shared_ptr<const os::OwnedNames> rules = std::make_shared<ProgramFolder>();
    return rules;
}

}  // namespace shell::app
