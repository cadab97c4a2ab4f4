#include "cardgen/record_card.h"

#include <fcntl.h>
#include <unistd.h>

#include "cardlib/card_info_format.h"
#include "cardlib/plexmod.h"
#include "os/bytes.h"
#include "os/unique_fd.h"

namespace cardgen {

namespace {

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
    if (!readInfo || !writeInfo || !readInfo(fd.get(), info, 0) || os::LoadU32(info + ci::kTagOffset) != ci::kTag)
        return std::nullopt;
    EncodedSectors rec = EncodeAreaRecording(ecg, options.leadValue, options.faults);
    if (rec.truth.sectors == 0 || rec.bytes.size() > kAreaWindowBytes) return std::nullopt;
    if (!WriteAll(fd.get(), rec.bytes.data(), rec.bytes.size(), kAreaWindowOffset)) return std::nullopt;

    os::StoreU32(info + ci::kRecordedLength, rec.truth.sectors);
    info[ci::kState] = ci::kStateRecorded;
    os::StoreU16(info + ci::kSampleRate, static_cast<uint16_t>(ecg.sampleRate));
    info[ci::kLeadValue] = static_cast<uint8_t>(options.leadValue);
    info[ci::kRecorderType] = '0';
    os::StoreU16(info + ci::kEventCount, static_cast<uint16_t>(rec.truth.eventSectors.size()));
    info[ci::kBatteryStart] = ecg.startVoltage;
    info[ci::kBatteryEnd] = ecg.endVoltage;
    uint32_t flags = os::LoadU32(info + ci::kRecordingFlags);
    flags = options.motionFlag ? flags | ci::kRecordingFlagMotion : flags & ~ci::kRecordingFlagMotion;
    os::StoreU32(info + ci::kRecordingFlags, flags);
    if (!writeInfo(fd.get(), info, 0) || ::fsync(fd.get()) != 0) return std::nullopt;
    return std::move(rec.truth);
}

}  // namespace cardgen
