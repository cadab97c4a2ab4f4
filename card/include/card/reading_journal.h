// The part files a card reading writes into the record folder, listed there from before the
// first of them until the reading's records are saved or its files removed. A reading that
// dies on the way (a crash, a power cut) leaves the list behind, and the next look at the
// folder removes the files of every part whose record was never saved.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "card/acquisition_engine.h"
#include "os/folder_entries.h"

namespace card {

namespace acq {
class FolderJournal;
}

class ReadingJournal {
public:
    ReadingJournal();
    ~ReadingJournal();
    ReadingJournal(const ReadingJournal&) = delete;
    ReadingJournal& operator=(const ReadingJournal&) = delete;

    // Lists the parts, which must all lie in `folder` (with a trailing separator). A part's
    // files count as saved once its own ".rif" exists, or, for a record in several parts
    // (`severalParts`), the ".rif" of `recordName`. False when the list cannot be written.
    bool Open(const std::u16string& folder, const std::vector<AcquisitionPart>& parts,
              const std::u16string& recordName, bool severalParts);
    // The reading's files are records now, or gone: the list goes.
    void Close();
    // Listed, and neither saved as records nor removed yet.
    bool IsOpen() const { return journal_ != nullptr; }

private:
    std::unique_ptr<acq::FolderJournal> journal_;
};

// Removes the part files (".dat", ".pac", ".beq", ".pef", ".acc") that readings which died
// left in `folder` without a saved record, with the temporary files of saves of those parts
// and their records cut short ("<name><ext>.tmp<pid>" of a process no longer running), and
// the lists of readings that died before their list was complete. Only plain names of files
// in the folder itself are taken from a list, and only files that no record of the folder
// names are removed; a line of any other form is refused and logged, and its list stays. The
// number of lists taken. Run after RecoverInterruptedCompletions, which takes out unfinished
// records first. `listing`, when given, is the folder's names taken just before.
int RecoverInterruptedReadings(const std::u16string& folder, const os::FolderEntries* listing = nullptr);

}  // namespace card
