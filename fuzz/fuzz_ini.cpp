// Profile (INI) files from outside: a record's ".ini" with its [BuiltIn] card keys, the
// installer's "SetupInit.ini", the old custom-list file. The input is the file; every reader
// runs over it, with list buffers small enough to be cut. A value written into the file must
// then read back as written, whatever else the file holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/file.h"
#include "settings/program_settings.h"
#include "fuzz_scratch.h"
#include "os/ini.h"
#include "records/record_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::filesystem::path file = fuzz::WriteScratchFile("input.ini", data, size);
    if (file.empty()) return 0;

    os::GetProfileString(u"Setup", u"InitLangAbbr", u"", 256, file);
    RecordInfo info;
    std::u16string value;
    info.ReadBuiltInValue(FromPath(file), value, u"CardSerial");

    for (uint32_t cap : {2u, 7u, 64u}) {
        std::vector<char16_t> buffer(cap);
        os::GetProfileString(std::nullopt, std::nullopt, u"", buffer.data(), cap, file);
        os::GetProfileSectionNames(buffer.data(), cap, file);
    }
    const std::vector<std::u16string> sections = os::GetProfileSectionNames(file);
    for (size_t i = 0; i < sections.size() && i < 4; ++i) {
        char16_t buffer[32];
        os::GetProfileSection(sections[i], buffer, 32, file);
        const std::vector<std::u16string> keys = os::GetProfileKeyNames(sections[i], file);
        for (size_t k = 0; k < keys.size() && k < 8; ++k) {
            os::GetProfileString(sections[i], keys[k], u"-", 16, file);
            os::GetProfileInt(sections[i], keys[k], -1, file);
        }
    }

    ProgramSettings settings;
    ImportLegacyCustomIni(settings, FromPath(file));

    // A plain section and key: whatever the file holds, the value written is the one read.
    if (os::WriteProfileString(u"FuzzSection", u"FuzzKey", u"written value", file) &&
        os::GetProfileString(u"FuzzSection", u"FuzzKey", u"", 256, file) != u"written value")
        __builtin_trap();
    return 0;
}
