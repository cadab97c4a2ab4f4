/*
 * Fills, loads, repairs and saves a record's four settings blocks, byte arrays whose values sit at
 * fixed offsets. Loading puts defaults into each block before reading over it, so a short,
 * overlong or missing block still ends up complete, and sets `changed` when a block had to be
 * completed or repaired or the pace flag moved. Saving writes the blocks in the order loading
 * reads them. The process-wide defaults sit behind a lock and go in and out as copies.
 */
#include "records/record_analysis_config.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/file.h"
#include "core/memfile.h"
#include "core/stream.h"
#include "os/bytes.h"

namespace {

std::mutex g_defaultsLock;
RecordConfigDefaults g_defaults;

template <size_t N>
void PutI32(std::array<uint8_t, N>& b, uint32_t at, int32_t v) {
    os::StoreU32(b.data() + at, static_cast<uint32_t>(v));
}
template <size_t N>
void PutI16(std::array<uint8_t, N>& b, uint32_t at, int16_t v) {
    os::StoreU16(b.data() + at, static_cast<uint16_t>(v));
}
// The bits are copied with memcpy because reading a float through an integer pointer is undefined
// in C++.
template <size_t N>
void PutF32(std::array<uint8_t, N>& b, uint32_t at, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    os::StoreU32(b.data() + at, u);
}
template <size_t N>
void PutF64(std::array<uint8_t, N>& b, uint32_t at, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    os::StoreU64(b.data() + at, u);
}
template <size_t N>
int32_t GetI32(const std::array<uint8_t, N>& b, uint32_t at) {
    return static_cast<int32_t>(os::LoadU32(b.data() + at));
}

// A block into its field. A block longer than the field is skipped and the field keeps what
// it holds; a shorter one fills the beginning. False when the file ends inside the block or
// its count; `stored` then stays 0.
bool ReadBlock(CFile& f, uint8_t* field, uint32_t capacity, uint32_t& stored) {
    stored = 0;
    uint8_t b[4];
    if (f.Read(b, 4) != 4) return false;
    const uint32_t n = os::LoadU32(b);
    // Checked before anything is read or skipped, so a damaged count leaves the field as it was.
    if (n > f.GetRemaining()) return false;
    // Also set for a block that is skipped below, so the caller sees from the length that the
    // field kept its defaults.
    stored = n;
    if (n > capacity) f.Seek(n, CFile::current);
    else if (n) f.Read(field, n);
    return true;
}

// A dot counts only after the last separator: "a.b/rec" stays whole, "a/rec.rif" gives "a/rec".
std::u16string WithoutExtension(std::u16string_view path) {
    const size_t dot = path.find_last_of(u'.');
    const size_t slash = path.find_last_of(u"/\\");
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash))
        return std::u16string(path);
    return std::u16string(path.substr(0, dot));
}

// A path that cannot be examined counts as absent; the error_code form does not throw for it.
bool Exists(const std::u16string& path) {
    std::error_code ec;
    return std::filesystem::exists(ToPath(path), ec);
}

}  // namespace

RecordConfigDefaults GetRecordConfigDefaults() {
    std::lock_guard lock(g_defaultsLock);
    return g_defaults;
}

void SetRecordConfigDefaults(const RecordConfigDefaults& defaults) {
    std::lock_guard lock(g_defaultsLock);
    g_defaults = defaults;
}

// ---- defaults ----

void ResetChannelViewConfig(ChannelViewBlock& b) {
    using namespace cfg::view;
    // Clears what the lines below do not set, the inversion bytes among them.
    b.fill(0);
    for (int i = 0; i < cfg::kChannels; ++i) {
        PutI32(b, kGains + 4 * i, 100);
        b[kVisibility + i] = kShown;
    }
    b[kViewByte] = kDefaultViewByte;
    PutI32(b, kChannelCount, 12);
    PutI32(b, kLeadMask, static_cast<int32_t>(kDefaultLeadMask));
    PutI32(b, kValue84, 2);
    PutI32(b, kValue88, 2);
    // Marks the block as checked: the loader validates a full-length block only when this is 0.
    PutI32(b, kCheckedMarker, 1);
}

void ResetThreeChannelViewConfig(ChannelViewBlock& b) {
    using namespace cfg::legacy;
    // The three-channel layout has its own offsets in the same buffer type, the ones
    // ValidateChannelViewConfig reads when it converts such a block.
    b.fill(0);
    for (int i = 0; i < kChannels; ++i) {
        PutI32(b, kGains + 4 * i, 100);
        b[kVisibility + i] = cfg::view::kShown;
    }
    b[kViewByte] = cfg::view::kDefaultViewByte;
    PutI32(b, kChannelCount, 3);
}

void InitDisplayOptions(std::array<uint8_t, cfg::kDisplaySize>& b) {
    b.fill(0);
    b[0] = b[1] = 1;
    b[6] = 1;
    PutI32(b, 36, -1);
    PutI32(b, 40, -1);
    b[44] = 255;
}

