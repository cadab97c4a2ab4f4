#include "os/save_temp.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/file_step.h"
#include "os/file_modes.h"
#include "os/open_folder.h"
#include "os/process_tag.h"
#include "os/unique_fd.h"

namespace os {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMark = ".tmp";

// What the writer's mark says when `name` is "<base>.tmp<mark>" (the base then goes to
// `base`); nothing otherwise.
std::optional<Writer> SplitTempName(std::string_view name, std::string_view& base) {
    const size_t at = name.rfind(kMark);
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    const auto writer = WriterOf(name.substr(at + kMark.size()));
    if (writer) base = name.substr(0, at);
    return writer;
}

// A leftover is removed only when its writer is known to be gone: a process of this machine
// that no longer runs, or (at the start) an earlier process that had this one's id. Another
// machine's temporary may be a save in progress there, and stays.
bool Dead(Writer writer, bool ownToo) { return writer == Writer::kGone || (ownToo && writer == Writer::kThisProcess); }

// Removes the plain file `name` of the open folder `dir` when the writer its name carries is
// dead (asked again now: a listing may be old). Never through a link, never a folder.
bool RemoveIfDead(int dir, const std::string& name, bool ownToo) {
    std::string_view base;
    const auto writer = SplitTempName(name, base);
    struct stat st {};
    if (!writer || !Dead(*writer, ownToo) || ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    return ::unlinkat(dir, name.c_str(), 0) == 0;
}

// The names of a file's temporaries, by the base name.
using Leftovers = std::unordered_map<std::string, std::vector<std::string>>;

// Every temporary-looking file of the folder, by the file it belongs to, and how many entries
// the folder holds.
struct Listing {
    Leftovers leftovers;
    size_t entries = 0;
    size_t savesSince = 0;  // saves into the folder since it was listed
};

Listing ListingOf(const FolderEntries& entries) {
    Listing found;
    found.entries = entries.size();
    for (const FolderEntry& entry : entries) {
        std::string_view base;
        if (SplitTempName(entry.name, base)) found.leftovers[std::string(base)].push_back(entry.name);
    }
    return found;
}

Listing ListFolder(const fs::path& folder) {
    FolderEntries entries;
    ListFolderEntries(folder, entries);
    return ListingOf(entries);
}

// Removes the dead ones of `list` from `folder`; what stays (a live writer's, another
// machine's, our own) is kept in it.
void RemoveStale(const fs::path& folder, std::vector<std::string>& list, bool ownToo) {
    UniqueFd dir;
    std::erase_if(list, [&](const std::string& name) {
        std::string_view base;
        const auto writer = SplitTempName(name, base);
        if (!writer || !Dead(*writer, ownToo)) return false;
        if (!dir.ok()) dir.Reset(OpenFolder(folder));
        if (dir.ok()) RemoveIfDead(dir.get(), name, ownToo);
        return true;
    });
}

// A record folder holds many thousands of files: listing it at a save would make that save
// wait for the listing (about 130 ms for 100,000 files). A small folder is listed at the save
// itself; a large one is listed on a thread of its own, and the saves in between use what the
// last listing found: a temporary whose writer was live then, or that the listing found after
// the save that asked for it, is checked at a later save of its file. A folder is listed again
// after a number of saves into it that grows with its size, so that the listings cost about
// as much as saving into a folder of kEntriesPerSave entries would.
constexpr size_t kEntriesPerSave = 256;
// A folder whose entries take up to this many bytes (ext4: a few thousand names; tmpfs: about
// 1,600) is listed at the save.
constexpr off_t kSmallFolderBytes = 32 * 1024;

struct FolderState {
    Listing listing;
    bool listed = false;     // a listing has been taken
    bool pending = false;    // a listing runs in the background
};

// Never destroyed: a background listing may still run while the process ends.
struct Folders {
    std::mutex mutex;
    std::condition_variable idle;
    size_t running = 0;
    std::unordered_map<std::string, FolderState> byKey;
};
Folders& TheFolders() {
    static Folders* folders = new Folders;
    return *folders;
}

std::string FolderKey(const fs::path& folder) {
    std::error_code ec;
    fs::path full = fs::absolute(folder, ec);
    return (ec ? folder : full).lexically_normal().string();
}

bool SmallFolder(const fs::path& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && st.st_size <= kSmallFolderBytes;
}

// Called with the mutex held.
void ListInBackground(Folders& folders, FolderState& state, const std::string& key, const fs::path& folder) {
    if (state.pending) return;
    state.pending = true;
    ++folders.running;
    try {
        std::thread([&folders, key, folder] {
            Listing found = ListFolder(folder);
            std::lock_guard lock(folders.mutex);
            FolderState& s = folders.byKey[key];
            s.listing = std::move(found);
            s.listed = true;
            s.pending = false;
            if (--folders.running == 0) folders.idle.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the next save asks again.
        state.pending = false;
        --folders.running;
    }
}

}  // namespace

fs::path SaveTempPath(const fs::path& file, std::string_view tag) {
    fs::path temp = file;
    temp += std::string(kMark) + std::string(tag);
    return temp;
}

fs::path SaveTempPath(const fs::path& file) { return SaveTempPath(file, ProcessTag()); }

bool IsSaveTempName(std::string_view name, std::string_view* base) {
    std::string_view b;
    if (!SplitTempName(name, b)) return false;
    if (base) *base = b;
    return true;
}

void RemoveStaleSaveTemps(const fs::path& file, bool atStart) {
    const std::string base = file.filename().string();
    if (base.empty()) return;
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    const std::string key = FolderKey(folder);
    Folders& folders = TheFolders();
    std::lock_guard lock(folders.mutex);
    FolderState& state = folders.byKey[key];
    const bool due = !state.listed ||
                     ++state.listing.savesSince >= std::max<size_t>(1, state.listing.entries / kEntriesPerSave);
    if (atStart || (due && (state.listed ? state.listing.entries < 4 * kEntriesPerSave : SmallFolder(folder)))) {
        state.listing = ListFolder(folder);
        state.listed = true;
    } else if (due) {
        ListInBackground(folders, state, key, folder);
    }
    Leftovers& leftovers = state.listing.leftovers;
    const auto own = leftovers.find(base);
    if (own == leftovers.end()) return;
    RemoveStale(folder, own->second, atStart);
    if (own->second.empty()) leftovers.erase(own);
}

void WaitForSaveTempListings() {
    Folders& folders = TheFolders();
    std::unique_lock lock(folders.mutex);
    folders.idle.wait(lock, [&] { return folders.running == 0; });
}

int RemoveStaleSaveTempsIn(const std::filesystem::path& folder, std::string_view suffix) {
    return RemoveStaleSaveTempsIn(folder, [suffix](std::string_view file) {
        return file.size() >= suffix.size() && file.substr(file.size() - suffix.size()) == suffix;
    });
}

int RemoveStaleSaveTempsIn(const std::filesystem::path& folder,
                           const std::function<bool(std::string_view file)>& owned, const FolderEntries* listing) {
    FolderEntries own;
    int removed = 0;
    UniqueFd dir;
    for (const FolderEntry& entry : GivenOrListed(folder, listing, own)) {
        std::string_view base;
        const auto writer = SplitTempName(entry.name, base);
        if (!writer || !Dead(*writer, false) || !owned(base)) continue;
        if (!dir.ok()) dir.Reset(OpenFolder(folder));
        if (!dir.ok()) break;
        removed += RemoveIfDead(dir.get(), entry.name, false) ? 1 : 0;
    }
    return removed;
}

void PrimeSaveTempListing(const std::filesystem::path& folder, const FolderEntries& entries) {
    Folders& folders = TheFolders();
    std::lock_guard lock(folders.mutex);
    // "/a/b/" is the folder "/a/b" that a save of "/a/b/x" keys by.
    FolderState& state = folders.byKey[FolderKey(folder.has_filename() ? folder : folder.parent_path())];
    if (state.listed || state.pending) return;
    state.listing = ListingOf(entries);
    state.listed = true;
}

namespace {
thread_local SaveGroup* g_group = nullptr;

bool RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    os::FileStep();
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    return !ec;
}
}  // namespace

bool CommitSave(const std::filesystem::path& temp, const std::filesystem::path& file) {
    if (g_group) {
        for (auto& [t, f] : g_group->held_)
            if (f == file) {
                t = temp;
                return true;
            }
        g_group->held_.emplace_back(temp, file);
        return true;
    }
    if (RenameFile(temp, file)) return true;
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return false;
}

SaveGroup::SaveGroup(std::filesystem::path note) : note_(std::move(note)), outer_(g_group) { g_group = this; }

SaveGroup::~SaveGroup() {
    if (g_group == this) g_group = outer_;
    if (done_) return;
    std::error_code ec;
    for (const auto& held : held_) std::filesystem::remove(held.first, ec);
}

bool SaveGroup::Commit() {
    if (g_group == this) g_group = outer_;
    if (done_) return false;
    done_ = true;
    if (held_.empty()) return true;
    std::string text;
    for (const auto& [temp, file] : held_) text += temp.string() + '\t' + file.string() + '\n';
    const std::filesystem::path noteTemp = SaveTempPath(note_);
    {
        // The mode the umask gives a new file, set explicitly as for every file of a record folder.
        FILE* f = std::fopen(noteTemp.c_str(), "wb");
        if (f && ::fchmod(::fileno(f), NewFileMode()) != 0) {
            std::fclose(f);
            f = nullptr;
        }
        const bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0 &&
                             ::fsync(::fileno(f)) == 0;
        if (f) std::fclose(f);
        std::error_code ec;
        if (!written || !RenameFile(noteTemp, note_)) {
            std::filesystem::remove(noteTemp, ec);
            for (const auto& held : held_) std::filesystem::remove(held.first, ec);
            return false;
        }
    }
    // From here the change is made: what a kill leaves undone, the next start finishes.
    bool all = true;
    for (const auto& [temp, file] : held_) all = RenameFile(temp, file) && all;
    os::FileStep();
    std::error_code ec;
    std::filesystem::remove(note_, ec);
    return all;
}

bool FinishSaveGroup(const std::filesystem::path& note) {
    // A note cut short while it was written never committed anything.
    RemoveStaleSaveTemps(note, true);
    std::ifstream in(note, std::ios::binary);
    if (!in) return false;
    const std::filesystem::path folder = note.parent_path();
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::filesystem::path temp = line.substr(0, tab), file = line.substr(tab + 1);
        // Only files of the note's own folder: a damaged note renames nothing elsewhere.
        std::error_code ec;
        if (!std::filesystem::equivalent(temp.parent_path(), folder, ec) ||
            !std::filesystem::equivalent(file.parent_path(), folder, ec))
            continue;
        if (std::filesystem::symlink_status(temp, ec).type() == std::filesystem::file_type::regular)
            RenameFile(temp, file);
    }
    in.close();
    std::error_code ec;
    std::filesystem::remove(note, ec);
    return true;
}

}  // namespace os
