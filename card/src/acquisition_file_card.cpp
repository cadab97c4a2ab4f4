// The reading of a card with files: its sample file, sector by sector, into the parts' files.
// Unlike an area card, the filters run on from part to part: the first part skips the
// baseline filter's delay and reads that much further, later parts go on where the filter
// stands, and the part where the reading ends makes up the delayed end from the reading's
// last values, so the reading stores as many frames as it read. Pace marks are kept as
// positions of the whole reading and handed to the part whose samples hold them.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "acquisition_filters.h"
#include "acquisition_part_files.h"
#include "card/acquisition_engine.h"
#include "card/aux_files.h"
#include "card/card_file_reader.h"
#include "card/channel_buffer_set.h"
#include "card/smp_sector_decoder.h"
#include "card/smp_sector_format.h"
#include "card/upsample_by_two.h"
#include "cardlib/log_file_format.h"
#include "core/eventlog.h"
#include "core/memfile.h"
#include "os/bytes.h"

namespace card {

namespace ss = card::smp_sector;
namespace lf = plexmod::logfile;
namespace fs = std::filesystem;

CardFileSectorSource::CardFileSectorSource(std::unique_ptr<CardFileReader> reader) : reader_(std::move(reader)) {}
CardFileSectorSource::~CardFileSectorSource() = default;

std::optional<size_t> CardFileSectorSource::Read(void* out, size_t n) {
    if (!reader_) return std::nullopt;
    auto* p = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < n) {
        const auto got = reader_->Read(p + done, n - done);
        if (!got) return std::nullopt;
        if (*got == 0) break;
        done += *got;
    }
    return done;
}

bool FileCardPlanInput(int recordChannels, int formatCode, ReadingPlanInput& in) {
    const auto layout = ss::ChooseLayout(recordChannels, formatCode);
    if (!layout) return false;
    in.channels = ss::Info(*layout).channels;
    in.samplesPerSector = ss::Info(*layout).samplesPerSector;
    in.twelveLead = recordChannels == 12;
    return true;
}

namespace {

using acq::DatWriter;
using acq::kSectorBytes;
using acq::PartEnd;
using acq::PartPaths;
using acq::PathsOf;

constexpr size_t kPaceRecordBytes = 8;

// The folder all parts lie in and each part's path below it, so that the side-file
// conversions, which take one prefix, put every part's files into that part's own folder.
void CommonPrefix(const std::vector<AcquisitionPart>& parts, std::u16string& prefix,
                  std::vector<std::u16string>& names) {
    prefix = parts.front().folder;
    for (const auto& p : parts) {
        size_t n = 0;
        while (n < prefix.size() && n < p.folder.size() && prefix[n] == p.folder[n]) ++n;
        prefix.resize(n);
    }
    while (!prefix.empty() && prefix.back() != u'/' && prefix.back() != u'\\') prefix.pop_back();
    names.clear();
    for (const auto& p : parts) names.push_back(p.folder.substr(prefix.size()) + p.name);
}

class FileReading {
public:
    FileReading(const FileAcquisitionJob& job, ISectorSource& source, IAcquisitionReport& report,
                ReadStateWord& state, CardReadingContext& context)
        : job_(job), source_(source), report_(report), state_(state), context_(context), files_(job.parts, job.cache) {}

    AcquisitionOutcome Run();

private:
    PartEnd ReadPart(size_t index, AcquisitionPart& part);
    // The bytes of the sample file a part reads when the parts before it consumed `done`.
    uint64_t Budget(uint64_t done) const;
    size_t BlockBytes() const;
    std::optional<size_t> ReadBlock(size_t want);
    void Filter(uint32_t n);
    bool Store(DatWriter& dat, uint32_t n, uint64_t cap, uint64_t& stored);
    bool Emit(DatWriter& dat, uint32_t first, uint32_t frames);
    bool FinishUpsampling(DatWriter& dat);
    bool SavePaceMarks(const std::u16string& path, uint64_t partFrames);
    void ConvertSideFiles(const AcquisitionPart& part);
    void Progress(uint64_t position);

    const FileAcquisitionJob& job_;
    ISectorSource& source_;
    IAcquisitionReport& report_;
    ReadStateWord& state_;
    CardReadingContext& context_;