void InitAnalysisThresholds(std::array<uint8_t, cfg::kThresholdsSize>& b) {
    b.fill(0);
    const float floats[] = {25.0f, 120.0f, 50.0f, 90.0f, 2.0f, 0.3f, -0.1f, 60.0f, 60.0f};
    // These take bytes 4 to 39. Offsets that no line here names, such as 40 to 43, stay 0 from the
    // fill.
    for (uint32_t i = 0; i < 9; ++i) PutF32(b, 4 + 4 * i, floats[i]);
    PutI32(b, 44, 30);
    PutI32(b, 48, 50);
    PutF32(b, 52, 7.6f);
    PutI32(b, 56, 60);
    PutF32(b, 60, 0.0f);
    PutF32(b, 64, 2.5f);
    PutI32(b, 84, 3);
    PutI32(b, 88, 7);
    const int16_t shorts[] = {150, 250, -10, 0, 225, 45};
    for (uint32_t i = 0; i < 6; ++i) PutI16(b, 92 + 2 * i, shorts[i]);
}

void InitHrvSettings(std::array<uint8_t, cfg::kParamsSize>& b) {
    // Clears only the first kHrvSize bytes, so a call on its own leaves the rest of the params as
    // they were.
    std::memset(b.data(), 0, cfg::kHrvSize);
    const int32_t ints[] = {1, 64, 16, 300, 3000};
    for (uint32_t i = 0; i < 5; ++i) PutI32(b, 4 * i, ints[i]);
    const double bands[] = {0.5, 0.0033, 0.04, 0.04, 0.15, 0.15, 0.4};
    // The doubles take bytes 24 to 79, after the ints in 0 to 19; InitAnalysisParams goes on at
    // 80.
    for (uint32_t i = 0; i < 7; ++i) PutF64(b, 24 + 8 * i, bands[i]);
}

void InitAnalysisParams(std::array<uint8_t, cfg::kParamsSize>& b) {
    b.fill(0);
    InitHrvSettings(b);
    const int32_t ints[] = {300, 3000, 13, 17, 23, 5, 0};
    for (uint32_t i = 0; i < 7; ++i) PutI32(b, 80 + 4 * i, ints[i]);
}

void InitRecordAnalysisConfig(RecordAnalysisConfig& c) {
    ResetChannelViewConfig(c.channelView);
    InitDisplayOptions(c.display);
    InitAnalysisThresholds(c.thresholds);
    InitAnalysisParams(c.params);
}

// `path` and `changed` stay the destination's own, so a caller that wants the copy noted as a
// change sets that itself.
void CopyRecordAnalysisConfig(RecordAnalysisConfig& d, const RecordAnalysisConfig& s) {
    d.channelView = s.channelView;
    d.display = s.display;
    d.thresholds = s.thresholds;
    d.params = s.params;
}

// ---- loading and saving ----

bool LoadRecordAnalysisConfig(RecordAnalysisConfig& c, std::u16string_view path, bool checkPaceFile) {
    // Set even when the open fails; the blocks and `changed` then keep what they held.
    c.path = path;
    CDiskFile f;
    if (!f.Open(ToPath(path), CDiskFile::modeRead)) return false;
    c.changed = false;
    uint8_t m[4];
    const bool magicOk = f.Read(m, 4) == 4 && os::LoadU32(m) == cfg::kMagic;
    if (magicOk) {
        uint32_t n = 0;
        // Defaults go in first because a shorter block overwrites only the beginning and an
        // overlong one nothing.
        ResetChannelViewConfig(c.channelView);
        bool ok = ReadBlock(f, c.channelView.data(), cfg::kChannelViewSize, n);
        // After a failed read n is 0, so the validation runs in that case too.
        if (n != cfg::kChannelViewSize || GetI32(c.channelView, cfg::view::kCheckedMarker) == 0) {
            c.changed = true;
            ValidateChannelViewConfig(c.channelView, n);
        }
        // Once the file ends inside a block, the blocks after it keep their defaults.
        InitDisplayOptions(c.display);
        ok = ok && ReadBlock(f, c.display.data(), cfg::kDisplaySize, n);
        if (!ok || n != cfg::kDisplaySize) c.changed = true;
        InitAnalysisThresholds(c.thresholds);
        ok = ok && ReadBlock(f, c.thresholds.data(), cfg::kThresholdsSize, n);
        if (!ok || n != cfg::kThresholdsSize) c.changed = true;
        InitAnalysisParams(c.params);
        ok = ok && ReadBlock(f, c.params.data(), cfg::kParamsSize, n);
        if (!ok || n != cfg::kParamsSize) c.changed = true;
        if (!checkPaceFile) return true;
    } else {
        // A file without the magic still loads, as plain defaults, and goes on to the pace check
        // whatever checkPaceFile says.
        InitRecordAnalysisConfig(c);
    }
    // Flag 0x2 is tested first, so with it set neither the disk nor the stored pace byte is
    // touched.
    if (!(GetRecordConfigDefaults().otherFlags & 0x2) && UpdatePaceFlag(path, c)) c.changed = true;
    return true;
}

