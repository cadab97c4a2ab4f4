#include "records/folder_transaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "checked_move.h"
#include "job_texts.h"
#include "core/file.h"
#include "os/file_step.h"
#include "os/open_folder.h"
#include "os/remove_tree.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "records/job_folder.h"
#include "ui/error_reason.h"

namespace fs = std::filesystem;

namespace records {
namespace {

// The job folder's bin for what a commit replaces.
constexpr char kBin[] = ".replaced";

std::u16string Text(const std::string& s) { return os::FromUtf8(s); }
std::u16string Reason(int error) { return ui::ErrorReason(error); }

std::vector<const NotedFile*> TopLevel(const std::vector<NotedFile>& files, bool reversed = false) {
    std::vector<const NotedFile*> top;
    for (const NotedFile& f : files)
        if (!Nested(f.name)) top.push_back(&f);
    if (reversed) std::reverse(top.begin(), top.end());
    return top;
}

// One run of a job: its folders, what it found, and what it tells.
class Run {
public:
    Run(const JobPlace& at, const JobNote& note, bool inodesKept) : at_(at), note_(note), kept_(inodesKept) {
        bin_.Reset(os::OpenSubfolderOnItsMount(at.job, kBin));
    }

    JobOutcome Commit(bool takeBackOnly) {
        std::u16string why = takeBackOnly ? job_text::Say(job_text::kBeingTakenBack) : Judge();
        if (why.empty()) why = Forward();
        if (!why.empty()) return TakeBack(why);
        if (note_.source) Source();
        return Done();
    }

    JobOutcome Delete(bool takeBackOnly) {
        const NotedRecord& r = note_.records.front();
        std::u16string why = takeBackOnly ? job_text::Say(job_text::kBeingTakenBack) : std::u16string();
        for (const NotedFile& f : r.old)
            if (why.empty() && Locate(f, r.old, at_.dir, at_.job, kept_) == At::kChanged)
                why = job_text::Say(job_text::kNotTheFileAtDelete, FromPath(at_.folder / f.name));
        if (!why.empty()) {
            Turn();
            takenBack_ = true;
            PutBack(r, at_.job, at_.dir);
            told_ = job_text::Say(job_text::kDeleteTakenBack, r.name, FromPath(at_.folder), why) + told_;
            return Done();
        }
        for (const NotedFile& f : r.old)
            if (Locate(f, r.old, at_.dir, at_.job, kept_) == At::kHere) Move(at_.dir, at_.job, f);
        RemoveEmptySubfolder(at_.dir, r.old);
        return Done();
    }

private:
    // Why the commit cannot be finished; empty when every file is as recorded and every name
    // it creates is free.
    std::u16string Judge() {
        for (const NotedRecord& r : note_.records) {
            for (const NotedFile* f : TopLevel(r.old)) {
                const At at = Locate(*f, r.old, at_.dir, bin_.get(), kept_);
                if (at != At::kHere && at != At::kAside)
                    return job_text::Say(at == At::kGone ? job_text::kGoneSinceJobBegan : job_text::kOtherSinceJobBegan,
                                         FromPath(at_.folder / f->name));
            }
            for (const NotedFile* f : TopLevel(r.fresh)) {
                const At at = Locate(*f, r.fresh, at_.dir, at_.job, kept_);
                if (at == At::kChanged || at == At::kGone)
                    return job_text::Say(job_text::kNotTheFileStaged, Text(f->name));
                const bool oldThere = std::any_of(r.old.begin(), r.old.end(), [&](const NotedFile& o) {
                    return o.name == f->name && HeldAt(at_.dir, o, r.old, kept_);
                });
                if (at == At::kAside && !oldThere && Present(at_.dir, f->name))
                    return job_text::Say(job_text::kMadeSinceJobBegan, FromPath(at_.folder / f->name), r.name);
            }
        }
        return {};
    }

