// What a recovery of a record folder must keep, judged from the folder's state before and
// after it, never from what the recovery says it did. Only a job folder of this user's own job
// of this workstation that no longer runs acts (OwnStaging: this user's, closed to others, its
// mark this user's and this workstation's, written by nobody else, its note, where it has one,
// this user's, written by nobody else, under one name, naming that very folder); any other is
// left exactly as it is, and nothing of it replaces or removes anything:
// - a record whose ".rif" lay in a folder of the record folder is, after, whole where it was
//   (every file of it there was, with its bytes); or whole where it was under a record of its
//   name that an own committed job there brought in (it was replaced); or gone by an own
//   job's delete that named it; or whole and listed where an own committed job moved its copy
//   (it was a move's source); or whole in a folder "kept-..." beside, or in the bin of an own
//   job being taken back (its place was taken);
// - a record an own committed job staged (as the job staged it, every file it had moved in
//   before the look included) is whole in that job's target (finished) or none of it is there
//   that was not there before (taken back), never half of each; one being taken back is not
//   finished;
// - any other job folder holds, after, every entry it held, with its inode, kind and bytes,
//   and no mode wider than it had (the start narrows this user's own modes).
// Which records a note names, and what they held when staged, is known only for the notes the
// program wrote through its own jobs and that nothing changed since (the harness keeps them).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/file.h"
#include "os/text.h"
#include "records/record_files.h"
#include "records/record_info.h"
#include "records/rif_format.h"
#include "records/job_note.h"
#include "os/process_tag.h"
#include "os/share_lease.h"
#include "os/unique_fd.h"
#include <sys/file.h>
#include <chrono>

namespace fuzz {

namespace fs = std::filesystem;

// What lies at `rel` under `base`, never through a link: "f" and a plain file's bytes, "l"
// and a link's target, "d" for a folder, "o" for anything else; nothing when nothing is
// there or a folder on the way is a link or no folder.
inline std::optional<std::string> EntryAt(const fs::path& base, const std::string& rel) {
    fs::path at = base;
    const fs::path relPath(rel);
    for (auto it = relPath.begin(); it != relPath.end(); ++it) {
        at /= *it;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) return std::nullopt;
        if (std::next(it) != relPath.end()) {
            if (!S_ISDIR(st.st_mode)) return std::nullopt;
            continue;
        }
        if (S_ISDIR(st.st_mode)) return "d";
        if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            return "l" + fs::read_symlink(at, ec).string();
        }
        if (!S_ISREG(st.st_mode)) return "o";
        const int fd = ::open(at.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return "f?";
        std::string bytes = "f";
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        return bytes;
    }
    return std::nullopt;
}

// A record as it lies in a folder: its id and every file of it there is (the ".rif" too), by
// path relative to that folder.
struct JudgedRecord {
    std::string id;
    bool subfolder = false;  // keeps its files in a folder of its name
    std::map<std::string, std::string> files;
};

// Records of more parts than this are not judged: their file lists are the record reader's
// fuzz target's to check, and listing them costs more than an input may.
inline constexpr size_t kJudgedPartLimit = 64;

// The record `name` of `folder` as the program reads it; nothing when its ".rif" is no plain
// file or does not read as a record.
inline std::optional<JudgedRecord> ReadJudgedRecord(const fs::path& folder, const std::string& name) {
    const std::string rifName = name + ".rif";
    const std::optional<std::string> rif = EntryAt(folder, rifName);
    if (!rif || (*rif)[0] != 'f') return std::nullopt;
    RecordInfo record;
    const std::u16string rifPath = FromPath(folder / rifName);
    if (!record.Load(rifPath) || record.parts.size() > kJudgedPartLimit) return std::nullopt;
    record.rifPath = rifPath;
    record.name = os::FromUtf8(name);
    JudgedRecord judged;
    judged.id.assign(record.recordId.begin(), record.recordId.end());
    judged.subfolder = (record.flags & rif::kFlagSubfolder) != 0;
    // As the program's copies and deletes take them: a record of parts owns its parts' files
    // only, never the whole-record name beside them (an earlier record of that name may have
    // left a file there).
    std::vector<int> parts;
    if (record.IsMultiPart())
        for (int i = 0; i < static_cast<int>(record.parts.size()); ++i) parts.push_back(i);
    else
        parts.push_back(-1);
    FillRecordExtensionLists();
    const std::string prefix = folder.string() + "/";
    for (const auto& ext : GetRecordExtensions())
        for (int part : parts) {
            std::u16string path;
            if (!record.GetFilePath(path, ext, part)) continue;
            const std::string file = ToPath(path).string();
            if (file.rfind(prefix, 0) != 0) continue;
            const std::string rel = file.substr(prefix.size());
            if (judged.files.count(rel)) continue;
            // A folder where a file of it would lie is none of its files (the recovery moves
            // no folder as a record's file): the subfolder of a record "H1.dat" is no data
            // file of a record "H1".
            if (auto entry = EntryAt(folder, rel); entry && (*entry)[0] != 'd') judged.files[rel] = std::move(*entry);
        }
    judged.files[rifName] = *rif;
    return judged;
}

