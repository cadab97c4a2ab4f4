/*
 * Records a synthetic ECG onto a prepared card image, either as raw sectors in the area of a whole
 * card or as files on a FAT16 volume. Both ways first read what the preparation left on the card:
 * the info block, or the control file and the log record it points to. They then write the encoded
 * sectors, and put lengths, rates and flags into that block or record afterwards. For a volume,
 * FileCardHookedUp and FileCardRoomSeconds tell beforehand whether the recording can go on, and
 * RecordFileCard relies on its caller to ask them. RecordAreaCard and RecordFileCard hand back the
 * ground truth of what was encoded.
 */
#include "cardgen/record_card.h"

#include <fcntl.h>
#include <algorithm>
#include <unistd.h>

#include "card/card_area_reader.h"
#include "card/event_record_format.h"
#include "card/motion_sector_format.h"
#include "card/smp_sector_format.h"
#include "cardlib/card_info_format.h"
#include "cardlib/control_file_format.h"
#include "cardlib/log_file_format.h"
#include "cardlib/plexmod.h"
#include "os/bytes.h"
#include "os/fat16_layout.h"
#include "os/unique_fd.h"
// Cards with files are written through the shared FAT16 volume code.
#include "os/fat16_volume.h"

namespace cardgen {

namespace {

// pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. A return of 0
// counts as failure too, or the loop might never end.
bool WriteAll(int fd, const uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

}  // namespace

std::optional<GroundTruth> RecordAreaCard(const std::filesystem::path& wholeCard, const SyntheticEcg& ecg,
                                          const AreaRecordingOptions& options) {
    namespace ci = plexmod::cardinfo;
    os::UniqueFd fd(::open(wholeCard.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.ok()) return std::nullopt;
    const auto readInfo = plexmod::Bind<plexmod::ord::CardAreaReadInfo>();
    const auto writeInfo = plexmod::Bind<plexmod::ord::CardAreaWriteInfo>();
    uint8_t info[ci::kSize] = {};
    // The block read here is kept and written back at the end, so fields not set below keep their
    // values. Without the tag the card is not prepared for an area recording, and nothing is
    // written.
    if (!readInfo || !writeInfo || !readInfo(fd.get(), info, 0) || os::LoadU32(info + ci::kTagOffset) != ci::kTag)
        return std::nullopt;
    const uint32_t sectors = AreaRecordingSectors(ecg, options.leadValue, options.faults);
    // Widened to 64 bits before the multiplication: 8388608 sectors of 512 bytes would already
    // wrap to 0 in 32 bits.
    if (sectors == 0 || uint64_t{sectors} * 512 > card::kWholeCardWindowEnd - card::kWholeCardWindowStart)
        return std::nullopt;
    // Piece by piece, so a full card needs no more memory than one read block.
    constexpr uint32_t kPiece = 6144;
    GroundTruth truth;
    truth.sectors = sectors;
    // Sector numbers run through the whole recording: 10000 sectors go out as 6144 from sector 0
    // and 3856 from sector 6144. Events and pace positions come back counted from the start of the
    // recording, so the pieces are joined by appending.
    for (uint32_t first = 0; first < sectors; first += kPiece) {
        EncodedSectors piece = EncodeAreaSectors(ecg, options.leadValue, options.faults, first, std::min(kPiece, sectors - first));
        if (!WriteAll(fd.get(), piece.bytes.data(), piece.bytes.size(), card::kWholeCardWindowStart + uint64_t{first} * 512))
            return std::nullopt;
        GroundTruth& t = piece.truth;
        if (options.keepSamples) {
            truth.samples.resize(t.samples.size());
            for (size_t ch = 0; ch < t.samples.size(); ++ch)
                truth.samples[ch].insert(truth.samples[ch].end(), t.samples[ch].begin(), t.samples[ch].end());
        }
        truth.pace.insert(truth.pace.end(), t.pace.begin(), t.pace.end());
        truth.eventSectors.insert(truth.eventSectors.end(), t.eventSectors.begin(), t.eventSectors.end());
        truth.eventTimesMs.insert(truth.eventTimesMs.end(), t.eventTimesMs.begin(), t.eventTimesMs.end());
        truth.sideBytes.insert(truth.sideBytes.end(), t.sideBytes.begin(), t.sideBytes.end());
        truth.damagedSectors.insert(truth.damagedSectors.end(), t.damagedSectors.begin(), t.damagedSectors.end());
    }

    // The info block is changed once the sectors are written: a failed piece returns above and
    // leaves the block as it was.
    os::StoreU32(info + ci::kRecordedLength, sectors);
    info[ci::kState] = ci::kStateRecorded;
    os::StoreU16(info + ci::kSampleRate, static_cast<uint16_t>(ecg.sampleRate));
    info[ci::kLeadValue] = static_cast<uint8_t>(options.leadValue);
    info[ci::kRecorderType] = '0';
    os::StoreU16(info + ci::kEventCount, static_cast<uint16_t>(std::min<size_t>(truth.eventSectors.size(), 0xFFFF)));
    info[ci::kBatteryStart] = ecg.startVoltage;
    info[ci::kBatteryEnd] = ecg.endVoltage;
    uint32_t flags = os::LoadU32(info + ci::kRecordingFlags);
    flags = options.motionFlag ? flags | ci::kRecordingFlagMotion : flags & ~ci::kRecordingFlagMotion;
    os::StoreU32(info + ci::kRecordingFlags, flags);
    if (!writeInfo(fd.get(), info, 0) || ::fsync(fd.get()) != 0) return std::nullopt;
    return truth;
}

}  // namespace cardgen


namespace cardgen {

namespace {

// Looks up files of a volume by name through their 11-byte short names and hands out directory
// entry indexes. It borrows the volume, which must outlive it and have its FAT and root loaded
// first.
struct VolumeFile {
    os::Fat16Volume& volume;
    std::optional<size_t> Find(const char* name) {
        uint8_t n[11];
        if (!os::MakeShortName(name, n)) return std::nullopt;
        return volume.Find(n);
    }
    std::optional<size_t> FindOrCreate(const char* name) {
        if (auto i = Find(name)) return i;
        uint8_t n[11];
        if (!os::MakeShortName(name, n)) return std::nullopt;
        return volume.CreateEntry(n);
    }
    // The sample file a recorder writes: the first of its names the card holds.
    const char* SampleName() {
        for (const char* name : {"HMHLTR01.SMP", "HMHLTR02.SMP", "HMHLTR03.SMP"})
            if (Find(name)) return name;
        return nullptr;
    }
    bool Replace(const char* name, const std::vector<uint8_t>& data) {
        auto i = FindOrCreate(name);
        return i && volume.WriteFileAt(*i, 0, data.data(), data.size(), true);
    }
};

}  // namespace

// True when the control file's counter leads to a log record that carries the record tag. False
// also covers an image that cannot be opened or lacks one of the two files, so the caller cannot
// tell these cases apart.
bool FileCardHookedUp(const std::filesystem::path& volumeImage) {
    namespace cec = plexmod::cec;
    namespace lf = plexmod::logfile;
    auto volume = os::Fat16Volume::Open(os::RawDevice::Open(volumeImage.string(), false));
    if (!volume || !volume->LoadFat() || !volume->LoadRoot()) return false;
    VolumeFile files{*volume};
    const auto cecIndex = files.Find(cec::kFileName);
    const auto logIndex = files.Find(lf::kFileName);
    uint8_t header[cec::kSize];
    if (!cecIndex || !logIndex || !volume->ReadFileAt(*cecIndex, 0, header, sizeof header)) return false;
    // The counter is masked to a slot number, and slot 3 starts at 3 * kRecordSize. RecordFileCard
    // computes the same offset, so the two must stay in step.
    const uint64_t slotOffset = uint64_t{os::LoadU32(header + cec::kCounter) & cec::kSlotMask} * lf::kRecordSize;
    uint8_t log[lf::kRecordSize];
    return volume->ReadFileAt(*logIndex, slotOffset, log, sizeof log) && os::LoadU32(log + lf::kTag) == lf::kRecordTag;
}

std::optional<uint32_t> FileCardRoomSeconds(const std::filesystem::path& volumeImage, const SyntheticEcg& ecg,
                                            const FileRecordingOptions& options) {
    const auto layout = card::smp_sector::ChooseLayout(options.channels, options.formatCode);
    if (!layout || ecg.sampleRate == 0) return std::nullopt;
    auto volume = os::Fat16Volume::Open(os::RawDevice::Open(volumeImage.string(), false));
    if (!volume || !volume->LoadFat() || !volume->LoadRoot()) return std::nullopt;
    VolumeFile files{*volume};
    const os::FatGeometry& geo = volume->Geometry();
    const uint64_t cb = geo.ClusterBytes();
    uint64_t room = 0;
    for (uint32_t c = 2; c < geo.clusterLimit; ++c) room += volume->FatEntry(c) == os::fat::kFreeCluster;
    // The files the recording writes: the first sample file, which keeps its size when the
    // recording is shorter, and the motion and event files, which it replaces.
    const char* sampleName = files.SampleName();
    if (!sampleName) return std::nullopt;
    const uint64_t sampleFileBytes = os::LoadU32(volume->Entry(*files.Find(sampleName)) + os::fat::kFileSize);
    // Clusters these files hold now can be used again by the recording, so they count as room. A
    // missing file leaves the chain empty and adds nothing.
    for (const char* name : {sampleName, "HMHLTR01.XLD", "HMMISC01.USD"}) {
        const auto index = files.Find(name);
        std::vector<uint16_t> chain;
        if (index && !volume->FileChain(*index, chain)) return std::nullopt;
        room += chain.size();
    }
    // Rounds up to whole clusters: with 32768-byte clusters, 0 bytes take 0, 1 byte takes 1 and
    // 32769 bytes take 2.
    auto clusters = [cb](uint64_t bytes) { return (bytes + cb - 1) / cb; };
    // Just the duration changes in the copy, as the sector counts depend on duration and rate, not
    // on the beats. The event list keeps its full length, so room is reserved for events past the
    // shortened end as well.
    auto fits = [&](uint32_t seconds) {
        SyntheticEcg part = ecg;
        part.durationMs = seconds * 1000;
        const uint64_t samples = std::max<uint64_t>(
            sampleFileBytes, uint64_t{SampleFileSectors(part, *layout)} * card::smp_sector::kSectorSize);
        const uint64_t motion =
            part.motionRate ? uint64_t{MotionFileSectors(part)} * card::motion_sector::kSectorSize : 0;
        const uint64_t events = part.eventTimesMs.size() * card::event_record::kSize;
        return clusters(samples) + clusters(motion) + clusters(events) <= room;
    };
    constexpr uint32_t kWeek = 7 * 24 * 3600;
    uint32_t low = 0, high = kWeek;
    if (fits(high)) return high;
    // fits(low) is true or nothing fits; fits(high) is false.
    while (high - low > 1) {
        // Halving the 604800 s range takes about 20 steps. It relies on a longer recording never
        // needing less room; if not even one second fits, low is still 0.
        const uint32_t mid = low + (high - low) / 2;
        (fits(mid) ? low : high) = mid;
    }
    return low;
}

std::optional<FileCardRecording> RecordFileCard(const std::filesystem::path& volumeImage, const SyntheticEcg& ecg,
                                                const FileRecordingOptions& options) {
    namespace cec = plexmod::cec;
    namespace lf = plexmod::logfile;
    const auto layout = card::smp_sector::ChooseLayout(options.channels, options.formatCode);
    if (!layout || ecg.sampleRate == 0) return std::nullopt;
    auto volume = os::Fat16Volume::Open(os::RawDevice::Open(volumeImage.string(), true));
    if (!volume || !volume->LoadFat() || !volume->LoadRoot()) return std::nullopt;
    VolumeFile files{*volume};

    uint8_t header[cec::kSize];
    const auto cecIndex = files.Find(cec::kFileName);
    const auto logIndex = files.Find(lf::kFileName);
    if (!cecIndex || !logIndex || !volume->ReadFileAt(*cecIndex, 0, header, sizeof header)) return std::nullopt;
    // Seeds the check words of the sample and event files, so it must be read before either is
    // encoded.
    const uint16_t seed = os::LoadU16(header + cec::kRecordCount);
    const uint64_t slotOffset = uint64_t{os::LoadU32(header + cec::kCounter) & cec::kSlotMask} * lf::kRecordSize;
    uint8_t log[lf::kRecordSize];
    if (!volume->ReadFileAt(*logIndex, slotOffset, log, sizeof log)) return std::nullopt;
    const char* sampleName = files.SampleName();
    if (!sampleName) return std::nullopt;

    FileCardRecording out;
    out.seed = seed;
    EncodedSectors smp = EncodeSampleFile(ecg, *layout, seed, options.faults);
    // The log gets the full length even when stopAfter cuts the data: a 1000-sector recording
    // stopped after 100 has 100 encoded sectors and a log that says 1000.
    out.recordedSectors = SampleFileSectors(ecg, *layout);
    const auto sampleIndex = files.Find(sampleName);
    const bool shortFile = options.faults.stopAfter != UINT32_MAX;
    if (!volume->WriteFileAt(*sampleIndex, 0, smp.bytes.data(), smp.bytes.size(), shortFile)) return std::nullopt;

    EncodedSectors motion = EncodeMotionFile(ecg);
    // Without motion the old motion file is left alone, and the log's motion length, rate and flag
    // are cleared below instead.
    const bool hasMotion = motion.truth.sectors > 0;
    if (hasMotion && !files.Replace("HMHLTR01.XLD", motion.bytes))
        return std::nullopt;
    const bool hasEvents = !smp.truth.eventSectors.empty();
    if (hasEvents && !files.Replace("HMMISC01.USD", EncodeEventFile(smp.truth.eventSectors, seed))) return std::nullopt;

    for (size_t at : {lf::kLength1, lf::kLength2, lf::kLength3}) os::StoreU32(log + at, out.recordedSectors);
    log[lf::kState] = lf::kStateRecorded;
    os::StoreU16(log + lf::kRateGate, 16);
    os::StoreU16(log + lf::kSampleRate, static_cast<uint16_t>(ecg.sampleRate));
    os::StoreU32(log + lf::kFormatCode, static_cast<uint32_t>(options.formatCode));
    log[lf::kBatteryStart] = ecg.startVoltage;
    log[lf::kBatteryEnd] = ecg.endVoltage;
    os::StoreU32(log + lf::kMotionSectors, motion.truth.sectors);
    os::StoreU16(log + lf::kMotionRate, hasMotion ? ecg.motionRate : 0);
    os::StoreU16(log + lf::kEventLimit, static_cast<uint16_t>(smp.truth.eventSectors.size()));
    // Cleared first, so that flags of an earlier recording do not survive; the other bits stay as
    // the log had them.
    uint32_t flags = os::LoadU32(log + lf::kFileFlags) &
                     ~(lf::kFileFlagMotion | lf::kFileFlagSectorByte | lf::kFileFlagMotionBeq | lf::kFileFlagEvents);
    if (hasMotion) flags |= lf::kFileFlagMotion;
    // Packed12 is the layout in which EncodeSampleFile writes a side byte, so the option is
    // ignored for the others.
    if (options.sectorBytes && *layout == card::smp_sector::SmpLayout::Packed12) flags |= lf::kFileFlagSectorByte;
    if (options.motionBeq && hasMotion) flags |= lf::kFileFlagMotionBeq;
    if (hasEvents) flags |= lf::kFileFlagEvents;
    os::StoreU32(log + lf::kFileFlags, flags);
    if (!volume->WriteFileAt(*logIndex, slotOffset, log, sizeof log, false) || !volume->FlushFat() ||
        !volume->FlushRoot())
        return std::nullopt;
    out.samples = std::move(smp.truth);
    out.motion = std::move(motion.truth);
    return out;
}

}  // namespace cardgen
