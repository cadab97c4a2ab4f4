/*
 * Keeps lists of settings entries, each list with a selected index, and moves them between memory,
 * built-in defaults and one binary file. An entry is a head of kHeadSize bytes followed by a
 * payload. The file holds kMagic, then for each list its selected index, its entry count and its
 * entries. Loading runs Read and then Repair, after which no list is empty, and writes the file
 * back if anything had to be defaulted or corrected. GetActiveSchemes and SelectActiveShortcuts
 * hand out the selected payloads and use defaults where a selection names no entry.
 */
#include "settings/config_scheme.h"

#include <algorithm>
#include <filesystem>

#include "core/memfile.h"
#include "core/stream.h"
#include "os/bytes.h"
#include "records/record_analysis_config.h"

using namespace scheme;

namespace {

constexpr uint32_t kGrowBy = 4096;

// A 32-bit value; a read past the end leaves 0.
int32_t ReadI32(CFile& file) {
    uint8_t b[4];
    if (file.Read(b, 4) != 4) return 0;
    return static_cast<int32_t>(os::LoadU32(b));
}

void WriteU32(CFile& file, uint32_t v) {
    uint8_t b[4];
    os::StoreU32(b, v);
    file.Write(b, 4);
}

// Fills only the payload, so `payload` points past the head and must have room for
// kPayloadSize[list] bytes. A list number without a case leaves the buffer as it was.
void DefaultPayload(uint32_t list, uint8_t* payload) {
    switch (list) {
        case kChannelViews: {
            ChannelViewBlock block{};
            ResetChannelViewConfig(block);
            std::copy(block.begin(), block.end(), payload);
            break;
        }
        case kDisplayBlocks: {
            std::array<uint8_t, cfg::kDisplaySize> block{};
            InitDisplayOptions(block);
            std::copy(block.begin(), block.end(), payload);
            break;
        }
        case kThresholds: {
            std::array<uint8_t, cfg::kThresholdsSize> block{};
            InitAnalysisThresholds(block);
            std::copy(block.begin(), block.end(), payload);
            break;
        }
        case kProfiles: {
            std::vector<uint8_t> entry;
            InitAnalysisProfileEntry(entry);
            std::copy(entry.begin() + kHeadSize, entry.end(), payload);
            break;
        }
        case kShortcuts: {
            ShortcutTable table;
            GetDefaultShortcutTable(table);
            std::copy(table.begin(), table.end(), payload);
            break;
        }
        default:
            break;
    }
}

// DefaultPayload copies cfg-sized blocks into buffers sized from kPayloadSize, and
// GetActiveSchemes packs by one set of sizes and unpacks by the other. A difference would overrun
// a buffer or shift the blocks after it.
static_assert(kPayloadSize[kChannelViews] == cfg::kChannelViewSize);
static_assert(kPayloadSize[kDisplayBlocks] == cfg::kDisplaySize);
static_assert(kPayloadSize[kThresholds] == cfg::kThresholdsSize);

}  // namespace

// The head stays zero. The payload takes the first kHrvSize bytes of the default parameters,
// followed by seven 32-bit values: values[2], which is 13, lands at kHrvSize + 8.
void InitAnalysisProfileEntry(std::vector<uint8_t>& entry) {
    entry.assign(EntrySize(kProfiles), 0);
    std::array<uint8_t, cfg::kParamsSize> params{};
    InitHrvSettings(params);
    uint8_t* payload = entry.data() + kHeadSize;
    std::copy_n(params.begin(), cfg::kHrvSize, payload);
    const uint32_t values[] = {300, 3000, 13, 17, 23, 5, 0};
    for (size_t i = 0; i < std::size(values); ++i)
        os::StoreU32(payload + cfg::kHrvSize + 4 * i, values[i]);
}

std::vector<uint8_t> ConfigSchemeSet::DefaultEntry(uint32_t list) {
    std::vector<uint8_t> entry(EntrySize(list), 0);
    DefaultPayload(list, entry.data() + kHeadSize);
    return entry;
}

void ConfigSchemeSet::Clear() {
    for (auto& l : lists_) {
        l.current = 0;
        l.entries.clear();
    }
}

