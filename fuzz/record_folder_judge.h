// What a recovery of a record folder must keep, judged from the folder's state before and
// after it, never from what the recovery says it did. Only a staging folder of this user's
// own job acts (OwnStaging: this user's, closed to others, its commit note this user's,
// written by nobody else, under one name, naming that very folder); any other is left
// exactly as it is, and nothing of it replaces or removes anything:
// - a record whose ".rif" lay in a folder of the record folder is, after, whole where it was
//   (every file of it there was, with its bytes), or whole where it was under a record of
//   its name that an own committed staging folder there held (it was replaced), or whole
//   and listed where an own committed staging folder moved its copy (it was a move's source);
// - a record an own committed staging folder held is whole in that folder's target
//   (finished) or all of it is still staged (untouched), never half of each; one the commit
//   note did not name may also be dropped, none of it moved in;
// - any other staging folder holds, after, every entry it held, with its inode, kind and
//   bytes, and no mode wider than it had (the start narrows this user's own modes).
// Which records a note names is known only for the notes the program wrote through its own
// jobs and that nothing changed since, nor wrote under a moved record's name where it goes
// (the harness keeps them); for those a staged record
// the note names is never dropped, and a move's source leaves only for a copy that holds all
// of it. An own note made or changed by hand is held to what any note read back may do: its
// source, named by a "source" line, goes only for a copy with the same record id.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    bool committed = false;  // holds a commit note
    bool judged = false;     // lies where records are judged
    bool own = false;        // this user's own job's, by OwnStaging
    // For any other: every entry under it as it was (ExactTree), unless it lies where a
    // commit may take it into its bin (in a record's subfolder, a staging folder, or a
    // folder a staged subfolder displaces).
    std::optional<std::map<std::string, std::string>> exact;
    // The ".rif" paths its note's "source" lines name, lexically normal.
    std::set<fs::path> sources;
    // The records its target held, for a staging folder that lies where they are not judged.
    std::map<std::string, JudgedRecord> placed;
    std::map<std::string, JudgedRecord> records;
    // What lay in the target where the staged records' files go.
    std::map<std::string, std::optional<std::string>> targetEntries;
};

// The records and staging folders of a record folder, at one moment.
struct JudgedFolder {
    std::map<std::pair<fs::path, std::string>, JudgedRecord> records;  // by folder and name
    std::map<fs::path, JudgedStaging> stagings;
};

inline bool IsStagingName(const std::string& name) { return name.rfind(".stage-", 0) == 0; }

// Whether the staging folder `path` is, by the rule the recovery keeps, one this user's own
// job made and nobody else could have changed: a folder of this user's closed to the group
// and others, and its commit note, where it has one, a plain file of this user's that
// nobody else may write, under no other name, whose "staging" lines all name that very
// folder by its device and inode (and there is one).
inline bool OwnStaging(const fs::path& path) {
    struct stat folder {}, note {};
    if (::lstat(path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid() ||
        (folder.st_mode & 077) != 0)
        return false;
    if (::lstat((path / "commit").c_str(), &note) != 0 || !S_ISREG(note.st_mode)) return true;  // never committed
    if (note.st_uid != ::geteuid() || (note.st_mode & 022) != 0 || note.st_nlink != 1) return false;
    const std::string text = EntryAt(path, "commit").value_or("f").substr(1);
    const std::string here = "staging " + std::to_string(folder.st_dev) + " " + std::to_string(folder.st_ino);
    bool tied = false;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("staging ", 0) != 0) continue;
        if (line != here) return false;
        tied = true;
    }
    return tied;
}

// The ".rif" paths the "source" lines of the commit note of `path` name, lexically normal.
inline std::set<fs::path> NotedSources(const fs::path& path) {
    std::set<fs::path> sources;
    const std::string text = EntryAt(path, "commit").value_or("f").substr(1);
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.rfind("source ", 0) == 0) sources.insert(fs::path(line.substr(7)).lexically_normal());
    }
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
    return IsStagingName(name) || name.rfind(".import-", 0) == 0 || name == ".deleting";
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
    std::vector<std::pair<fs::path, bool>> folders{{root, true}};  // and whether its records are judged
    for (size_t i = 0; i < folders.size(); ++i) {
        const auto [folder, judged] = folders[i];
        if (judged)
            for (auto& [name, record] : RecordsOf(folder)) state.records[{folder, name}] = std::move(record);
        std::set<std::string> displaced;
        for (const fs::path& path : FoldersIn(folder)) {
            if (!IsStagingName(path.filename().string())) continue;
            JudgedStaging& staging = state.stagings[path];
            staging.target = folder;
            staging.judged = judged;
            staging.own = OwnStaging(path);
            if (!judged) staging.placed = RecordsOf(folder);
            std::error_code ec;
            staging.committed = fs::symlink_status(path / "commit", ec).type() == fs::file_type::regular;
            if (staging.committed) staging.sources = NotedSources(path);
            for (auto& [staged, record] : RecordsOf(path)) {
                for (const auto& file : record.files) staging.targetEntries[file.first] = EntryAt(folder, file.first);
                staging.records[staged] = std::move(record);
            }
            if (staging.own)
                for (const fs::path& inside : FoldersIn(path)) displaced.insert(inside.filename().string());
        }
        for (const fs::path& path : FoldersIn(folder)) {
            JudgedStaging* staging = IsStagingName(path.filename().string()) ? &state.stagings[path] : nullptr;
            if (staging && judged && !staging->own && !displaced.count(path.filename().string()))
                staging->exact = ExactTree(path);
        }
        for (const fs::path& path : FoldersIn(folder)) {
            const std::string name = path.filename().string();
            const auto owner = state.records.find({folder, name});
            folders.emplace_back(path, judged && !IsWorkingName(name) && !displaced.count(name) &&
                                           (owner == state.records.end() || !owner->second.subfolder));
        }
    }
    return state;
}

