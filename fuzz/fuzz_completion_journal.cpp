// The list an interrupted acquisition completion leaves in a shared record folder, read by
// the recovery that takes the completion's records out again. The folder holds a record of
// the list's id (REC), another record (OTHER), a link to a record outside the folder with
// the list's id (LINKED), a record whose subfolder is a link to outside (SUB), and outside
// it a file and a record. Whatever the list says, nothing outside the folder and no other
// record goes unless the list names it with its id. The input is the list; "@ID@" in it stands for the id in hexadecimal.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "card/acquisition_records.h"
#include "core/file.h"
#include "fuzz_scratch.h"
#include "records/db/holter_record_manager.h"
#include "records/record_info.h"
#include "records/rif_format.h"

namespace {

namespace fs = std::filesystem;

constexpr std::array<uint8_t, 16> kId{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr char kIdHex[] = "0102030405060708090a0b0c0d0e0f10";
constexpr std::array<uint8_t, 16> kOtherId{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
constexpr char kOtherIdHex[] = "09090909090909090909090909090909";

bool SaveRecord(const fs::path& rif, const std::array<uint8_t, 16>& id, uint32_t flags = 0) {
    RecordInfo r;
    r.Reset(nullptr, 3, 0);
    r.flags |= flags;
    r.recordId = id;
    if (!r.SaveAs(FromPath(rif))) return false;
    std::ofstream ini(ToPath(r.GetIniPath()));
    ini << "[BuiltIn]\n";
    ini.close();
    return static_cast<bool>(ini);
}

struct Folder {
    fs::path records, outside;
    bool ok = false;
    Folder() {
        const fs::path& base = fuzz::Scratch();
        if (base.empty()) return;
        records = base / "records";
        outside = base / "outside";
        std::error_code ec;
        fs::create_directories(records, ec);
        fs::create_directories(outside / "SUB", ec);
        ok = SaveRecord(outside / "PRE.rif", kId) && SaveRecord(outside / "SUB.rif", kId, rif::kFlagSubfolder) &&
             fuzz::WriteNewFile(outside / "precious.txt", "keep");
        fs::create_symlink(outside / "PRE.rif", records / "LINKED.rif", ec);
        fs::create_directory_symlink(outside / "SUB", records / "SUB", ec);
        // What the checks after each input find as it was made.
        ok = ok && fs::is_symlink(records / "LINKED.rif") && fs::is_symlink(records / "SUB") &&
             fs::exists(outside / "PRE.ini") && fs::exists(outside / "SUB" / "SUB.ini");
    }
    // What every input starts from: the folder's own records as they were.
    bool Reset() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(records, ec))
            if (e.path().extension() == ".journal") fs::remove(e.path(), ec);
        if (!fs::exists(records / "SUB.rif")) fs::copy_file(outside / "SUB.rif", records / "SUB.rif", ec);
        return fs::exists(records / "SUB.rif") && (fs::exists(records / "REC.rif") || SaveRecord(records / "REC.rif", kId)) &&
               (fs::exists(records / "OTHER.rif") || SaveRecord(records / "OTHER.rif", kOtherId)) &&
               !fs::exists(fs::symlink_status(records / ".acquisition-fuzz01.journal", ec));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static Folder folder;
    if (!folder.ok || !folder.Reset()) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t at; (at = text.find("@ID@")) != std::string::npos;) text.replace(at, 4, kIdHex);
    if (!fuzz::WriteNewFile(folder.records / ".acquisition-fuzz01.journal", text)) return 0;

    CHolterRecordManager list;
    const int removed = card::RecoverInterruptedCompletions(list, FromPath(folder.records));
    if (removed < 0 || removed > 2) std::abort();
    // The other record goes only when the list names it with its own id.
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!fs::exists(folder.records / "OTHER.rif") && lower.find(kOtherIdHex) == std::string::npos) std::abort();
    for (const fs::path& kept : {folder.records / "SUB.rif", folder.outside / "PRE.rif",
                                 folder.outside / "PRE.ini", folder.outside / "SUB" / "SUB.ini",
                                 folder.outside / "precious.txt"})
        if (!fs::exists(kept)) std::abort();
    if (!fs::is_symlink(folder.records / "LINKED.rif") || !fs::is_symlink(folder.records / "SUB")) std::abort();
    return 0;
}