// Whether `records` has a record `name` that holds every file `record` has, with its bytes.
inline bool HeldAsWell(const std::map<std::string, JudgedRecord>& records, const std::string& name,
                       const JudgedRecord& record) {
    const auto other = records.find(name);
    if (other == records.end()) return false;
    for (const auto& [rel, bytes] : record.files) {
        const auto file = other->second.files.find(rel);
        if (file == other->second.files.end() || file->second != bytes) return false;
    }
    return true;
}

// Whether `records` has a record `name` with the id `id`.
inline bool HasId(const std::map<std::string, JudgedRecord>& records, const std::string& name, const std::string& id) {
    const auto other = records.find(name);
    return other != records.end() && other->second.id == id;
}

// Whether every file `record` had lies in `folder` now with the same bytes.
inline bool HeldIn(const fs::path& folder, const JudgedRecord& record) {
    for (const auto& [rel, bytes] : record.files)
        if (EntryAt(folder, rel) != bytes) return false;
    return true;
}

struct JudgedStaging {
    fs::path target;
    bool committed = false;  // holds a note ("commit", or "takeback" once it is being taken back)
    bool takingBack = false;  // its note is a taking back: it is never finished
    bool deletes = false;     // its note is a delete's: the records it names may go
    std::set<std::string> names;  // the records its note names
    bool judged = false;     // lies where records are judged
    bool own = false;        // this user's own job's, by OwnStaging
    // For any other: every entry under it as it was (ExactTree), unless it lies where a
    // commit may take it into its bin (in a record's subfolder, or a staging folder).
    std::optional<std::map<std::string, std::string>> exact;
    // The ".rif" paths its note's move names, lexically normal.
    std::set<fs::path> sources;
    // The records its target held, for a staging folder that lies where they are not judged.
    std::map<std::string, JudgedRecord> placed;
    std::map<std::string, JudgedRecord> records;
    // What lay in the target where the staged records' files go.
    std::map<std::string, std::optional<std::string>> targetEntries;
};

// The records and staging folders of a record folder, at one moment.
struct JudgedFolder {
    fs::path root;
    std::map<std::pair<fs::path, std::string>, JudgedRecord> records;  // by folder and name
    std::map<fs::path, JudgedStaging> stagings;
    std::map<std::string, std::string> tree;  // every entry under the root (ExactTree)
};

inline bool IsStagingName(const std::string& name) { return name.rfind(".stage-", 0) == 0; }

