// Reading of ".rif" files in every readable version. Every count and length is checked
// against the bytes that remain, so a damaged or hostile file fails without allocating.
#include <cstring>

#include "core/memfile.h"
#include "core/stream.h"
#include "os/bytes.h"
#include "os/text.h"
#include "records/record_info.h"
#include "records/record_texts.h"

namespace {

// Sequential reads from the memory file; the first short read marks the reader failed and
// every later read fails too.
class RifReader {
public:
    explicit RifReader(CMemFileExt& f) : f_(f) {}
    bool Ok() const { return ok_; }
    uint64_t Remaining() const { return f_.GetRemaining(); }

    // Reads a number through an unsigned integer of the same width and copies its bits, so signed
    // values and floats arrive unchanged. On a short read v keeps its old value, and the caller
    // learns of it from the result or later from Ok.
    template <typename T>
    bool Num(T& v) {
        static_assert(std::is_arithmetic_v<T>);
        uint8_t b[sizeof(T)];
        if (!Raw(b, sizeof(T))) return false;
        if constexpr (sizeof(T) == 1) std::memcpy(&v, b, 1);
        else if constexpr (sizeof(T) == 2) { const uint16_t u = os::LoadU16(b); std::memcpy(&v, &u, 2); }
        else if constexpr (sizeof(T) == 4) { const uint32_t u = os::LoadU32(b); std::memcpy(&v, &u, 4); }
        else { const uint64_t u = os::LoadU64(b); std::memcpy(&v, &u, 8); }
        return true;
    }
    bool Raw(void* out, uint32_t n) {
        // Nothing is consumed on a short read, and ok_ never becomes true again.
        if (!ok_ || f_.GetRemaining() < n) return ok_ = false;
        f_.Read(out, n);
        return true;
    }
    bool Skip(uint32_t n) {
        if (!ok_ || f_.GetRemaining() < n) return ok_ = false;
        f_.Seek(n, CFile::current);
        return true;
    }
    // Decoded straight from the read bytes: a record has dozens of texts, and a copy of each
    // on its way into its string would be an allocation more per text.
    bool Text(std::u16string& text) {
        if (!ok_) return false;
        text.clear();
        uint32_t n = 0;
        if (!Num(n)) return false;
        if (n == 0) return true;
        // The length counts 16-bit units. The product is taken in 64 bits because a length of
        // 0x80000000 would wrap to 0 in 32 bits and pass the check.
        if (static_cast<uint64_t>(n) * 2 > Remaining()) return ok_ = false;
        const uint8_t* at = f_.GetBufferPtr() + f_.GetPosition();
        text.resize(n);
        for (uint32_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(os::LoadU16(at + 2 * i));
        // The buffer was read directly, which does not move the file position, so it is moved
        // here.
        f_.Seek(static_cast<int64_t>(n) * 2, CFile::current);
        return true;
    }
    // A block into a field of `capacity` bytes: longer blocks are cut, shorter ones fill the
    // beginning. `stored` receives the stored length.
    bool Block(void* field, uint32_t capacity, uint32_t* stored = nullptr) {
        if (!ok_) return false;
        const uint64_t start = f_.GetPosition();
        uint32_t n = 0;
        StreamReadBlob(f_, field, capacity, &n, nullptr);
        // The position shows whether the whole block was there: a stored length of 20 must move it
        // by 24, the 4 length bytes included, even when the field took fewer bytes.
        if (f_.GetPosition() != start + 4 + n) return ok_ = false;
        if (stored) *stored = n;
        return true;
    }
    // A count of items that need at least `minItemSize` bytes each.
    bool Count(uint32_t& n, uint32_t minItemSize) {
        // Bounds the loops that follow: a count of 1,000,000 with items of at least 4 bytes is
        // refused unless 4,000,000 bytes remain.
        if (!Num(n)) return false;
        if (static_cast<uint64_t>(n) * minItemSize > f_.GetRemaining()) return ok_ = false;
        return true;
    }

private:
    CMemFileExt& f_;
    bool ok_ = true;
};

// Cuts at the last dot only: "a.b.rif" gives "a.b".
std::u16string FileTitle(std::u16string_view fileName) {
    const size_t dot = fileName.find_last_of(u'.');
    return std::u16string(dot == std::u16string_view::npos ? fileName : fileName.substr(0, dot));
}

// The data-file name is joined to the data folder, so anything but a plain file name could
// point elsewhere.
bool IsPlainFileName(std::u16string_view name) {
    // These two hold no separator but name folders, so the loop below would let them through.
    if (name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c == 0) return false;
    return true;
}

// Items 3 to 11, shared by every layout.
bool ReadCommonHead(RifReader& r, RecordInfo& rec) {
    // The results of the single reads are not looked at, because a failed reader stays failed and
    // Ok at the end covers them all. The order and the field types are the file format and must
    // match WriteRecord.
    r.Text(rec.name);
    r.Text(rec.familyName);
    r.Text(rec.texts[0]);
    r.Num(rec.sex);
    r.Text(rec.texts[1]);
    r.Text(rec.texts[2]);
    r.Num(rec.startTime);
    r.Num(rec.status);
    // texts[3] is missing here because it is stored after the view entries; each layout reads it
    // there.
    for (int i = 4; i < 8; ++i) r.Text(rec.texts[i]);
    auto& s = rec.signal;
    r.Num(s.sampleCount);
    r.Num(s.samplingRate);
    r.Num(s.leadSetFormat);
    r.Num(s.bitsPerSample);
    r.Num(s.channelCount);
    r.Num(s.modeWord);
    // The signal part repeats the name and start time of the record and has no bytes of its own
    // for them.
    s.name = rec.name;
    s.startTime = rec.startTime;
    // The channel readers append, so channels of an earlier load must go first.
    s.channels.clear();
    return r.Ok();
}

bool ReadViewEntries(RifReader& r, std::vector<RecordViewEntry>& views) {
    views.clear();
    uint32_t n = 0;
    // Each entry takes at least the 4 bytes of its block length, even when the block is empty.
    if (!r.Count(n, 4)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        // Zeroed for each entry, so a short block does not show bytes of the one before. stored is
        // the length in the file and can exceed this buffer, since Block cuts longer blocks.
        uint8_t bytes[rif::kViewEntrySize] = {};
        uint32_t stored = 0;
        if (!r.Block(bytes, sizeof bytes, &stored)) return false;
        RecordViewEntry e;
        e.DecodeOver(bytes, stored);
        views.push_back(e);
    }
    return true;
}

bool ReadChannelBlocks(RifReader& r, RecordSignalInfo& s) {
    // The channel count was read in the common head without a check, so it is checked here before
    // memory is reserved for it.
    if (static_cast<uint64_t>(s.channelCount) * 4 > r.Remaining()) return false;
    s.channels.reserve(s.channels.size() + s.channelCount);  // bounded by the bytes left
    for (uint32_t i = 0; i < s.channelCount; ++i) {
        uint8_t bytes[rif::kChannelSize] = {};
        // A shorter block leaves zeros at the end, so Decode gets a full kChannelSize bytes either
        // way.
        if (!r.Block(bytes, sizeof bytes)) return false;
        s.channels.push_back(RecordChannelInfo::Decode(bytes));
    }
    return true;
}

bool ReadOldLayout(RifReader& r, RecordInfo& rec, bool v1) {
    if (!ReadCommonHead(r, rec)) return false;
    auto& s = rec.signal;
    // Version 1 stores channels and view entries as plain runs of fixed size. Version 2 puts a
    // length before each one, as the current layout does.
    if (v1) {
        // Raw items have no length prefix, so here the whole item size bounds the count.
        if (static_cast<uint64_t>(s.channelCount) * rif::kChannelSize > r.Remaining()) return false;
        for (uint32_t i = 0; i < s.channelCount; ++i) {
            uint8_t bytes[rif::kChannelSize];
            if (!r.Raw(bytes, sizeof bytes)) return false;
            s.channels.push_back(RecordChannelInfo::Decode(bytes));
        }
        uint32_t n = 0;
        if (!r.Count(n, rif::kViewEntrySizeV1)) return false;
        rec.views.clear();
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t bytes[rif::kViewEntrySizeV1];
            if (!r.Raw(bytes, sizeof bytes)) return false;
            RecordViewEntry e;
            e.DecodeOver(bytes, sizeof bytes);
            rec.views.push_back(e);
        }
        if (!r.Skip(rif::kV1SkippedBytes)) return false;
    } else {
        if (!ReadChannelBlocks(r, s) || !ReadViewEntries(r, rec.views)) return false;
    }
    r.Text(rec.texts[3]);
    r.Text(rec.dataFileName);
    return r.Ok();
}

bool ReadPart(RifReader& r, RecordPart& part) {
    uint32_t version = 0;
    if (!r.Num(version)) return false;
    // The major number is in bits 16 to 23 and the minor in the low 16 bits: 0x00010002 is major
    // 1, minor 2. The top byte is ignored.
    const uint32_t major = (version >> 16) & 0xFF;
    const uint32_t minor = version & 0xFFFF;
    // A part of an unknown version stays empty; the next bytes are read as the next part.
    if (major != 1 || minor == 0) return true;
    part.versionMajor = static_cast<uint8_t>(major);
    part.versionMinor = static_cast<uint16_t>(minor);
    r.Num(part.sampleCount);
    r.Num(part.startOffset);
    r.Num(part.status);
    r.Num(part.timeOffset);
    r.Num(part.value);
    return r.Ok() && ReadViewEntries(r, part.views);
}

// Items 3 onwards of the current layout for `version`.
bool ReadCurrentLayout(RifReader& r, RecordInfo& rec, uint32_t version) {
    if (!ReadCommonHead(r, rec) || !ReadChannelBlocks(r, rec.signal) ||
        !ReadViewEntries(r, rec.views))
        return false;
    r.Text(rec.texts[3]);
    r.Text(rec.dataFileName);
    r.Block(rec.recordId.data(), rif::kRecordIdSize);
    r.Num(rec.analysisValue);
    r.Num(rec.option);
    // Stops before the defaults are set, which only make sense for a record whose common items
    // were all read.
    if (!r.Ok()) return false;

    // Defaults of what the version lacks.
    rec.recordBlock.fill(0);
    // The record may hold values of an earlier load, and an old file has no bytes to replace them.
    // Each field read below under a version condition therefore needs its default here.
    rec.displayValue = rif::kDefaultDisplayValue;
    rec.timeOffset = 0;
    rec.parts.clear();
    rec.customValues.clear();
    rec.givenName.clear();
    rec.flags = 0;
    rec.entries.clear();
    for (int i = 8; i < 12; ++i) rec.texts[i].clear();
    rec.importTime = 0;
    rec.extraText.clear();

    // The sections follow each other in the file in the order of these conditions, so a new one
    // can only be added at the end.
    if (version >= rif::kVersionImportTime && !r.Num(rec.importTime)) return false;
    if (version >= rif::kVersionEntries) {
        uint32_t n = 0;
        if (!r.Count(n, 4)) return false;
        for (uint32_t i = 0; i < n; ++i) {
            std::array<uint8_t, rif::kEntrySize> e{};
            if (!r.Block(e.data(), rif::kEntrySize)) return false;
            rec.entries.push_back(e);
        }
        // These four texts belong to the same version as the entries and follow them even when the
        // count is 0.
        for (int i = 8; i < 12; ++i) r.Text(rec.texts[i]);
    }
    if (version >= rif::kVersionCustom) {
        uint32_t n = 0;
        // A custom value needs at least 8 bytes: 4 for the key and 4 for the length of its text.
        if (!r.Num(rec.flags) || !r.Count(n, 8)) return false;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t key = 0;
            std::u16string text;
            if (!r.Num(key) || !r.Text(text)) return false;
            // The given name travels among the custom values but lives in its own field;
            // WriteRecord puts it back under the same key. If a key occurs twice, the last text
            // wins.
            if (key == rif::kKeyGivenName) rec.givenName = std::move(text);
            else rec.customValues[key] = std::move(text);
        }
    }
    if (version >= rif::kVersionParts) {
        uint32_t n = 0;
        if (!r.Count(n, 4)) return false;
        for (uint32_t i = 0; i < n; ++i) {
            RecordPart part;
            if (!ReadPart(r, part)) return false;
            rec.parts.push_back(std::move(part));
        }
    }
    // The time offset has no bytes of its own. It is taken from the custom values, so this must
    // come after they are read; the display value below works the same way.
    if (version >= rif::kVersionTimeOffset) {
        int32_t v = 0;
        if (rec.GetCustomInt(rif::kKeyTimeOffset, v)) rec.timeOffset = v;
    }
    if (version >= rif::kVersionRecordBlock) {
        if (!r.Block(rec.recordBlock.data(), rif::kRecordBlockSize)) return false;
        int32_t v = 0;
        if (rec.GetCustomInt(rif::kKeyDisplayValue, v)) rec.displayValue = v;
    }
    if (version >= rif::kVersionExtraText) r.Text(rec.extraText);
    return r.Ok();
}

}  // namespace

