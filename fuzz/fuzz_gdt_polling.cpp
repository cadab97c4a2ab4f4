// The data-interface manager's polling for request files of practice software: a file of a
// name, size and content from outside in the folder the settings name, looked at over a
// few timer steps. Byte 0: bit 0 command-line mode, bit 1 open-dialog mode, bit 2 the custom
// import name, bit 3 the user gives the request up (else it is kept), bit 4 the file is extended (sparse) past
// the largest request, bit 5 the window is minimised, bits 6-7 one to four steps. Then the
// file name on disk up to a NUL (separators become '_'; the settings ask for "HT01TEST.GDT",
// or "IMPORT.GDT" with the custom name), then the content.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/file.h"
#include "fuzz_gdt_support.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 70000 || fuzz::Scratch().empty()) return 0;
    const std::filesystem::path folder = fuzz::Scratch() / "gdt";
    if (!fuzz::FreshFolder(folder)) return 0;

    const uint8_t mode = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t nul = rest.find('\0');
    std::string name = rest.substr(0, std::min<size_t>(nul, 64));
    if (name.empty() || name == "." || name == "..") name = "HT01TEST.GDT";
    for (char& c : name)
        if (c == '/') c = '_';
    const std::string content = nul == std::string::npos ? std::string() : rest.substr(nul + 1);
    const std::filesystem::path file = folder / name;
    std::error_code ec;
    if (!fuzz::WriteNewFile(file, content)) return 0;
    if (mode & 0x10) std::filesystem::resize_file(file, card::kGdtMaxFileSize + 1 + content.size(), ec);
    if (ec) return 0;

    fuzz::GdtManager m(true);
    m.settings.flags = DataInterfaceSettings::kGdtEnabled;
    m.settings.gdt.flag = mode & 3;
    m.settings.gdt.path = FromPath(folder);
    m.settings.gdt.locShortName = u"HT01";
    m.settings.gdt.rmtShortName = u"TEST";
    m.settings.gdt.cstEnable = (mode & 4) ? 1 : 0;
    m.settings.gdt.cstImport = u"IMPORT";
    m.view.fate = (mode & 8) ? card::GdtRequestFate::Dropped : card::GdtRequestFate::Kept;
    m.window.minimised = mode & 0x20;
    for (int step = 0; step <= (mode >> 6); ++step) m.manager.OnTimer(2);
    return 0;
}
