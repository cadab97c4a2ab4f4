/*
 * Reads a card's area sectors on a worker thread and writes them as one or more record parts.
 * AreaReading::Run checks the job, sets up buffers, decoder and filters, then hands ReadPart to
 * acq::ReadAllParts. Within a part each block passes through reading, decoding, filtering and
 * writing, with side bytes appended to a second file, and pace marks, motion and events are
 * finished after the last block. Decoder, filters and running totals are shared by all the parts,
 * so ReadPart resets what belongs to one part and advances the totals only when the part has
 * succeeded.
 */
#include "card/acquisition_engine.h"

#include "acquisition_filters.h"
#include "acquisition_part_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "card/area_sector_format.h"
#include "card/aux_file_format.h"
#include "card/aux_files.h"
#include "card/channel_buffer_set.h"
#include "card/sector_decoder.h"
#include "core/debuglog.h"
#include "core/eventlog.h"
#include "core/timetext.h"
#include "cardlib/card_info_format.h"
#include "os/bytes.h"
#include "os/clock.h"
#include "os/unique_fd.h"
#include "records/record_info.h"
#include "ui/language.h"
#include "ui/res_string.h"

namespace card {

namespace as = card::area_sector;
namespace fs = std::filesystem;

namespace {
constexpr int32_t kReadLineTimeFormat = 7;
constexpr uint16_t kChineseLanguageId = 2052;
}  // namespace

// Short reads are repeated until n bytes are there or the source ends, so a result below n means
// the end, while nullopt means a read error. The limit of 1u << 30 per call keeps the cast to 32
// bits lossless.
std::optional<size_t> CFileSectorSource::Read(void* out, size_t n) {
    try {
        size_t done = 0;
        auto* p = static_cast<uint8_t*>(out);
        while (done < n) {
            const uint32_t got = file_.Read(p + done, static_cast<uint32_t>(std::min<size_t>(n - done, 1u << 30)));
            if (got == 0) break;
            done += got;
        }
        return done;
    } catch (const CFileException&) {
        return std::nullopt;
    }
}

void LogCardReadError(int state, uint64_t position, std::u16string_view name) {
    if (state == SectorDecoder::kStateNoError) return;
    DebugPrintf(u"Holter Data ReadError! ErrorCode=0x%04x!\r\n", state);
    DebugPrintf(u"FileName=%s,ErrorPos=0x%08X\r\n", name, static_cast<uint32_t>(position));
}

void LogReadCardLine(const RecordInfo* record, int cardKind, std::u16string_view name) {
    std::u16string text = u"RecInfo=";
    text += name;
    if (record) {
        text += u',';
        text += FormatTimeText(ui::GetDateTimeFormatString(kReadLineTimeFormat), os::LocalTime(record->startTime));
        // The patient's name enters the log line only when the program runs in this language.
        if (ui::GetCurrentLanguageId() == kChineseLanguageId) {
            text += u',';
            text += record->GetPatientName();
        }
    }
    if (cardKind == 2) EvtLogPrintf(u"Read ZIZE_Card!%s", text);
    else if (cardKind == 3) EvtLogPrintf(u"Read VUZO_Card!%s", text);
    else EvtLogPrintf(u"Read Card!%s", text);
}

namespace {

using acq::DatWriter;
using acq::kSectorBytes;
using acq::PartEnd;
using acq::PartPaths;
using acq::PathsOf;

// The job's fault hook can make a named step fail; false is handled like a real failure of that
// step.
bool Step(const AreaAcquisitionJob& job, AcqStep step) { return acq::Step(job.fault, step); }

// One object serves one reading. It holds references to the job, source, report, state and
// context, which must all outlive Run.
class AreaReading {
public:
    AreaReading(const AreaAcquisitionJob& job, ISectorSource& source, IAcquisitionReport& report,
                ReadStateWord& state, CardReadingContext& context)
        : job_(job), source_(source), report_(report), state_(state), context_(context), files_(job.parts, job.cache) {}

    AcquisitionOutcome Run();

private:
    PartEnd ReadPart(size_t index, AcquisitionPart& part);
    bool WriteFrames(DatWriter& dat, uint32_t frames, uint64_t& partFrames, uint64_t cap);
    std::optional<size_t> ReadBlock(size_t want);

    const AreaAcquisitionJob& job_;
    ISectorSource& source_;
    IAcquisitionReport& report_;
    ReadStateWord& state_;
    CardReadingContext& context_;