void ConfigSchemeSet::ResetList(uint32_t list) {
    lists_[list].current = 0;
    lists_[list].entries.assign(1, DefaultEntry(list));
}

void ConfigSchemeSet::ResetAll() {
    for (uint32_t l = 0; l < kListCount; ++l) ResetList(l);
}

// Null when the list or index is out of range, which callers take as the sign to use defaults. The
// pointer leads into the entry's own storage and is valid only until the list is cleared or reset.
const uint8_t* ConfigSchemeSet::Payload(uint32_t list, int32_t index) const {
    if (list >= kListCount) return nullptr;
    const auto& l = lists_[list];
    if (index < 0 || static_cast<size_t>(index) >= l.entries.size()) return nullptr;
    return l.entries[index].data() + kHeadSize;
}

bool ConfigSchemeSet::Write(CFile& file) const {
    for (uint32_t l = 0; l < kListCount; ++l) {
        const auto& list = lists_[l];
        WriteU32(file, static_cast<uint32_t>(list.current));
        WriteU32(file, static_cast<uint32_t>(list.entries.size()));
        for (const auto& e : list.entries) {
            if (l == kShortcuts) {
                StreamWriteBlob(file, e.data(), kHeadSize);
                ShortcutTable table;
                std::copy_n(e.data() + kHeadSize, table.size(), table.begin());
                WriteShortcutFile(table, file);
            } else {
                StreamWriteBlob(file, e.data(), EntrySize(l));
            }
        }
    }
    return true;
}

// Returns 0 when the entries came in as expected, 1 when at least one had another size or a wrong
// check word, and 2 when a blob could not be read and the list went back to its single default
// entry. Expects an emptied list, since entries are appended.
int ConfigSchemeSet::ReadBlockList(CFile& file, uint32_t l) {
    auto& list = lists_[l];
    list.current = ReadI32(file);
    const uint32_t count = static_cast<uint32_t>(ReadI32(file));
    const uint32_t entrySize = EntrySize(l);
    int result = 0;
    // The count comes from the file: entries are appended as they are read, never reserved
    // up front, and the first one that is not there stops the list.
    for (uint32_t i = 0; i < count; ++i) {
        // Every entry starts from the default entry, so the bytes beyond a short stored
        // entry are defaults, not left-overs of the entry before.
        std::vector<uint8_t> entry = DefaultEntry(l);
        uint32_t stored = 0;
        const uint32_t copied = StreamReadBlob(file, entry.data(), entrySize, &stored, nullptr);
        if (copied == 0) {
            ResetList(l);
            return 2;
        }
        uint8_t* payload = entry.data() + kHeadSize;
        // An entry of another size is still kept, merged over the defaults, but makes the result 1
        // so that the file is rewritten. A channel view of the right size must also carry 1 in its
        // check word.
        bool take = stored == entrySize;
        if (take && l == kChannelViews) take = os::LoadU32(payload + kChannelViewCheckOffset) == 1;
        if (!take) {
            result = 1;
            if (l == kChannelViews) {
                ChannelViewBlock block;
                std::copy_n(payload, block.size(), block.begin());
                // Passes on how many payload bytes came from the file: a blob ten bytes longer
                // than the head gives 10, one no longer than the head gives 0.
                ValidateChannelViewConfig(block, stored > kHeadSize ? stored - kHeadSize : 0);
                std::copy(block.begin(), block.end(), payload);
            }
        }
        list.entries.push_back(std::move(entry));
    }
    return result;
}

int ConfigSchemeSet::ReadShortcutList(CFile& file) {
    auto& list = lists_[kShortcuts];
    list.current = ReadI32(file);
    const uint32_t count = static_cast<uint32_t>(ReadI32(file));
    int result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<uint8_t> entry = DefaultEntry(kShortcuts);
        int outcome = 2;
        if (StreamReadBlob(file, entry.data(), kHeadSize, nullptr, nullptr) == kHeadSize) {
            ShortcutTable table;
            GetDefaultShortcutTable(table);
            outcome = ReadShortcutFile(table, file);
            std::copy(table.begin(), table.end(), entry.begin() + kHeadSize);
        }
        if (outcome != 0) result = outcome;
        if (outcome == 2) {
            ResetList(kShortcuts);
            break;
        }
        list.entries.push_back(std::move(entry));
    }
    return result;
}

