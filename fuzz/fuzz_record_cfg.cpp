// The ".cfg" loader on arbitrary bytes, through a scratch file (the loader reads from disk).
#include <cstdint>
#include <cstdlib>

#include "fuzz_scratch.h"
#include "os/text.h"
#include "records/record_analysis_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::filesystem::path path = fuzz::WriteScratchFile("record.cfg", data, size);
    if (path.empty()) return 0;
    RecordAnalysisConfig c;
    InitRecordAnalysisConfig(c);
    if (!LoadRecordAnalysisConfig(c, os::FromUtf8(path.string()), true)) std::abort();
    return 0;
}
