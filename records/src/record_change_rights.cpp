#include "records/record_change_rights.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "job_texts.h"
#include "core/file.h"
#include "os/file_modes.h"
#include "os/open_folder.h"
#include "os/text.h"
#include "os/unique_fd.h"
#include "records/job_note.h"
#include "records/record_files.h"
#include "ui/error_reason.h"

namespace fs = std::filesystem;

namespace records {
namespace {

class Refusals {
public:
    void Add(const fs::path& what, int error) {
        const std::u16string line = FromPath(what) + u": " + ui::ErrorReason(error);
        if (text_.find(line) != std::u16string::npos) return;  // a folder every file names
        if (!text_.empty()) text_ += u"\n";
        text_ += line;
    }
    std::u16string Take() { return std::move(text_); }

    void Add(const fs::path& what, const std::u16string& why) {
        const std::u16string line = FromPath(what) + u": " + why;
        if (text_.find(line) != std::u16string::npos) return;
        if (!text_.empty()) text_ += u"\n";
        text_ += line;
    }

    // Names may be made and removed in `folder`; with `entry` (a name of it that is there),
    // that entry may be replaced or removed.
    void MayChangeNamesIn(const fs::path& folder, const fs::path* entry = nullptr) {
        struct stat dir {};
        if (::stat(folder.c_str(), &dir) != 0) return Add(folder, errno);
        if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return Add(folder, errno);
        struct stat st {};
        // Under a sticky bit only the owner of the entry or of the folder removes it (or who
        // may own any file).
        if (entry && (dir.st_mode & S_ISVTX) && ::geteuid() != 0 && dir.st_uid != ::geteuid() &&
            ::lstat(entry->c_str(), &st) == 0 && st.st_uid != ::geteuid())
            Add(*entry, job_text::Say(job_text::kStickyDeleteRefused, os::FromUtf8(records::UserName(st.st_uid))));
    }

    // `file`, when it is there, may be written.
    void MayWrite(const fs::path& file) {
        if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) Add(file, errno);
    }

private:
    std::u16string text_;
};

bool IsThere(const fs::path& p, struct stat& st) { return ::lstat(p.c_str(), &st) == 0; }

}  // namespace

std::u16string WhyRecordChangeRefused(const RecordInfo& record, RecordChange change, std::u16string_view database) {
    Refusals refusals;
    std::u16string rifText = record.rifPath;
    if (rifText.empty()) record.GetFilePath(rifText, u".rif", -1);
    const fs::path rif = ToPath(rifText), folder = rif.parent_path();
    struct stat st {};
    refusals.MayChangeNamesIn(folder, IsThere(rif, st) ? &rif : nullptr);
    // The saved ".rif" keeps the group of the one it replaces, or is not saved.
    if (change == RecordChange::kSave && IsThere(rif, st) && !os::MayKeepGroupOf(rif)) refusals.Add(rif, EPERM);
    if (change == RecordChange::kDelete) {
        os::UniqueFd above(os::OpenFolder(folder));
        if (record.flags & rif::kFlagSubfolder) {
            // The subfolder goes whole: every entry of it, and it with them.
            const fs::path sub = folder / ToPath(record.name);
            // One mounted there (a bind mount of another folder) is that folder's: a delete
            // never goes into it.
            const bool there = IsThere(sub, st) && S_ISDIR(st.st_mode);
            os::UniqueFd own(there && above.ok() ? os::OpenSubfolderOnItsMount(above.get(), sub.filename().string()) : -1);
            if (there && !own.ok()) refusals.Add(sub, errno);
            else if (there) {
                refusals.MayChangeNamesIn(folder, &sub);
                std::error_code ec;
                for (fs::directory_iterator it(sub, ec), end; !ec && it != end; it.increment(ec)) {
                    const fs::path entry = it->path();
                    if (IsThere(entry, st) && S_ISDIR(st.st_mode)) refusals.Add(entry, EISDIR);
                    else refusals.MayChangeNamesIn(sub, &entry);
                }
                if (ec) refusals.Add(sub, ec.value());
            }
        } else {
            const int parts = record.IsMultiPart() ? static_cast<int>(record.parts.size()) : 0;
            for (const auto& ext : GetRecordExtensions()) {
                if (ext == u".rif") continue;
                for (int part = record.IsMultiPart() ? 0 : -1; part < parts; ++part) {
                    std::u16string path;
                    record.GetFilePath(path, ext, part);
                    const fs::path file = ToPath(path);
                    if (!IsThere(file, st)) continue;
                    if (S_ISDIR(st.st_mode)) refusals.Add(file, EISDIR);
                    else refusals.MayChangeNamesIn(file.parent_path(), &file);
                }
            }
        }
    }
    if (!database.empty()) {
        const fs::path db = ToPath(database);
        refusals.MayWrite(db);
        // The engine makes its journal beside the database, and writes what is there of it.
        refusals.MayChangeNamesIn(db.parent_path());
        for (const char* side : {"-journal", "-wal", "-shm"}) refusals.MayWrite(fs::path(db) += side);
    }
    return refusals.Take();
}

}  // namespace records
