// The sample file of a card with files read straight from the card's volume, as the
// acquisition reads it when the card is not mounted: byte 0 picks the block size, the rest
// is the start of the volume image. The file reads in order, never past its size, and the
// image is never written.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "card/card_file_reader.h"
#include "card_fuzz_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 256 * 1024) return 0;
    if (!fuzzcard::ImageCard(data + 1, size - 1)) return 0;
    const size_t block = 512 * (1 + data[0] % 16);
    auto reader = card::CardFileReader::Open(char16_t(fuzzcard::kDrive), "HMHLTR01.SMP", block);
    if (!reader) return 0;
    std::vector<uint8_t> buffer(700);
    uint64_t total = 0;
    while (const auto n = reader->Read(buffer.data(), buffer.size())) {
        if (*n == 0) break;
        total += *n;
        if (total > reader->Size() || reader->Position() != total) std::abort();
    }
    if (fuzzcard::ImageSize() != fuzzcard::kImageBytes) std::abort();
    return 0;
}
