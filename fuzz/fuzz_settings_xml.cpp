// The settings XML readers (misc settings, configuration, custom lists) on arbitrary file
// content. Each input is written to one private temporary file and read by all three.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/file.h"
#include "settings/misc_settings.h"
#include "settings/program_settings.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::filesystem::path file = fuzz::WriteScratchFile("input.xml", data, size);
    if (file.empty()) return 0;
    const std::u16string path = FromPath(file);
    MiscSettings misc;
    ReadMiscSettingsXml(1033, misc, path, false);
    ProgramSettings settings;
    settings.folder = FromPath(fuzz::Scratch());
    ReadConfigXml(settings, path);
    ReadCustomLists(settings, path);
    return 0;
}
