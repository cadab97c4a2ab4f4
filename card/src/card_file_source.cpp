/*
 * Opens a card file for reading from a plain folder, trying the exact name first and then a match
 * without case, and gives null when none is found or it cannot be opened.
 */
#include "card/card_file_source.h"

#include <system_error>

#include "os/text.h"

std::unique_ptr<CFile> FolderCardFileSource::OpenCardFile(std::u16string_view name) {
    const std::filesystem::path wanted = ToPath(name);
    // Only a bare file name is taken; joining an absolute path would discard folder_.
    if (wanted.has_parent_path() || wanted.empty()) return nullptr;
    std::filesystem::path found = folder_ / wanted;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(found, ec)) {
        found.clear();
        for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
            if (os::EqualsNoCase(FromPath(entry.path().filename()), name)) {
                found = entry.path();
                break;
            }
        }
        if (found.empty()) return nullptr;
    }
    auto file = std::make_unique<CDiskFile>();
    if (!file->Open(found, CDiskFile::modeRead)) return nullptr;
    return file;
}
