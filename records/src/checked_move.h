// The steps of a job's transaction (records/folder_transaction.h): a file moved from one open
// folder to another only while it is the file the job recorded, into a name nobody holds, and
// the looks that tell where a recorded file lies now.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "os/unique_fd.h"
#include "records/job_note.h"

namespace records {

// The folder a noted name ("F", or "N/F") lies directly in under `dir`, and its last part:
// `dir` itself, or its subfolder N on the same mount, made with `mode` (less nothing: the mode
// is set explicitly) when `make` and missing. `dir` is -1 when that subfolder cannot be had.
struct Reached {
    os::UniqueFd sub;
    int dir = -1;
    std::string leaf;
};
Reached Reach(int dir, const std::string& name, bool make = false, mode_t mode = 0700);

// Takes the name `to` of `toDir` for the entry `from` of `fromDir` (a folder when `folder`), or
// fails with `error` EEXIST when the name is held: with RENAME_NOREPLACE, or where the file
// system refuses that flag (a share), by claiming the name first with an empty file or folder
// made exclusively, which the rename alone then replaces.
bool RenameFree(int fromDir, const std::string& from, int toDir, const std::string& to, bool folder, int& error);

enum class Moved {
    kYes,
    kChanged,  // it is not the recorded file (or not there): nothing moved
    kTaken,    // something holds the name it goes to: nothing moved
    kFailed,   // the file system refused: `error` says why
};

// Moves the entry `from` of `fromDir` to the name `to` of `toDir` (noted names both) only
// while it is the file `id` records, and never into a name that is held (RenameFree). Checked
// again once moved: a file that took the name between the look and the move goes back. Every
// call is a file step.
Moved MoveChecked(int fromDir, const std::string& from, int toDir, const std::string& to, const FileIdentity& id,
                  bool inodesKept, int& error);

// Whether anything at all is at `name` (a noted name) of `dir`.
bool Present(int dir, const std::string& name);

// Whether `file` lies at `dir` as recorded, and for a folder every file `all` records inside it.
bool HeldAt(int dir, const NotedFile& file, const std::vector<NotedFile>& all, bool inodesKept);

enum class At {
    kHere,     // at its place
    kAside,    // where the job keeps it aside (its bin, its staging folder)
    kChanged,  // something else holds its place, and it is not aside
    kGone,     // neither there nor aside, and nothing holds its place
};
At Locate(const NotedFile& file, const std::vector<NotedFile>& all, int here, int aside, bool inodesKept);

// Whether the noted name lies in a subfolder ("N/F").
inline bool Nested(const std::string& name) { return name.find('/') != std::string::npos; }

}  // namespace records