bool SaveRecordAnalysisConfig(const RecordAnalysisConfig& c, std::u16string_view path) {
    // The whole file is built in memory and handed over in one call. The order of the blocks has
    // to match LoadRecordAnalysisConfig, which tells them apart by position alone.
    CMemFileExt m(1024);
    uint8_t magic[4];
    os::StoreU32(magic, cfg::kMagic);
    m.Write(magic, 4);
    StreamWriteBlob(m, c.channelView.data(), cfg::kChannelViewSize);
    StreamWriteBlob(m, c.display.data(), cfg::kDisplaySize);
    StreamWriteBlob(m, c.thresholds.data(), cfg::kThresholdsSize);
    StreamWriteBlob(m, c.params.data(), cfg::kParamsSize);
    return m.SaveFile(path, false, 0) == 1;
}

// ---- repairs and helpers ----

bool ValidateChannelViewConfig(ChannelViewBlock& b, uint32_t length) {
    using namespace cfg::view;
    bool changed = false;
    if (length == cfg::kLegacyChannelViewSize) {
        // The copy is needed because the reset overwrites b, where ReadBlock left the bytes in the
        // old layout.
        const ChannelViewBlock old = b;
        ResetChannelViewConfig(b);
        b[kViewByte] = old[cfg::legacy::kViewByte];
        // Only the legacy channels move over; the others keep the gain, inversion and visibility
        // of the reset.
        for (int i = 0; i < cfg::legacy::kChannels; ++i) {
            std::memcpy(b.data() + kGains + 4 * i, old.data() + cfg::legacy::kGains + 4 * i, 4);
            b[kInversion + i] = old[cfg::legacy::kInversion + i];
            b[kVisibility + i] = old[cfg::legacy::kVisibility + i];
        }
        changed = true;
    }
    // A block that fails this test is not mended but replaced whole by the defaults, a freshly
    // converted one included.
    if (b[kViewByte] != 0 && GetI32(b, kChannelCount) == 12 && b[kVisibility] <= kHidden) {
        // The two values are restored together even when only one of them is 0.
        if (GetI32(b, kLeadMask) == 0 || GetI32(b, kValue84) == 0) {
            PutI32(b, kLeadMask, static_cast<int32_t>(kDefaultLeadMask));
            PutI32(b, kValue84, 2);
            changed = true;
        }
        if (GetI32(b, kValue88) == 0) {
            PutI32(b, kValue88, 2);
            changed = true;
        }
        if (GetI32(b, kCheckedMarker) != 1) {
            PutI32(b, kCheckedMarker, 1);
            changed = true;
        }
        return changed;
    }
    ResetChannelViewConfig(b);
    return true;
}

// "rec" is matched by rec.pac or by rec_1.pac, the name MakeRecordFilePath gives the first part of
// a multi-part record.
bool PaceFileExists(std::u16string_view base) {
    const std::u16string b(base);
    return Exists(b + u".pac") || Exists(b + u"_1.pac");
}

// True only when the byte was altered, which the loader turns into `changed`. A stored value other
// than 0 or 1 is replaced too, since it equals neither.
bool UpdatePaceFlag(std::u16string_view path, RecordAnalysisConfig& c) {
    const uint8_t flag = PaceFileExists(WithoutExtension(path)) ? 1 : 0;
    if (c.thresholds[cfg::kPaceFlagOffset] == flag) return false;
    c.thresholds[cfg::kPaceFlagOffset] = flag;
    return true;
}

void SetDefaultChannelGains(ChannelViewBlock& b) {
    using namespace cfg::view;
    // One copy serves the whole loop, so the channels agree even if another thread replaces the
    // defaults meanwhile.
    const RecordConfigDefaults d = GetRecordConfigDefaults();
    for (int i = 0; i < cfg::kChannels; ++i) {
        PutI32(b, kGains + 4 * i, i < 3 ? d.threeChannelGains[i] : 100);
        b[kInversion + i] = i < 3 ? d.threeChannelInversion[i] : 0;
    }
}

void SetChannelVisibilityFromDefaults(ChannelViewBlock& b) {
    SetChannelVisibility(b, GetRecordConfigDefaults().std12LeadMask);
}

// Bit i stands for channel i: mask 0x5 shows channels 0 and 2 and hides the rest.
void SetChannelVisibility(ChannelViewBlock& b, uint32_t mask) {
    for (int i = 0; i < cfg::kChannels; ++i)
        b[cfg::view::kVisibility + i] = (mask & (1u << i)) ? cfg::view::kShown : cfg::view::kHidden;
}
