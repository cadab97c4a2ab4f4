// The file association on the program's path, whatever folder the program was installed in:
// the input is the path (UTF-16, as the program passes it). A path that is registered gives a
// desktop entry of exactly its own keys, whose Exec key, unquoted as the desktop-entry rules
// say, names the drop helper beside that path; a refused path leaves no entry behind.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "os/text.h"
#include "support/morlin.h"

namespace fs = std::filesystem;

namespace {

const fs::path& DataFolder() {
    static const fs::path folder = fuzz::Scratch() / "data";
    return folder;
}

fs::path Entry() { return DataFolder() / "applications/cardovex-records.desktop"; }

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The Exec value's first argument, through both levels of escaping: the desktop-entry
// string's, then the quoting of an Exec argument. Nothing when the value breaks the rules
// or is not one quoted argument followed by `rest`.
bool FirstArgument(const std::string& value, const std::string& rest, std::string& argument) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            text += value[i];
            continue;
        }
        if (++i == value.size()) return false;
        switch (value[i]) {
            case '\\': text += '\\'; break;
            case 's': text += ' '; break;
            default: return false;  // never written: a line break or tab cannot be carried
        }
    }
    if (text.empty() || text[0] != '"') return false;
    argument.clear();
    size_t i = 1;
    for (; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') {
            if (++i == text.size() || std::string_view("\"`$\\").find(text[i]) == std::string_view::npos) return false;
        } else if (text[i] == '%') {
            if (++i == text.size() || text[i] != '%') return false;
        }
        argument += text[i];
    }
    return i < text.size() && text.substr(i + 1) == rest;
}

// The association is written into the scratch folder, never the user's own data folder: set
// at the first input, as the seed replay of the normal build runs no initialisation. The
// caches' tools are not run (each would cost processes per input); the sanitizers'
// symbolizer stays reachable through a folder of its own.
bool UseScratch() {
    static const bool ready = [] {
        if (fuzz::Scratch().empty()) return false;
        const fs::path bin = fuzz::Scratch() / "bin";
        std::error_code ec;
        fs::create_directories(bin, ec);
        for (const char* where : {"/usr/bin/llvm-symbolizer", "/usr/lib/llvm-14/bin/llvm-symbolizer"})
            if (fs::exists(where)) fs::create_symlink(where, bin / "llvm-symbolizer", ec);
        return setenv("XDG_DATA_HOME", DataFolder().c_str(), 1) == 0 && setenv("PATH", bin.c_str(), 1) == 0;
    }();
    return ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192 || !UseScratch()) return 0;
    std::u16string path(size / 2, u'\0');
    for (size_t i = 0; i < path.size(); ++i) path[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    // A path is a C string to the library (and to the system): it never holds a NUL.
    if (path.find(u'\0') != std::u16string::npos) return 0;

    if (!morlin::RegisterFileAssociation(287, path)) {
        if (fs::exists(Entry())) std::abort();
        return 0;
    }
    const std::string program = os::ToUtf8(path);
    const std::string helper = (fs::path(program).parent_path() / "Quillet").string();
    const std::vector<std::string> expected = {
        "[Desktop Entry]", "Type=Application", "Version=1.4", "Name=Cardovex", "Comment=Holter ECG workstation",
        "Exec=",           "Terminal=false",   "NoDisplay=true", "MimeType=application/x-cardovex-archive;"};
    const std::vector<std::string> lines = Lines(Entry());
    if (lines.size() != expected.size()) std::abort();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (expected[i] != "Exec=") {
            if (lines[i] != expected[i]) std::abort();
            continue;
        }
        std::string argument;
        if (lines[i].rfind("Exec=", 0) != 0 || !FirstArgument(lines[i].substr(5), " -Embedding %F", argument) ||
            argument != helper)
            std::abort();
    }
    if (!morlin::RemoveFileAssociation() || fs::exists(Entry())) std::abort();
    return 0;
}