    as::AreaLayout layout_{};
    uint32_t channels_ = 0;
    uint32_t perSector_ = 0;  // samples per channel in one sector
    std::unique_ptr<ChannelBufferSet> buffers_;
    std::unique_ptr<SectorDecoder> decoder_;
    acq::ReadingFilters filters_;
    int delay_ = 0;
    uint64_t done_ = 0;                       // bytes of the earlier parts
    uint64_t framesImported_ = 0;
    // The percentage of the progress bar that reading the sectors may fill; the remainder is left
    // for the work around it.
    float share_ = 100;
    float progress_ = 0;  // the last value reported
    acq::PartFileSet files_;
    // Set while the part's first delay_ frames, which the filters' delay puts ahead of the real
    // signal, are still being dropped; skipped_ counts them across blocks.
    bool skipDelayPending_ = false;
    uint64_t skipped_ = 0;
};

std::optional<size_t> AreaReading::ReadBlock(size_t want) {
    if (!Step(job_, AcqStep::BlockRead)) return std::nullopt;
    return source_.Read(buffers_->ReadBuffer(), want);
}

// Drops the filter delay at the part's start, then cuts at cap. With a delay of 100 and blocks of
// 80 frames, the first block is skipped whole, and the second loses 20 and keeps 60. Once cap is
// reached nothing more is written and the result is still true; false means that interleaving or
// writing failed.
bool AreaReading::WriteFrames(DatWriter& dat, uint32_t frames, uint64_t& partFrames, uint64_t cap) {
    const uint32_t values = InterleaveChannels(*decoder_, job_.leadValue, frames);
    if (values != frames * channels_) return false;
    uint64_t skipFrames = 0;
    if (skipDelayPending_) {
        skipFrames = std::min<uint64_t>(frames, uint64_t(delay_) - skipped_);
        skipped_ += skipFrames;
        if (skipped_ >= uint64_t(delay_)) skipDelayPending_ = false;
    }
    uint64_t keep = frames - skipFrames;
    keep = std::min(keep, cap > partFrames ? cap - partFrames : 0);
    if (keep == 0) return true;
    if (!Step(job_, AcqStep::Flush)) return false;
    if (!dat.Append(decoder_->interleave + skipFrames * channels_, keep * channels_)) return false;
    partFrames += keep;
    return true;
}


// On failure the part's files are dropped here, except when the data file cannot be opened; a stop
// just closes the data file. The part's sample count and the totals change only on the way out
// with Complete or ReadErrorKept.
PartEnd AreaReading::ReadPart(size_t index, AcquisitionPart& part) {
    PartPaths paths;
    std::error_code ec;
    if (!files_.Begin(index, paths)) {
        files_.Drop(index);
        return PartEnd::Failed;
    }
    LogReadCardLine(job_.record, job_.cardKind, part.name);

    const ReadingPlan& plan = job_.plan;
    // A plan of 1000 sectors with 400 to a part gives 400, 400 and 200. The inner min keeps the
    // unsigned subtraction from wrapping when done_ has passed the plan.
    const uint64_t partBytes = std::min(plan.bytesToRead - std::min(done_, plan.bytesToRead),
                                        plan.split.bytesPerPart ? plan.split.bytesPerPart : plan.bytesToRead);
    const uint64_t remainingImport = plan.samplesToImport - std::min(framesImported_, plan.samplesToImport);
    // What this part must hold: every sample of its sectors, unless the reading's end comes first.
    uint64_t cap = std::min(partBytes / kSectorBytes * perSector_, remainingImport);
    if (index + 1 == job_.parts.size() && job_.parts.size() > 1 && plan.split.lastPartSamples)
        cap = std::min(cap, plan.split.lastPartSamples);

    // The decoder outlives the part, so marks, events and error state left by the previous part
    // would otherwise end up in this one's files.
    decoder_->sideBytes.SetLength(0);
    decoder_->paceMarks.SetLength(0);
    decoder_->events.clear();
    decoder_->sideByteCount = 0;
    decoder_->partByteOffset = 0;
    decoder_->state = SectorDecoder::kStateNoError;
    decoder_->lastFailurePosition = -1;
    // The header goes into the buffer ahead of any side bytes and so reaches the file first. Rate,
    // channels and voltages are passed later, to FinishBeqFile.
    WriteAuxFileHeader(decoder_->sideBytes, 0, 0, 0, 0);
    // Each part is filtered afresh and makes up its own delayed end.
    filters_.ForgetTail();
    skipDelayPending_ = delay_ > 0;
    skipped_ = 0;

    DatWriter dat;
    if (!dat.Open(ToPath(paths.dat))) return PartEnd::Failed;
    uint64_t offset = 0;
    uint64_t partFrames = 0;
    bool firstBlock = true;
    bool readError = false;
    // A block never exceeds what the read buffer holds, whatever the job asks for.
    const size_t blockBytes = std::min(job_.blockSectors, ChannelBufferSet::kBlockSectors) * kSectorBytes;
    while (offset < partBytes) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(partBytes - offset, blockBytes));
        const auto got = ReadBlock(want);
        if (!got) {
            // With nothing decoded yet there is nothing to keep, so the part fails without asking
            // the operator.
            if (firstBlock) {
                dat.Close();
                files_.Drop(index);
                return PartEnd::Failed;
            }
            readError = true;
            break;
        }
        // Only whole sectors are decoded; less than one sector counts as the end of the source.
        const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(*got, want) / kSectorBytes);
        if (k == 0) {
            // The source ended before the card said it would: as a failed read.
            if (firstBlock) {
                dat.Close();
                files_.Drop(index);
                return PartEnd::Failed;
            }
            readError = true;
            break;
        }
        decoder_->blockSampleIndex = 0;
        DecodeCardSectors(*decoder_, layout_, buffers_->ReadBuffer(), k);
        const uint32_t n = k * perSector_;
        filters_.Filter(decoder_->channels, n, firstBlock);
        firstBlock = false;
        // A failed write takes the same path as a failed read: the operator is asked, and offset
        // still points at the start of this block.
        if (!WriteFrames(dat, n, partFrames, cap)) {
            readError = true;
            break;
        }
        if (decoder_->sideBytes.GetLength() > 0 && !decoder_->sideBytes.AppendToFile(paths.beq)) {
            readError = true;
            break;
        }
        offset += uint64_t(k) * kSectorBytes;
        decoder_->partByteOffset = static_cast<uint32_t>(offset);
        // Reading ends at 99 % of its share. Half the bytes give 49.5, which a share of 46.8 turns
        // into about 23.2 on the bar.
        const float fraction = plan.bytesToRead ? float(double(done_ + offset) * 99.0 / double(plan.bytesToRead)) : 99.0f;
        progress_ = fraction * share_ / 100.0f;
        report_.OnProgress(progress_);
        if (!state_.Poll()) {
            dat.Close();
            return PartEnd::Stopped;
        }
    }
    bool kept = false;
    if (readError) {
        decoder_->state = 7;
        decoder_->lastFailurePosition = static_cast<int32_t>(offset);
        // The reading thread waits here for the answer. If the part is kept, the tail and the side
        // files are still finished below, and state 7 is logged there.
        kept = report_.AskKeepAfterReadError();
        if (!kept) {
            LogCardReadError(7, offset, part.name);
            dat.Close();
            files_.Drop(index);
            return PartEnd::ReadErrorDropped;
        }
    }
    // The delayed tail, for what the blocks left of the cap.
    if (const uint32_t d = partFrames ? filters_.FlushTail(decoder_->channels) : 0) {
        skipDelayPending_ = false;
        // The tail replaces the frames skipped at the start: with a cap of 10000 and a delay of
        // 100, full blocks yield 9900 and the tail adds the last 100.
        if (!WriteFrames(dat, d, partFrames, cap)) {
            dat.Close();
            files_.Drop(index);
            return PartEnd::Failed;
        }
    }
    bool ok = dat.Close();
    // A part that ends short of its planned samples lost data on the way: unless the operator
    // kept a broken reading, that is a failure, not a shorter record.
    if (!kept && partFrames != cap) ok = false;
    FinishBeqFile(*decoder_, paths.beq, static_cast<int>(job_.rate), static_cast<int>(channels_), job_.startVoltage,
                  job_.endVoltage);
    // Motion data is converted once, after the first part. Success gives back the 3 % that Run
    // held out of the share, so 96.8 becomes 99.8 for later parts.
    if (index == 0 && ConvertAreaMotionData(*decoder_)) share_ += 3;
    if (job_.cardInfo)
        WriteAreaEventFile(*decoder_, part.folder, static_cast<int>(job_.rate), static_cast<int>(channels_),
                           job_.cardInfo, part.name);
    // A failure position of -1 means none and is logged as 0; without an error state nothing is
    // logged at all.
    LogCardReadError(decoder_->state, decoder_->lastFailurePosition < 0 ? 0 : uint64_t(decoder_->lastFailurePosition),
                     part.name);
    if (ok && job_.paceMarks) ok = Step(job_, AcqStep::PaceSave) && SavePaceFile(*decoder_, paths.pac);
    if (ok) ok = fs::exists(ToPath(paths.dat), ec);
    if (!ok) {
        files_.Drop(index);
        return PartEnd::Failed;
    }
    // The next part takes its sample limit from framesImported_ and its byte limit and progress
    // from done_, so both must advance before it starts.
    part.samplesPerChannel = partFrames;
    framesImported_ += partFrames;
    done_ += offset;
    return kept ? PartEnd::ReadErrorKept : PartEnd::Complete;
}

