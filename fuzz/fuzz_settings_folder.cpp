// The program's settings folder as a start finds it: the configuration, the misc settings,
// the configuration schemes, the custom lists, the installer's "SetupInit.ini" and a note of
// an interrupted save, each from the input (a 16-bit little-endian length before each; a
// file whose part is empty is left out), all read by the start's one call, which may also
// write the configuration back and finish or drop the interrupted save.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/file.h"
#include "fuzz_parts.h"
#include "fuzz_scratch.h"
#include "settings/program_settings.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18) || fuzz::Scratch().empty()) return 0;
    const fs::path folder = fuzz::Scratch() / "settings";
    if (!fuzz::FreshFolder(folder)) return 0;

    ProgramSettings settings;
    settings.folder = FromPath(folder);
    const std::u16string names[] = {GetConfigXmlPath(settings),
                                    FromPath(folder / "RQMiscSetting.xml"),
                                    FromPath(folder) + u"/" + settings.schemeName + settings.schemeExtension,
                                    GetCustomListPath(settings, 1),
                                    FromPath(folder / "SetupInit.ini"),
                                    FromPath(folder) + u"/" + kSettingsCommitNote};
    const auto parts = fuzz::Parts(data, size, std::size(names));
    for (size_t i = 0; i < parts.size(); ++i)
        if (!parts[i].empty() && !fuzz::WriteNewFile(ToPath(names[i]), parts[i])) return 0;
    LoadAllSettings(settings);
    return 0;
}
