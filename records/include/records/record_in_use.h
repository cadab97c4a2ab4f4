// Marks of records open on some workstation, which every workstation that shares the record
// folder sees, whether or not the share carries locks between them. A process that opens a
// record puts a lease of its own (os/share_lease.h) into the record folder's ".inuse" folder,
// "<record>~<pid>-<host>", renewed while the record is open and removed when it closes (the
// folder too, once empty); a delete asks for them (and for a ".lck" lock, which an outside
// program may hold) first.
#pragma once

#include <filesystem>
#include <string>

#include "os/share_lease.h"

class RecordInfo;

namespace records {

// The folder of a record folder that holds the marks.
inline constexpr char kInUseFolder[] = ".inuse";
// Between a record's name and its holder in a mark's name.
inline constexpr char kInUseSeparator = '~';

// This process's mark of one open record.
class RecordInUseMark {
public:
    RecordInUseMark() = default;
    // The folder goes with the last mark here too, not only at a close.
    ~RecordInUseMark() { Release(); }
    RecordInUseMark(const RecordInUseMark&) = delete;
    RecordInUseMark& operator=(const RecordInUseMark&) = delete;
    // Marks `record` as open here (another mark of this process goes first). False, with the
    // reason, when no mark can be made (a folder this user may not write): the record is open
    // all the same, unmarked.
    bool Take(const RecordInfo& record, std::string* why = nullptr);
    void Release();
    bool Held() const { return lease_.Held(); }

private:
    os::HeldLease lease_;
    std::filesystem::path folder_;  // the record folder, while a mark is held
};

// Whether another process, of this workstation or another, has `record` open by its mark;
// `holder` gets who ("<machine> (<pid>-<host>)"). A mark whose holder is gone is removed on
// the way.
bool IsRecordOpenElsewhere(const RecordInfo& record, std::string* holder = nullptr);

}  // namespace records
