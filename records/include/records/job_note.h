// What a job into a record folder writes down before anything moves (docs/formats/commit-note.md):
// who runs it, and the identity of every file it will replace, remove or move in, so that
// whoever finishes it later acts only on those very files.
//
// An identity has to survive the folder being mounted again (a network share gives each mount
// a device number of its own, and some renumber their files at a remount or when the kernel's
// caches are dropped): it never holds the device, holds the inode only to be compared where
// the folder is shown to keep it, and otherwise tells a file by what it holds: its size, its
// modification time at the precision the folder keeps, and for a small file a digest of its
// bytes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace records {

// Files up to this size get a digest of every byte (a record's ".rif", settings, beats, events).
inline constexpr uint64_t kDigestLimit = 1 << 20;

struct FileIdentity {
    char kind = 0;  // 'f' a plain file, 'd' a folder
    uint64_t inode = 0;
    uint64_t size = 0;  // a file's
    int64_t seconds = 0, nanoseconds = 0;  // a file's last modification
    bool digested = false;
    uint64_t digest = 0;
};

// The identity of the entry `name` of the open folder `dir` ("N/F": the file F of its
// subfolder N on the same mount), reached without following a link; false when it is neither
// a plain file nor a folder, or cannot be read. `st`, when given, gets its status.
bool IdentityAt(int dir, const std::string& name, FileIdentity& id, struct stat* st = nullptr);
// Whether `now` is the file recorded as `was`. Its inode counts only where `inodesKept` (the
// folder's file system keeps inode numbers and shows the note's own as it was written); a
// modification time of whole seconds matches the same time with its fraction (a share keeps no
// fraction).
bool SameFile(const FileIdentity& was, const FileIdentity& now, bool inodesKept);

// A file or folder a job records, by its name in the folder that holds it: "H1.dat", or
// "H1/H1.dat" inside the subfolder "H1" of a record that keeps its files there.
struct NotedFile {
    std::string name;
    FileIdentity id;
};

// A record a job brings into its folder (a commit) or removes from it (a delete).
struct NotedRecord {
    std::u16string name;
    std::vector<NotedFile> old;    // what of its name is in the folder and leaves: its ".rif" first
    std::vector<NotedFile> fresh;  // what the job moves in from its staging folder: its ".rif" last
};

// The record a move takes from its place, once its copy is in place.
struct NotedSource {
    std::string folder;        // the absolute path of the folder it lies in
    std::string bin;           // the job folder there its files move into before they go
    uint64_t folderInode = 0;  // that folder's, as the job saw it
    std::vector<NotedFile> files;  // its ".rif" first
};

enum class JobKind {
    kCommit,  // records staged in the job folder move into its folder, a moved source goes
    kDelete,  // a record of the folder goes
    kSource,  // the job folder is a move's source bin, or a backup's pointer: `staging` names the job
};

struct JobNote {
    JobKind kind = JobKind::kCommit;
    std::string folderName;     // the job folder the note lies in
    uint64_t folderInode = 0;   // and its inode, as the job saw it
    uint64_t noteInode = 0;     // the note's own inode as it was written (0: not known)
    std::vector<NotedRecord> records;
    std::optional<NotedSource> source;
    std::string staging;  // kSource: the absolute path of the job's staging folder
};

std::string FormatJobNote(const JobNote& note);
// False when it is no note of this version or a line of it does not read: a note half
// understood acts on nothing.
bool ParseJobNote(std::string_view text, JobNote& note);

// Who runs a job: the user (by number, and by name for the log) on a workstation, in a
// process. Written into the job folder when it is made; the file's modification time is the
// job's lease, renewed while it runs.
struct JobMark {
    uid_t uid = 0;
    std::string user;
    std::string workstation;  // os::WorkstationTag
    std::string process;      // os::ProcessTag
};

JobMark ThisJobsMark();
std::string FormatJobMark(const JobMark& mark);
bool ParseJobMark(std::string_view text, JobMark& mark);
// "user <name> on workstation <tag>", for the log and the boxes.
std::u16string DescribeOwner(const JobMark& mark);
// The name of the user `uid` (its number where it has none).
std::string UserName(uid_t uid);

}  // namespace records
