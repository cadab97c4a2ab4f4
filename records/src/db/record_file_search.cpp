#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/file.h"
#include "os/text.h"
#include "records/db/record_db_manager.h"

namespace fs = std::filesystem;

bool IsPlainName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    return name.find_first_of(std::u16string_view(u"/\\\0", 3)) == std::u16string_view::npos;
}

std::vector<std::u16string> FindRecordInfoFiles(std::u16string_view folder) {
    std::vector<std::u16string> names;
    std::error_code ec;
    for (fs::directory_iterator it(ToPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        // The entry itself, not what a link points at.
        if (!it->is_regular_file(sec) || it->is_symlink(sec)) continue;
        std::u16string name = FromPath(it->path().filename());
        // The title becomes the record name, and the record's other paths are made from it.
        if (name.size() > 4 && os::EndsWithNoCase(name, u".rif") &&
            IsPlainName(std::u16string_view(name).substr(0, name.size() - 4)))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}