// The note of the job folder `path` ("commit", or "takeback"), read as the program's format
// reads it; nothing when there is none or it is no plain file.
inline std::optional<records::JobNote> NoteOf(const fs::path& path, bool* takingBack = nullptr, struct stat* at = nullptr) {
    for (const char* name : {"commit", "takeback"}) {
        struct stat st {};
        if (::lstat((path / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (takingBack) *takingBack = std::string_view(name) == "takeback";
        if (at) *at = st;
        records::JobNote note;
        if (!records::ParseJobNote(EntryAt(path, name).value_or("f").substr(1), note)) return records::JobNote{};
        return note;
    }
    return std::nullopt;
}

// Whether the job folder `path` is, by the rule the recovery keeps, one of this user's own jobs
// of this workstation that no longer runs and that nobody else could have changed: a folder
// of this user's closed to the group and others, its mark a plain file of this user's that
// nobody else may write, under no other name, naming this user and this workstation, nobody
// holding its lock and its lease stale (without a lease: its process not running here), and its
// note, where it has one,
// a plain file of this user's that nobody else may write, under no other name, that reads and
// names that very folder. A folder of an earlier version (no mark) is this user's own only
// while it holds no note.
inline bool OwnStaging(const fs::path& path) {
    struct stat folder {}, mark {}, note {};
    if (::lstat(path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid() ||
        (folder.st_mode & 077) != 0)
        return false;
    const auto ownFile = [](const struct stat& st) {
        return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0 && st.st_nlink == 1;
    };
    const std::optional<records::JobNote> read = NoteOf(path, nullptr, &note);
    if (::lstat((path / "job").c_str(), &mark) != 0) return !read;
    records::JobMark m;
    if (!ownFile(mark) || !records::ParseJobMark(EntryAt(path, "job").value_or("f").substr(1), m) || m.uid != ::geteuid() ||
        m.workstation != os::WorkstationTag())
        return false;
    os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;  // a job holds it
    ::flock(fd.get(), LOCK_UN);
    const os::LeaseLook::State lease = os::LookAtLease(fd.get(), "lease").state;
    if (lease == os::LeaseLook::State::kNone ? os::WriterOf(m.process) == os::Writer::kRunning
                                             : lease != os::LeaseLook::State::kStale)
        return false;
    if (!read) return true;
    return ownFile(note) && !read->folderName.empty() && read->folderName == path.filename().string() &&
           (read->noteInode != static_cast<uint64_t>(note.st_ino) || read->folderInode == static_cast<uint64_t>(folder.st_ino));
}

// The ".rif" paths the note of `path` names as a move's source, lexically normal.
inline std::set<fs::path> NotedSources(const fs::path& path) {
    std::set<fs::path> sources;
    const auto note = NoteOf(path);
    if (note && note->source)
        for (const auto& r : note->records) sources.insert((fs::path(note->source->folder) / os::ToUtf8(r.name + u".rif")).lexically_normal());
    return sources;
}

// The folder `path` (as ".") and every entry under it, never through a link, by relative
// path: its inode and mode, and a file's bytes or a link's target. Empty when there is no
// such folder.
inline std::map<std::string, std::string> ExactTree(const fs::path& path) {
    std::map<std::string, std::string> tree;
    struct stat top {};
    if (::lstat(path.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) return tree;
    tree["."] = std::to_string(top.st_ino) + " " + std::to_string(top.st_mode) + " d";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        const std::string rel = it->path().lexically_relative(path).string();
        tree[rel] = std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " +
                    EntryAt(path, rel).value_or("?");
    }
    return tree;
}

// Where the entries of `after` differ from `before`, ExactTree's of one folder, beyond a mode
// narrowed; empty when nowhere.
inline std::string ExactDifference(const std::map<std::string, std::string>& before,
                                   const std::map<std::string, std::string>& after) {
    const auto split = [](const std::string& entry, unsigned long& mode) {
        const size_t first = entry.find(' '), second = entry.find(' ', first + 1);
        mode = std::stoul(entry.substr(first + 1, second - first - 1));
        return entry.substr(0, first) + entry.substr(second);
    };
    for (const auto& [rel, was] : before) {
        const auto now = after.find(rel);
        unsigned long wasMode = 0, nowMode = 0;
        if (now == after.end()) return rel + " removed";
        if (split(was, wasMode) != split(now->second, nowMode) || (nowMode & ~wasMode) != 0) return rel + " changed";
    }
    for (const auto& [rel, now] : after)
        if (!before.count(rel)) return rel + " made";
    return {};
}

// Names the recovery takes for its own working folders whatever they hold; a record named so
// (never one the program names, and no import of one is wise) is not judged.
inline bool IsWorkingName(const std::string& name) {
    return IsStagingName(name) || name.rfind(".import-", 0) == 0 || name == ".deleting" || name.rfind(".probe-", 0) == 0;
}

inline std::vector<std::string> RecordNamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rif") == 0 && it->symlink_status().type() == fs::file_type::regular &&
            !IsWorkingName(name.substr(0, name.size() - 4)))
            names.push_back(name.substr(0, name.size() - 4));
    }
    return names;
}

// The records of `folder`, a file two of them name (the parts of one and another record
// named like a part, or one's file that is the folder another's files lie in) left out of
// both: which record it belongs to is not the recovery's to tell.
inline std::map<std::string, JudgedRecord> RecordsOf(const fs::path& folder) {
    std::map<std::string, JudgedRecord> records;
    std::map<std::string, int> named;
    for (const std::string& name : RecordNamesIn(folder))
        if (auto record = ReadJudgedRecord(folder, name)) {
            for (const auto& file : record->files) ++named[file.first];
            records[name] = std::move(*record);
        }
    const auto shared = [&](const std::string& rel) {
        if (named[rel] > 1) return true;
        for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
            if (named.count(rel.substr(0, slash))) return true;
        const auto below = named.lower_bound(rel + "/");
        return below != named.end() && below->first.rfind(rel + "/", 0) == 0;
    };
    for (auto& [name, record] : records) {
        std::vector<std::string> out;
        for (const auto& file : record.files)
            if (shared(file.first)) out.push_back(file.first);
        for (const std::string& rel : out) record.files.erase(rel);
    }
    return records;
}

// The folders of `folder`, never through a link.
inline std::vector<fs::path> FoldersIn(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->symlink_status().type() == fs::file_type::directory) found.push_back(it->path());
    return found;
}

