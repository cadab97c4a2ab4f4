// Writing of ".rif" files, always in the current layout.
#include "core/memfile.h"
#include "core/stream.h"
#include "os/bytes.h"
#include "records/record_info.h"

namespace {

// The counterpart of RifReader. Nothing in the file marks a type, so the width of each call must
// equal the type that the reader passes to Num at the same place.
class RifWriter {
public:
    explicit RifWriter(CMemFileExt& f) : f_(f) {}
    void U8(uint8_t v) { f_.Write(&v, 1); }
    void U16(uint16_t v) {
        uint8_t b[2];
        os::StoreU16(b, v);
        f_.Write(b, 2);
    }
    void U32(uint32_t v) {
        uint8_t b[4];
        os::StoreU32(b, v);
        f_.Write(b, 4);
    }
    void U64(uint64_t v) {
        uint8_t b[8];
        os::StoreU64(b, v);
        f_.Write(b, 8);
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
    void F32(float v) {
        // Writes the bits of the float, without converting its value to an integer.
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void Text(std::u16string_view t) { StreamWriteString(f_, t); }
    void Block(const void* p, uint32_t n) { StreamWriteBlob(f_, p, n); }
    void Views(const std::vector<RecordViewEntry>& views) {
        // The count comes first and then one block with a length for each entry, as
        // ReadViewEntries expects.
        U32(static_cast<uint32_t>(views.size()));
        for (const auto& v : views) {
            uint8_t b[rif::kViewEntrySize];
            v.Encode(b);
            Block(b, sizeof b);
        }
    }

private:
    CMemFileExt& f_;
};

std::u16string TitleOfPath(std::u16string_view path) {
    // The folder is cut off before the dot is looked for, so "/a/b.c/x" gives "x" and not a piece
    // of the folder name.
    const size_t slash = path.find_last_of(u"/\\");
    std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(u'.');
    return std::u16string(dot == std::u16string_view::npos ? name : name.substr(0, dot));
}

// A record with the alternative magic keeps it; every other value, 0 included, is written as the
// current one.
uint32_t MagicToWrite(const RecordInfo& rec) {
    return rec.RecordBlockMagic() == rif::kMagicAlt ? rif::kMagicAlt : rif::kMagicCurrent;
}

// `saving`: the record gets the id it lacks and its update counter advances, as a save does.
void WriteRecord(CMemFileExt& f, RecordInfo& rec, uint32_t magic, bool saving) {
    RifWriter w(f);
    w.U32(magic);
    uint8_t header[rif::kHeaderSize] = {};
    // The version is split into two halves: 0x00010005 is stored as major 1 and minor 5. The rest
    // of the header, with its flags, stays 0.
    os::StoreU16(header, static_cast<uint16_t>(rec.formatVersion >> 16));
    os::StoreU16(header + 2, static_cast<uint16_t>(rec.formatVersion & 0xFFFF));
    w.Block(header, sizeof header);

    w.Text(rec.name);
    w.Text(rec.familyName);
    w.Text(rec.texts[0]);
    w.I32(rec.sex);
    w.Text(rec.texts[1]);
    w.Text(rec.texts[2]);
    w.I64(rec.startTime);
    w.U8(rec.status);
    for (int i = 4; i < 8; ++i) w.Text(rec.texts[i]);
    const auto& s = rec.signal;
    w.U32(s.sampleCount);
    w.F32(s.samplingRate);
    w.U32(s.leadSetFormat);
    w.U32(s.bitsPerSample);
    w.U32(s.channelCount);
    w.U32(s.modeWord);
    // Exactly the channel count of blocks, so the file always reads back.
    for (uint32_t i = 0; i < s.channelCount; ++i) {
        uint8_t b[rif::kChannelSize];
        (i < s.channels.size() ? s.channels[i] : RecordChannelInfo{}).Encode(b);
        w.Block(b, sizeof b);
    }
    w.Views(rec.views);
    w.Text(rec.texts[3]);
    w.Text(rec.dataFileName);
    // Only a save makes the missing id, and it must do so before the block is written. A
    // comparison gets none, since a new id would make equal records differ.
    if (saving && rec.RecordIdRandomWord() == 0) MakeRecordId(rec.recordId);
    w.Block(rec.recordId.data(), rif::kRecordIdSize);
    w.U32(rec.analysisValue);
    w.U8(rec.option);
    w.I64(rec.importTime);

    w.U32(static_cast<uint32_t>(rec.entries.size()));
    for (const auto& e : rec.entries) w.Block(e.data(), rif::kEntrySize);
    for (int i = 8; i < 12; ++i) w.Text(rec.texts[i]);

    w.U32(rec.flags);
    // Empty values are dropped from the record itself and not just from the file, so memory and
    // file agree after a save.
    std::erase_if(rec.customValues, [](const auto& kv) { return kv.second.empty(); });
    // The given name is added to a copy, so customValues does not gain it. The count below is
    // taken after that and includes it.
    auto custom = rec.customValues;
    if (!rec.givenName.empty()) custom[rif::kKeyGivenName] = rec.givenName;
    w.U32(static_cast<uint32_t>(custom.size()));
    for (const auto& [key, text] : custom) {
        w.U32(key);
        w.Text(text);
    }

    w.U32(static_cast<uint32_t>(rec.parts.size()));
    for (const auto& p : rec.parts) {
        // Parts are written with this version whatever version they were read with.
        w.U32(rif::kPartVersion);
        w.U32(p.sampleCount);
        w.I64(p.startOffset);
        w.U8(p.status);
        w.I32(p.timeOffset);
        w.I64(p.value);
        w.Views(p.views);
    }

    if (saving) {
        // The counter has to advance before its block is written. It has 16 bits, so 65535 is
        // followed by 0.
        const uint16_t counter = rec.UpdateCounter() + 1;
        os::StoreU16(rec.recordBlock.data() + rif::kRecordBlockCounterOffset, counter);
    }
    w.Block(rec.recordBlock.data(), rif::kRecordBlockSize);
    w.Text(rec.extraText);
}

}  // namespace

bool RecordInfo::Save(CMemFileExt* mem) {
    if (!loaded) return false;
    name = TitleOfPath(rifPath);
    if (formatVersion < rif::kVersionFirst || formatVersion > rif::kVersionCurrent) return false;

    CMemFileExt own(4096);
    CMemFileExt& f = mem ? *mem : own;
    // A buffer handed in may hold older content, which would otherwise remain behind a shorter
    // record.
    f.SetLength(0);
    f.Seek(0, CFile::begin);
    WriteRecord(f, *this, MagicToWrite(*this), true);

    IHolterRecInfoEvent* listener = GetRecInfoListener();
    // A copy goes to the listener, so the record keeps its own path while the file goes to target.
    std::u16string target = rifPath;
    if (listener) listener->OnSaving(rifPath, target);
    std::vector<uint8_t> written;
    // The written bytes are collected only when a listener will receive them. If saving fails, the
    // new id and the advanced counter remain in the record.
    const bool ok = f.SaveFile(target, true, rif::kScrambleOffset, listener ? &written : nullptr) == 1;
    if (ok && listener) listener->OnSaved(*this, written);
    f.SetLength(0);
    return ok;
}

bool RecordInfo::StoresAlike(const RecordInfo& other) const {
    // The update counter aside: every save advances it.
    auto written = [counter = UpdateCounter()](RecordInfo rec) {
        os::StoreU16(rec.recordBlock.data() + rif::kRecordBlockCounterOffset, counter);
        rec.name = TitleOfPath(rec.rifPath);
        CMemFileExt f(4096);
        WriteRecord(f, rec, MagicToWrite(rec), false);
        return std::vector<uint8_t>(f.GetBufferPtr(), f.GetBufferPtr() + f.GetLength());
    };
    return rifPath == other.rifPath && written(*this) == written(other);
}

bool RecordInfo::SaveAs(std::u16string_view path, CMemFileExt* mem) {
    if (path.empty()) return false;
    rifPath = path;
    // Save refuses a record that is not loaded, so a new record is marked as loaded first. After a
    // failure it has no path and counts as not loaded, even if it was loaded before.
    loaded = true;
    if (!Save(mem)) {
        loaded = false;
        rifPath.clear();
        return false;
    }
    const size_t slash = path.find_last_of(u"/\\");
    fileName = std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
    return true;
}
