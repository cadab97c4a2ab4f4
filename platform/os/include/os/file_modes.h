// The modes of the files and folders the program creates. Its folders hold patient data and
// password digests, so nothing it creates gives access to users outside its owner and
// group; the group keeps its access, for record folders that workstations share through it.
// The one place that sets this is the umask at start-up; writers that replace a file keep
// the old file's group and its access for its owner and group (TakeAccessOf) and give a new
// one what the umask allows.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/folder_entries.h"

namespace os {

// Adds "no access for others" (007) to the process's umask, keeping whatever the user's
// umask already takes away. Called first thing in main, before any thread exists.
void WithholdNewFilesFromOthers();

// The mode open(..., 0666) gives a new file under the current umask, read without changing
// the umask (which another thread may rely on at that moment).
mode_t NewFileMode();
// The process's umask, read without changing it.
mode_t CurrentUmask();

// The mode of a file written to replace a file of mode `old`: the owner's and the group's
// access it had (a record a colleague made stays open to the group, whatever this user's
// umask), for others no more than the umask leaves them, and never a setuid, setgid or sticky
// bit (a file saved over a setgid one is no program to run with a group's rights).
mode_t ReplacementMode(mode_t old);
// Gives the new file open as `fd`, written to take the name `file`, the access of the plain
// file of that name: its group, its access control list where it has one, and ReplacementMode
// of its mode (whose group bits are the list's mask then). A folder without the setgid
// bit gives a new file this user's own group, and the colleague who made the file would lose
// it. With no plain file of that name, what the umask gives a new file. False with errno when
// that could not be done (EPERM: this user may not give the file that group), and the save
// then keeps the old file.
bool TakeAccessOf(const std::filesystem::path& file, int fd);
// Whether a file written to take the name `file` in its folder can be given the group of the
// plain file of that name: the folder's setgid bit gives it that group, or this user may (one
// of the user's groups, or root). True when there is no such file.
bool MayKeepGroupOf(const std::filesystem::path& file);

// Makes the folder `name` of the open folder `dir` (AT_FDCWD: `name` is a path) with the mode
// the umask gives a new folder, set explicitly so that a network share's own umask takes
// nothing from the group, and the setgid bit it inherited kept. False with errno (EEXIST for
// one that stands already, which is left as it is).
bool MakeFolderAt(int dir, const std::string& name);

// Sets the permission bits of what the descriptor `fd` holds, a descriptor opened only for
// its place (O_PATH, which takes no fchmod) included: its /proc/self/fd entry leads to the
// very file it holds, whatever its name holds now. False with errno when it was not done.
bool ChangeModeThrough(int fd, mode_t mode);

// What of a folder the program made: the only entries the narrowing below may change.
class OwnedNames {
public:
    struct Verdict {
        bool file = false;    // a file of this name is the program's
        bool folder = false;  // a folder of this name is the program's...
        std::shared_ptr<const OwnedNames> inside;  // ...and this is what in it is (null: nothing)
    };
    virtual ~OwnedNames() = default;
    // One verdict for each entry of a folder, given the folder's whole listing (an entry may
    // be the program's because of another, as a record's files are because of its ".rif"). A
    // `stop` set meanwhile (may be null) ends the judging early, with fewer verdicts than
    // entries: the program's end waits for no judging of 100,000 names.
    virtual void Judge(const FolderEntries& entries, std::vector<Verdict>& verdicts,
                       const std::atomic<bool>* stop) const = 0;
};

// Whether `stop` (may be null) is set.
inline bool StopSet(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }

// Everything in a folder the program keeps for itself (its temporary folder, its crash dumps).
std::shared_ptr<const OwnedNames> AllOwned();

struct OwnedTree {
    std::filesystem::path folder;  // taken as configured; itself never changed
    std::shared_ptr<const OwnedNames> owned;
};

// Narrows what the program made under each tree to what a new file would get: no access for
// others, and for the group no more than the umask leaves it. Only entries the tree's rules
// name as the program's are changed or walked, and of those only files and folders this user
// owns, on the file system of the tree's folder, reached without a link, and files with no
// other link (another name would be changed with it). Each entry is opened once without
// following a link, and its mode is read from and set through that descriptor, so a file
// renamed into its place meanwhile keeps its own. A folder reached twice (a tree inside
// another) is walked once. `cannot` hears the path of each entry whose mode could not be
// narrowed; `stop` ends the walk early. Only entries whose mode needs it are changed.
void NarrowOwnedTrees(const std::vector<OwnedTree>& trees, const std::function<void(const std::string&)>& cannot,
                      const std::atomic<bool>* stop = nullptr);

// Runs with the path of each entry after it was opened and judged and before its mode is
// changed (tests rename another file into its place there). Empty otherwise.
void SetNarrowingHookForTesting(std::function<void(const std::string& path)> hook);

// NarrowOwnedTrees on a thread of its own at the lowest priority, so a large record folder
// keeps no window waiting. Stop (or the destructor) tells the walk to end at its next entry and
// returns at once: on a busy machine a thread of the lowest priority may get no processor for
// seconds, and the program's end waits for no such thread (nor for the freeing of the names it
// listed). The walk then ends by itself, or with the process. It owns what it uses, and what it
// reaches beyond that (the rules' shared objects, the testing hook) is never destroyed, so a
// walk still going while the process ends touches nothing gone. `cannot` is never called once
// Stop has returned: what it reaches may be gone then.
class BackgroundNarrowing {
public:
    BackgroundNarrowing() = default;
    ~BackgroundNarrowing() { Stop(); }
    BackgroundNarrowing(const BackgroundNarrowing&) = delete;
    BackgroundNarrowing& operator=(const BackgroundNarrowing&) = delete;
    // The walk begins at Release, or once `held` has passed without one (zero: at once).
    void Start(std::vector<OwnedTree> trees, std::function<void(const std::string&)> cannot,
               std::chrono::milliseconds held = std::chrono::milliseconds(0));
    void Release();
    void Stop();

private:
    struct Walk;
    std::shared_ptr<Walk> walk_;
};

}  // namespace os
