#include "records/db/record_transfer.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "os/end_request.h"
#include "os/file_modes.h"
#include "os/format.h"
#include "os/text.h"
#include "records/db/file_copy.h"
#include "records/record_files.h"
#include "records/record_recovery.h"
#include "records/record_staging.h"
#include "ui/error_reason.h"
#include "ui/message_box_rules.h"
#include "ui/res_string.h"

using ui::IDCANCEL;
using ui::IDNO;
using ui::IDYES;

namespace fs = std::filesystem;

namespace {

fs::path ToPath(std::u16string_view text) { return fs::path(os::ToUtf8(text)); }

bool Exists(const std::u16string& path) {
    std::error_code ec;
    return fs::exists(ToPath(path), ec);
}

// Record names come from files the user brought in: one path component, nothing more.
bool IsPlainRecordName(std::u16string_view name) {
    return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"/\\") == std::u16string_view::npos;
}

int CopyRoutine(int64_t, int64_t transferred, uint32_t reason, void* data) {
    // The program's end stops a copy between two chunks; the staged record goes with it.
    if (os::EndRequested()) return kCopyCancel;
    auto* progress = static_cast<TransferProgress*>(data);
    if (reason == kCopyStreamSwitch) progress->FileStarted();
    else progress->FileBytes(transferred);
    return kCopyContinue;
}

struct FileJob {
    std::u16string source, target;
};

// Every existing file of the record, ".rpt" first and ".rif" last, each path once (".rif" and
// ".cfg" are shared by all parts), with its place in `targetFolder`.
std::vector<FileJob> ListFiles(const RecordInfo& record, const std::u16string& targetFolder) {
    std::vector<int> parts;
    if (record.IsMultiPart())
        for (int i = 0; i < static_cast<int>(record.parts.size()); ++i) parts.push_back(i);
    else parts.push_back(-1);

    FillRecordExtensionLists();
    const auto& extensions = GetRecordExtensions();
    const bool subfolder = (record.flags & rif::kFlagSubfolder) != 0;
    std::vector<FileJob> jobs;
    for (auto ext = extensions.rbegin(); ext != extensions.rend(); ++ext) {
        for (int part : parts) {
            FileJob job;
            record.GetFilePath(job.source, *ext, part);
            if (!Exists(job.source)) continue;
            bool seen = false;
            for (const auto& j : jobs) seen = seen || j.source == job.source;
            if (seen) continue;
            MakeRecordFilePath(job.target, record.name, targetFolder, subfolder, record.IsMultiPart(), *ext, part);
            jobs.push_back(std::move(job));
        }
    }
    return jobs;
}

}  // namespace

// ---- progress ----

void TransferProgress::BeginRun(int recordCount) {
    std::lock_guard l(mutex_);
    count_ = recordCount;
    share_ = recordCount > 0 ? 1.0f / static_cast<float>(recordCount) : 0.0f;
    startPercent_ = 0;
    fraction_ = 0;
    name_.clear();
}

void TransferProgress::BeginRecord(int ordinal, const std::u16string& name, int64_t total) {
    std::lock_guard l(mutex_);
    startPercent_ = count_ > 0 ? static_cast<float>((100 * ordinal) / count_) : 0.0f;
    name_ = name;
    total_ = total;
    done_ = before_ = 0;
    fraction_ = 0;
}

void TransferProgress::FileStarted() {
    std::lock_guard l(mutex_);
    before_ = done_;
    fraction_ = total_ > 0 ? static_cast<float>(done_) / static_cast<float>(total_) : 1.0f;
}

void TransferProgress::FileBytes(int64_t transferred) {
    std::lock_guard l(mutex_);
    done_ = before_ + transferred;
    fraction_ = total_ > 0 ? static_cast<float>(done_) / static_cast<float>(total_) : 1.0f;
}

void TransferProgress::EndRun() {
    std::lock_guard l(mutex_);
    startPercent_ = 0;
    fraction_ = 0;
}