bool RecordInfo::Load(std::u16string_view path, std::vector<uint8_t>* raw, CMemFileExt* mem) {
    if (path.empty()) return false;
    CMemFileExt own(4096);
    CMemFileExt& f = mem ? *mem : own;
    // A file that cannot be loaded leaves the record as it was, whereas a file that loads but does
    // not parse resets it.
    if (!f.LoadFile(path)) return false;
    // Copied before Parse, which drops the trailer from the memory file.
    if (raw) raw->assign(f.GetBufferPtr(), f.GetBufferPtr() + f.GetLength());
    f.Seek(0, CFile::begin);
    return Parse(path, f);
}

bool RecordInfo::LoadAt(int folder, const char* name, std::u16string_view path, CMemFileExt& mem) {
    // The size limit is handed to the loading itself, so an oversized file is turned away before
    // any parsing.
    if (path.empty() || !mem.LoadFileAt(folder, name, path, rif::kLargestScannedFile)) return false;
    return Parse(path, mem);
}

bool RecordInfo::ParseStream(CMemFileExt& mem) {
    mem.Seek(0, CFile::begin);
    return Parse(mem.GetFilePath(), mem);
}

bool RecordInfo::Parse(std::u16string_view path, CMemFileExt& mem) {
    // Copied first because path may be a view of this record's own rifPath, which is assigned and
    // reset below.
    const std::u16string newPath(path);
    const std::u16string newFileName = mem.GetFileName();
    // A failed read leaves the record reset, so a later save cannot write old content
    // under the new name.
    auto fail = [this] {
        Reset(nullptr, 0, 0);
        versionRead = 0;
        return false;
    };
    auto restorePaths = [&] {
        rifPath = newPath;
        fileName = newFileName;
    };
    rifPath = newPath;
    fileName = newFileName;
    versionRead = 0;

    RifReader r(mem);
    uint32_t magic = 0;
    if (!r.Num(magic)) return fail();

    if (magic == rif::kMagicV1 || magic == rif::kMagicV2) {
        Reset(nullptr, 0, 0);
        restorePaths();
        const bool v1 = magic == rif::kMagicV1;
        // Version 1 files are read without a trailer check.
        if (!v1 && mem.VerifyCrcTrailer(-1, true) != 1) return fail();
        if (!ReadOldLayout(r, *this, v1) || !IsPlainFileName(dataFileName)) return fail();
        // The paths belong to where the file was found, so they are set once more after the read.
        restorePaths();
        versionRead = v1 ? 1 : 2;
        // The name stored in the file gives way to the title of the file, so a renamed file shows
        // its new name.
        name = FileTitle(newFileName);
        loaded = true;
        return true;
    }
    if (magic != rif::kMagicCurrent && magic != rif::kMagicAlt) return fail();
    // The trailer is dropped after the check, so a cut file cannot read it as data.
    if (mem.VerifyCrcTrailer(-1, true) != 1) return fail();

    uint8_t header[rif::kHeaderSize] = {};
    uint32_t stored = 0;
    // An empty header is refused. A short one is accepted, and its missing fields read as 0.
    if (!r.Block(header, sizeof header, &stored) || stored == 0) return fail();
    const uint16_t major = os::LoadU16(header);
    const uint16_t minor = os::LoadU16(header + 2);
    const uint32_t headerFlags = os::LoadU32(header + 4);
    // Only major 1 is understood; an unknown major also leaves the record reset.
    if (major != rif::kMajorCurrent || (headerFlags & rif::kHeaderFlagRefused)) return fail();

    // A minor number above the known ones passes every version condition, and bytes after the last
    // known item are not read.
    const uint32_t version = rif::kVersionBase + minor;
    if (!ReadCurrentLayout(r, *this, version) || !IsPlainFileName(dataFileName)) return fail();
    // Files without a magic in their record block take over the one at their start, so that a
    // later save writes the same kind again.
    if (RecordBlockMagic() == 0) SetRecordBlockMagic(magic);

    restorePaths();
    versionRead = version;
    name = FileTitle(newFileName);
    loaded = true;
    return true;
}

bool RecordInfo::ReloadIfChanged() {
    if (!loaded) return false;
    RecordInfo scratch;
    // A scratch record is loaded first, so an unreadable file leaves this one untouched. Only the
    // update counter is compared: a file with the same counter counts as unchanged.
    if (!scratch.Load(rifPath) || scratch.UpdateCounter() == UpdateCounter()) return false;
    // Load resets the record while parsing, so it gets a copy of the path.
    const std::u16string path = rifPath;
    return Load(path);
}

bool RecordInfo::GetBirthDate(OleDate& date) const {
    // On failure the caller gets a default date, since ParseDateText writes only on success.
    date = OleDate();
    const auto it = customValues.find(rif::kKeyBirthDate);
    return it != customValues.end() && ParseDateText(it->second, date);
}
