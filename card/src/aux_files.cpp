/*
 * Builds the side files that lie beside a recording: ".acc" with motion magnitudes, ".beq" with
 * one byte per sector and ".pef" with event times. Motion sectors are read in chunks, unpacked
 * into three axes, filtered, merged into one magnitude and appended to the current part's files.
 * Those files start with zeros where the header belongs; the real header goes in once the part has
 * ended and its count is known, so an append must come before the finishing call. Events are
 * checked and timed first, then each part is assembled in a memory file and saved whole.
 */
#include "card/aux_files.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "card/aux_file_format.h"
#include "card/event_record_format.h"
#include "card/motion_sector_format.h"
#include "card/twelve_bit_packing.h"
#include "cardlib/log_file_format.h"
#include "cardlib/card_info_format.h"
#include "core/eventlog.h"
#include "ecg/filters/filter_engine.h"
#include "ecg/filters/signal_filter.h"
#include "os/bytes.h"

// AppendAccSamples passes its int16_t array to the file byte for byte, so on a big-endian host
// each value would land with its two bytes swapped.
static_assert(std::endian::native == std::endian::little, "16-bit values are written as they lie in memory");

namespace {

// Upper bound on the sectors held in memory at once; a longer motion file is worked through in
// several rounds of Run.
constexpr uint32_t kMotionChunkSectors = 3072;
constexpr uint32_t kAuxMemoryGrowth = 6144;
constexpr float kMotionHighpassHz = 0.7f;
// Middle of the unsigned 12-bit range 0 to 4095, handed to the filter as the level the raw axis
// values swing around.
constexpr int kMotionLevel = 2048;

// The error_code overload keeps a missing or locked file from throwing; the outcome is ignored.
void DeleteFileIfAny(std::u16string_view path) {
    std::error_code ec;
    std::filesystem::remove(ToPath(path), ec);
}

// Repeats the read because one call may deliver less than asked. A result below count means the
// data ended early; read exceptions pass through to the caller.
uint32_t ReadUpTo(CFile& file, uint8_t* buffer, uint32_t count) {
    uint32_t got = 0;
    while (got < count) {
        const uint32_t n = file.Read(buffer + got, count - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

// For error texts only: a character outside ASCII turns into '?', and one stored as a surrogate
// pair into two of them.
std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// Saturating conversion of a time in milliseconds to the formats' 32-bit field.
std::optional<uint32_t> TimeField(double ms) {
    // A time that does not fit gives no value instead of being clamped to the limit. The negated
    // comparison also turns away NaN, which a plain "ms < 0" would let through.
    if (!(ms >= 0) || ms > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(ms);
}

}  // namespace

// Overwrites the start of the file and leaves the position right behind the header. Bytes not set
// here are written as zero.
void WriteAuxFileHeader(CFile& file, uint16_t periodMs, uint32_t count, uint8_t startVoltage,
                        uint8_t endVoltage) {
    namespace f = card::beq;
    uint8_t h[f::kHeaderSize] = {};
    os::StoreU32(h + f::kMagicAt, f::kMagic);
    os::StoreU32(h + f::kVersionAt, f::kVersion);
    os::StoreU16(h + f::kPeriodAt, periodMs);
    h[f::kStartVoltageAt] = startVoltage;
    h[f::kEndVoltageAt] = endVoltage;
    os::StoreU32(h + f::kCountAt, count);
    // The two limits are floats stored by their bit pattern; a plain conversion to an integer
    // would lose the fraction.
    os::StoreU32(h + f::kLowAt, std::bit_cast<uint32_t>(f::kLow));
    os::StoreU32(h + f::kHighAt, std::bit_cast<uint32_t>(f::kHigh));
    os::StoreU32(h + f::kDataOffsetAt, f::kHeaderSize);
    file.Seek(0, CFile::begin);
    file.Write(h, sizeof h);
}

// A summary flag or offset that is not given is stored as 0. startOffsetMs belongs to a part that
// begins between two values, see MotionConversion::Run.
void WriteAccFileHeader(CFile& file, uint32_t count, uint16_t rate, uint16_t startOffsetMs,
                        std::optional<uint16_t> summaryFlag, std::optional<uint32_t> summaryOffset) {
    namespace f = card::acc;
    uint8_t h[f::kHeaderSize] = {};
    os::StoreU32(h + f::kMagicAt, f::kMagic);
    os::StoreU32(h + f::kVersionAt, f::kVersion);
    os::StoreU32(h + f::kCountAt, count);
    os::StoreU16(h + f::kRateAt, rate);
    os::StoreU16(h + f::kStartOffsetAt, startOffsetMs);
    os::StoreU16(h + f::kSummaryFlagAt, summaryFlag.value_or(0));
    os::StoreU32(h + f::kDataOffsetAt, f::kHeaderSize);
    os::StoreU32(h + f::kSummaryOffsetAt, summaryOffset.value_or(0));
    file.Seek(0, CFile::begin);
    file.Write(h, sizeof h);
}

void WritePefFileHeader(CFile& file, uint16_t entries) {
    namespace f = card::pef;
    uint8_t h[f::kHeaderSize] = {};
    os::StoreU32(h + f::kMagicAt, f::kMagic);
    os::StoreU32(h + f::kVersionAt, f::kVersion);
    os::StoreU16(h + f::kCountAt, entries);
    file.Seek(0, CFile::begin);
    file.Write(h, sizeof h);
}

// Completes a file whose header space AppendBeqBytes has already reserved: just the header is
// replaced, the bytes behind it stay. A file error is reported as false, not thrown.
bool WriteBeqFileHeader(std::u16string_view path, uint16_t periodMs, uint32_t count,
                        uint8_t startVoltage, uint8_t endVoltage) {
    CDiskFile file;
    if (!file.Open(ToPath(path), CDiskFile::modeReadWrite)) return false;
    try {
        WriteAuxFileHeader(file, periodMs, count, startVoltage, endVoltage);
        file.Close();
        return true;
    } catch (const CFileException&) {
        return false;
    }
}

// Ends an ".acc" file: reads its values back, appends one average per summary period and writes
// the final header. Repeating it with the same count replaces the earlier summary, since the file
// is cut behind the values first.
bool AddAccSummary(std::u16string_view path, uint32_t count, uint16_t rate, uint16_t startOffsetMs) {
    namespace f = card::acc;
    if (rate == 0) return false;
    CDiskFile file;
    if (!file.Open(ToPath(path), CDiskFile::modeReadWrite)) return false;
    try {
        const uint64_t length = file.GetLength();
        // Whole values really present behind the header. The caller's count is lowered to this, so
        // neither the header nor the summary can claim values the file lacks.
        const uint64_t held = length > f::kHeaderSize ? (length - f::kHeaderSize) / f::kValueSize : 0;
        count = static_cast<uint32_t>(std::min<uint64_t>(count, held));
        std::vector<uint8_t> bytes(static_cast<size_t>(count) * f::kValueSize);
        file.Seek(f::kHeaderSize, CFile::begin);
        if (ReadUpTo(file, bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) return false;

        const uint32_t run = rate * f::kSummaryPeriodMs / 1000;
        // Only full runs are averaged: with 1000 values and a run of 300 there are 3 averages, and
        // the last 100 values have none.
        const uint32_t summaries = count / run;
        std::vector<uint8_t> block(f::kSummaryHeaderSize + static_cast<size_t>(summaries) * f::kValueSize);
        os::StoreU32(block.data() + f::kSummarySizeAt, f::kSummaryHeaderSize);
        os::StoreU32(block.data() + f::kSummaryVersionAt, f::kSummaryVersion);
        os::StoreU32(block.data() + f::kSummaryPeriodAt, f::kSummaryPeriodMs);
        os::StoreU32(block.data() + f::kSummaryCountAt, summaries);
        for (uint32_t s = 0; s < summaries; ++s) {
            // Signed and 64 bits wide, so run is converted to signed in the division below. With a
            // 32-bit sum the division would be unsigned and negative sums would come out wrong.
            int64_t sum = 0;
            for (uint32_t i = 0; i < run; ++i)
                sum += static_cast<int16_t>(os::LoadU16(bytes.data() + (static_cast<size_t>(s) * run + i) * 2));
            os::StoreU16(block.data() + f::kSummaryHeaderSize + s * f::kValueSize,
                         static_cast<uint16_t>(static_cast<int16_t>(sum / run)));
        }
        const uint64_t summaryOffset = f::kHeaderSize + static_cast<uint64_t>(count) * f::kValueSize;
        file.Seek(static_cast<int64_t>(summaryOffset), CFile::begin);
        file.SetLength(summaryOffset);
        file.Write(block.data(), static_cast<uint32_t>(block.size()));
        // Written last, so the header points to a summary only after the block has gone to the
        // file.
        WriteAccFileHeader(file, count, rate, startOffsetMs, 1, static_cast<uint32_t>(summaryOffset));
        file.Close();
        return true;
    } catch (const CFileException&) {
        return false;
    }
}

namespace {

// The memory file is a scratch buffer, closed after each append whether or not that worked.
// withHeader must be true for exactly the first append to a file: a later one would put zeros
// among the data, and a missing one would let the final header overwrite data.
int AppendWithHeader(CMemFileExt& memory, size_t headerSize, const void* data, uint32_t bytes,
                     std::u16string_view path, bool withHeader) {
    // Nothing to write counts as success, so callers need no check of their own.
    if (path.empty() || !data || bytes == 0) return 1;
    if (withHeader) {
        // Bounds headerSize: a format with a header above 64 bytes needs a larger array here.
        const uint8_t zeros[64] = {};
        memory.Write(zeros, static_cast<uint32_t>(headerSize));
    }
    memory.Write(data, bytes);
    const int ok = memory.AppendToFile(path);
    memory.Close();
    return ok;
}

}  // namespace

// counter counts values, not bytes, and later becomes the count in the header. It grows only when
// the data went out, so a failed or skipped append leaves it alone.
int AppendAccSamples(CMemFileExt& memory, const int16_t* values, uint32_t n, uint32_t& counter,
                     std::u16string_view path, bool withHeader) {
    const int ok = AppendWithHeader(memory, card::acc::kHeaderSize, values, n * 2, path, withHeader);
    if (ok && values && !path.empty()) counter += n;
    return ok;
}

int AppendBeqBytes(CMemFileExt& memory, uint32_t& counter, std::u16string_view path,
                   const uint8_t* bytes, uint32_t n, bool withHeader) {
    const int ok = AppendWithHeader(memory, card::beq::kHeaderSize, bytes, n, path, withHeader);
    if (ok && bytes && !path.empty()) counter += n;
    return ok;
}

// The path is folder, name and extension simply joined, so folder must end with its separator.
// Files that do not exist are passed over.
void DeleteAuxFiles(std::u16string_view name, std::u16string_view folder) {
    for (const char16_t* ext : {u".acc", u".beq", u".pef"}) {
        std::u16string path(folder);
        path += name;
        path += ext;
        DeleteFileIfAny(path);
    }
}

namespace {

// The ".acc" and ".beq" of the part being written.
struct MotionPart {
    std::u16string accPath, beqPath;
    uint32_t values = 0, bytes = 0;
    uint16_t startOffset = 0;
    // Set after the first successful append; from then on the data is added without header space.
    bool accStarted = false, beqStarted = false;
};

// Serves one conversion: the buffers, the current part and the result are carried from chunk to
// chunk, and Run is meant to be called once.
class MotionConversion {
public:
    // m_ is the milliseconds from one value of an axis to the next, p_ the milliseconds a whole
    // sector covers. At 25 values a second m_ is 40. The rate must not be 0; ConvertCardHolterFile
    // checks that.
    MotionConversion(const MotionConversionRequest& r, uint16_t rate)
        : r_(r), rate_(rate), m_(1000.0 / rate), p_(card::motion_sector::kValuesPerAxis * m_) {}

    AuxConversionResult Run(CFile& file, uint32_t sectors);

private:
    bool BeginPart(size_t index);
    bool Append(const int16_t* values, uint32_t nv, const uint8_t* bytes, uint32_t nb);
    void FinishPart();
    void Unpack(uint32_t got);
    bool Filter(uint32_t n);

    // Held by reference, so the request has to outlive the conversion.
    const MotionConversionRequest& r_;
    uint16_t rate_;
    // The order matters: p_ is initialised from m_, and members are initialised in the order they
    // are declared.
    double m_, p_;
    MotionPart part_;
    CMemFileExt accMemory_{kAuxMemoryGrowth}, beqMemory_{kAuxMemoryGrowth};
    CFIRFilter filter_;
    std::vector<uint8_t> sectors_;
    std::vector<int16_t> axes_[3], filtered_[3], magnitude_;
    std::vector<uint8_t> status_;
    AuxConversionResult result_;
};

// Old files are deleted because Append only adds to the end, so leftovers of an earlier run would
// stay in front of the new data. The start offset is reset too, so it has to be set after this
// call.
bool MotionConversion::BeginPart(size_t index) {
    part_ = MotionPart{};
    part_.accPath = r_.pathPrefix + r_.partNames[index] + u".acc";
    DeleteFileIfAny(part_.accPath);
    if (r_.writeBeq) {
        part_.beqPath = r_.pathPrefix + r_.partNames[index] + u".beq";
        DeleteFileIfAny(part_.beqPath);
    }
    return true;
}

// An empty range is skipped, so a part that receives no data gets no file. On failure only the
// error text is set; the status is left to Run.
bool MotionConversion::Append(const int16_t* values, uint32_t nv, const uint8_t* bytes, uint32_t nb) {
    if (nv > 0) {
        if (!AppendAccSamples(accMemory_, values, nv, part_.values, part_.accPath, !part_.accStarted)) {
            result_.error = "cannot write " + Narrow(part_.accPath);
            return false;
        }
        part_.accStarted = true;
    }
    if (r_.writeBeq && nb > 0) {
        if (!AppendBeqBytes(beqMemory_, part_.bytes, part_.beqPath, bytes, nb, !part_.beqStarted)) {
            result_.error = "cannot write " + Narrow(part_.beqPath);
            return false;
        }
        part_.beqStarted = true;
    }
    return true;
}

// A file counts as written only once its final header is in place.
void MotionConversion::FinishPart() {
    if (part_.values > 0 && AddAccSummary(part_.accPath, part_.values, rate_, part_.startOffset))
        ++result_.filesWritten;
    if (r_.writeBeq && part_.bytes > 0 &&
        WriteBeqFileHeader(part_.beqPath, static_cast<uint16_t>(std::min(p_, 65535.0)), part_.bytes,
                           r_.logRecord[plexmod::logfile::kBatteryStart],
                           r_.logRecord[plexmod::logfile::kBatteryEnd]))
        ++result_.filesWritten;
    // Makes a second call harmless: Run calls this again after its loop, even when the last part
    // was already finished inside it.
    part_.values = part_.bytes = 0;
}

// Each group holds two moments of three axes as six 12-bit values, two in every 3 bytes. Value 4,
// for example, goes to axis 4 % 3 = 1 at position t + 4 / 3 = t + 1. The byte behind the groups is
// the sector's status.
void MotionConversion::Unpack(uint32_t got) {
    namespace ms = card::motion_sector;
    for (uint32_t s = 0; s < got; ++s) {
        const uint8_t* sector = sectors_.data() + static_cast<size_t>(s) * ms::kSectorSize;
        size_t t = static_cast<size_t>(s) * ms::kValuesPerAxis;
        for (size_t g = 0; g < ms::kStatusByte; g += ms::kGroupBytes, t += 2) {
            uint16_t v[6];
            card::UnpackTwelveBitPair(sector + g, v[0], v[1]);
            card::UnpackTwelveBitPair(sector + g + 3, v[2], v[3]);
            card::UnpackTwelveBitPair(sector + g + 6, v[4], v[5]);
            for (int i = 0; i < 6; ++i) axes_[i % 3][t + i / 3] = static_cast<int16_t>(v[i]);
        }
        status_[s] = sector[ms::kStatusByte];
    }
}

// Reduces the three axes to one magnitude, the mean of their absolute filtered values: 30, -60 and
// 90 give 60. The filter output has to be centred on zero first, or the resting level would count
// as motion.
bool MotionConversion::Filter(uint32_t n) {
    const int len = static_cast<int>(n);
    for (int a = 0; a < 3; ++a) {
        if (!filter_.FilterBlock(axes_[a].data(), filtered_[a].data(), len, kMotionLevel,
                                 kFilterBlockCentreOnZero))
            return false;
        AbsSamplesInPlace16(filtered_[a].data(), len);
    }
    AddSamples16(filtered_[0].data(), filtered_[1].data(), magnitude_.data(), len);
    AddSamplesInPlace16(filtered_[2].data(), magnitude_.data(), len);
    DivideSamplesByConst16(magnitude_.data(), 3, len);
    return true;
}

AuxConversionResult MotionConversion::Run(CFile& file, uint32_t sectors) {
    namespace ms = card::motion_sector;
    // Comes before BeginPart, so when the filter cannot be designed the existing files of the part
    // are still there.
    if (!filter_.DesignHighpass(static_cast<float>(rate_), kMotionHighpassHz, rate_, nullptr))
        return result_;
    // Buffers for the largest chunk this file can give, once for the whole conversion.
    const uint32_t chunkSectors = std::min(sectors, kMotionChunkSectors);
    const size_t perChunk = static_cast<size_t>(chunkSectors) * ms::kValuesPerAxis;
    sectors_.resize(static_cast<size_t>(chunkSectors) * ms::kSectorSize);
    for (int a = 0; a < 3; ++a) {
        axes_[a].resize(perChunk);
        filtered_[a].resize(perChunk);
    }
    magnitude_.resize(perChunk);
    status_.resize(chunkSectors);

    const double length = r_.partLengthMs;
    // Without a usable part length everything is one part.
    const bool several = r_.partNames.size() > 1 && length > 0;
    // Both are milliseconds from the start of the recording: end is where the current part ends,
    // start is where the current chunk, not the part, begins.
    double end = length, start = 0;
    size_t partIndex = 0;
    BeginPart(0);
    uint64_t requested = 0;
    uint32_t remaining = sectors;
    bool stop = false;
    try {
        while (remaining > 0 && !stop) {
            const uint32_t n = std::min(remaining, chunkSectors);
            // The division drops an incomplete sector at the end of the file.
            const uint32_t got = ReadUpTo(file, sectors_.data(), n * ms::kSectorSize) / ms::kSectorSize;
            if (got == 0) break;
            remaining -= n;
            requested += n;
            Unpack(got);
            if (!Filter(got * ms::kValuesPerAxis)) break;
            const double chunkEnd = static_cast<double>(requested) * p_;
            const uint32_t nv = got * ms::kValuesPerAxis, nb = got;
            uint32_t v0 = 0, b0 = 0;
            // A chunk may span more than one short part: every boundary in it ends a part.
            while (several && end < chunkEnd) {
                // Index within the chunk of the first value for the next part. With 40 ms per
                // value and a part ending 1010 ms into the chunk, k is 25, so values 0 to 24 still
                // go to the old part. The clamp keeps it from falling behind what was already
                // handed out or passing what was read. A boundary exactly at the chunk's end is
                // left to the next chunk, so no empty part is begun when the data stops there.
                const double k = std::clamp(std::trunc((end - start) / m_), double(v0), double(nv));
                const double kb = std::clamp(std::trunc((end - start) / p_), double(b0), double(nb));
                const uint32_t kv = static_cast<uint32_t>(k), kbv = static_cast<uint32_t>(kb);
                if (!Append(magnitude_.data() + v0, kv - v0, status_.data() + b0, kbv - b0)) {
                    result_.status = AuxConversionResult::Status::WriteFailed;
                    stop = true;
                    break;
                }
                FinishPart();
                // Milliseconds from the boundary to the end of value k: in the example above, 26 *
                // 40 - 1010 = 30.
                const double offset = std::trunc(start + (k + 1) * m_ - end);
                end += length;
                // Data beyond the last named part is dropped.
                if (++partIndex >= r_.partNames.size()) {
                    stop = true;
                    break;
                }
                BeginPart(partIndex);
                part_.startOffset = static_cast<uint16_t>(std::clamp(offset, 0.0, 65535.0));
                v0 = kv;
                b0 = kbv;
            }
            if (stop) break;
            // What lies behind the last boundary goes to the part still open, which continues in
            // the next chunk.
            if (!Append(magnitude_.data() + v0, nv - v0, status_.data() + b0, nb - b0)) {
                result_.status = AuxConversionResult::Status::WriteFailed;
                break;
            }
            start = chunkEnd;
        }
    } catch (const CFileException& e) {
        result_.status = AuxConversionResult::Status::ReadFailed;
        result_.error = std::string("cannot read the motion file: ") + e.what();
    }
    // Reached after errors as well, so values appended before a failed read still get their
    // summary and header.
    FinishPart();
    // A failure status is kept even when some files were finished; only Nothing can turn into
    // Written.
    if (result_.status == AuxConversionResult::Status::WriteFailed)
        KernelErrorPrintf(u"Convert Motion File Error!%s", std::u16string_view(part_.accPath));
    else if (result_.status == AuxConversionResult::Status::Nothing && result_.filesWritten > 0)
        result_.status = AuxConversionResult::Status::Written;
    return result_;
}

}  // namespace

// Each early return comes before any part file is touched, so existing files stay when there is no
// motion data to convert.
AuxConversionResult ConvertCardHolterFile(const MotionConversionRequest& r) {
    namespace lf = plexmod::logfile;
    if (r.sourceKind != kAuxSourceFileCard || r.cardInfo || !r.files || !r.logRecord ||
        r.pathPrefix.empty() || r.partNames.empty())
        return {};
    const uint32_t sectors = os::LoadU32(r.logRecord + lf::kMotionSectors);
    const uint16_t rate = os::LoadU16(r.logRecord + lf::kMotionRate);
    if (sectors == 0 || rate == 0) return {};
    auto file = r.files->OpenCardFile(card::motion_sector::kFileName);
    if (!file) return {};
    auto conversion = std::make_unique<MotionConversion>(r, rate);
    return conversion->Run(*file, sectors);
}

namespace {

// Valid records in their order, with their times; records whose time does not fit the
// format's 32-bit field are dropped.
std::vector<uint32_t> EventTimes(const EventConversionRequest& r, AuxConversionResult& result) {
    namespace er = card::event_record;
    std::vector<uint32_t> times;
    // Keeps a record only when its check value matches its sector. The time is the sector number
    // times its duration, cut to whole milliseconds: sector 3 at 341.5 ms gives 1024.
    auto take = [&](uint32_t sector, uint16_t check) {
        if (er::Check(sector, r.key) != check) return;
        if (auto t = TimeField(std::trunc(sector * r.msPerSector))) times.push_back(*t);
    };
    if (r.sourceKind == kAuxSourceFileCard) {
        if (!r.files) return times;
        auto file = r.files->OpenCardFile(kEventFileName);
        if (!file) return times;
        std::vector<uint8_t> bytes(static_cast<size_t>(r.recordLimit) * er::kSize);
        uint32_t got = 0;
        try {
            got = ReadUpTo(*file, bytes.data(), static_cast<uint32_t>(bytes.size()));
        } catch (const CFileException& e) {
            result.status = AuxConversionResult::Status::ReadFailed;
            result.error = std::string("cannot read the event file: ") + e.what();
            // times is still empty here, so ConvertCardMiscFile returns at once and the ReadFailed
            // status reaches its caller.
            return times;
        }
        times.reserve(got / er::kSize);
        for (uint32_t i = 0; i + er::kSize <= got; i += er::kSize)
            take(os::LoadU32(bytes.data() + i + er::kSector), os::LoadU16(bytes.data() + i + er::kCheck));
    } else {
        const size_t n = std::min<size_t>(r.events->size(), r.recordLimit);
        times.reserve(n);
        for (size_t i = 0; i < n; ++i) take((*r.events)[i].sector, (*r.events)[i].check);
    }
    return times;
}

// Puts the now known entry count over the provisional header, then saves. An exception and a false
// result are both logged and returned as false.
bool SavePef(CMemFileExt& pef, uint16_t entries, const std::u16string& path) {
    try {
        WritePefFileHeader(pef, entries);
        if (pef.SaveFile(path, false, 0)) return true;
    } catch (const CFileException&) {
    }
    KernelErrorPrintf(u"Save Event File Error!%s", std::u16string_view(path));
    return false;
}

// Writes at the current position, so the header must already be in the memory file.
void AppendPefEntry(CMemFileExt& pef, uint32_t timeMs) {
    uint8_t entry[card::pef::kEntrySize] = {};
    os::StoreU32(entry + card::pef::kEntryTimeAt, timeMs);
    pef.Write(entry, sizeof entry);
}

}  // namespace

AuxConversionResult ConvertCardMiscFile(const EventConversionRequest& r) {
    AuxConversionResult result;
    const bool area = r.sourceKind == kAuxSourceAreaCard || r.sourceKind == kAuxSourceAreaImage;
    const bool several = r.partNames.size() > 1;
    // The negated comparison also refuses NaN. Area sources need the event list, which EventTimes
    // uses without a check, and several parts need a part length to divide by.
    if ((!area && r.sourceKind != kAuxSourceFileCard) || r.pathPrefix.empty() || r.partNames.empty() ||
        r.recordLimit == 0 || !(r.msPerSector >= 1) || !std::isfinite(r.msPerSector) ||
        (area && !r.events) || (several && r.sectorsPerPart == 0))
        return result;
    const std::vector<uint32_t> times = EventTimes(r, result);
    if (times.empty()) return result;

    CMemFileExt pef(static_cast<uint32_t>(r.recordLimit) * card::pef::kEntrySize);
    auto savePart = [&](size_t part, uint16_t entries) {
        if (SavePef(pef, entries, r.pathPrefix + r.partNames[part] + u".pef")) {
            ++result.filesWritten;
        } else {
            // A failed part does not stop the others; the error text names the last one that
            // failed.
            result.failedParts.push_back(part);
            result.error = "cannot save " + Narrow(r.partNames[part]) + ".pef";
        }
    };
    if (!several) {
        WritePefFileHeader(pef, 0);
        for (uint32_t t : times) AppendPefEntry(pef, t);
        savePart(0, static_cast<uint16_t>(times.size()));
    } else {
        // Part j covers (jL, (j+1)L], part 0 from time 0. Each event is placed by its own
        // time, so an event out of order cannot push later ones out of every part.
        const double lengthMs = std::trunc(r.sectorsPerPart * r.msPerSector);
        if (!(lengthMs >= 1)) return result;
        for (size_t part = 0; part < r.partNames.size(); ++part) {
            const double from = static_cast<double>(part) * lengthMs;
            // Empties the memory file of the previous part's entries before the next header goes
            // in.
            pef.SetLength(0);
            WritePefFileHeader(pef, 0);
            uint16_t entries = 0;
            for (uint32_t t : times) {
                // With parts of 60000 ms, an event at 60000 belongs to part 0 and one at 60001 to
                // part 1, stored there as 1. Time 0 needs the separate case: the formula would
                // give -1, which no part matches. An event behind the last part is left out.
                const double inPart = t <= lengthMs ? 0 : std::ceil(t / lengthMs) - 1;
                if (inPart != static_cast<double>(part)) continue;
                AppendPefEntry(pef, static_cast<uint32_t>(t - from));
                ++entries;
            }
            // A part without events gets no file.
            if (entries > 0) savePart(part, entries);
        }
    }
    if (result.failedParts.empty()) {
        if (result.filesWritten > 0) result.status = AuxConversionResult::Status::Written;
    } else {
        // One failed part marks the whole conversion as failed, although filesWritten may be above
        // 0.
        result.status = AuxConversionResult::Status::WriteFailed;
    }
    return result;
}

// Writes nothing; it just reports whether the decoder had motion data switched on.
bool ConvertAreaMotionData(const SectorDecoder& decoder) { return decoder.motionDataOn; }

namespace {

// Milliseconds of recording in one sector of the current layout; 0 when unknown.
double AreaMsPerSector(const SectorDecoder& decoder, int rate, int channels) {
    // The division by channels is done in whole numbers first: 256 samples on 3 channels are 85
    // per channel, which at 128 Hz makes 664.06 ms.
    if (rate <= 0 || channels <= 0) return 0;
    return static_cast<double>(decoder.context.samplesPerSector.load() / static_cast<uint32_t>(channels)) *
           1000.0 / rate;
}

}  // namespace

// False means events were off or the file could not be saved. Having nothing to write is a
// success, also when no event passes the check or the sector duration is unknown.
bool WriteAreaEventFile(const SectorDecoder& decoder, const std::u16string& pathPrefix, int rate,
                        int channels, const uint8_t* cardInfo, const std::u16string& partName) {
    if (!decoder.eventsOn) return false;
    if (decoder.events.empty() || !cardInfo) return true;
    EventConversionRequest request;
    request.sourceKind = kAuxSourceAreaCard;
    request.key = 0;
    // The event count in the card information caps how many of the decoder's events are used.
    request.recordLimit = os::LoadU16(cardInfo + plexmod::cardinfo::kEventCount);
    request.msPerSector = AreaMsPerSector(decoder, rate, channels);
    request.pathPrefix = pathPrefix;
    request.partNames = {partName};
    request.events = &decoder.events;
    return ConvertCardMiscFile(request).status != AuxConversionResult::Status::WriteFailed;
}

// Gives the ".beq" its final header, with the decoder's byte count. Without side bytes there is no
// file to finish, which counts as success.
bool FinishBeqFile(const SectorDecoder& decoder, std::u16string_view beqPath, int rate, int channels,
                   uint8_t startVoltage, uint8_t endVoltage) {
    if (!decoder.sideBytesOn) return true;
    const double period = std::trunc(AreaMsPerSector(decoder, rate, channels));
    // An unknown sector duration is stored as period 0, and one too long for the 16-bit field as
    // 65535.
    return WriteBeqFileHeader(beqPath, static_cast<uint16_t>(std::clamp(period, 0.0, 65535.0)),
                              decoder.sideByteCount, startVoltage, endVoltage);
}
