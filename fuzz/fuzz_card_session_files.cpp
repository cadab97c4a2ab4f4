// A card with files made from the input, found, read, marked and prepared through the card
// session (card_session_run.h). After the session's header, byte 0: bits 0-2 the recorder
// type of the blank card (the sample file's name), bit 3 the blank control file's 12-lead
// tag, bit 4 the pending hookup's check value made right (so the fuzzer reaches what it
// holds), bit 5 the blank card's files left out where their part is empty, bit 6 the last
// cluster in use freed in every copy of the allocation table (the chain of the card's last
// file broken: damage the card's writes refuse and the session reports), bit 7 the copies of
// the allocation table made to give the longest file two different chains (damage of the
// same kind). Then parts, each a
// 16-bit little-endian length and its bytes: the parameter file, the control file, the log
// records (from the control file's current slot on), the settings file, the patient file, the
// pending hookup, "MSG.TXT", then the session's parts.
#include <cstdint>
#include <string>
#include <vector>

#include "card/pending_hookup.h"
#include "card_fuzz_drive.h"
#include "card_session_run.h"
#include "card_volume_damage.h"
#include "cardgen/cardgen.h"
#include "cardlib/config_file_format.h"
#include "cardlib/control_file_format.h"
#include "cardlib/log_file_format.h"
#include "cardlib/parameter_file_format.h"
#include "core/checksum.h"
#include "fuzz_parts.h"
#include "os/bytes.h"

namespace {

constexpr uint16_t kRecorderTypes[8] = {2, 33, 3, 0, 1, 32, 7, 0x5A5A};
enum Part { kParameter, kControl, kLog, kSettings, kPatient, kPending, kMessage, kCardParts };

std::vector<uint8_t> Bytes(std::span<const uint8_t> part) { return {part.begin(), part.end()}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = fuzzsession::kHeaderBytes + 1;
    if (size < kHead || size > 128 * 1024) return 0;
    const uint8_t mode = data[fuzzsession::kHeaderBytes];
    const auto parts = fuzz::Parts(data + kHead, size - kHead, kCardParts + fuzzsession::kParts);

    cardgen::FileCardSpec spec;
    spec.recorderType = kRecorderTypes[mode & 7];
    spec.twelveLead = mode & 0x08;
    spec.sampleBytes = 8 * 512;
    const bool leaveOut = mode & 0x20;
    auto file = [&](const char* name, std::vector<uint8_t> bytes) {
        if (!bytes.empty() || leaveOut) spec.files.emplace_back(name, std::move(bytes));
    };
    file(plexmod::param::kFileName, Bytes(parts[kParameter]));
    file(plexmod::cec::kFileName, Bytes(parts[kControl]));
    file(plexmod::config::kFileName, Bytes(parts[kSettings]));
    // The log records where the control file says the current one is (a blank card's is 31).
    const uint32_t counter = parts[kControl].size() >= 4 ? os::LoadU32(parts[kControl].data()) : 0xFFFFFFFFu;
    std::vector<uint8_t> log(plexmod::logfile::kFileSize, 0);
    const size_t at = (counter & plexmod::cec::kSlotMask) * plexmod::logfile::kRecordSize;
    if (at + parts[kLog].size() > log.size()) log.resize(at + parts[kLog].size());
    std::copy(parts[kLog].begin(), parts[kLog].end(), log.begin() + static_cast<ptrdiff_t>(at));
    if (!parts[kLog].empty() || !leaveOut) spec.files.emplace_back(plexmod::logfile::kFileName, std::move(log));
    spec.files.emplace_back("HMPATR01.PTF", Bytes(parts[kPatient]));
    std::vector<uint8_t> pending = Bytes(parts[kPending]);
    if ((mode & 0x10) && pending.size() >= 4)
        os::StoreU32(pending.data() + pending.size() - 4, Crc32Update(0, pending.data(), pending.size() - 4));
    spec.files.emplace_back(card::kPendingHookupFile, std::move(pending));
    spec.files.emplace_back("MSG.TXT", Bytes(parts[kMessage]));

    const std::string image = fuzzcard::ScratchPath("files.img");
    if (!cardgen::MakeFileCard(image, spec) || ((mode & 0x40) && !fuzzcard::BreakLastChain(image)) ||
        ((mode & 0x80) && !fuzzcard::SplitCopies(image)))
        return 0;
    if (!fuzzcard::MapCard(cardgen::DriveMapLine('E', cardgen::CardKind::Files, image))) return 0;
    fuzzsession::Run(data, std::span(parts).subspan(kCardParts), image);
    return 0;
}
