// Copying or moving whole records between the record folder and another folder (backup out
// of it, import into it), as the worker thread of the backup and import dialogs does it.
// The worker asks the user and reports through IRecordTransferHost, which the dialogs bind
// to their window; it owns no window itself.
//
// A moved record is copied whole first (".rif" last, so a half-copied record is never taken
// for a complete one) and only then are its own files removed from the source: a failure on
// the way leaves the source record as it was.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "records/db/record_source.h"
#include "records/record_info.h"

enum class TransferKind { Backup, Import };

// Result of one record.
inline constexpr int kTransferFailed = 0;
inline constexpr int kTransferDone = 1;
inline constexpr int kTransferSkipped = 2;
inline constexpr int kTransferIncomplete = 3;
inline constexpr int kTransferStop = 4;

// Kinds of question.
inline constexpr int kAskYesNoCancel = 1;
inline constexpr int kAskYesNo = 2;

// String ids of the transfer.
inline constexpr uint32_t kStrRecordExists = 323;      // record %s exists; replace it?
inline constexpr uint32_t kStrNothingChosen = 324;     // no record chosen
inline constexpr uint32_t kStrBackupProgress = 325;    // backed up %d%%, backing up record %s
inline constexpr uint32_t kStrBackupTitle = 326;       // backing up data...
inline constexpr uint32_t kStrBackupFinished = 327;    // record backup finished!
inline constexpr uint32_t kStrImportPathInvalid = 328; // the import path is not valid
inline constexpr uint32_t kStrImportFinished = 340;    // record import finished!
inline constexpr uint32_t kStrImportProgress = 342;    // imported %d%%, importing record %s
inline constexpr uint32_t kStrSameAsRecordFolder = 343;
inline constexpr uint32_t kStrBackupPathInvalid = 344;
inline constexpr uint32_t kStrRecordIncomplete = 345;  // files of record %s incomplete; go on?
inline constexpr uint32_t kStrRecordUnreadable = 4259;  // record %s cannot be read (%s); the others go on
inline constexpr uint32_t kStrNotARecord = 4260;        // the reason: its file is damaged or no record

struct TransferItem;

class IRecordTransferHost {
public:
    virtual ~IRecordTransferHost() = default;
    // The user's answer (IDYES, IDNO, IDCANCEL); 0 when nobody can answer any more, which
    // stops the run.
    virtual int Ask(int kind, const std::u16string& text) = 0;
    virtual void ShowError(const std::u16string& text) = 0;
    // A record's files are all in place (and, when moving, gone from the source); `done.record`
    // is the record as it is there now (an import's in the target). False makes the record a
    // failure (an import whose database row could not be stored).
    virtual bool RecordDone(const TransferItem& done) = 0;
};

// What the worker hands to the progress timer; every access takes the lock.
class TransferProgress {
public:
    void BeginRun(int recordCount);
    void BeginRecord(int ordinal, const std::u16string& name, int64_t total);
    void FileStarted();
    void FileBytes(int64_t transferred);
    void EndRun();
    // Percent of the whole run and the current record's name.
    float Percent(std::u16string* name = nullptr) const;

private:
    mutable std::mutex mutex_;
    int64_t total_ = 0, done_ = 0, before_ = 0;
    float fraction_ = 0, startPercent_ = 0, share_ = 0;
    int count_ = 0;
    std::u16string name_;
};

// A chosen record: what the window's thread knows of it at the start, and the record whole
// once read (the run reads those not read yet, on its own thread).
struct TransferItem {
    TransferItem() = default;
    // A record read whole already.
    TransferItem(int listIndex, RecordInfo whole) : index(listIndex), read(true), record(std::move(whole)) {}

    int index = -1;  // in the list the record came from; -1 when it left the list
    RecordSource source;
    bool read = false;  // `record` holds the record whole, `digest` what it was read from
    RecordInfo record;
    uint64_t digest = 0;
};

class RecordTransfer {
public:
    struct Options {
        TransferKind kind = TransferKind::Backup;
        bool move = false;
        // Backup: replace a record of the same name without asking. Import: leave such a
        // record out without asking.
        bool sameNamed = false;
    };

    RecordTransfer(IRecordTransferHost& host, TransferProgress& progress, Options options,
                   std::u16string targetFolder);

    // One record read whole; result kTransferFailed ... kTransferStop.
    int TransferRecord(const TransferItem& item);
    // Every item in order until a stop or a failure: 0 finished, 1 failed, 4 stopped. An item
    // is read whole first; one that cannot be read is told by its name and reason, and the
    // others go on (the run ends failed).
    int Run(const std::vector<TransferItem>& items);

    bool MovedAny() const { return movedAny_; }
    bool WroteAny() const { return wroteAny_; }

private:
    IRecordTransferHost& host_;
    TransferProgress& progress_;
    Options options_;
    std::u16string target_;
    bool movedAny_ = false;
    bool wroteAny_ = false;
    int ordinal_ = 0;  // of the current record in the run, for its start percentage
};

// Whether two spellings name the same folder (links, "..", trailing separators resolved).
bool IsSameFolder(std::u16string_view a, std::u16string_view b);

// The check before a run starts: 0, or the id of the message to show (324, 344 or 328, 343).
// A folder that is there but cannot be looked at (a network share that will not follow a link,
// a folder this user may not enter) is refused as no usable folder, and `reason`, when given,
// gets the folder and the system's words, for the box.
uint32_t CheckTransferStart(TransferKind kind, size_t chosenCount, std::u16string_view folder,
                            std::u16string_view recordFolder, std::u16string* reason = nullptr);

// A folder setting without a separator lies in the program folder.
std::u16string ResolveTransferFolder(std::u16string_view setting, std::u16string_view programFolder);