    ss::SmpLayout layout_{};
    uint32_t sc_ = 0, kc_ = 0, fps_ = 0, factor_ = 1;
    bool sectorBytes_ = false, motionFile_ = false, eventFile_ = false, motionBytes_ = false;
    uint8_t startVoltage_ = 0, endVoltage_ = 0;
    std::unique_ptr<ChannelBufferSet> buffers_;
    std::vector<uint16_t*> channels_;
    acq::ReadingFilters filters_;
    bool firstFiltered_ = true;
    std::vector<UpsamplerByTwo> upsamplers_;
    std::vector<std::vector<uint16_t>> upsampled_;
    std::vector<uint8_t> extraBytes_;
    CMemFileExt beq_{0x1800};

    uint64_t skipLeft_ = 0;      // filtered frames still to drop at the reading's start
    uint64_t importLeft_ = 0;    // frames (at the card's rate) still to store
    uint64_t total_ = 0;         // bytes of the sample file to read
    uint64_t done_ = 0;          // bytes of the earlier parts
    uint64_t framesRead_ = 0;    // frames decoded so far, the reading's frame index
    uint64_t framesStored_ = 0;  // frames stored by the earlier parts
    std::vector<uint64_t> marks_;  // pace marks not yet in a part, as reading frame indices
    std::vector<uint64_t> chunkMarks_;
    // The next part's first block, read ahead at the end of a part.
    std::optional<std::optional<size_t>> ahead_;
    float share_ = 100;
    float progress_ = 0;
    acq::PartFileSet files_;
};

uint64_t FileReading::Budget(uint64_t done) const {
    const bool several = job_.parts.size() > 1;
    const uint64_t left = total_ - std::min(done, total_);
    uint64_t budget = several ? std::min(left, job_.plan.split.bytesPerPart) : left;
    // The first of several parts reads on for the frames the baseline filter holds back, so
    // the next part starts where this one's samples end.
    if (several && skipLeft_ > 0) budget = std::min(left, budget + (skipLeft_ + fps_ - 1) / fps_ * kSectorBytes);
    return budget;
}

size_t FileReading::BlockBytes() const {
    return std::clamp<size_t>(job_.blockSectors, 1, ChannelBufferSet::kBlockSectors) * kSectorBytes;
}

std::optional<size_t> FileReading::ReadBlock(size_t want) {
    if (!acq::Step(job_.fault, AcqStep::BlockRead)) return std::nullopt;
    return source_.Read(buffers_->ReadBuffer(), want);
}

void FileReading::Progress(uint64_t position) {
    const float p = total_ ? float(double(done_ + position) * 99.0 / double(total_)) : 99.0f;
    progress_ = p;
    report_.OnProgress(p * share_ / 100.0f);
}

void FileReading::Filter(uint32_t n) {
    filters_.Filter(channels_.data(), n, firstFiltered_);
    firstFiltered_ = false;
}

// n filtered frames of the channel buffers: the reading's first ones, as many as the
// filter's delay, are dropped so that samples line up with their time; the rest are stored
// up to the part's cap.
bool FileReading::Store(DatWriter& dat, uint32_t n, uint64_t cap, uint64_t& stored) {
    const uint32_t skip = static_cast<uint32_t>(std::min<uint64_t>(n, skipLeft_));
    skipLeft_ -= skip;
    const uint32_t use = static_cast<uint32_t>(std::min<uint64_t>(n - skip, cap - stored));
    if (!Emit(dat, skip, use)) return false;
    stored += use;
    return true;
}

// Frames [first, first + frames) of the channel buffers into the ".dat", doubled when the
// card records at 100 Hz.
bool FileReading::Emit(DatWriter& dat, uint32_t first, uint32_t frames) {
    if (frames == 0) return true;
    uint16_t* out = buffers_->InterleaveBuffer();
    uint64_t values = 0;
    if (factor_ == 1) {
        for (uint32_t t = 0; t < frames; ++t)
            for (uint32_t ch = 0; ch < kc_; ++ch) out[values++] = channels_[ch][first + t];
    } else {
        size_t made = 0;
        for (uint32_t ch = 0; ch < kc_; ++ch)
            made = upsamplers_[ch].Push(channels_[ch] + first, frames, upsampled_[ch].data());
        for (size_t t = 0; t < made; ++t)
            for (uint32_t ch = 0; ch < kc_; ++ch) out[values++] = upsampled_[ch][t];
    }
    if (values == 0) return true;
    return acq::Step(job_.fault, AcqStep::Flush) && dat.Append(out, values);
}

bool FileReading::FinishUpsampling(DatWriter& dat) {
    if (factor_ == 1) return true;
    uint16_t* out = buffers_->InterleaveBuffer();
    size_t made = 0;
    for (uint32_t ch = 0; ch < kc_; ++ch) made = upsamplers_[ch].Finish(upsampled_[ch].data());
    uint64_t values = 0;
    for (size_t t = 0; t < made; ++t)
        for (uint32_t ch = 0; ch < kc_; ++ch) out[values++] = upsampled_[ch][t];
    return values == 0 || (acq::Step(job_.fault, AcqStep::Flush) && dat.Append(out, values));
}

// The marks that fall into this part's stored frames, as positions in its ".dat"; later ones
// wait for the next part.
bool FileReading::SavePaceMarks(const std::u16string& path, uint64_t partFrames) {
    const uint64_t begin = framesStored_, end = framesStored_ + partFrames;
    CMemFileExt pac(0x19000);
    std::vector<uint64_t> later;
    for (uint64_t g : marks_) {
        if (g >= end) {
            later.push_back(g);
            continue;
        }
        if (g < begin) continue;
        uint8_t record[kPaceRecordBytes] = {};
        os::StoreU32(record, static_cast<uint32_t>((g - begin) * factor_));
        pac.Write(record, sizeof record);
    }
    marks_.swap(later);
    if (!job_.paceMarks || pac.GetLength() == 0) return true;
    if (!acq::Step(job_.fault, AcqStep::PaceSave)) return false;
    return pac.SaveFile(path, false, 0) == 1;
}

void FileReading::ConvertSideFiles(const AcquisitionPart& part) {
    const double msPerSector = double(fps_) * 1000.0 / double(job_.rate);
    const bool several = job_.parts.size() > 1;
    std::u16string prefix;
    std::vector<std::u16string> names;
    CommonPrefix(job_.parts, prefix, names);
    if (prefix.empty()) {
        prefix = part.folder;
        names.clear();
        for (const auto& p : job_.parts) names.push_back(p.name);
    }
    if (motionFile_) {
        MotionConversionRequest r;
        r.sourceKind = kAuxSourceFileCard;
        r.files = job_.cardFiles;
        r.logRecord = job_.logRecord;
        r.partLengthMs = several ? msPerSector * double(job_.plan.split.sectorsPerPart) : 0;
        r.pathPrefix = prefix;
        r.partNames = names;
        r.writeBeq = motionBytes_;
        ConvertCardHolterFile(r);
        share_ += 3;
        report_.OnProgress(progress_ * share_ / 100.0f);
    }
    if (eventFile_) {
        EventConversionRequest r;
        r.sourceKind = kAuxSourceFileCard;
        r.files = job_.cardFiles;
        r.key = job_.checkSeed;
        r.recordLimit = os::LoadU16(job_.logRecord + lf::kEventLimit);
        r.msPerSector = msPerSector;
        r.pathPrefix = prefix;
        r.sectorsPerPart = several ? static_cast<uint32_t>(job_.plan.split.sectorsPerPart) : 0;
        r.partNames = names;
        ConvertCardMiscFile(r);
        share_ += 0.2f;
        report_.OnProgress(progress_ * share_ / 100.0f);
    }
}

PartEnd FileReading::ReadPart(size_t index, AcquisitionPart& part) {
    PartPaths paths;
    std::error_code ec;
    if (!files_.Begin(index, paths)) {
        files_.Drop(index);
        return PartEnd::Failed;
    }
    LogReadCardLine(job_.record, 1, part.name);

    const bool several = job_.parts.size() > 1;
    const uint64_t budget = Budget(done_);
    uint64_t cap = importLeft_;
    if (several && index + 1 == job_.parts.size() && job_.plan.split.lastPartSamples)
        cap = std::min(cap, job_.plan.split.lastPartSamples);

    SmpErrorState errors;
    uint32_t beqCount = 0;
    beq_.SetLength(0);
    DatWriter dat;
    if (budget == 0 || !dat.Open(ToPath(paths.dat))) {
        files_.Drop(index);
        return PartEnd::Failed;
    }
    uint64_t position = 0, stored = 0;
    bool first = true, readError = false, sourceEnded = false;
    while (position < budget) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(budget - position, BlockBytes()));
        std::optional<size_t> got;
        if (ahead_) {
            got = *ahead_;
            ahead_.reset();
        } else {
            got = ReadBlock(want);
        }
        if (!got) {
            if (first) {
                dat.Close();
                files_.Drop(index);
                return PartEnd::Failed;
            }
            readError = true;
            break;
        }
        // The sample file may end before the recorded length: what it holds is the recording.
        const uint32_t k = static_cast<uint32_t>(std::min(*got, want) / kSectorBytes);
        if (k == 0) {
            sourceEnded = true;
            break;
        }
        first = false;
        chunkMarks_.clear();
        DecodeSmpSectors(buffers_->ReadBuffer(), k, layout_, channels_.data(), 0, static_cast<uint32_t>(position),
                         context_, errors, chunkMarks_, sectorBytes_ ? extraBytes_.data() : nullptr);
        if (job_.paceMarks)
            for (uint64_t f : chunkMarks_) marks_.push_back(framesRead_ + f);
        const uint32_t n = k * fps_;
        Filter(n);
        framesRead_ += n;
        if (!Store(dat, n, cap, stored)) {
            readError = true;
            break;
        }
        if (sectorBytes_ && !AppendBeqBytes(beq_, beqCount, paths.beq, extraBytes_.data(), k, beqCount == 0)) {
            readError = true;
            break;
        }
        position += uint64_t(k) * kSectorBytes;
        Progress(position);
        if (!state_.Poll()) {
            dat.Close();
            return PartEnd::Stopped;
        }
        if (*got % kSectorBytes != 0) {
            sourceEnded = true;
            break;
        }
    }
    bool kept = false;
    if (readError) {
        errors.kind = 7;
        errors.position = static_cast<uint32_t>(position);
        kept = report_.AskKeepAfterReadError();
        if (!kept) {
            LogCardReadError(7, position, part.name);
            dat.Close();
            files_.Drop(index);
            return PartEnd::ReadErrorDropped;
        }
    }
    // A part that read its whole budget cannot tell whether the sample file goes on: the next
    // part's first block is read now, so a file that ends right here ends this part's reading.
    if (!readError && !sourceEnded && index + 1 < job_.parts.size()) {
        const uint64_t next = std::min<uint64_t>(Budget(done_ + position), BlockBytes());
        if (next == 0) {
            sourceEnded = true;
        } else {
            ahead_ = ReadBlock(static_cast<size_t>(next));
            sourceEnded = *ahead_ && **ahead_ < kSectorBytes;
        }
    }
    bool ok = true;
    // Where the reading ends, the baseline filter's delayed end is made up. A part boundary
    // inside the reading stays where it is; a part that got nothing gains nothing.
    const bool readingEnds = index + 1 == job_.parts.size() || kept || sourceEnded;
    if (readingEnds && !first)
        if (const uint32_t d = filters_.FlushTail(channels_.data())) ok = Store(dat, d, cap, stored);
    ok = FinishUpsampling(dat) && ok;
    ok = dat.Close() && ok;
    if (sectorBytes_ && beqCount > 0)
        WriteBeqFileHeader(paths.beq, static_cast<uint16_t>(fps_ * 1000 / job_.rate), beqCount, startVoltage_,
                           endVoltage_);
    if (index == 0) ConvertSideFiles(part);
    LogCardReadError(errors.kind, errors.position, part.name);
    // A part that got no samples holds no recording.
    if (stored == 0) ok = false;
    if (ok) ok = SavePaceMarks(paths.pac, stored);
    if (ok) ok = fs::exists(ToPath(paths.dat), ec);
    if (!ok) {
        files_.Drop(index);
        return PartEnd::Failed;
    }
    part.samplesPerChannel = stored * factor_;
    importLeft_ -= stored;
    framesStored_ += stored;
    done_ += position;
    return kept ? PartEnd::ReadErrorKept : PartEnd::Complete;
}

