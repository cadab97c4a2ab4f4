// An area card made from the input, found, read, marked and prepared through the card session
// (card_session_run.h). After the session's header, byte 0: bit 0 an area image card (the
// area in the volume's "ZIZE.BIN") instead of a raw area card, bit 1 the information record
// sealed with its check value, bit 2 the parameter record sealed, bit 3 the data blob given
// the header of its data, bit 4 a pending hookup in the blob given its right check value
// (so the fuzzer reaches what such records hold), bit 5 only the first run of the record's
// copies written (the second keeps the blank card's), bit 6 the card's file system damaged as
// no stopped write leaves it: with bit 7 clear the chain of "MSG.TXT" broken (the input is
// skipped when the card has no message), with bit 7 the copies of the allocation table made
// to give the longest file (an image card's "ZIZE.BIN") two different chains. Then parts, each a 16-bit
// little-endian length and its bytes: the information record and the parameter record
// (each laid over the blank card's), the blob's data (with bit 3) or its whole run as stored,
// "MSG.TXT", then the session's parts.
#include <cstdint>
#include <string>
#include <vector>

#include "card_fuzz_drive.h"
#include "card_session_run.h"
#include "card_volume_damage.h"
#include "cardgen/cardgen.h"
#include "cardgen/fat16_writer.h"
#include "cardlib/area_blob_format.h"
#include "cardlib/card_info_format.h"
#include "cardlib/plexmod.h"
#include "core/checksum.h"
#include "fuzz_parts.h"
#include "os/bytes.h"

namespace {

namespace area = plexmod::area;
enum Part { kInfo, kParameter, kBlob, kMessage, kCardParts };

cardgen::Sector Overlay(cardgen::Sector record, std::span<const uint8_t> part, bool seal) {
    std::copy_n(part.begin(), std::min(part.size(), record.size()), record.begin());
    if (seal) cardgen::SealAreaRecord(record);
    return record;
}

bool WriteCopies(const std::string& image, area::TwinRun run, const cardgen::Sector& record, bool firstRunOnly) {
    if (firstRunOnly) run.second = run.first;
    return cardgen::WriteAreaCopies(image, run.first, run.second, record);
}

std::vector<uint8_t> BlobRun(std::span<const uint8_t> part, bool header, bool sealPending) {
    std::vector<uint8_t> data(part.begin(), part.end());
    if (sealPending && data.size() >= 4)
        os::StoreU32(data.data() + data.size() - 4, Crc32Update(0, data.data(), data.size() - 4));
    if (!header) return data;
    static const auto crc16 = plexmod::Bind<plexmod::ord::CardCrc16>();
    const auto length = static_cast<uint32_t>(data.size());
    std::vector<uint8_t> run(plexmod::blob::RunBytes(length), 0);
    os::StoreU32(run.data() + plexmod::blob::kTagOffset, plexmod::blob::kTag);
    os::StoreU32(run.data() + plexmod::blob::kHeaderSizeOff, plexmod::blob::kHeaderSize);
    os::StoreU32(run.data() + plexmod::blob::kLength, length);
    os::StoreU16(run.data() + plexmod::blob::kDataCrc, crc16(data.data(), length, area::kCrcInitial));
    os::StoreU16(run.data() + area::kCrcOffset, crc16(run.data(), area::kCrcOffset, area::kCrcInitial));
    std::copy(data.begin(), data.end(), run.begin() + plexmod::blob::kHeaderSize);
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = fuzzsession::kHeaderBytes + 1;
    if (size < kHead || size > 128 * 1024) return 0;
    const uint8_t mode = data[fuzzsession::kHeaderBytes];
    const auto parts = fuzz::Parts(data + kHead, size - kHead, kCardParts + fuzzsession::kParts);

    cardgen::AreaCardSpec spec;
    spec.messageText.assign(parts[kMessage].begin(), parts[kMessage].end());
    const bool imageCard = mode & 0x01;
    const std::string image = fuzzcard::ScratchPath("area.img");
    if (!(imageCard ? cardgen::MakeAreaImageCard(image, spec) : cardgen::MakeRawAreaCard(image, spec))) return 0;
    // The blank card's records, each changed by its part.
    cardgen::Sector parameter{};
    os::StoreU32(parameter.data() + area::kParameterFlags, spec.optionFlags);
    cardgen::SealAreaRecord(parameter);
    const bool firstRunOnly = mode & 0x20;
    if (!WriteCopies(image, area::kCardInfo, Overlay(cardgen::BlankCardInfo(spec), parts[kInfo], mode & 0x02),
                     firstRunOnly) ||
        !WriteCopies(image, area::kParameter, Overlay(parameter, parts[kParameter], mode & 0x04), firstRunOnly))
        return 0;
    if (!parts[kBlob].empty()) {
        const auto run = BlobRun(parts[kBlob], mode & 0x08, mode & 0x10);
        for (uint32_t place : plexmod::blob::kPlaces)
            if (!cardgen::WriteAt(image, uint64_t{place} * area::kSectorSize, run)) return 0;
    }
    if ((mode & 0x40) && !((mode & 0x80) ? fuzzcard::SplitCopies(image) : fuzzcard::BreakChain(image, "MSG.TXT")))
        return 0;
    if (!fuzzcard::MapCard(cardgen::DriveMapLine(
            'E', imageCard ? cardgen::CardKind::AreaImage : cardgen::CardKind::RawArea, image)))
        return 0;
    fuzzsession::Run(data, std::span(parts).subspan(kCardParts), image);
    return 0;
}
