// A record folder as other workstations and copies leave it: up to three ".rif" files, read
// by the record list's scan of the folder and by the rebuild of the record database from the
// folder. Byte 0 says, per file (bits 0-2), whether its bytes are stored as they are or as
// the program stores a body (check trailer and scrambling), so the fuzzer reaches the
// current layout; then each file's bytes, a 16-bit little-endian length before each (a file
// whose part is empty is left out). Every
// record the scan lists lies in the folder, and the rebuild takes exactly the files the
// scan takes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/memfile.h"
#include "fuzz_parts.h"
#include "fuzz_record_list.h"
#include "fuzz_scratch.h"
#include "records/db/holter_record_manager.h"
#include "records/db/record_db_manager.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536 || fuzz::Scratch().empty()) return 0;
    const fs::path folder = fuzz::Scratch() / "records";
    if (!fuzz::FreshFolder(folder)) return 0;
    const std::u16string prefix = FromPath(folder) + u"/";

    const auto parts = fuzz::Parts(data + 1, size - 1, 3);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        const std::u16string name = u"H09010100000" + std::u16string(1, char16_t(u'A' + i)) + u".rif";
        std::vector<uint8_t> bytes(parts[i].begin(), parts[i].end());
        if (data[0] & (1 << i)) {
            CMemFileExt body;
            body.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
            std::vector<uint8_t> stored;
            if (body.SaveToString(name, prefix + name, true, 4, stored) == 1) bytes.swap(stored);
        }
        if (!fuzz::WriteNewFile(folder / ToPath(name), bytes)) return 0;
    }

    CHolterRecordManager list;
    list.SetFolder(prefix);
    list.SetUseDatabase(false);
    list.Reload();
    fuzz::CheckRecordsInFolder(list, prefix);

    CRQRecordDBManager db;
    db.SetPath(prefix + u"RecInfo.db");
    const std::u16string pattern = prefix + u"*.rif";
    for (int pass = 0; pass < 2; ++pass) {
        // A new file first, then the rebuild in place over the rows of the first.
        if (pass == 0 ? !db.Open(2, pattern) : !db.Rebuild(pattern)) continue;
        const auto stats = db.GetRebuildStats();
        if (static_cast<size_t>(stats.successCount) != list.GetCount()) std::abort();
    }
    db.Close();
    return 0;
}
