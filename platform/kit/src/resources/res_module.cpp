/*
 * Parses compiled resource files into searchable modules and keeps one process-wide built-in
 * module. Parse takes over the bytes and walks them once, recording the type, name, language and
 * payload position of the entries; lookups then scan that list in file order. Strings need a
 * second step, because they are stored in numbered blocks. The handle functions at the end treat a
 * null handle as the built-in module, which is swapped under a mutex and is empty until one is
 * registered.
 */
#include "kit/res_module.h"

#include <algorithm>
#include <fstream>
#include <mutex>

#include "os/bytes.h"
#include "os/text.h"

namespace kit {
namespace {

// Reads either a marker word plus an ordinal, or zero-terminated UTF-16 text. The headerEnd check
// comes before each read so that an unterminated name cannot run on into the payload.
bool ReadName(os::ByteReader& r, size_t headerEnd, ResName& out) {
    uint16_t first = 0;
    if (r.Position() + 2 > headerEnd || !r.U16(first)) return false;
    if (first == kOrdinalMarker) {
        if (r.Position() + 2 > headerEnd) return false;
        return r.U16(out.ordinal);
    }
    std::u16string text;
    uint16_t c = first;
    while (c != 0) {
        text.push_back(static_cast<char16_t>(c));
        if (r.Position() + 2 > headerEnd || !r.U16(c)) return false;
    }
    if (text.empty()) return false;  // an empty name is neither ordinal nor text
    out.text = std::move(text);
    return true;
}

bool NameMatches(const ResName& a, const ResName& b) {
    if (a.IsOrdinal() != b.IsOrdinal()) return false;
    return a.IsOrdinal() ? a.ordinal == b.ordinal : os::EqualsNoCase(a.text, b.text);
}

}  // namespace

std::unique_ptr<ResModule> ResModule::Parse(std::vector<uint8_t> bytes, std::string* error) {
    std::unique_ptr<ResModule> module(new ResModule(std::move(bytes)));
    std::string why;
    if (!module->ParseEntries(why)) {
        if (error) *error = why;
        return nullptr;
    }
    return module;
}

std::unique_ptr<ResModule> ResModule::LoadFile(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxModuleFileSize) {
        if (error) *error = "too large for a resource module: " + path.string();
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path.string();
        return nullptr;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (error) *error = "cannot read " + path.string();
        return nullptr;
    }
    return Parse(std::move(bytes), error);
}

bool ResModule::ParseEntries(std::string& error) {
    os::ByteReader r(bytes_);
    bool first = true;
    while (!r.AtEnd()) {
        const size_t start = r.Position();
        uint32_t dataSize = 0, headerSize = 0;
        if (!r.U32(dataSize) || !r.U32(headerSize)) {
            error = "truncated entry header";
            return false;
        }
        if (headerSize < kResMinHeader || headerSize % kResAlign != 0 || headerSize > bytes_.size() - start) {
            error = "bad header size";
            return false;
        }
        const size_t headerEnd = start + headerSize;
        ResEntry e;
        if (!ReadName(r, headerEnd, e.type) || !ReadName(r, headerEnd, e.name)) {
            error = "bad resource type or name";
            return false;
        }
        // Entries start on aligned offsets, so aligning the absolute position also aligns within
        // the entry. The exact match below puts the fixed fields inside the already checked
        // header, which is why the next five reads go unchecked.
        const size_t tail = AlignUp(r.Position());
        if (tail + kResHeaderTail != headerEnd) {
            error = "header size does not match its fields";
            return false;
        }
        r.Seek(tail);
        r.U32(e.dataVersion);
        r.U16(e.memoryFlags);
        r.U16(e.language);
        r.U32(e.version);
        r.U32(e.characteristics);
        if (dataSize > r.Remaining()) {
            error = "payload runs past the end";
            return false;
        }
        e.offset = r.Position();
        e.size = dataSize;
        // The payload is padded to the boundary; the last entry may omit its padding.
        const size_t next = std::min(AlignUp(e.offset + dataSize), bytes_.size());
        // A 5-byte payload at offset 64 ends at 69, so the next entry starts at 72. If the file
        // stops at 69, min keeps the position there and the loop ends.
        r.Seek(next);
        // The first entry must have no data and type ordinal 0. It only marks the format and is
        // not added to entries_.
        if (first) {
            if (dataSize != 0 || !e.type.IsOrdinal() || e.type.ordinal != 0) {
                error = "missing format marker entry";
                return false;
            }
            first = false;
            continue;
        }
        entries_.push_back(std::move(e));
    }
    if (first) {
        error = "empty file";
        return false;
    }
    return true;
}

// With kAnyLanguage the first match in file order wins, whatever its language. The pointer refers
// into entries_ and lives no longer than the module.
const ResEntry* ResModule::Find(const ResName& type, const ResName& name, uint16_t language) const {
    for (const auto& e : entries_)
        if (NameMatches(e.type, type) && NameMatches(e.name, name) &&
            (language == kAnyLanguage || e.language == language))
            return &e;
    return nullptr;
}

