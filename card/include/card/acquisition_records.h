// The end of an acquisition: the read parts become records (".rif" and the card keys in
// the ".ini"), the shared acquisition counter is raised, and only then is the card marked
// as read, so a card whose records could not all be saved is still there to read again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/folder_entries.h"
#include "card/acquisition_engine.h"
#include "card/acquisition_plan.h"
#include "card/card_info_text.h"

struct RecordAnalysisConfig;
struct RecordInfo;
class CHolterRecordManager;

namespace card {

class CardSession;

struct CompletionRequest {
    RecordInfo* record = nullptr;    // prepared on the patient page; reused for every file
    // Written as each record's ".cfg" when given (the patient page's analysis configuration).
    const RecordAnalysisConfig* analysisConfig = nullptr;
    std::u16string folder;           // the record folder, with a trailing separator
    std::u16string recordName;       // the sheet's name (records in several parts)
    std::vector<AcquisitionPart> parts;
    CardInfoKeys cardKeys;           // written to [BuiltIn]; none writes no ".ini"
    std::u16string defaultDataSource;  // the settings' data source; empty leaves the record's
    bool countAcquisition = false;   // the settings ask for the shared counter
    // Marks the card's recording as read. Not called when the card must be read again.
    std::function<bool()> markCardRead;
    bool cardToBeReadAgain = false;  // a kept partial reading, or many failed sector checks
    AcqFaultHook fault;
    // The record folder's names (its journals among them) taken before; none lists the folder.
    const os::FolderEntries* listing = nullptr;
};

struct CompletionResult {
    bool saved = false;           // every ".rif", ".ini" and ".cfg" written
    bool counted = false;
    bool cardMarked = false;
    std::vector<std::u16string> rifPaths;  // the records made
    std::u16string failedPath;    // the file that could not be saved
};

// Writes the records. When any ".rif", ".ini" or ".cfg" cannot be saved, the records of this
// reading that were written are removed again, nothing is counted and the card stays
// unread: the caller reports the failure, not success.
CompletionResult CompleteAcquisition(CHolterRecordManager& list, const CompletionRequest& request);

// Marks the card's recording as read; when the card refuses, the kernel-error log says so
// (and that the card is write-protected, when it is).
bool MarkCardRecordRead(CardSession& session);

// The card's error log into the record's error entries, each position turned from sectors
// into milliseconds of the record ((samples per sector / channels) x 1000 / rate per
// sector), with the log lines of a found or unreadable log. Run after a successful reading,
// before the records are written. False when there is no record or the log cannot be read.
bool LoadErrorLogForRecord(CardSession& session, RecordInfo* record, uint32_t samplesPerSector, uint32_t channels,
                           uint32_t rate, std::u16string_view recordName);

// Takes out the records of completions in the record folder that died before their last
// record was saved (a crash, a power cut), from the disk and from the list's database. Every
// completion runs it first; the program may run it at start. The number of records removed.
// `listing`, when given, is the folder's names taken just before.
int RecoverInterruptedCompletions(CHolterRecordManager& list, const std::u16string& folder,
                                  const os::FolderEntries* listing = nullptr);

// [Counter] "AcqCount" of "RecInfo.ini" in the record folder: 0 when absent.
int ReadAcqCount(const std::u16string& folder);
// Adds one under an exclusive lock held across read and write, so workstations sharing the
// folder never lose a count. The new count, or -1 when it could not be written.
int IncrementAcqCount(const std::u16string& folder);

}  // namespace card
