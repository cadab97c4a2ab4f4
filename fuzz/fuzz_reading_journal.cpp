#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "card/reading_journal.h"
#include "core/file.h"
#include "fuzz_scratch.h"

// A list a dead reading left in the record folder, as any bytes: the look at the folder may
// remove only part files of the folder itself that no record names. A file beside the
// folder, the files of saved records (one of them in parts) and other files must stay.
namespace {

namespace fs = std::filesystem;

bool Touch(const fs::path& p) {
    std::ofstream file(p, std::ios::binary);
    file << "x";
    file.close();
    return static_cast<bool>(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 128 * 1024) return 0;
    const fs::path& scratch = fuzz::Scratch();
    if (scratch.empty()) return 0;
    const fs::path folder = scratch / "records";
    std::error_code ec;
    fs::create_directories(folder / "sub", ec);
    const fs::path kept[] = {scratch / "outside.dat", folder / "SAVED.rif",   folder / "SAVED.dat",
                             folder / "PARTS.rif",    folder / "PARTS_2.pac", folder / "sub" / "A.dat",
                             folder / "A.ini"};
    for (const auto& p : kept)
        if (!Touch(p)) return 0;
    fs::remove(folder / ".reading-fuzz00.journal", ec);
    if (!Touch(folder / "A.dat") || !fuzz::WriteNewFile(folder / ".reading-fuzz00.journal", std::span(data, size)))
        return 0;
    card::RecoverInterruptedReadings(FromPath(folder));
    for (const auto& p : kept)
        if (!fs::exists(p, ec)) std::abort();
    fs::remove(folder / ".reading-fuzz00.journal", ec);  // a list with refused lines stays
    return 0;
}
