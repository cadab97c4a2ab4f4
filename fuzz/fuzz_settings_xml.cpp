// The settings XML readers (misc settings, configuration, custom lists) on arbitrary file
// content. Each input is written to one private temporary file and read by all three.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file.h"
#include "core/settings/misc_settings.h"
#include "core/settings/program_settings.h"

namespace {

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "fuzzsetXXXXXX").string();
        std::filesystem::path made(mkdtemp(tmpl.data()));
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return made;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::filesystem::path file = Folder() / "input.xml";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const std::u16string path = FromPath(file);
    MiscSettings misc;
    ReadMiscSettingsXml(1033, misc, path, false);
    ProgramSettings settings;
    settings.folder = FromPath(Folder());
    ReadConfigXml(settings, path);
    ReadCustomLists(settings, path);
    return 0;
}
