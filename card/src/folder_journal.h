// A short list of lines kept in a hidden file of a folder while work on that folder's files
// runs: "<prefix>XXXXXX.journal", written whole and locked before it takes that name, held
// locked until its writer closes it. A journal found unlocked belongs to work that died; a
// locked one is live work (maybe of another workstation sharing the folder) and is left
// alone.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "os/folder_entries.h"
#include "os/unique_fd.h"

namespace card::acq {

class FolderJournal {
public:
    FolderJournal() = default;
    FolderJournal(const FolderJournal&) = delete;
    FolderJournal& operator=(const FolderJournal&) = delete;
    ~FolderJournal() { Close(); }

    // False when the journal cannot be written (nothing is left behind then).
    bool Open(const std::u16string& folder, std::string_view prefix, const std::vector<std::string>& lines);
    bool Open(const std::u16string& folder, std::string_view prefix, std::string_view text);
    bool IsOpen() const { return !path_.empty(); }
    // The work is done (or undone): the journal goes.
    void Close();

private:
    os::UniqueFd fd_;
    std::string path_;
};

// For each journal of `prefix` directly in `folder` whose writer is gone: `recover` with its
// file name and its lines (nullptr for one that cannot be read or is longer than `maxBytes`); the journal is
// removed when `recover` answers true, else it stays for a later look. The number of
// journals removed. A journal that died before it took its name ("<prefix>XXXXXX") listed no
// work yet: it is removed unless its writer holds it. `listing`, when given, is the folder's
// names taken just before.
int TakeAbandonedJournals(const std::u16string& folder, std::string_view prefix, size_t maxBytes,
                          const std::function<bool(const std::string& name, const std::vector<std::string>* lines)>& recover,
                          const os::FolderEntries* listing = nullptr);

}  // namespace card::acq