// The records and the staging folders under `root`, never through a link. Staging folders are
// found wherever they lie (a move's copy may be committed anywhere); records, and staging
// folders' records, are judged where records are kept: not in the folders of deletes, in
// staging folders (their records are staged), in the records' own subfolders or in a folder
// a staged subfolder of its name would displace (whatever else lies in such a folder goes
// where its record goes: a commit puts a folder in the way into its bin), nor anywhere below
// those.
inline JudgedFolder JudgeFolder(const fs::path& root) {
    JudgedFolder state;
    state.root = root;
    std::vector<std::pair<fs::path, bool>> folders{{root, true}};  // and whether its records are judged
    for (size_t i = 0; i < folders.size(); ++i) {
        const auto [folder, judged] = folders[i];
        if (judged)
            for (auto& [name, record] : RecordsOf(folder)) state.records[{folder, name}] = std::move(record);
        for (const fs::path& path : FoldersIn(folder)) {
            if (!IsStagingName(path.filename().string())) continue;
            JudgedStaging& staging = state.stagings[path];
            staging.target = folder;
            staging.judged = judged;
            staging.own = OwnStaging(path);
            if (!judged) staging.placed = RecordsOf(folder);
            const auto note = NoteOf(path, &staging.takingBack);
            staging.committed = note.has_value();
            if (note) {
                staging.sources = NotedSources(path);
                staging.deletes = note->kind == records::JobKind::kDelete;
                for (const auto& r : note->records) staging.names.insert(os::ToUtf8(r.name));
            }
            for (auto& [staged, record] : RecordsOf(path)) {
                for (const auto& file : record.files) staging.targetEntries[file.first] = EntryAt(folder, file.first);
                staging.records[staged] = std::move(record);
            }
        }
        for (const fs::path& path : FoldersIn(folder)) {
            JudgedStaging* staging = IsStagingName(path.filename().string()) ? &state.stagings[path] : nullptr;
            if (staging && judged && !staging->own) staging->exact = ExactTree(path);
        }
        for (const fs::path& path : FoldersIn(folder)) {
            const std::string name = path.filename().string();
            const auto owner = state.records.find({folder, name});
            folders.emplace_back(path, judged && !IsWorkingName(name) &&
                                           (owner == state.records.end() || !owner->second.subfolder));
        }
    }
    state.tree = ExactTree(root);
    return state;
}

