// The list of records an acquisition completion is about to write, kept in the record folder
// as ".acquisition-XXXXXX.journal" from before the first record to after the last. A
// completion that dies in between leaves its list behind, and the next look at the folder
// takes those records out again. The folder may be shared by other workstations, so a list
// is outside input: an entry names one record of the folder by its file name and the record
// id the completion gave it, and nothing else is ever taken out on its word.
//
// One entry a line: the record id in hexadecimal, a tab, the ".rif" file name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "folder_journal.h"
#include "records/rif_format.h"

namespace card {

using RecordId = std::array<uint8_t, rif::kRecordIdSize>;

struct JournalEntry {
    RecordId id{};
    std::u16string title;  // the record name: the ".rif" file name without its extension
};

struct JournalContents {
    std::vector<JournalEntry> entries;
    std::vector<std::string> refused;  // the lines that name no record of the folder
};

// Splits a list into its entries. A line whose id is not one, or whose name is not a plain
// "<name>.rif" (a separator, "..", an absolute or empty name) is refused.
JournalContents ParseCompletionJournal(std::string_view text);

// One line of a list.
std::string JournalLine(const RecordId& id, std::u16string_view rifName);

inline constexpr std::string_view kCompletionJournalPrefix = ".acquisition-";
// The most a completion's list comes near; a longer one is not a completion's.
inline constexpr size_t kCompletionJournalMaxBytes = 1 << 16;

bool IsCompletionJournalName(std::string_view fileName);

// The list of a live completion: written complete, held locked so that no workstation
// takes out records still being written, and removed when the completion ends.
class CompletionJournal {
public:
    bool Open(const std::u16string& folder, const std::string& text) {
        return journal_.Open(folder, kCompletionJournalPrefix, text);
    }
    void Close() { journal_.Close(); }

private:
    acq::FolderJournal journal_;
};

}  // namespace card