// Each check returns early with out as filled so far. Layout figures are stored before rate and
// plan are judged, so the caller gets them even when those are refused.
AcquisitionOutcome AreaReading::Run() {
    AcquisitionOutcome out;
    const auto layout = as::LayoutForLeadValue(job_.leadValue);
    if (!layout) {
        KernelErrorPrintf(u"Unsupported LeadCount!Lead=%d", job_.leadValue);
        out.resultCode = kAcqUnsupported;
        return out;
    }
    // The check compares with the character '0', not the number 0, and is skipped when the job has
    // no card info.
    if (job_.cardInfo && job_.cardInfo[plexmod::cardinfo::kRecorderType] != '0') {
        KernelErrorPrintf(u"Unsupported SMPFileFormat!Format=%d", int(job_.cardInfo[plexmod::cardinfo::kRecorderType]));
        out.resultCode = kAcqUnsupported;
        return out;
    }
    layout_ = *layout;
    channels_ = as::Info(layout_).channels;
    perSector_ = as::Info(layout_).samplesPerChannel;
    out.samplesPerSector = as::Info(layout_).SamplesPerSector();
    out.storedChannels = channels_;
    if (job_.rate == 0 || job_.plan.resultCode != 0) {
        out.resultCode = job_.rate == 0 ? kAcqUnsupported : job_.plan.resultCode;
        return out;
    }
    if (job_.parts.empty()) return out;
    context_.samplesPerSector = as::Info(layout_).SamplesPerSector();
    context_.ResetCounters();
    try {
        buffers_ = std::make_unique<ChannelBufferSet>(static_cast<int>(channels_));
    } catch (const std::exception&) {
        return out;
    }
    decoder_ = std::make_unique<SectorDecoder>(*buffers_, context_);
    decoder_->sideBytesOn = decoder_->eventsOn = decoder_->checkOn = true;
    decoder_->paceMarksOn = job_.paceMarks;
    decoder_->motionDataOn = job_.motionData;
    // Motion data holds back 3 % and the cache 50 %: with both, 97 - 0.2 - 50 leaves 46.8; with
    // neither, 99.8.
    share_ = (job_.motionData ? 97.0f : 100.0f) - 0.2f - (files_.CacheOn() ? 50.0f : 0.0f);

    filters_.Setup(job_.notch, job_.baseline, job_.rate, channels_, job_.zeroLevel, job_.plan.samplesToImport);
    // Asked of the filters after Setup rather than taken from the job, so the record's flags tell
    // what was really applied.
    const bool baselineUsed = filters_.BaselineOn();
    delay_ = static_cast<int>(filters_.Delay());
    const uint32_t filterFlags = SetRecordFilterFlags(0, job_.notch, baselineUsed);
    out.recordFlagsSet = filterFlags | kRecordFlagSideBytes | kRecordFlagEvents |
                         (job_.motionData ? kRecordFlagMotion : 0);
    // Names the filter bits the new record must lose. If filterFlags holds just
    // kRecordFlagNotch50, the 60 Hz and baseline bits are cleared, so settings from an earlier use
    // of the flags do not survive.
    out.recordFlagsCleared = ((kRecordFlagNotch50 | kRecordFlagNotch60 | kRecordFlagBaseline) & ~filterFlags) |
                             (job_.motionData ? 0 : kRecordFlagMotion);

    acq::ReadAllParts(
        job_.parts, [this](size_t i, AcquisitionPart& part) { return ReadPart(i, part); }, files_, report_, context_,
        true, [this] { return progress_; }, out);
    return out;
}

}  // namespace