// The notes the program's own jobs wrote, by staging folder: the note's bytes as written and
// the records it names.
struct ProgramNote {
    std::string bytes;
    std::set<std::string> names;
};
using ProgramNotes = std::map<fs::path, ProgramNote>;

// The first thing the recovery broke, judged from `before` and the folder as it is now;
// empty when nothing. `notes`: the program's own notes, as the harness saw them written.
inline std::string JudgeRecovery(const JudgedFolder& before, const ProgramNotes& notes,
                                 const std::map<fs::path, std::string>& notesBefore) {
    char line[1024];
    // The staging folders whose note is the program's, unchanged since it was written.
    const auto programNames = [&](const fs::path& staging) -> const std::set<std::string>* {
        const auto note = notes.find(staging);
        const auto was = notesBefore.find(staging);
        return note != notes.end() && was != notesBefore.end() && was->second == note->second.bytes ? &note->second.names
                                                                                                   : nullptr;
    };
    for (const auto& [where, record] : before.records) {
        const auto& [folder, name] = where;
        if (HeldIn(folder, record)) continue;
        bool kept = false;
        for (const auto& [path, staging] : before.stagings) {
            if (kept || !staging.committed || !staging.own) continue;
            if (staging.target == folder) {
                // Replaced by the record of its name the commit moved in.
                const auto staged = staging.records.find(name);
                kept = staged != staging.records.end() && HeldIn(folder, staged->second);
            } else if (const auto* named = programNames(path)) {
                // A move's source: it leaves only for a copy that holds all of it. Where
                // records are not judged, what becomes of the copy is not either: it must
                // have held all of it before.
                kept = named->count(name) && (staging.judged ? HeldIn(staging.target, record)
                                                             : HeldAsWell(staging.records, name, record) ||
                                                                   HeldAsWell(staging.placed, name, record));
            } else if (staging.sources.count((folder / (name + ".rif")).lexically_normal())) {
                const auto copy = ReadJudgedRecord(staging.target, name);
                kept = (copy && copy->id == record.id) ||
                       (!staging.judged && (HasId(staging.records, name, record.id) || HasId(staging.placed, name, record.id)));
            }
        }
        if (!kept) {
            std::snprintf(line, sizeof line, "record %s/%s.rif lost: not whole where it was, nor moved whole",
                          folder.c_str(), name.c_str());
            return line;
        }
    }
    for (const auto& [path, staging] : before.stagings) {
        if (!staging.exact) continue;
        if (const std::string changed = ExactDifference(*staging.exact, ExactTree(path)); !changed.empty()) {
            std::snprintf(line, sizeof line, "staging folder %s, no job's of this user's, not left as it was: %s",
                          path.c_str(), changed.c_str());
            return line;
        }
    }
    for (const auto& [path, staging] : before.stagings) {
        if (!staging.committed || !staging.judged || !staging.own) continue;
        const auto* named = programNames(path);
        for (const auto& [name, record] : staging.records) {
            if (HeldIn(path, record)) continue;
            // Finished: in place whole, as this commit or a later one of that name put it.
            bool finished = false;
            for (const auto& [other, by] : before.stagings) {
                const auto placed = by.records.find(name);
                finished = finished || (by.committed && by.own && by.target == staging.target &&
                                        placed != by.records.end() && HeldIn(staging.target, placed->second));
            }
            if (finished) continue;
            // Dropped, none of it moved in (the target may change for other reasons: a move's
            // source leaving it): only a record the note may not name.
            bool dropped = !named || !named->count(name);
            for (const auto& [rel, bytes] : record.files)
                dropped = dropped && (EntryAt(staging.target, rel) != bytes || staging.targetEntries.at(rel) == bytes);
            if (!dropped) {
                std::snprintf(line, sizeof line, "staged record %s/%s.rif half moved: neither whole in %s nor whole where it was",
                              path.c_str(), name.c_str(), staging.target.c_str());
                return line;
            }
        }
    }
    return {};
}

}  // namespace fuzz
