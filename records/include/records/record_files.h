// Record names, the record folder and where each of a record's files lies.
//
// A record N whose ".rif" lies in folder F keeps its ".rif" at F + N + ".rif"; its data
// folder is F, or F + N + "/" when the record keeps its files in a subfolder; a file of
// extension E is data folder + N + E, and for a multi-part record (any extension but ".rif"
// and ".cfg") part i has data folder + N + "_" + (i + 1) + E.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "records/rif_format.h"

// The record folder: the configured one, else the program folder + "HRDATA".
std::u16string GetRecordFolder();
std::u16string GetDefaultRecordFolder();
void SetRecordFolder(std::u16string_view folder);

// The 17 record file extensions in their fixed order (".rif" first, ".rpt" last); deleting
// by extension goes through this list.
void FillRecordExtensionLists();
const std::vector<std::u16string>& GetRecordExtensions();

// The six-character base-36 code of v; with k >= 0 the code, "_" and k.
void MakeRecordNameCode(uint32_t v, std::u16string& out, int k = -1);

// The key a name is made from: a time (its local date gives "%y%m%d") and two numbers whose
// 32-bit sum seeds the code. A record id is such a key.
struct RecordNameKey {
    int64_t time = 0;
    uint32_t a = 0;
    uint32_t b = 0;
    static RecordNameKey FromRecordId(const std::array<uint8_t, rif::kRecordIdSize>& id);
};

struct RecordFolderNameOptions {
    int32_t count = 1;
    bool grouped = false;
    bool groupedWithBase = false;
    std::u16string* baseName = nullptr;  // receives the base (grouped) or first name
};

// Chooses free record names in `folder` (a name is taken when folder + name + ".rif"
// exists). False only for a count of 0 or less.
bool MakeRecordFolderName(std::u16string_view folder, std::vector<std::u16string>& names,
                          const RecordFolderNameOptions* options, const RecordNameKey& key);
// The first free name in GetRecordFolder().
std::u16string MakeNewRecordName(const RecordNameKey& key);

// folder + "/" (when missing), then name + "/" when `withSubfolder`; without `keepTrailing`
// the trailing separators are trimmed.
std::u16string MakeRecordPath(std::u16string_view folder, std::u16string_view name,
                              bool withSubfolder, bool keepTrailing);
// The path of a record's file by the layout rules above; partIndex < 0 is the record itself.
bool MakeRecordFilePath(std::u16string& out, std::u16string_view name, std::u16string_view folder,
                        bool subfolder, bool multiPart, std::u16string_view extension,
                        int partIndex);

// The part of a file name from its last "." on; empty when there is none.
std::u16string GetFileExtension(std::u16string_view fileName);

// Deletes the files of parent/name/ (option 0x1 keeps ".rpt" and ".ini" files and the
// folder, and gives true); option 0x2 also deletes parent/name.rif. Without option 0x1 the
// result is whether the folder could be removed.
bool DeleteRecordFolder(std::u16string_view parent, std::u16string_view name, uint32_t options);

// The folder (in the record's folder) a record's ".rif" moves into, under its own name, while
// the record is being deleted.
inline constexpr char16_t kDeletingFolder[] = u".deleting";

// True when another process holds the lock file `path` (an exclusive lock cannot be had).
// A missing file or one that cannot be opened is not locked.
bool IsLockFileHeld(std::u16string_view path);