std::span<const uint8_t> ResModule::FindData(const ResName& type, const ResName& name) const {
    const ResEntry* e = Find(type, name);
    return e ? Data(*e) : std::span<const uint8_t>{};
}

// Strings are length-prefixed without an index, so reaching a slot means skipping those before it:
// id 99 skips 99 % 16 = 3. A zero length counts as no string. With a null out this only tests for
// presence.
bool ProbeStringInBlock(std::span<const uint8_t> block, uint32_t id, std::u16string* out) {
    os::ByteReader r(block);
    for (uint32_t i = 0; i < id % kStringsPerBlock; ++i) {
        uint16_t len = 0;
        if (!r.U16(len) || !r.Skip(size_t{len} * 2)) return false;
    }
    uint16_t len = 0;
    if (!r.U16(len) || len == 0) return false;
    std::u16string text;
    if (!r.U16String(len, text)) return false;
    if (out) *out = std::move(text);
    return true;
}

bool DecodeStringBlock(std::span<const uint8_t> block, std::vector<std::u16string>& out) {
    os::ByteReader r(block);
    // The full set of slots exists even when decoding fails, and StringIds relies on that when
    // indexing.
    out.assign(kStringsPerBlock, {});
    for (auto& s : out) {
        uint16_t len = 0;
        if (!r.U16(len) || !r.U16String(len, s)) return false;
    }
    return true;
}

bool ResModule::LoadString(uint32_t id, std::u16string& out) const {
    if (id > kMaxStringId) return false;
    auto block = FindData(kRtString, StringBlockOf(id));
    return !block.empty() && ProbeStringInBlock(block, id, &out);
}

std::vector<uint32_t> ResModule::StringIds() const {
    std::vector<uint32_t> ids;
    for (const auto& e : entries_) {
        if (!e.type.IsOrdinal() || e.type.ordinal != kRtString || !e.name.IsOrdinal() || e.name.ordinal == 0) continue;
        std::vector<std::u16string> strings;
        DecodeStringBlock(Data(e), strings);  // a short block still yields its leading strings
        // Block ordinals start at 1, so slot 3 of block 7 is id (7 - 1) * 16 + 3 = 99.
        for (uint32_t i = 0; i < kStringsPerBlock; ++i)
            if (!strings[i].empty()) ids.push_back((e.name.ordinal - 1u) * kStringsPerBlock + i);
    }
    // A block can occur once per language and repeat its ids. unique removes only adjacent
    // duplicates, so sorting comes first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// --- module handles ---------------------------------------------------------------------

namespace {
std::mutex g_builtinMutex;
std::unique_ptr<ResModule> g_builtin;

// Hand-builds a lone marker entry: header size at byte 4, type at 8, name at 12. The zeros left at
// 0, 10 and 14 serve as data size and ordinals. Parse must accept it, since the result is
// dereferenced unchecked.
const ResModule& EmptyModule() {
    static const std::unique_ptr<ResModule> empty = [] {
        std::vector<uint8_t> marker(kResMinHeader, 0);
        os::StoreU32(marker.data() + 4, kResMinHeader);
        os::StoreU16(marker.data() + 8, kOrdinalMarker);
        os::StoreU16(marker.data() + 12, kOrdinalMarker);
        return ResModule::Parse(std::move(marker));
    }();
    return *empty;
}
}  // namespace

// Copies the bytes, so the caller's buffer may go away. A parse failure leaves the current module
// in place.
bool RegisterBuiltinModule(std::span<const uint8_t> bytes) {
    auto module = ResModule::Parse(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (!module) return false;
    std::lock_guard lock(g_builtinMutex);
    // The old module stays alive: references handed out earlier must not dangle.
    static std::vector<std::unique_ptr<ResModule>> retired;
    if (g_builtin) retired.push_back(std::move(g_builtin));
    g_builtin = std::move(module);
    return true;
}

bool HasBuiltinModule() {
    std::lock_guard lock(g_builtinMutex);
    return g_builtin != nullptr;
}

const ResModule& BuiltinModule() {
    // The reference outlives the lock, which works because replaced modules are retired instead of
    // destroyed.
    std::lock_guard lock(g_builtinMutex);
    return g_builtin ? *g_builtin : EmptyModule();
}

const ResModule& ResolveModule(ModuleHandle module) { return module ? *module : BuiltinModule(); }

// The caller owns the result and releases it with FreeResourceModule. Null means failure, but
// ResolveModule takes null as the built-in module, so check before use.
ModuleHandle LoadResourceModule(const std::filesystem::path& path) {
    return ResModule::LoadFile(path).release();
}

void FreeResourceModule(ModuleHandle module) { delete module; }

bool LoadModuleString(ModuleHandle module, uint32_t id, std::u16string& out) {
    return ResolveModule(module).LoadString(id, out);
}

}  // namespace kit