float TransferProgress::Percent(std::u16string* name) const {
    std::lock_guard l(mutex_);
    if (name) *name = name_;
    return fraction_ * 100.0f * share_ + startPercent_;
}

// ---- the worker ----

RecordTransfer::RecordTransfer(IRecordTransferHost& host, TransferProgress& progress, Options options,
                               std::u16string targetFolder)
    : host_(host), progress_(progress), options_(options), target_(std::move(targetFolder)) {}

int RecordTransfer::TransferRecord(const TransferItem& item) {
    const RecordInfo& record = item.record;
    const bool import = options_.kind == TransferKind::Import;
    if (!IsPlainRecordName(record.name)) {
        host_.ShowError(ui::ErrorReason(EINVAL));
        return kTransferFailed;
    }

    if (record.status != rif::kStatusReportOnly) {
        const int part = record.IsMultiPart() ? 0 : -1;
        for (const char16_t* ext : {u".rif", u".dat"}) {
            std::u16string path;
            record.GetFilePath(path, ext, part);
            if (Exists(path)) continue;
            const int answer = host_.Ask(
                kAskYesNo, os::Format(ui::LoadResStringCopy(kStrRecordIncomplete), record.name));
            if (answer == IDNO || answer == 0) return kTransferStop;
            if (!import) return kTransferIncomplete;
        }
    }

    std::u16string targetRif;
    MakeRecordFilePath(targetRif, record.name, target_, false, false, u".rif", -1);
    if (Exists(targetRif)) {
        if (options_.sameNamed) {
            if (import) return kTransferSkipped;
        } else {
            const int answer = host_.Ask(
                kAskYesNoCancel, os::Format(ui::LoadResStringCopy(kStrRecordExists), record.name));
            if (answer == IDNO) return kTransferSkipped;
            if (answer != IDYES) return kTransferStop;
        }
    }

    // The copy is made in a staging folder of the target and moves into place only once it
    // is complete: a record is never half there, and a moved record's source goes only after.
    records::RecordStaging staging(target_);
    if (!staging.Ok()) {
        host_.ShowError(staging.Why());
        return kTransferFailed;
    }
    const std::vector<FileJob> jobs = ListFiles(record, staging.Folder());
    int64_t total = 0;
    for (const auto& job : jobs) {
        std::error_code ec;
        const auto size = fs::file_size(ToPath(job.source), ec);
        if (!ec) total += static_cast<int64_t>(size);
    }
    progress_.BeginRecord(ordinal_, record.name, total);

    const bool subfolder = (record.flags & rif::kFlagSubfolder) != 0;
    if (subfolder) {
        const fs::path folder = ToPath(MakeRecordPath(staging.Folder(), record.name, true, false));
        if (!os::MakeFolderAt(AT_FDCWD, folder.string()) && errno != EEXIST) {
            host_.ShowError(ui::ErrorReason(errno));
            return kTransferFailed;
        }
    }

    // Copying a record onto itself and then deleting the "source" would lose it.
    if (IsSameFolder(record.GetFolder(), target_)) {
        host_.ShowError(ui::LoadResStringCopy(kStrSameAsRecordFolder));
        return kTransferFailed;
    }
    for (const auto& job : jobs) {
        std::error_code ec;
        if (os::EndRequested()) return kTransferStop;
        if (import) wroteAny_ = true;
        errno = 0;
        if (!CopyFileWithProgress(job.source, job.target, CopyRoutine, &progress_)) {
            if (os::EndRequested()) return kTransferStop;
            host_.ShowError(ui::ErrorReason(errno != 0 ? errno : EIO));
            return kTransferFailed;
        }
        const fs::path target = ToPath(job.target);
        // A copy of a read-only medium is written to as any record: it gets the write bits a
        // new file gets.
        const auto perms = fs::symlink_status(target, ec).permissions();
        if (!ec && (perms & fs::perms::owner_write) == fs::perms::none)
            fs::permissions(target, fs::perms(os::NewFileMode() & 0222), fs::perm_options::add, ec);
        if (ec) {
            host_.ShowError(ui::ErrorReason(ec.value()));
            return kTransferFailed;
        }
    }
    if (os::EndRequested()) return kTransferStop;

    // A backup's source folder is the record folder, which the next start looks into: a note
    // there leads it to this staging folder, wherever the backup goes.
    if (!import) staging.NoteIn(record.GetFolder());
    if (!staging.Commit({record.name}, options_.move ? record.rifPath : std::u16string())) {
        host_.ShowError(staging.Why());
        return kTransferFailed;
    }
    // A moved record whose source had to stay is in both folders now: the user hears why, and
    // a backup's source stays listed.
    if (!staging.Why().empty()) host_.ShowError(staging.Why());
    const bool moved = options_.move && staging.SourceRemoved();
    if (moved) movedAny_ = true;
    if (!import && options_.move && !moved) return kTransferDone;

    if (!import) return host_.RecordDone(item) ? kTransferDone : kTransferFailed;
    TransferItem done = item;
    done.record.rifPath = targetRif;
    return host_.RecordDone(done) ? kTransferDone : kTransferFailed;
}

