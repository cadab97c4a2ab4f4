// What a job records before anything moves (records/folder_transaction.h), and what it refuses
// then: every change the folder would refuse is refused here, in words, before the job commits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "checked_move.h"
#include "job_texts.h"
#include "core/file.h"
#include "core/memfile.h"
#include "os/folder_entries.h"
#include "os/open_folder.h"
#include "os/plain_name.h"
#include "os/text.h"
#include "records/folder_transaction.h"
#include "records/job_folder.h"
#include "records/record_files.h"
#include "records/record_info.h"
#include "records/record_recovery.h"
#include "ui/error_reason.h"

namespace fs = std::filesystem;

namespace records {
namespace {

// Far beyond any record file; a larger one is no record of ours.
constexpr off_t kMaxRifBytes = 64 << 20;

mode_t TypeAt(int dir, const std::string& name) {
    struct stat st {};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// In the interface's language, as every reason the user reads.
std::u16string Reason(int error) { return ui::ErrorReason(error); }

// Reads the record file `name` of the open folder `dir`, a plain file reached without a link;
// `path` is where it lies, for the names of its files.
bool LoadRecordAt(int dir, const std::string& name, const fs::path& path, RecordInfo& record) {
    os::UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > kMaxRifBytes)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    fd.Reset();
    CMemFileExt mem(4096);
    return mem.Attach(bytes.data(), static_cast<uint32_t>(got), FromPath(path), os::FromUtf8(name)) &&
           record.ParseStream(mem);
}

// The names of a record's own files (its ".rif" excepted) in the folder that holds them.
std::vector<std::string> OwnFileNames(const RecordInfo& record) {
    std::vector<int> parts;
    if (record.IsMultiPart())
        for (int i = 0; i < static_cast<int>(record.parts.size()); ++i) parts.push_back(i);
    else
        parts.push_back(-1);
    FillRecordExtensionLists();
    std::vector<std::string> names;
    for (const auto& ext : GetRecordExtensions()) {
        if (ext == u".rif") continue;
        for (int part : parts) {
            std::u16string path;
            record.GetFilePath(path, ext, part);
            const std::string name = ToPath(path).filename().string();
            if (os::IsPlainName(name) && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    }
    return names;
}

bool Noted(int dir, const std::string& name, std::vector<NotedFile>& into) {
    NotedFile f{name, {}};
    if (!IdentityAt(dir, name, f.id)) return false;
    into.push_back(std::move(f));
    return true;
}

// A record's files in the folder `dir` that holds its ".rif": its ".rif" first, then its own
// files beside it, or in its subfolder ("N/F"; with `everyFile`, every plain file there).
// Only what can be the record's: a folder named like a file of it is another's.
void NoteRecordFiles(int dir, const std::string& rif, const RecordInfo& record, bool everyFile, std::vector<NotedFile>& into) {
    Noted(dir, rif, into);
    const std::string sub = os::ToUtf8(record.name);
    if (!(record.flags & rif::kFlagSubfolder)) {
        for (const std::string& name : OwnFileNames(record))
            if (TypeAt(dir, name) == S_IFREG) Noted(dir, name, into);
        return;
    }
    os::UniqueFd own(os::IsPlainName(sub) ? os::OpenSubfolderOnItsMount(dir, sub) : -1);
    if (!own.ok()) return;
    std::vector<std::string> names;
    if (everyFile) {
        os::FolderEntries entries;
        os::ListFolderEntries(own.get(), entries);
        for (const auto& e : entries) names.push_back(e.name);
    } else {
        names = OwnFileNames(record);
    }
    for (const std::string& name : names)
        if (TypeAt(own.get(), name) == S_IFREG) Noted(dir, sub + "/" + name, into);
}

// What keeps this user from changing names in a folder, asked before anything moves.
class Rights {
public:
    Rights(int dir, fs::path folder) : dir_(dir), folder_(std::move(folder)) {}

    // Names may be made and removed in the folder (or its subfolder, for "N/F").
    std::u16string MayChange(const std::string& name = {}) const {
        const Reached at = Reach(dir_, name.empty() ? "." : name);
        const fs::path where = Nested(name) ? folder_ / name.substr(0, name.find('/')) : folder_;
        if (at.dir < 0 || ::faccessat(at.dir, ".", W_OK | X_OK, AT_EACCESS) != 0) {
            const int error = errno;
            return job_text::Say(job_text::kMayNotMakeNames, FromPath(where), Reason(error));
        }
        return {};
    }

    // The entry `name` may leave the folder: its folder lets this user change names, and its
    // sticky bit, where it has one, keeps only another's entry in a folder of another's.
    std::u16string MayTake(const std::string& name, bool folder) const {
        if (std::u16string why = MayChange(name); !why.empty()) return why;
        const Reached at = Reach(dir_, name);
        struct stat dir {}, entry {};
        if (at.dir < 0 || ::fstat(at.dir, &dir) != 0 || ::fstatat(at.dir, at.leaf.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return {};
        const uid_t me = ::geteuid();
        if ((dir.st_mode & S_ISVTX) && me != 0 && dir.st_uid != me && entry.st_uid != me) {
            const uid_t shown = ShownOwner(at.dir);
            if (dir.st_uid != shown && entry.st_uid != shown)
                return job_text::Say(job_text::kStickyMoveRefused, FromPath(folder_ / name), os::FromUtf8(UserName(entry.st_uid)));
        }
        // A folder that moves to another folder changes its own "..".
        if (folder && ::faccessat(at.dir, at.leaf.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            return job_text::Say(job_text::kMayNotMoveFolder, FromPath(folder_ / name), Reason(error));
        }
        return {};
    }

private:
    int dir_;
    fs::path folder_;
};

std::u16string FirstRefusal(const Rights& rights, const std::vector<NotedFile>& files) {
    for (const NotedFile& f : files)
        if (std::u16string why = rights.MayTake(f.name, f.id.kind == 'd'); !why.empty()) return why;
    return {};
}

void Begin(const JobPlace& at, JobKind kind, JobNote& note) {
    note = JobNote{};
    note.kind = kind;
    note.folderName = at.jobName;
    struct stat st {};
    if (::fstat(at.job, &st) == 0) note.folderInode = static_cast<uint64_t>(st.st_ino);
}

// The moved record's source, when it is there: its ".rif", then its own files.
std::u16string PlanSource(const JobPlace& at, const fs::path& sourceRif, JobNote& note) {
    std::error_code ec;
    const fs::path rif = fs::absolute(sourceRif, ec).lexically_normal();
    const fs::path folder = rif.parent_path();
    const std::string rifName = rif.filename().string();
    os::UniqueFd dir(os::OpenFolder(folder));
    if (!dir.ok()) {
        const int error = errno;
        return job_text::Say(job_text::kMovedFolderUnopened, FromPath(folder), Reason(error));
    }
    RecordInfo record;
    if (TypeAt(dir.get(), rifName) != S_IFREG || !LoadRecordAt(dir.get(), rifName, rif, record)) return {};  // nothing to remove
    record.name = os::FromUtf8(rif.stem().string());
    NotedSource source;
    source.folder = folder.string();
    source.bin = at.jobName;
    struct stat st {};
    if (::fstat(dir.get(), &st) == 0) source.folderInode = static_cast<uint64_t>(st.st_ino);
    NoteRecordFiles(dir.get(), rifName, record, false, source.files);
    const Rights rights(dir.get(), folder);
    if (std::u16string why = rights.MayChange(); !why.empty()) return why;
    if (std::u16string why = FirstRefusal(rights, source.files); !why.empty()) return why;
    note.source = std::move(source);
    return {};
}

}  // namespace

std::u16string PlanCommit(const JobPlace& at, const std::vector<std::u16string>& names, const fs::path& sourceRif,
                          JobNote& note) {
    Begin(at, JobKind::kCommit, note);
    const Rights rights(at.dir, at.folder);
    if (std::u16string why = rights.MayChange(); !why.empty()) return why;
    os::FolderEntries staged;
    os::ListFolderEntries(at.job, staged);
    for (const std::u16string& name : names) {
        const std::string rif = os::ToUtf8(name + u".rif");
        if (!os::IsPlainName(name) || TypeAt(at.job, rif) != S_IFREG) continue;  // nothing of it to place
        NotedRecord record;
        record.name = name;
        // Only a record replaces a record: anything else of that name stays, and nothing moves.
        const mode_t there = TypeAt(at.dir, rif);
        if (there != 0 && there != S_IFREG)
            return job_text::Say(job_text::kNoRecordFileInPlace, FromPath(at.folder / rif), name);
        RecordInfo old;
        if (there == S_IFREG) {
            if (LoadRecordAt(at.dir, rif, at.folder / rif, old)) {
                old.name = name;
                old.rifPath = FromPath(at.folder / rif);
                NoteRecordFiles(at.dir, rif, old, false, record.old);
                if (old.flags & rif::kFlagSubfolder) {
                    // Its subfolder leaves whole, with what else the user keeps there.
                    const std::string sub = os::ToUtf8(name);
                    NotedFile folder{sub, {}};
                    if (TypeAt(at.dir, sub) == S_IFDIR && IdentityAt(at.dir, sub, folder.id))
                        record.old.insert(record.old.begin() + (record.old.empty() ? 0 : 1), folder);
                }
            } else {
                // A ".rif" that does not read tells no files of its own: the files of the record's
                // name that the new one brings are taken for the old one's, as their names say.
                Noted(at.dir, rif, record.old);
                for (const os::FolderEntry& e : staged)
                    if (e.name != rif && BelongsToRecord(os::FromUtf8(e.name), name) &&
                        TypeAt(at.job, e.name) == S_IFREG && TypeAt(at.dir, e.name) == S_IFREG)
                        Noted(at.dir, e.name, record.old);
            }
        }
        // The staged entries that are the record's: a folder under its very name, a file under
        // a longer one; and of the records named here that an entry can be, the longest one's.
        // Records "H1" and "H1.dat" staged together each see "H1.dat" as their own by name: the
        // folder is H1.dat's, a file "H1.dat" is H1's.
        for (const os::FolderEntry& e : staged) {
            const std::u16string wide = os::FromUtf8(e.name);
            const bool folder = TypeAt(at.job, e.name) == S_IFDIR;
            const auto canBe = [&](const std::u16string& r) {
                return BelongsToRecord(wide, r) && folder == (os::ToUpper(wide) == os::ToUpper(r));
            };
            if (e.name == rif || e.name == kJobMarkName || e.name == kJobLeaseName || !canBe(name) ||
                std::any_of(names.begin(), names.end(), [&](const auto& o) { return o.size() > name.size() && canBe(o); }))
                continue;
            if (!Noted(at.job, e.name, record.fresh)) continue;
            if (folder) {
                os::UniqueFd sub(os::OpenSubfolderOnItsMount(at.job, e.name));
                os::FolderEntries inside;
                if (sub.ok()) os::ListFolderEntries(sub.get(), inside);
                for (const auto& f : inside)
                    if (TypeAt(sub.get(), f.name) == S_IFREG) Noted(at.job, e.name + "/" + f.name, record.fresh);
            }
            const bool leaves = std::any_of(record.old.begin(), record.old.end(), [&](const NotedFile& o) { return o.name == e.name; });
            if (!leaves && Present(at.dir, e.name))
                return job_text::Say(folder ? job_text::kStandsWhereFolderGoes : job_text::kStandsWhereFileGoes,
                                     FromPath(at.folder / e.name), name);
        }
        Noted(at.job, rif, record.fresh);
        if (std::u16string why = FirstRefusal(rights, record.old); !why.empty()) return why;
        note.records.push_back(std::move(record));
    }
    return sourceRif.empty() ? std::u16string() : PlanSource(at, sourceRif, note);
}

std::u16string PlanDelete(const JobPlace& at, const RecordInfo& record, bool ownFilesOnly, JobNote& note) {
    Begin(at, JobKind::kDelete, note);
    NotedRecord noted;
    noted.name = record.name;
    std::u16string rifPath = record.rifPath;
    if (rifPath.empty()) record.GetFilePath(rifPath, u".rif", -1);
    const std::string rif = ToPath(rifPath).filename().string();
    if (!os::IsPlainName(rif) || TypeAt(at.dir, rif) != S_IFREG) return job_text::Say(job_text::kNoRecordFile, FromPath(at.folder / rif));
    NoteRecordFiles(at.dir, rif, record, !ownFilesOnly, noted.old);
    note.records.push_back(std::move(noted));
    return {};
}

}  // namespace records
