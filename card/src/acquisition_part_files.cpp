/*
 * Carries a reading's parts from planned names to finished files, either straight in the record
 * folder or by way of the import cache. ReadAllParts calls the reader for one part after another
 * and collects the kept ones in order. When the cache is on, Begin notes pairs of cached and final
 * paths, which CopyBack later walks to move the data and Drop walks to erase it. Parts are matched
 * by index throughout, and most removals ignore errors, since a file that is already gone is no
 * failure.
 */
#include "acquisition_part_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "card/aux_files.h"
#include "core/eventlog.h"
#include "core/file.h"
#include "os/regular_file.h"
#include "records/db/data_cache_manager.h"
#include "records/db/file_copy.h"
#include "os/write_all.h"

namespace card::acq {

namespace fs = std::filesystem;

// Must come before Append, which uses the descriptor unchecked. An existing file is cut to nothing
// and the byte count restarts at zero.
bool DatWriter::Open(const fs::path& path) {
    fd_ = std::make_unique<os::UniqueFd>(os::OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    written_ = 0;
    return fd_->ok();
}

bool DatWriter::Append(const uint16_t* values, uint64_t count) {
    // The count is in 16-bit values, so 1000 values are 2000 bytes. The total grows only after a
    // full write, so bytes of a failed one are not in Written().
    if (!os::WriteAll(fd_->get(), values, count * 2)) return false;
    written_ += count * 2;
    return true;
}

// A writer that was never opened closes successfully.
bool DatWriter::Close() { return !fd_ || fd_->Close(); }

PartPaths PathsOf(const AcquisitionPart& part) {
    // No separator is put between folder and name, so the folder must end with its own: "/r/" and
    // "A" give "/r/A.dat".
    const std::u16string base = part.folder + part.name;
    return {base + u".dat", base + u".pac", base + u".beq"};
}

void DeletePartFiles(const AcquisitionPart& part) {
    const PartPaths p = PathsOf(part);
    std::error_code ec;
    fs::remove(ToPath(p.dat), ec);
    fs::remove(ToPath(p.pac), ec);
    DeleteAuxFiles(part.name, part.folder);
}

namespace {

void RemoveFile(const std::u16string& path) {
    std::error_code ec;
    fs::remove(ToPath(path), ec);
}

// Removes the folder only when nothing is left in it.
void RemoveFolderIfEmpty(const fs::path& folder) {
    // fs::remove refuses a folder that has content, so a file arriving after the emptiness test is
    // not lost.
    std::error_code ec;
    if (!folder.empty() && fs::is_directory(folder, ec) && fs::is_empty(folder, ec)) fs::remove(folder, ec);
}

struct CopyProgress {
    IAcquisitionReport* report = nullptr;
    float base = 0;
    int64_t total = 0;     // all cached files
    int64_t finished = 0;  // the files begun so far, whole
    int64_t current = 0;   // the file being copied
};

int OnCopyProgress(int64_t size, int64_t transferred, uint32_t reason, void* data) {
    auto& p = *static_cast<CopyProgress*>(data);
    // This reason marks the start of a file. With files of 300 and 100 bytes and 50 bytes of the
    // second done, finished is 400 and current 100, so the share is (400 - 100 + 50) / 400 =
    // 0.875, or 43.75 points above the base.
    if (reason == kCopyStreamSwitch) {
        p.finished += size;
        p.current = size;
    }
    const double share = p.total > 0 ? double(p.finished - p.current + transferred) / double(p.total) : 1.0;
    p.report->OnProgress(p.base + float(share * 50.0));
    return kCopyContinue;
}

}  // namespace

// The parts are held by reference, so the caller's vector must outlive this object and keep its
// size, as state_ runs parallel to it.
PartFileSet::PartFileSet(const std::vector<AcquisitionPart>& parts, CRQDataCacheManager* cache)
    : parts_(parts), cache_(cache), state_(parts.size()) {}

void PartFileSet::Prepare() {
    prepared_ = true;
    for (size_t i = 0; i < parts_.size(); ++i) {
        const AcquisitionPart& part = parts_[i];
        std::error_code ec;
        // Of several parts sharing a new folder, only the first finds it absent and gets the mark.
        // Drop therefore searches all states for it.
        if (!part.folder.empty() && !fs::is_directory(ToPath(part.folder), ec)) {
            fs::create_directories(ToPath(part.folder), ec);
            state_[i].madeFolder = true;
        }
        DeletePartFiles(part);
    }
}

// Without a cache the paths stay in the record folder. With one, the first two are redirected and
// the ".beq" path is left alone.
bool PartFileSet::Begin(size_t index, PartPaths& paths) {
    if (!prepared_) Prepare();
    PartState& st = state_[index];
    paths = PathsOf(parts_[index]);
    if (!cache_) return true;
    for (std::u16string* path : {&paths.dat, &paths.pac}) {
        std::u16string cached;
        if (!cache_->GetCachePath(*path, cached)) return false;
        RemoveFile(cached);
        // The pair is stored before the path is overwritten, while it still names the final
        // destination.
        st.pairs.push_back({*path, cached});
        *path = cached;
    }
    return true;
}

void PartFileSet::Drop(size_t index) {
    // Before Prepare has run, the files on disk belong to an earlier reading and are left alone.
    if (!prepared_ || index >= state_.size()) return;
    PartState& st = state_[index];
    DeletePartFiles(parts_[index]);
    // Destinations are excluded here because DeletePartFiles has just removed them. Clearing the
    // pairs afterwards lets a part be dropped twice without harm.
    CleanCacheCopies(st.pairs, false);
    st.pairs.clear();
    // Parts of one record share its folder, made when the first of them was prepared.
    for (size_t i = 0; i < state_.size(); ++i)
        if (state_[i].madeFolder && parts_[i].folder == parts_[index].folder)
            RemoveFolderIfEmpty(ToPath(parts_[index].folder));
}

void PartFileSet::DropAll() { DropFrom(0); }

void PartFileSet::DropFrom(size_t first) {
    for (size_t i = first; i < state_.size(); ++i) Drop(i);
}

bool PartFileSet::CopyBack(size_t kept, IAcquisitionReport& report, float base) {
    CopyProgress progress;
    progress.report = &report;
    progress.base = base;
    std::vector<std::u16string> cached;
    // The first pass only adds up sizes, so that progress can be a share of the whole. A missing
    // file adds nothing, matching the skip in the second pass.
    for (size_t i = 0; i < kept && i < state_.size(); ++i)
        for (const auto& pair : state_[i].pairs) {
            std::error_code ec;
            const auto size = fs::file_size(ToPath(pair.cached), ec);
            if (!ec) progress.total += static_cast<int64_t>(size);
        }
    for (size_t i = 0; i < kept && i < state_.size(); ++i)
        for (const auto& pair : state_[i].pairs) {
            std::error_code ec;
            // A part without pace marks has no ".pac" to copy.
            if (!fs::exists(ToPath(pair.cached), ec)) continue;
            if (!CopyFileWithProgress(pair.cached, pair.destination, OnCopyProgress, &progress)) {
                // DropAll also removes the files already copied. It clears the list this loop is
                // walking, so the return has to follow at once.
                DropAll();
                return false;
            }
            cached.push_back(pair.cached);
        }
    // The cache learns of the files only after the last copy succeeded, so a failed run registers
    // none of them.
    if (cache_ && !cached.empty()) cache_->AddFiles(cached);
    return true;
}

void ReadAllParts(const std::vector<AcquisitionPart>& planned, const PartReader& readPart, PartFileSet& files,
                  IAcquisitionReport& report, const CardReadingContext& context, bool areaCard,
                  const std::function<float()>& progress, AcquisitionOutcome& out) {
    // The reader may change the part it is given; the changes go into this copy and from there to
    // the outcome, not to the plan.
    std::vector<AcquisitionPart> parts = planned;
    PartEnd end = PartEnd::Complete;
    size_t next = 0;
    while (next < parts.size() && end == PartEnd::Complete) {
        end = readPart(next, parts[next]);
        // The loop ends at the first part that is not Complete, so the kept parts are the leading
        // ones. CopyBack relies on this when it takes just their number.
        if (end == PartEnd::Complete || end == PartEnd::ReadErrorKept) out.parts.push_back(parts[next]);
        ++next;
    }
    // The parts the reading ended before may hold side files already: no record will name them.
    files.DropFrom(next);
    if (end == PartEnd::Stopped) {
        // Nothing of a stopped reading becomes a record: no part's files stay behind.
        files.DropAll();
        out.parts.clear();
        out.resultCode = kAcqStopped;
        return;
    }
    out.keptAfterReadError = end == PartEnd::ReadErrorKept;
    report.OnReadingFinished();
    // A reading that failed in part three is no success, yet parts one and two stay in the outcome
    // and are still copied from the cache below.
    out.success = end != PartEnd::Failed && end != PartEnd::ReadErrorDropped && !out.parts.empty();
    if (end == PartEnd::Failed) out.resultCode = kAcqFailed;
    else if (end == PartEnd::ReadErrorDropped) out.resultCode = kAcqReadError;
    else out.resultCode = CheckResultCode(context.sectorsFailed, context.sectorsChecked, areaCard);
    const uint32_t failedSectors = context.sectorsFailed;
    if (out.success && failedSectors > 0)
        KernelErrorPrintf(u"ReadCardData:%s : Detect Card Check Error!Check Error Sector Count=%d,Total Sector=%d!",
                          out.parts.back().name, failedSectors, uint32_t(context.sectorsChecked));
    if (files.CacheOn() && !out.parts.empty() && !files.CopyBack(out.parts.size(), report, progress())) {
        // A failed copy overrides the code set above, because CopyBack has already removed every
        // part's files.
        out.resultCode = kAcqCacheCopyFailed;
        out.success = false;
        out.keptAfterReadError = false;
        out.parts.clear();
    }
    report.OnProgress(100.0f);
}

}  // namespace card::acq

namespace card {

void CleanCacheCopies(const std::vector<AcquisitionCachePair>& pairs, bool withDestinations) {
    for (const auto& pair : pairs) {
        // The file goes before its folder, as the folder can be removed only once empty.
        acq::RemoveFile(pair.cached);
        acq::RemoveFolderIfEmpty(ToPath(pair.cached).parent_path());
        if (withDestinations) {
            acq::RemoveFile(pair.destination);
            acq::RemoveFolderIfEmpty(ToPath(pair.destination).parent_path());
        }
    }
}

}  // namespace card