// The notes the program's own jobs wrote, by staging folder: the note's bytes as written and
// the records it names.
struct ProgramNote {
    std::string bytes;
    std::set<std::string> names;
    // Its records as the job staged them when it wrote the note, before anything moved, and
    // what lay in its target then where their files go.
    std::map<std::string, JudgedRecord> staged;
    std::map<std::string, std::optional<std::string>> targetBefore;
    // Another writer put something under the name of a record it moves, in the folder it goes
    // to, while its commit stood open: held to what any note read back may do.
    bool disturbed = false;
    // A move's source as the job found it (each file of it by path, with its bytes): a file of it
    // left in place that a record made since took for its own may go with the job.
    std::map<fs::path, std::string> sourceFiles;
};
using ProgramNotes = std::map<fs::path, ProgramNote>;

// The folders "kept-..." of `folder`, where a job taken back keeps a record whose place was taken.
inline std::vector<fs::path> KeptFoldersIn(const fs::path& folder) {
    std::vector<fs::path> kept;
    for (const fs::path& f : FoldersIn(folder))
        if (f.filename().string().rfind("kept-", 0) == 0) kept.push_back(f);
    return kept;
}

// The first thing the recovery broke, judged from `before` and the folder as it is now;
// empty when nothing. `notes`: the program's own notes, as the harness saw them written.
inline std::string JudgeRecovery(const JudgedFolder& before, const ProgramNotes& notes,
                                 const std::map<fs::path, std::string>& notesBefore) {
    char line[1024];
    // The program's own note of a staging folder, unchanged since it was written and not disturbed.
    const auto program = [&](const fs::path& staging) -> const ProgramNote* {
        const auto note = notes.find(staging);
        const auto was = notesBefore.find(staging);
        return note != notes.end() && !note->second.disturbed && was != notesBefore.end() && was->second == note->second.bytes
                   ? &note->second
                   : nullptr;
    };
    // The records a staging folder's job brings in, as staged: those the harness saw it stage,
    // else those found staged.
    const auto stagedBy = [&](const fs::path& path, const JudgedStaging& staging) {
        const ProgramNote* p = program(path);
        return p && !p->staged.empty() ? p->staged : staging.records;
    };
    // Whether the file `rel` of `folder` holding `bytes` is one an own committed job of that
    // folder staged and had moved in, or one of a move's source it recorded: it may go back (or
    // go) with the job, whatever record took it for its own since.
    const auto movedIn = [&](const fs::path& folder, const std::string& rel, const std::string& bytes) {
        for (const auto& [path, staging] : before.stagings) {
            if (!staging.committed || !staging.own) continue;
            const auto note = notes.find(path);
            if (note == notes.end()) continue;
            const auto source = note->second.sourceFiles.find((folder / rel).lexically_normal());
            if (source != note->second.sourceFiles.end() && source->second == bytes) return true;
            if (staging.target != folder) continue;
            for (const auto& [n, staged] : note->second.staged) {
                const auto file = staged.files.find(rel);
                if (file != staged.files.end() && file->second == bytes) return true;
            }
        }
        return false;
    };
    for (const auto& [where, record] : before.records) {
        const fs::path& folder = where.first;
        const std::string& name = where.second;
        JudgedRecord own = record;
        std::erase_if(own.files, [&](const auto& f) { return movedIn(folder, f.first, f.second); });
        if (HeldIn(folder, own)) continue;
        bool kept = false;
        for (const fs::path& beside : KeptFoldersIn(folder)) kept = kept || HeldIn(beside, record);
        for (const auto& [path, staging] : before.stagings) {
            if (kept || !staging.committed || !staging.own) continue;
            if (staging.target == folder) {
                // Replaced by the record of its name the job brought in, deleted by a delete
                // that named it, or kept in the bin of a job being taken back.
                const auto staged = stagedBy(path, staging);
                const auto it = staged.find(name);
                kept = (!staging.deletes && it != staged.end() && HeldIn(folder, it->second)) ||
                       (staging.deletes && staging.names.count(name)) ||
                       HeldIn(path / ".replaced", record) || (staging.deletes && HeldIn(path, record));
            } else if (const ProgramNote* p = program(path)) {
                // A move's source: it leaves only for a copy that holds all of it. Where
                // records are not judged, what becomes of the copy is not either: it must
                // have held all of it before.
                kept = p->names.count(name) && (staging.judged ? HeldIn(staging.target, record)
                                                               : HeldAsWell(staging.records, name, record) ||
                                                                     HeldAsWell(staging.placed, name, record));
            } else if (staging.sources.count((folder / (name + ".rif")).lexically_normal())) {
                const auto copy = ReadJudgedRecord(staging.target, name);
                kept = (copy && copy->id == record.id) ||
                       (!staging.judged && (HasId(staging.records, name, record.id) || HasId(staging.placed, name, record.id)));
            }
        }
        if (!kept) {
            std::snprintf(line, sizeof line, "record %s/%s.rif lost: not whole where it was, nor moved, replaced or kept whole",
                          folder.c_str(), name.c_str());
            return line;
        }
    }
    for (const auto& [path, staging] : before.stagings) {
        if (!staging.exact) continue;
        if (const std::string changed = ExactDifference(*staging.exact, ExactTree(path)); !changed.empty()) {
            std::snprintf(line, sizeof line, "job folder %s, no cut job's of this user's, not left as it was: %s",
                          path.c_str(), changed.c_str());
            return line;
        }
    }
    // A staged record the look left exactly as it was (a look at another folder, or one that
    // left its job as it found it) is judged by the look that acts on it.
    const std::map<std::string, std::string> treeAfter = ExactTree(before.root);
    const auto same = [&](const fs::path& at) {
        const std::string rel = at.lexically_relative(before.root).string();
        const auto was = before.tree.find(rel), is = treeAfter.find(rel);
        return (was == before.tree.end()) == (is == treeAfter.end()) && (was == before.tree.end() || was->second == is->second);
    };
    for (const auto& [path, staging] : before.stagings) {
        if (!staging.committed || !staging.judged || !staging.own || staging.deletes) continue;
        // What lay in the target where the records' files go before the job moved any: known
        // for the program's own notes; for any other, what lay there before the look.
        const ProgramNote* p = program(path);
        const auto& targetBefore = p && !p->staged.empty() ? p->targetBefore : staging.targetEntries;
        const auto wasThere = [&](const std::string& rel, const std::string& bytes) {
            const auto it = targetBefore.find(rel);
            return it != targetBefore.end() && it->second == bytes;
        };
        for (const auto& [name, record] : stagedBy(path, staging)) {
            if (HeldIn(path, record)) continue;
            const fs::path& stagedIn = path;
            const fs::path& target = staging.target;
            if (std::all_of(record.files.begin(), record.files.end(),
                            [&](const auto& f) { return same(stagedIn / f.first) && same(target / f.first); }))
                continue;
            const bool wasIn = std::all_of(record.files.begin(), record.files.end(), [&](const auto& f) { return wasThere(f.first, f.second); });
            // Finished: in place whole, as this commit or a later one of that name put it; never
            // one being taken back.
            bool finished = false;
            for (const auto& [other, by] : before.stagings) {
                const auto staged = stagedBy(other, by);
                const auto placed = staged.find(name);
                finished = finished || (by.committed && by.own && !by.deletes && by.target == staging.target &&
                                        placed != staged.end() && HeldIn(staging.target, placed->second));
            }
            if (finished && staging.takingBack && !wasIn && HeldIn(staging.target, record)) {
                std::snprintf(line, sizeof line, "staged record %s/%s.rif finished though its job was being taken back",
                              path.c_str(), name.c_str());
                return line;
            }
            if (finished) continue;
            // Taken back, none of it left moved in (the target may change for other reasons: a
            // move's source leaving it).
            bool dropped = true;
            for (const auto& [rel, bytes] : record.files) dropped = dropped && (EntryAt(staging.target, rel) != bytes || wasThere(rel, bytes));
            if (!dropped) {
                std::snprintf(line, sizeof line, "staged record %s/%s.rif half moved: neither whole in %s nor taken back whole",
                              path.c_str(), name.c_str(), staging.target.c_str());
                return line;
            }
        }
    }
    return {};
}

}  // namespace fuzz