void RunAreaAcquisition(const AreaAcquisitionJob& job, ISectorSource& source, IAcquisitionReport& report,
                        ReadStateWord& state, CardReadingContext& context, AcquisitionOutcome& out) {
    acq::RunReading<AreaReading>(job, source, report, state, context, out);
}

// Joins first because a running reading still uses job_, source_ and outcome_. Report, state and
// context are captured by reference and must live until the thread has been joined.
void AcquisitionThread::Start(AreaAcquisitionJob job, std::unique_ptr<ISectorSource> source,
                              IAcquisitionReport& report, ReadStateWord& state, CardReadingContext& context) {
    Join();
    job_ = std::move(job);
    Launch(std::move(source),
           [this, &report, &state, &context] { RunAreaAcquisition(job_, *source_, report, state, context, outcome_); });
}

// Source and outcome are set before the thread exists, so it needs no lock to see them. An earlier
// thread must have been joined: assigning over a joinable std::thread terminates the program.
void AcquisitionThread::Launch(std::unique_ptr<ISectorSource> source, std::function<void()> run) {
    source_ = std::move(source);
    outcome_ = {};
    thread_ = std::thread(std::move(run));
}

// Harmless before the first start and when repeated. The outcome is complete once this returns.
void AcquisitionThread::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace card
