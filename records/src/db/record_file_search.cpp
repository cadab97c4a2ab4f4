/*
 * Picks the ".rif" files out of a folder listing, either the caller's or one made here. The first
 * overload does the work: it filters the entries, then hands the names over in listing order or
 * sorted, with each name's index in the caller's listing if wanted. The second calls it and turns
 * the block into separate strings and the indices into pointers.
 */
#include <algorithm>
#include <filesystem>
#include <numeric>
#include <system_error>

#include "core/file.h"
#include "os/folder_entries.h"
#include "os/plain_name.h"
#include "os/text.h"
#include "records/db/record_db_manager.h"

namespace fs = std::filesystem;

void FindRecordInfoFiles(std::u16string_view folder, const os::FolderEntries* listing, records::NameBlock& names,
                         bool* listed, std::vector<uint32_t>* asListed, bool sorted, const std::atomic<bool>* stop) {
    const fs::path dir = ToPath(folder);
    os::FolderEntries own;
    // A listing passed in counts as whole; one made here is whole only if the call says so.
    const bool whole = listing || os::ListFolderEntries(dir, own, stop);
    if (listed) *listed = whole;
    const os::FolderEntries& entries = listing ? *listing : own;
    // Emptied before the loop, so a stop leaves no names or indices from an earlier call.
    names.Free();
    if (asListed) std::vector<uint32_t>().swap(*asListed);
    // Indices into a listing of our own would outlive it.
    if (!listing) asListed = nullptr;
    records::NameBlock found;
    std::vector<uint32_t> at;  // each name's entry
    for (size_t i = 0; i < entries.size(); ++i) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            if (listed) *listed = false;
            return;
        }
        const std::string& file = entries[i].name;
        // A cheap test on the UTF-8 bytes before converting: ".rif" is four ASCII bytes, so in
        // "a.rif" (5 bytes) the dot must be at index 1.
        if (file.size() <= 4 || (file[file.size() - 4] != '.')) continue;
        const std::u16string name = os::FromUtf8(file);
        // The title becomes the record name, and the record's other paths are made from it.
        if (name.size() <= 4 || !os::EndsWithNoCase(name, u".rif") ||
            !os::IsPlainName(std::u16string_view(name).substr(0, name.size() - 4)))
            continue;
        // The entry itself, not what a link points at.
        if (os::EntryType(dir, entries[i]) != os::FolderEntry::Type::File) continue;
        found.Add(name);
        if (asListed) at.push_back(static_cast<uint32_t>(i));
    }
    if (!sorted) {
        found.ShrinkToFit();
        names = std::move(found);
        if (asListed) {
            at.shrink_to_fit();
            *asListed = std::move(at);
        }
        return;
    }
    // Sorts positions, not names, so that names and entry indices stay paired: found "b.rif",
    // "a.rif" gives order 1, 0.
    std::vector<uint32_t> order(found.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return found[a] < found[b]; });
    size_t units = 0;
    for (size_t i = 0; i < found.size(); ++i) units += found[i].size();
    names.Reserve(found.size(), units);
    if (asListed) asListed->reserve(found.size());
    for (const uint32_t i : order) {
        names.Add(found[i]);
        if (asListed) asListed->push_back(at[i]);
    }
}

std::vector<std::u16string> FindRecordInfoFiles(std::u16string_view folder, const os::FolderEntries* listing,
                                                bool* listed, std::vector<const std::string*>* asListed, bool sorted,
                                                const std::atomic<bool>* stop) {
    records::NameBlock block;
    std::vector<uint32_t> at;
    FindRecordInfoFiles(folder, listing, block, listed, asListed ? &at : nullptr, sorted, stop);
    std::vector<std::u16string> names;
    names.reserve(block.size());
    for (size_t i = 0; i < block.size(); ++i) names.emplace_back(block[i]);
    // The pointers refer into the caller's listing, which must outlive them unchanged; without one
    // the result is empty.
    if (asListed) {
        asListed->clear();
        if (listing)
            for (const uint32_t i : at) asListed->push_back(&(*listing)[i].name);
    }
    return names;
}
