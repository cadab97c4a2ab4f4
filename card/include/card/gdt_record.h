// Requests of practice software as GDT files: text lines of length, field id and content.
// The files come from other programs and may still be being written when we look, so the
// reader is strict: regular files only, bounded in size, decoded in the character set they
// declare, and a record that says it is longer than what is there is never taken.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/settings_records.h"
#include "records/ole_date.h"

namespace card {

// The largest record length the five digits of field 8100 can state; larger files are no
// request and are refused unread.
inline constexpr uint64_t kGdtMaxFileSize = 99999;

// Index of GdtRecord::fields.
enum GdtField : int {
    kGdtPatientNumber = 0,  // 3000
    kGdtSurname = 1,        // 3101
    kGdtGivenName = 2,      // 3102
    kGdtBirthDate = 3,      // 3103 DDMMYYYY
    kGdtSex = 4,            // 3110 1 male, 2 female
    kGdtHeight = 5,         // 3622
    kGdtWeight = 6,         // 3623
    kGdtRecordDate = 7,     // 6200 DDMMYYYY
    kGdtRecordTime = 8,     // 6201 HHMMSS
    kGdtFieldCount = 9,
};

// Code pages a GDT text may be in (field 9206 values 1, 2, 3, and the program's own).
inline constexpr uint32_t kCodePageDin66003 = 20106;
inline constexpr uint32_t kCodePageDos = 437;
inline constexpr uint32_t kCodePageLatin1 = 28591;
inline constexpr uint32_t kCodePageWestern = 1252;
inline constexpr uint32_t kCodePageGbk = 936;

// Whether the record says it is all there (field 8100 against the bytes read).
enum class GdtCompleteness {
    Complete,      // 8100 not larger than the size as the sender counts it
    StillWriting,  // 8100 larger: the sender is not done
    Unknown,       // no 8100, 8100 = 0, or an 8100 that fits a whole file and a cut one alike:
                   // the caller watches size and time
};

// Why ReadGdtFile gave no record.
enum class GdtReadFailure {
    None,
    Missing,       // no such file (or no folder configured), a link, or no regular file
    TooLarge,      // larger than kGdtMaxFileSize; path and identity are kept
    Unreadable,
    StillWriting,  // the fields are kept
};

// Which file was read, so that only that file is ever deleted.
struct GdtFileIdentity {
    uint64_t device = 0, inode = 0;
    int64_t size = -1;
    int64_t mtimeNs = 0;
    bool operator==(const GdtFileIdentity&) const = default;
};

struct GdtRecord {
    struct Field {
        std::string content;  // bytes as in the file
        bool valid = false;
    };

    std::u16string filePath;  // empty: the path made from the settings
    std::u16string pathRead;
    std::string recordType;   // 8000
    std::array<Field, kGdtFieldCount> fields{};
    uint32_t declaredCodePage = 0;  // from 9206; 0: none declared
    int64_t declaredLength = -1;    // 8100; -1: none or unreadable
    uint64_t countedSize = 0;       // the text's size with every line end counted as CR LF
    uint64_t byteSize = 0;          // the text's size as it is
    // How the sender counts a line end of one byte (LF or CR alone), as the lengths at the
    // start of its lines show: 1 or 2 bytes, 0 when they do not tell.
    int singleEndWidth = 0;
    // A second record (a second 8000 line) follows; only the first is read.
    bool moreRecords = false;
    GdtFileIdentity identity;
    GdtReadFailure failure = GdtReadFailure::None;

    // Everything but the file path.
    void Clear();
    // "6301" or "6302".
    bool IsAcceptedType() const;
    // The field's content as text, in the declared set or else the program's GDT code page.
    bool GetText(int index, std::u16string& out) const;
    // Day, month, year of 3103; false when missing or no valid date.
    bool GetBirthDate(OleDate& out) const;
    // out = 2 first; "1" gives 0, "2" gives 1.
    bool GetSex(int& out) const;
    // 6200 with 6201; on failure `out` is invalid.
    bool GetRecordTime(OleDate& out) const;
    GdtCompleteness Completeness() const;
    // The code page the texts are decoded in.
    uint32_t TextCodePage() const;
};

// Folder without trailing separators, '/', then the custom import name (custom naming on) or
// the local short id followed by the remote short id, then ".GDT". Empty when no folder is
// configured: there is no request file then.
void GdtFilePath(const GdtSettings& settings, std::u16string& out);

// The line parser; fills record type, fields, 9206 and 8100 from the first record (up to a
// second 8000 line). Always true.
bool ParseGdtRecord(std::string_view text, GdtRecord& record);

// Reads the record's file, or the settings' request file, whose name is matched without case
// when no file has it exactly. False, with the record cleared, when the file is missing, no
// regular file, a link, larger than kGdtMaxFileSize (the path and identity kept) or
// unreadable; false with the fields kept when the record is still being written (logged once
// per file state). `failure` says which; a file written to while it was read is StillWriting,
// with only its path kept, and is read again whole at the next look.
bool ReadGdtFile(GdtRecord& record, const GdtSettings& settings);
// Runs after a request's identity is taken and before its bytes are read; tests write to the
// file there. Empty otherwise.
void SetGdtReadHookForTesting(std::function<void()> hook);

// Deletes the file the record was read from, only when the name still holds that very file
// (same device, inode, size and time as before it was read) and it is no link; the file is
// moved aside in its folder (".<name>.taken.<pid>-<host>") and checked there before it goes.
// False otherwise. What killed deletions left moved aside in that folder goes with it.
bool DeleteGdtRequest(const GdtRecord& record);
// Removes from `folder` the requests that deletions killed between the move and the removal
// left moved aside: those of processes of this machine that no longer run (and, `atStart`,
// this process's id's, an earlier process's). Another machine's stay. The number removed.
int RemoveTakenGdtLeftovers(const std::u16string& folder, bool atStart);
// Whether the record's name still holds the very file it was read from.
bool IsGdtRequestUnchanged(const GdtRecord& record);

// What the hookup dialog and the patient page do with a request: read it and, when its type is
// 6301 or 6302, delete it (the fields stay in the record). False leaves the file alone. With
// `expected` (the request as the polling read it whole and complete) only that very file is
// taken: one that changed since is StillWriting.
bool TakeGdtRequest(GdtRecord& record, const GdtSettings& settings, const GdtFileIdentity* expected = nullptr);

// The program's GDT code page in effect: 1252 once a Western language is current, else the
// "system" code page, which on Linux is taken from the UI language (GBK for Chinese).
uint32_t ProgramGdtCodePage();

// Bytes of a code page as UTF-16; bytes that do not decode become U+FFFD.
std::u16string DecodeGdtText(std::string_view bytes, uint32_t codePage);

}  // namespace card