    // Each record in turn: what it replaces into the bin (its ".rif" first), then what it brings
    // in (its ".rif" last). Why a step failed; empty when every record is in place.
    std::u16string Forward() {
        if (!bin_.ok()) {
            ::mkdirat(at_.job, kBin, 0700);
            bin_.Reset(os::OpenSubfolderOnItsMount(at_.job, kBin));
            struct stat st {};
            if (!bin_.ok() || ::fstat(bin_.get(), &st) != 0 || ::fchmod(bin_.get(), S_IRWXU | (st.st_mode & S_ISGID)) != 0) {
                const int error = errno;
                return job_text::Say(job_text::kCannotBeMade, FromPath(at_.folder / at_.jobName / kBin), Reason(error));
            }
        }
        for (const NotedRecord& r : note_.records) {
            // What holds the name of a file already brought in is that file (a copy of the old
            // one, where inodes tell nothing, looks the same): it stays.
            const auto broughtIn = [&](const NotedFile& o) {
                return std::any_of(r.fresh.begin(), r.fresh.end(), [&](const NotedFile& f) {
                    return f.name == o.name && Locate(f, r.fresh, at_.dir, at_.job, kept_) != At::kAside;
                });
            };
            for (const NotedFile* f : TopLevel(r.old)) {
                if (broughtIn(*f)) continue;
                const At at = Locate(*f, r.old, at_.dir, bin_.get(), kept_);
                if (at != At::kHere && at != At::kAside) return Changed(at_.folder / f->name);
                if (at == At::kHere)
                    if (std::u16string why = Move(at_.dir, bin_.get(), *f); !why.empty()) return why;
            }
            for (const NotedFile* f : TopLevel(r.fresh)) {
                const At at = Locate(*f, r.fresh, at_.dir, at_.job, kept_);
                if (at != At::kHere && at != At::kAside) return Changed(at_.folder / at_.jobName / f->name);
                if (at == At::kAside)
                    if (std::u16string why = Move(at_.job, at_.dir, *f); !why.empty()) return why;
            }
        }
        return {};
    }

    // The whole commit taken back: what it brought in back into the job folder (each record's
    // ".rif" first), what it replaced back into the folder (its ".rif" last), or, where a record
    // of its name took the place, whole into a kept folder beside.
    JobOutcome TakeBack(const std::u16string& why) {
        Turn();
        takenBack_ = true;
        std::u16string names;
        for (auto r = note_.records.rbegin(); r != note_.records.rend(); ++r) {
            names = r->name + (names.empty() ? u"" : u", " + names);
            for (const NotedFile* f : TopLevel(r->fresh, true))
                if (Locate(*f, r->fresh, at_.dir, at_.job, kept_) == At::kHere) Move(at_.dir, at_.job, *f);
            if (bin_.ok()) PutBack(*r, bin_.get(), at_.dir);
        }
        told_ = job_text::Say(job_text::kRecordsTakenBack, names, FromPath(at_.folder), why) + told_;
        if (note_.source) {
            if (OpenSource()) TakeBackSource();
            else pending_ = true;
        }
        return Done();
    }

    // The recorded files of `r` in `from` back to their place in `to`, its ".rif" last. Where
    // any of their names is taken, what of it the job had moved aside goes together into the
    // kept folder instead (what of it never moved stays where it is: a record of its name made
    // since may hold it as its own).
    void PutBack(const NotedRecord& r, int from, int to) {
        const bool kept = to == at_.dir ? kept_ : sourceKept_;
        std::vector<const NotedFile*> back;
        bool taken = false;
        for (const NotedFile& f : r.old) {
            if (Nested(f.name) && !TopLevelFolderMissing(r.old, f)) continue;  // moves with its folder
            if (HeldAt(from, f, r.old, kept)) {
                back.push_back(&f);
                taken = taken || Present(to, f.name);
            }
        }
        if (back.empty()) return;
        if (back.front() == &r.old.front()) std::rotate(back.begin(), back.begin() + 1, back.end());  // the ".rif" last
        if (!taken) {
            for (const NotedFile* f : back) Move(from, to, *f, kept);
            return;
        }
        const int dest = KeptFolder(to);
        if (dest < 0) return;
        for (const NotedFile* f : back) Move(from, dest, *f, kept);
        told_ += job_text::Say(job_text::kRecordKept, r.name, FromPath(KeptPath(to)), FromPath(KeptPathParent(to)));
    }

    // Whether the folder of the nested noted file `f` is itself a noted entry of `files` (and
    // so moves with it).
    static bool TopLevelFolderMissing(const std::vector<NotedFile>& files, const NotedFile& f) {
        const std::string top = f.name.substr(0, f.name.find('/'));
        return std::none_of(files.begin(), files.end(), [&](const NotedFile& o) { return o.name == top; });
    }

    bool OpenSource() {
        if (source_.ok()) return true;
        source_.Reset(os::OpenFolder(note_.source->folder));
        struct stat st {};
        // A share's client may keep a folder's number while it numbers the files in it anew.
        sourceKept_ = kept_ && source_.ok() && os::KeepsInodeNumbers(source_.get()) && ::fstat(source_.get(), &st) == 0 &&
                      static_cast<uint64_t>(st.st_ino) == note_.source->folderInode;
        return source_.ok();
    }

