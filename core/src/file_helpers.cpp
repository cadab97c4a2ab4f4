/*
 * Small path and folder helpers: they end a path with a slash, clear away a flat folder, pick an
 * unused temp folder name and rename a file out of the way.
 */
#include "core/file_helpers.h"

#include <filesystem>
#include <random>
#include <system_error>

#include "core/file.h"
#include "os/format.h"

namespace fs = std::filesystem;

void AppendBackslash(std::u16string& text) {
    if (text.empty() || text.back() == u'/' || text.back() == u'\\') return;
    text.push_back(u'/');
}

bool DeleteFolderTree(std::u16string_view folder) {
    const fs::path dir = ToPath(folder);
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // Files and links go; a subfolder goes only when it is empty.
        std::error_code e2;
        fs::remove(it->path(), e2);
    }
    std::error_code rm;
    // False as well when the folder did not exist or something in it could not be removed.
    return fs::remove(dir, rm) && !rm;
}

std::u16string MakeUniqueTempFolder(std::u16string base) {
    // A generator of its own, so the process-wide rand() sequence is left alone.
    static thread_local std::mt19937 rng{std::random_device{}()};
    AppendBackslash(base);
    for (;;) {
        uint32_t value = 0;
        // Each of the four digits is 0 to 254: 1, 2, 3, 254 give the name part 010203FE.
        for (int i = 0; i < 4; ++i) value = value * 256 + (rng() % 255);
        std::u16string name = os::Format(u"%s%08X", base, value);
        std::error_code ec;
        // The name is merely found free; creating the folder is left to the caller.
        if (!fs::exists(ToPath(name), ec) && !ec) {
            name.push_back(u'/');
            return name;
        }
    }
}

bool KeepFileAside(const fs::path& path) {
    std::error_code ec;
    for (int i = 0; i < 1000; ++i) {
        fs::path aside = path;
        // The names tried are .bad, .bad1, .bad2 up to .bad999, added after the full file name.
        aside += i == 0 ? std::string(".bad") : ".bad" + std::to_string(i);
        if (fs::exists(aside, ec)) continue;
        fs::rename(path, aside, ec);
        return !ec;
    }
    return false;
}