int RecordTransfer::Run(const std::vector<TransferItem>& items) {
    const int n = static_cast<int>(items.size());
    progress_.BeginRun(n);
    int end = 0;
    // What an earlier run into this folder left half-done is finished or taken back first, and
    // the user hears what was taken back.
    records::RecoveryTold told;
    records::RecoverStagings(target_, nullptr, &told);
    for (const auto& text : told) host_.ShowError(text);
    bool unread = false;
    for (ordinal_ = 0; ordinal_ < n; ++ordinal_) {
        const TransferItem& listed = items[static_cast<size_t>(ordinal_)];
        if (listed.index < 0) continue;
        if (os::EndRequested()) {
            end = 4;
            break;
        }
        TransferItem read;
        if (!listed.read) {
            read.index = listed.index;
            read.source = listed.source;
            if (const int error = ReadWholeRecord(listed.source, read.record, read.digest); error != 0) {
                // Its file went or was damaged since the listing: the others need not wait for it.
                const std::u16string reason = error == kRecordNotRecognized ? ui::LoadResStringCopy(kStrNotARecord)
                                                                            : ui::ErrorReason(error);
                host_.ShowError(os::Format(ui::LoadResStringCopy(kStrRecordUnreadable), listed.source.name, reason));
                unread = true;
                continue;
            }
            read.read = true;
        }
        const int result = TransferRecord(listed.read ? listed : read);
        if (result == kTransferStop) {
            end = 4;
            break;
        }
        if (result == kTransferFailed) {
            end = 1;
            break;
        }
    }
    progress_.EndRun();
    return end == 0 && unread ? 1 : end;
}

bool IsSameFolder(std::u16string_view a, std::u16string_view b) {
    std::error_code ec;
    if (fs::equivalent(ToPath(a), ToPath(b), ec)) return true;
    // Folders that do not exist yet cannot be the same by identity; compare their spelling.
    return !ec ? false : fs::weakly_canonical(ToPath(a), ec) == fs::weakly_canonical(ToPath(b), ec);
}

uint32_t CheckTransferStart(TransferKind kind, size_t chosenCount, std::u16string_view folder,
                            std::u16string_view recordFolder, std::u16string* reason) {
    if (reason) reason->clear();
    if (chosenCount == 0) return kStrNothingChosen;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(ToPath(folder), ec)) {
        if (reason && ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            *reason = std::u16string(folder) + u": " + os::FromUtf8(ec.message());
        return kind == TransferKind::Backup ? kStrBackupPathInvalid : kStrImportPathInvalid;
    }
    if (IsSameFolder(folder, recordFolder)) return kStrSameAsRecordFolder;
    return 0;
}

std::u16string ResolveTransferFolder(std::u16string_view setting, std::u16string_view programFolder) {
    if (!setting.empty() && ToPath(setting).is_absolute()) return std::u16string(setting);
    std::u16string out(programFolder);
    if (!out.empty() && out.back() != u'/' && out.back() != u'\\') out += u'/';
    return out + std::u16string(setting);
}
