/*
 * Builds the three kinds of blank card image. Each Make function plans a FAT16 geometry, queues
 * files in a Fat16Writer and has WriteImage create the image; the two whole-card kinds then get
 * their area records written over it at raw sectors. That order is required, because WriteImage
 * truncates the file and WriteAt needs one that exists. A failed step returns false and leaves on
 * disk whatever was already written.
 */
#include "cardgen/cardgen.h"

#include <algorithm>
#include <cstring>

#include "cardgen/fat16_writer.h"
#include "cardlib/card_info_format.h"
#include "cardlib/control_file_format.h"
#include "cardlib/history_format.h"
#include "cardlib/log_file_format.h"
#include "cardlib/parameter_file_format.h"
#include "cardlib/plexmod.h"
#include "os/bytes.h"

namespace fs = std::filesystem;

namespace cardgen {
namespace {

namespace area = plexmod::area;
namespace cardinfo = plexmod::cardinfo;

constexpr const char* kMessageFile = "MSG.TXT";
constexpr const char* kSettingsFile = "HMHLTR01.CFG";

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Any type other than 33 and 3, not just the default 2, falls back to the 01 name.
const char* SampleFileName(uint16_t type) {
    switch (type) {
        case 33: return "HMHLTR02.SMP";
        case 3: return "HMHLTR03.SMP";
        default: return "HMHLTR01.SMP";
    }
}

Sector Record(uint32_t head) {
    Sector s{};
    os::StoreU32(s.data(), head);
    SealAreaRecord(s);
    return s;
}

// The records every area card carries, in the raw numbering of the whole card.
bool WriteAreaRecords(const fs::path& wholeCard, const AreaCardSpec& spec) {
    // This record and the history header are sealed by hand, because their fields must be in place
    // before the CRC is taken.
    Sector parameter{};
    os::StoreU32(parameter.data() + area::kParameterFlags, spec.optionFlags);
    SealAreaRecord(parameter);
    Sector historyHeader{};
    os::StoreU32(historyHeader.data(), plexmod::history::kSignature);
    os::StoreU32(historyHeader.data() + plexmod::history::kIndex, 0xFFFFFFFFu);  // the next entry is 0
    SealAreaRecord(historyHeader);
    bool ok = WriteAreaCopies(wholeCard, area::kProbeZize.first, area::kProbeZize.second, Record(area::kSignatureZize)) &&
              WriteAreaCopies(wholeCard, area::kProbeVuzo.first, area::kProbeVuzo.second, Record(area::kSignatureVuzo)) &&
              WriteAreaCopies(wholeCard, area::kParameter.first, area::kParameter.second, parameter) &&
              WriteAreaCopies(wholeCard, area::kCardInfo.first, area::kCardInfo.second, BlankCardInfo(spec));
    // The history header is copied into one run of consecutive sectors, not the two runs
    // WriteAreaCopies uses.
    for (uint32_t i = 0; ok && i < plexmod::history::kHeaderCopies; ++i)
        ok = WriteAt(wholeCard, uint64_t{plexmod::history::kHeaderStart + i} * kSectorSize, historyHeader);
    return ok;
}

}  // namespace

std::string DriveMapLine(char letter, CardKind kind, const fs::path& image) {
    return std::string(1, letter) + ": " + (kind == CardKind::Files ? "image " : "disk ") + image.string();
}

void SealAreaRecord(Sector& record) {
    static const auto crc16 = plexmod::Bind<plexmod::ord::CardCrc16>();
    os::StoreU16(record.data() + area::kCrcOffset, crc16(record.data(), area::kCrcOffset, area::kCrcInitial));
}

// Stops at the first failed write, so some copies may then hold the new record and the others the
// old content.
bool WriteAreaCopies(const fs::path& wholeCard, uint32_t first, uint32_t second, const Sector& record) {
    for (uint32_t start : {first, second})
        for (uint32_t i = 0; i < area::kCopiesPerRun; ++i)
            if (!WriteAt(wholeCard, uint64_t{start + i} * kSectorSize, record)) return false;
    return true;
}

Sector BlankCardInfo(const AreaCardSpec& spec) {
    Sector r{};
    os::StoreU32(r.data() + cardinfo::kTagOffset, cardinfo::kTag);
    os::StoreU32(r.data() + 106, spec.recorderSerial);
    os::StoreU16(r.data() + cardinfo::kSampleRate, spec.sampleRate);
    r[cardinfo::kLeadValue] = spec.leadValue;
    r[cardinfo::kRecorderType] = spec.recorderType;
    os::StoreU32(r.data() + 340, spec.sdCardSerial);
    r[cardinfo::kState] = 2;  // the last recording was read back
    // Sealing comes last: a field changed afterwards needs another SealAreaRecord.
    SealAreaRecord(r);
    return r;
}

// The volume is sized from sampleBytes alone: the default 64 KiB is 128 sectors, 140 with the
// spare tenth, plus 2048 is 2188, so the 16384 minimum applies. Contents given in spec.files are
// not counted, and AddFile fails if they do not fit.
bool MakeFileCard(const fs::path& image, const FileCardSpec& spec) {
    // Room for the sample file and the small files, at least 8 MiB.
    const uint64_t wanted = std::max<uint64_t>(16384, uint64_t{spec.sampleBytes} / kSectorSize * 11 / 10 + 2048);
    if (wanted > UINT32_MAX) return false;
    auto geo = PlanFat16(static_cast<uint32_t>(wanted));
    if (!geo) return false;
    Fat16Writer fat(*geo);

    std::vector<uint8_t> parameter(512, 0);
    parameter[plexmod::param::kFirstByte] = 0x5A;
    os::StoreU16(&parameter[plexmod::param::kRecorderType], spec.recorderType);
    os::StoreU32(&parameter[plexmod::param::kOptionFlags], spec.optionFlags);
    std::vector<uint8_t> control(plexmod::cec::kSize, 0);
    os::StoreU32(control.data() + plexmod::cec::kCounter, 0xFFFFFFFFu);  // the next slot is 0
    // The tag and the LEAD setting follow twelveLead, but the sample file's name follows
    // recorderType, so a 12-lead card needs both set.
    os::StoreU32(control.data() + plexmod::cec::kFamilyTag,
                 spec.twelveLead ? plexmod::cec::kTagTwelveLead : plexmod::cec::kTagThreeChannel);
    std::vector<uint8_t> sample(spec.sampleBytes, 0);
    const char* lead = spec.twelveLead ? "C" : "3";

    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {plexmod::param::kFileName, parameter},
        {SampleFileName(spec.recorderType), sample},
        {kSettingsFile, Bytes(std::string("LENGTH:0\r\nPMDTN:0\r\nLEAD:") + lead + "\r\nSPEED:0")},
        {plexmod::logfile::kFileName, std::vector<uint8_t>(plexmod::logfile::kFileSize, 0)},
        {plexmod::cec::kFileName, control}};
    if (!spec.messageText.empty()) files.emplace_back(kMessageFile, Bytes(spec.messageText));
    for (const auto& given : spec.files) {
        // The match is case-sensitive while the volume's names are upper-cased: "msg.txt" would
        // not replace "MSG.TXT" but be queued beside it, and AddFile would then refuse the
        // duplicate.
        auto same = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == given.first; });
        if (same != files.end()) same->second = given.second;
        else files.push_back(given);
    }
    for (const auto& [name, data] : files)
        if (!data.empty() && !fat.AddFile(name, data)) return false;
    return fat.WriteImage(image);
}