    // The moved record's source goes once its copy stands whole, and only while it is every
    // file the job moved; otherwise it stays whole where it was. Once its removal had begun
    // (a file of it gone), what is left of it goes.
    void Source() {
        const NotedSource& s = *note_.source;
        if (!OpenSource()) {
            // Its folder may be a share not mounted now: the job waits for a start that reaches it.
            pending_ = true;
            const int error = errno;
            told_ += job_text::Say(job_text::kSourceNotRemoved, Text(s.folder), Reason(error));
            return;
        }
        if (!OpenSourceBin(true)) {
            const int error = errno;
            told_ += job_text::Say(job_text::kStaysAsWellUnmade, Text(s.folder), FromPath(fs::path(s.folder) / s.bin), Reason(error));
            return;
        }
        // Its copy stands whole: the judging of the commit found every file it brought in in
        // place, or it just put them there.
        std::u16string why;
        bool changed = false, gone = false;
        for (const NotedFile& f : s.files) {
            const At at = Locate(f, s.files, source_.get(), sourceBin_.get(), sourceKept_);
            changed = changed || at == At::kChanged;
            gone = gone || at == At::kGone;
        }
        // Once its removal had begun, what is left of it goes; before, a file of it that changed
        // keeps it whole where it is.
        if (why.empty() && changed && !gone) why = job_text::Say(job_text::kAFileChanged);
        for (const NotedFile& f : s.files)
            if (why.empty() && Locate(f, s.files, source_.get(), sourceBin_.get(), sourceKept_) == At::kHere)
                why = Move(source_.get(), sourceBin_.get(), f, sourceKept_);
        if (!why.empty()) {
            told_ += job_text::Say(job_text::kStaysAsWell, Text(s.folder), why);
            TakeBackSource();
            return;
        }
        RemoveSourceBin(true);
        RemoveEmptySubfolder(source_.get(), s.files);
    }

    void TakeBackSource() {
        if (!OpenSourceBin(false)) return;
        NotedRecord r;
        r.name = os::FromUtf8(fs::path(note_.source->files.front().name).stem().string());
        r.old = note_.source->files;
        PutBack(r, sourceBin_.get(), source_.get());
        RemoveSourceBin(false);
    }

    // The job's source bin in the source's folder: its own job folder of this name, made when
    // `make` and missing; a folder of that name anyone else could have made is none of it.
    bool OpenSourceBin(bool make) {
        if (sourceBin_.ok()) return true;
        const NotedSource& s = *note_.source;
        sourceBin_.Reset(os::OpenSubfolderOnItsMount(source_.get(), s.bin));
        struct stat st {};
        if (sourceBin_.ok() && (::fstat(sourceBin_.get(), &st) != 0 || (st.st_mode & (S_IRWXG | S_IRWXO)) ||
                                (st.st_uid != ::geteuid() && st.st_uid != ShownOwner(source_.get())))) {
            sourceBin_.Reset();
            errno = EPERM;
            return false;
        }
        if (sourceBin_.ok() || !make || errno != ENOENT) return sourceBin_.ok();
        // One its job was making when it was cut short is made again.
        os::RemoveTree(source_.get(), os::SaveTempPath(s.bin, at_.process).string());
        JobFolder made;
        if (!made.Make(source_.get(), s.bin) || !WritePointer(made.Fd(), s.bin, at_.folder / at_.jobName)) return false;
        sourceBin_.Reset(::fcntl(made.Fd(), F_DUPFD_CLOEXEC, 0));
        return sourceBin_.ok();
    }

    // The source bin goes: with the source's files once they are to go, else only once none of
    // them is left in it (what could not go back stays there).
    void RemoveSourceBin(bool withFiles) {
        if (!OpenSource() || !OpenSourceBin(false)) return;
        for (const NotedFile& f : note_.source->files)
            if (!withFiles && HeldAt(sourceBin_.get(), f, note_.source->files, sourceKept_)) return;
        sourceBin_.Reset();
        RemoveJobFolder(source_.get(), note_.source->bin);
    }

    // A record's subfolder that its files left empty goes (a moved record's may hold the
    // user's own files, and stays then).
    static void RemoveEmptySubfolder(int dir, const std::vector<NotedFile>& files) {
        for (const NotedFile& f : files)
            if (Nested(f.name)) ::unlinkat(dir, f.name.substr(0, f.name.find('/')).c_str(), AT_REMOVEDIR);
    }

    static std::u16string Changed(const fs::path& where) {
        return job_text::Say(job_text::kNotTheFileRecorded, FromPath(where));
    }

