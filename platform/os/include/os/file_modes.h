// The modes of the files and folders the program creates. Its folders hold patient data and
// password digests, so nothing it creates gives access to users outside its owner and
// group; the group keeps its access, for record folders that workstations share through it.
// The one place that sets this is the umask at start-up; writers that replace a file keep
// the old file's mode and give a new one what the umask allows.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace os {

// Adds "no access for others" (007) to the process's umask, keeping whatever the user's
// umask already takes away. Called first thing in main, before any thread exists.
void WithholdNewFilesFromOthers();

// The mode open(..., 0666) gives a new file under the current umask, read without changing
// the umask (which another thread may rely on at that moment).
mode_t NewFileMode();
// The process's umask, read without changing it.
mode_t CurrentUmask();

// Narrows what this user owns under each root (the root included) to what a new file would
// get: no access for others, and for the group no more than the umask leaves it. Symbolic
// links are neither followed nor changed, entries of other users are left as they are, and a
// folder reached twice (a root inside another) is walked once. `cannot` hears the path of
// each owned entry whose mode could not be narrowed; `stop` ends the walk early. Only entries
// whose mode needs it are changed, so a narrowed tree costs one stat per entry.
void NarrowOwnedTrees(const std::vector<std::filesystem::path>& roots,
                      const std::function<void(const std::string&)>& cannot,
                      const std::atomic<bool>* stop = nullptr);

// NarrowOwnedTrees on a thread of its own, so a large record folder keeps no window waiting;
// Stop (or the destructor) ends the walk at its next entry and waits for the thread.
class BackgroundNarrowing {
public:
    BackgroundNarrowing() = default;
    ~BackgroundNarrowing() { Stop(); }
    BackgroundNarrowing(const BackgroundNarrowing&) = delete;
    BackgroundNarrowing& operator=(const BackgroundNarrowing&) = delete;
    void Start(std::vector<std::filesystem::path> roots, std::function<void(const std::string&)> cannot);
    void Stop();

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace os
