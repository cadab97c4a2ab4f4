/*
 * Decodes raw card sectors through one of two decoder families, chosen by bit 5 of the first byte.
 * Area sectors go to the decoder in one call and are then interleaved; sample-file sectors are
 * decoded one by one, with the error state carried from each to the next. Both write into one
 * channel buffer set that outlives the call, and sealing has to come before decoding because it
 * changes the sector bytes.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "card/sector_decoder.h"
#include "card/smp_sector_decoder.h"
#include "cardlib/plexmod.h"
#include "os/bytes.h"

// Area-card and sample-file sectors as the card gives them. Byte 0 picks the family and the
// layout; bit 4 seals every sector with a valid check word so the fuzzer reaches the unpacking
// of good sectors too; byte 1 is the sample-file seed. The rest is whole sectors.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const bool seal = mode & 0x10;
    const uint16_t seed = data[1];
    std::vector<uint8_t> sectors(data + 2, data + size);
    // Zero-pads the tail to a whole sector: 700 bytes become 1024, so n is 2.
    sectors.resize((sectors.size() + 511) / 512 * 512);
    const uint32_t n = static_cast<uint32_t>(sectors.size() / 512);
    if (n == 0 || n > 64) return 0;

    static ChannelBufferSet* buffers = new ChannelBufferSet(8);
    CardReadingContext context;
    context.sectorCheckSeed = seed;
    if (!(mode & 0x20)) {
        namespace as = card::area_sector;
        const as::AreaLayout layout = static_cast<as::AreaLayout>((mode & 0x0F) % 3);
        static const auto crc = plexmod::Bind<plexmod::ord::CardCrc16>();
        if (seal)
            for (uint32_t i = 0; i < n; ++i)
                os::StoreU16(&sectors[i * 512 + 510], crc(&sectors[i * 512], 510, 0xFFFF));
        SectorDecoder decoder(*buffers, context);
        decoder.sideBytesOn = decoder.paceMarksOn = decoder.eventsOn = decoder.checkOn = true;
        // The seed is at most 255, so the shifted offset stays below 2^28 and fits 32 bits.
        decoder.partByteOffset = static_cast<uint32_t>(seed) << 20;
        const uint32_t done = DecodeCardSectors(decoder, layout, sectors.data(), n);
        // The length comes from the decoder's return value, not from n.
        InterleaveChannels(decoder, as::Info(layout).leadValue, done * as::Info(layout).samplesPerChannel);
        return 0;
    }
    namespace ss = card::smp_sector;
    const ss::SmpLayout layout = static_cast<ss::SmpLayout>((mode & 0x0F) % 4);
    const auto& info = ss::Info(layout);
    context.samplesPerSector = info.samplesPerSector;
    uint16_t* channels[8];
    for (int i = 0; i < 8; ++i) channels[i] = buffers->Channel(i);
    SmpErrorState errors;
    SmpSectorMarks marks;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* s = &sectors[i * 512];
        if (seal) {
            // The word layouts are summed over their samples, the others over a fixed count; the
            // seed matches the one in the context.
            const bool words = layout == ss::SmpLayout::Word3 || layout == ss::SmpLayout::Word12;
            const uint32_t count = words ? info.samplesPerSector : ss::kPackedCheckWords;
            os::StoreU16(s + 510, SmpSectorCheckWord(s, count, seed));
        }
        DecodeSmpSector(s, layout, channels, i * info.framesPerSector, i * 512, context, errors, marks);
        // A pace mark is a frame index within its own sector, so it must stay below
        // framesPerSector.
        for (uint32_t p = 0; p < marks.paceCount; ++p)
            if (marks.pace[p] >= info.framesPerSector) __builtin_trap();
    }
    return 0;
}