    // Moves the noted file; why it could not, empty when it moved.
    std::u16string Move(int from, int to, const NotedFile& f, std::optional<bool> kept = {}) {
        int error = 0;
        switch (MoveChecked(from, f.name, to, f.name, f.id, kept.value_or(kept_), error)) {
            case Moved::kYes: return {};
            case Moved::kChanged: return job_text::Say(job_text::kNotTheFileRecorded, Text(f.name));
            case Moved::kTaken: return job_text::Say(job_text::kNameTaken, Text(f.name));
            case Moved::kFailed: break;
        }
        return job_text::Say(job_text::kCannotMove, Text(f.name), Reason(error));
    }

    // From now on the job is only ever taken back, whoever looks at it next.
    void Turn() {
        os::FileStep();
        ::renameat(at_.job, kJobNoteName, at_.job, kTakeBackNoteName);
    }

    // The folder beside `dir`'s records where a record that cannot go back stays whole, open
    // to the group as the umask gives a new folder; -1 when it cannot be had.
    int KeptFolder(int dir) {
        if (keptDir_ == dir && kept_fd_.ok()) return kept_fd_.get();
        const std::string name = KeptName();
        kept_fd_.Reset();
        if (::mkdirat(dir, name.c_str(), 0700) == 0 || errno == EEXIST) {
            keptDir_ = dir;
            kept_fd_.Reset(os::OpenSubfolderOnItsMount(dir, name));
            struct stat st {};
            if (kept_fd_.ok() && ::fstat(kept_fd_.get(), &st) == 0)
                ::fchmod(kept_fd_.get(), UmaskMode(0777) | (st.st_mode & S_ISGID));
        }
        return kept_fd_.ok() ? kept_fd_.get() : -1;
    }
    std::string KeptName() const { return "kept-" + at_.jobName.substr(sizeof kJobFolderPrefix - 1); }
    fs::path KeptPathParent(int dir) const { return dir == at_.dir ? at_.folder : fs::path(note_.source->folder); }
    fs::path KeptPath(int dir) const { return KeptPathParent(dir) / KeptName(); }

    // The job folder goes once nothing it recorded is left in it, and its source's folder was
    // reached.
    JobOutcome Done() {
        JobOutcome out;
        bool left = pending_;
        // Taken back, it goes only once nothing it replaced or removed is left in it.
        const int aside = note_.kind == JobKind::kDelete ? at_.job : bin_.get();
        for (const NotedRecord& r : note_.records)
            for (const NotedFile& f : r.old) left = left || (takenBack_ && aside >= 0 && HeldAt(aside, f, r.old, kept_));
        if (left) {
            told_ += job_text::Say(pending_ ? job_text::kJobStays : job_text::kNotPutBackStays, FromPath(at_.folder / at_.jobName));
        } else {
            bin_.Reset();
            if (at_.held) at_.held->EndLease();
            RemoveJobFolder(at_.dir, at_.jobName);
        }
        out.finished = !takenBack_;  // its records are in place, whatever waits for its source
        out.told = told_;
        return out;
    }

    const JobPlace& at_;
    const JobNote& note_;
    const bool kept_;
    bool sourceKept_ = false;
    os::UniqueFd bin_, source_, sourceBin_, kept_fd_;
    int keptDir_ = -1;
    bool takenBack_ = false;
    bool pending_ = false;  // its source's folder could not be reached
    std::u16string told_;
};

}  // namespace

bool WritePointer(int job, const std::string& name, const fs::path& staging) {
    JobNote pointer;
    pointer.kind = JobKind::kSource;
    pointer.folderName = name;
    pointer.staging = staging.string();
    struct stat st {};
    if (::fstat(job, &st) == 0) pointer.folderInode = static_cast<uint64_t>(st.st_ino);
    return WriteJobFile(job, kJobNoteName, [&](uint64_t inode) {
        pointer.noteInode = inode;
        return FormatJobNote(pointer);
    }, UmaskMode(0644));
}

bool RemoveJobFolder(int dir, const std::string& name) {
    if (os::UniqueFd job(os::OpenSubfolderOnItsMount(dir, name)); job.ok()) {
        os::FileStep();
        ::unlinkat(job.get(), kJobNoteName, 0);
        ::unlinkat(job.get(), kTakeBackNoteName, 0);
        os::FileStep();
    }
    return os::RemoveTree(dir, name);
}

JobOutcome RunJob(const JobPlace& at, const JobNote& note, bool inodesKept, bool takeBackOnly) {
    Run run(at, note, inodesKept);
    if (note.kind == JobKind::kDelete && !note.records.empty()) return run.Delete(takeBackOnly);
    if (note.kind == JobKind::kCommit) return run.Commit(takeBackOnly);
    return {};
}

}  // namespace records
