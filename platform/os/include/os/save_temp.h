// Temporary files of saves that write beside a file and rename over it. The temporary name
// carries the writer's mark ("<file>.tmp<pid>-<host>", os/process_tag.h), so that what a
// killed save left can be told from what a live process, on this machine or on another that
// shares the folder, is still writing.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "os/folder_entries.h"

namespace os {

// "<file>.tmp<mark of this process>".
std::filesystem::path SaveTempPath(const std::filesystem::path& file);
// "<file>.tmp<tag>": the name a writer of another mark (os::ProcessTag) gives it.
std::filesystem::path SaveTempPath(const std::filesystem::path& file, std::string_view tag);
// Whether `name` is a save's temporary ("<file>.tmp<mark>", the mark with or without its
// host); the name of the file it was to become goes to `base`.
bool IsSaveTempName(std::string_view name, std::string_view* base = nullptr);

// Removes the temporary files that interrupted saves of `file` left beside it: those whose
// writer, a process of this machine, no longer runs. Another live process's file always
// stays, and so does every file whose mark names another machine or no machine (earlier
// versions wrote "<file>.tmp<pid>"): its writer may be saving there right now. This
// process's own stays too (its next save truncates it) unless `atStart`: at the start of the
// program, before it saved anything, a file with its mark is one an earlier process of the
// same pid left. Removals go through the folder, opened once, and take plain files only. A large folder is never listed by the save itself: it is listed on a thread of its
// own, and a later save of the file removes what that listing found.
void RemoveStaleSaveTemps(const std::filesystem::path& file, bool atStart = false);

// Returns once no listing of a folder runs in the background (tests).
void WaitForSaveTempListings();

// The same for every file of `folder` whose name ends in `suffix` (all files when empty):
// what saves killed part-way left there. The number removed.
int RemoveStaleSaveTempsIn(const std::filesystem::path& folder, std::string_view suffix = {});
// The same for the files of `folder` whose name `owned` accepts (the name the temporary
// file would have become); `listing`, when given, is the folder's names taken just before.
int RemoveStaleSaveTempsIn(const std::filesystem::path& folder,
                           const std::function<bool(std::string_view file)>& owned,
                           const FolderEntries* listing = nullptr);
// Gives the saves into `folder` the listing taken at the start, so the first save does not
// list the folder again (a folder already listed keeps its own).
void PrimeSaveTempListing(const std::filesystem::path& folder, const FolderEntries& entries);

// Gives a save's temporary file its name: at once, or, while a SaveGroup is open on this
// thread, when the group commits. False when the rename failed (the temporary file is gone).
bool CommitSave(const std::filesystem::path& temp, const std::filesystem::path& file);

// Saves of several files that must land together, all old or all new. While the group is open
// on its thread, each save leaves its temporary file and CommitSave holds the rename back.
// Commit writes a note (the temporary files and the files they become, written whole under a
// temporary name), renames them all, then removes the note. A start that finds the note
// finishes the renames (FinishSaveGroup) before anything is read; without the note the
// temporary files are a group's that never committed, and go as any stale temporary file.
class SaveGroup {
public:
    explicit SaveGroup(std::filesystem::path note);
    // Not committed: the held temporary files are removed, the files stay as they were.
    ~SaveGroup();
    SaveGroup(const SaveGroup&) = delete;
    SaveGroup& operator=(const SaveGroup&) = delete;

    bool Commit();

private:
    friend bool CommitSave(const std::filesystem::path&, const std::filesystem::path&);
    std::filesystem::path note_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> held_;
    SaveGroup* outer_;
    bool done_ = false;
};

// At start: finishes a group whose note is there (a commit cut short) and removes the note,
// with what a note written part-way left. True when there was a note.
bool FinishSaveGroup(const std::filesystem::path& note);

}  // namespace os