bool MakeRawAreaCard(const fs::path& image, const AreaCardSpec& spec) {
    auto geo = PlanFat16(kRawCardVolumeSectors);
    if (!geo) return false;
    Fat16Writer fat(*geo);
    if (!spec.messageText.empty() && !fat.AddFile(kMessageFile, Bytes(spec.messageText))) return false;
    return fat.WriteImage(image, kWholeCardBytes) && WriteAreaRecords(image, spec);
}

bool MakeAreaImageCard(const fs::path& image, const AreaCardSpec& spec) {
    // 0x1CE000 + 0x1F8000 = 0x3C6000 sectors, exactly kWholeCardBytes. With 64-sector clusters the
    // data area starts at sector 576, so the area file begins at cluster 29561 and its 32256
    // clusters end on the volume's last one.
    const uint64_t sectors = kImageFileFirstSector + kImageFileBytes / kSectorSize;
    auto geo = PlanFat16(static_cast<uint32_t>(sectors), 64);
    if (!geo) return false;
    Fat16Writer fat(*geo);
    if (!spec.messageText.empty() && !fat.AddFile(kMessageFile, Bytes(spec.messageText))) return false;
    // This must follow the message file: clusters are handed out upwards only, and none are left
    // behind this run.
    if (!fat.AddFileAtSector(area::kImageFileName, kImageFileBytes, kImageFileFirstSector)) return false;
    return fat.WriteImage(image, kWholeCardBytes) && WriteAreaRecords(image, spec);
}

}  // namespace cardgen