AcquisitionOutcome FileReading::Run() {
    AcquisitionOutcome out;
    const auto layout = ss::ChooseLayout(job_.recordChannels, job_.formatCode);
    if (!layout || job_.rate == 0) {
        if (!layout) KernelErrorPrintf(u"Unsupported LeadCount!Lead=%d", job_.recordChannels);
        out.resultCode = kAcqUnsupported;
        return out;
    }
    if (job_.plan.resultCode != 0) {
        out.resultCode = job_.plan.resultCode;
        return out;
    }
    if (job_.parts.empty()) return out;
    layout_ = *layout;
    const auto& info = ss::Info(layout_);
    out.samplesPerSector = info.samplesPerSector;
    out.storedChannels = info.channels;
    sc_ = info.channels;
    fps_ = info.framesPerSector;
    kc_ = job_.recordChannels == 12 ? 8u : static_cast<uint32_t>(job_.recordChannels);
    factor_ = job_.rate == 100 ? 2 : 1;
    context_.samplesPerSector = info.samplesPerSector;
    context_.sectorCheckSeed = job_.checkSeed;
    context_.ResetCounters();

    const uint32_t logFlags = job_.logRecord ? os::LoadU32(job_.logRecord + lf::kFileFlags) : 0;
    const bool files = job_.cardFiles && job_.logRecord;
    motionFile_ = files && (logFlags & lf::kFileFlagMotion);
    eventFile_ = files && (logFlags & lf::kFileFlagEvents);
    sectorBytes_ = layout_ == ss::SmpLayout::Packed12 && (logFlags & lf::kFileFlagSectorByte);
    motionBytes_ = !sectorBytes_ && (logFlags & lf::kFileFlagMotion) && (logFlags & lf::kFileFlagMotionBeq);
    if (job_.logRecord) {
        startVoltage_ = job_.logRecord[lf::kBatteryStart];
        endVoltage_ = job_.logRecord[lf::kBatteryEnd];
    }
    share_ = motionFile_ ? 97.0f : 100.0f;
    if (eventFile_) share_ -= 0.2f;
    if (files_.CacheOn()) share_ -= 50.0f;

    importLeft_ = job_.plan.samplesToImport;
    filters_.Setup(job_.notch, job_.baseline, job_.rate, kc_, job_.zeroLevel, importLeft_);
    skipLeft_ = filters_.Delay();
    total_ = job_.plan.bytesToRead;

    const size_t blockSectors = std::clamp<size_t>(job_.blockSectors, 1, ChannelBufferSet::kBlockSectors);
    // The filter's made-up end goes through the buffers like a block.
    const size_t blockFrames = std::max<size_t>(blockSectors * fps_, filters_.Delay());
    try {
        // Doubled frames need twice the room of a block's frames.
        buffers_ = std::make_unique<ChannelBufferSet>(static_cast<int>(sc_), blockFrames * kc_ * factor_);
        for (uint32_t ch = 0; ch < sc_; ++ch) channels_.push_back(buffers_->Channel(static_cast<int>(ch)));
        if (factor_ == 2) {
            upsamplers_.assign(kc_, UpsamplerByTwo(job_.paceMarks));
            upsampled_.assign(kc_, std::vector<uint16_t>(2 * blockFrames + UpsamplerByTwo::kFinishMax));
        }
        if (sectorBytes_) extraBytes_.resize(blockSectors);
    } catch (const std::exception&) {
        out.resultCode = kAcqFailed;
        return out;
    }

    const uint32_t filterFlags = SetRecordFilterFlags(0, job_.notch, filters_.BaselineOn());
    const uint32_t sideFlags = (motionFile_ ? kRecordFlagMotion : 0) |
                               (sectorBytes_ || motionBytes_ ? kRecordFlagSideBytes : 0) |
                               (eventFile_ ? kRecordFlagEvents : 0) | (factor_ == 2 ? kRecordFlagHalfRate : 0);
    out.recordFlagsSet = filterFlags | sideFlags;
    out.recordFlagsCleared = (kRecordFlagNotch50 | kRecordFlagNotch60 | kRecordFlagBaseline | kRecordFlagMotion |
                              kRecordFlagSideBytes | kRecordFlagEvents) &
                             ~out.recordFlagsSet;

    acq::ReadAllParts(
        job_.parts, [this](size_t i, AcquisitionPart& part) { return ReadPart(i, part); }, files_, report_, context_,
        false, [this] { return progress_ * share_ / 100.0f; }, out);
    return out;
}

}  // namespace

void RunFileAcquisition(const FileAcquisitionJob& job, ISectorSource& source, IAcquisitionReport& report,
                        ReadStateWord& state, CardReadingContext& context, AcquisitionOutcome& out) {
    acq::RunReading<FileReading>(job, source, report, state, context, out);
}

void AcquisitionThread::Start(FileAcquisitionJob job, std::unique_ptr<ISectorSource> source,
                              IAcquisitionReport& report, ReadStateWord& state, CardReadingContext& context) {
    Join();
    fileJob_ = std::move(job);
    Launch(std::move(source),
           [this, &report, &state, &context] { RunFileAcquisition(fileJob_, *source_, report, state, context, outcome_); });
}

}  // namespace card
