// Archives extracted to a real folder, as the import extracts a record archive: the first
// byte picks the format (7z, zip, rar, tar), the rest is the archive. Whatever the items'
// names and kinds, everything written lies inside the target folder, as plain files and
// folders, and nothing beside it changes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/file.h"
#include "core/xml/memory_stream.h"
#include "fuzz_archive_library.h"
#include "fuzz_scratch.h"
#include "records/archive/arc_extractor.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20) || fuzz::Scratch().empty()) return 0;
    const fs::path base = fuzz::Scratch() / "extract";
    const fs::path out = base / "out";
    std::error_code ec;
    if (!fuzz::FreshFolder(base) || !fs::create_directory(out, ec) || !fuzz::WriteNewFile(base / "beside.txt", "beside"))
        return 0;

    ZPKArc::ZPKArcExtractor extractor(fuzz::ArchiveLibrary());
    extractor.sizeLimit = 1u << 24;
    try {
        if (extractor.OpenStream(std::make_shared<MemoryStream>(static_cast<uint32_t>(size - 1), data + 1),
                                 1 + data[0] % 4))
            extractor.ExtractAll(FromPath(out));
    } catch (const ZPKArc::ZPKArcException&) {
    }

    for (const auto& e : fs::directory_iterator(base, ec))
        if (e.path() != out && e.path() != base / "beside.txt") std::abort();
    std::ifstream beside(base / "beside.txt");
    if (std::string(std::istreambuf_iterator<char>(beside), {}) != "beside") std::abort();
    for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_symlink() || !(it->is_regular_file() || it->is_directory())) std::abort();
    return 0;
}
