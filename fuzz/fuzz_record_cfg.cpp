// The ".cfg" loader on arbitrary bytes, through a scratch file (the loader reads from disk).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/text.h"
#include "records/record_analysis_config.h"

namespace {

// One scratch file for the whole run, removed at exit.
struct ScratchFile {
    std::string path = (std::filesystem::temp_directory_path() / "fuzz_cfg_XXXXXX").string();
    ScratchFile() {
        const int fd = ::mkstemp(path.data());
        if (fd >= 0) ::close(fd);
    }
    ~ScratchFile() { ::unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static ScratchFile scratch;
    const std::string& path = scratch.path;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    RecordAnalysisConfig c;
    InitRecordAnalysisConfig(c);
    if (!LoadRecordAnalysisConfig(c, os::FromUtf8(path), true)) std::abort();
    return 0;
}