// Lists must be read in the order Write stores them, because nothing in the file marks where one
// begins. The result is the last non-zero one; LoadConfigSchemes only asks whether it is zero.
int ConfigSchemeSet::Read(CFile& file) {
    Clear();
    int result = 0;
    for (uint32_t l = kChannelViews; l <= kProfiles; ++l) {
        const int r = ReadBlockList(file, l);
        if (r != 0) result = r;
    }
    const int r = ReadShortcutList(file);
    if (r != 0) result = r;
    return result;
}

// A stored count of 0 is no read error, so the empty list is filled here. A selection past the
// end, such as 3 with two entries, goes back to 0.
bool ConfigSchemeSet::Repair() {
    bool changed = false;
    for (uint32_t l = 0; l < kListCount; ++l) {
        auto& list = lists_[l];
        if (list.entries.empty()) {
            ResetList(l);
            changed = true;
        }
        if (list.current >= static_cast<int32_t>(list.entries.size())) {
            list.current = 0;
            changed = true;
        }
    }
    return changed;
}

// Packs the selected payloads back to back, in list order from channel views to thresholds. `out`
// is filled completely even on false, which means that at least one block is the default.
bool GetActiveSchemes(const ConfigSchemeSet& set, ActiveSchemes& out) {
    bool ok = true;
    uint8_t* dst = out.data();
    for (uint32_t l = kChannelViews; l <= kThresholds; ++l) {
        const uint8_t* payload = set.Payload(l, set.List(l).current);
        if (payload) {
            std::copy_n(payload, kPayloadSize[l], dst);
        } else {
            const std::vector<uint8_t> entry = ConfigSchemeSet::DefaultEntry(l);
            std::copy_n(entry.data() + kHeadSize, kPayloadSize[l], dst);
            ok = false;
        }
        dst += kPayloadSize[l];
    }
    return ok;
}

bool GetActiveSchemes(const ConfigSchemeSet& set, RecordAnalysisConfig& out) {
    ActiveSchemes active{};
    const bool ok = GetActiveSchemes(set, active);
    const uint8_t* at = active.data();
    std::copy_n(at, cfg::kChannelViewSize, out.channelView.begin());
    at += cfg::kChannelViewSize;
    std::copy_n(at, cfg::kDisplaySize, out.display.begin());
    at += cfg::kDisplaySize;
    std::copy_n(at, cfg::kThresholdsSize, out.thresholds.begin());
    return ok;
}

bool SaveConfigSchemes(const ConfigSchemeSet& set, std::u16string_view path) {
    try {
        CMemFileExt file(kGrowBy);
        WriteU32(file, kMagic);
        set.Write(file);
        return file.SaveFile(path, false, 0) == 1;
    } catch (const std::exception&) {
        return false;
    }
}

// `changed` ends up true only when the set still differs from the disk because writing it back
// failed. False is returned just for a file that exists but cannot be loaded; the set is then
// empty and the file is left alone.
bool LoadConfigSchemes(ConfigSchemeSet& set, std::u16string_view path, bool& changed) {
    changed = false;
    std::error_code ec;
    if (!std::filesystem::exists(ToPath(path), ec)) {
        set.ResetAll();
        changed = !SaveConfigSchemes(set, path);
        return true;
    }
    CMemFileExt file(kGrowBy);
    if (file.LoadFile(path) != 1) {
        set.Clear();
        return false;
    }
    bool rewrite = true;
    // A wrong magic discards the content for defaults, and `rewrite`, still true, then replaces
    // the file.
    if (ReadI32(file) != static_cast<int32_t>(kMagic)) {
        set.ResetAll();
    } else {
        const int read = set.Read(file);
        const bool repaired = set.Repair();
        rewrite = read != 0 || repaired;
    }
    if (rewrite) changed = !SaveConfigSchemes(set, path);
    return true;
}

bool SelectActiveShortcuts(const ConfigSchemeSet& set) {
    ShortcutTable& active = ActiveShortcutTable();
    const uint8_t* payload = set.Payload(kShortcuts, set.List(kShortcuts).current);
    if (!payload) {
        GetDefaultShortcutTable(active);
        return false;
    }
    std::copy_n(payload, active.size(), active.begin());
    return true;
}
