// Writes the seed corpora of the card fuzz targets (fuzz/corpus/card_*) from the tests' own
// card fixtures. Run by hand when a card format changes:
//   HW_FUZZ_SEEDS=fuzz/corpus build/asan/tests/plexmod_tests \
//       --gtest_also_run_disabled_tests --gtest_filter='FuzzSeeds.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "area_card.h"
#include "card_image.h"
#include "cardlib/card_info_format.h"
#include "cardlib/log_file_format.h"
#include "cardlib/plexmod_api.h"
#include "os/bytes.h"

namespace fs = std::filesystem;
using cardtest::CardImage;
using namespace plexmod;

namespace {

// HW_FUZZ_SEEDS must be set before any call, because the result of getenv goes straight into a
// path; the test skips itself first when it is missing. A seed of the same name is replaced.
void Save(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::path dir = fs::path(std::getenv("HW_FUZZ_SEEDS")) / target;
    fs::create_directories(dir);
    std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The parts container of the file targets: a 16-bit length before each part.
std::vector<uint8_t> Container(const std::vector<std::vector<uint8_t>>& parts) {
    // The length goes low byte first, so a part of 300 bytes starts with 0x2C 0x01. Parts must
    // stay below 65536 bytes to fit it, and an empty part is just two zero bytes.
    std::vector<uint8_t> out;
    for (const auto& p : parts) {
        out.push_back(static_cast<uint8_t>(p.size()));
        out.push_back(static_cast<uint8_t>(p.size() >> 8));
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// The image up to its last byte in use.
std::vector<uint8_t> UsedPart(const CardImage& card) {
    auto bytes = card.RawBytes();
    size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == 0) --end;
    // Rounds up to whole 512-byte sectors: 513 bytes in use give 1024, while 512 stay 512. Zeros
    // between used bytes are kept, and an image of zeros alone becomes empty.
    bytes.resize((end + 511) / 512 * 512);
    return bytes;
}

std::vector<uint8_t> Sectors(const cardtest::Sector& s, size_t copies) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < copies; ++i) out.insert(out.end(), s.begin(), s.end());
    return out;
}

}  // namespace

TEST(FuzzSeeds, DISABLED_Write) {
    if (!std::getenv("HW_FUZZ_SEEDS")) GTEST_SKIP() << "HW_FUZZ_SEEDS names the corpus folder";
    if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";

    CardImage card('E', 2560);
    ASSERT_TRUE(card.ok() && card.MakeCardFiles(2, 4096, true));
    ASSERT_TRUE(card.Put("MSG.TXT", std::string("Recorder ready\r\n")));
    // Saved before CardPrepare runs, since that call changes the same card.
    Save("card_volume", "factory.img", UsedPart(card));
    CardPrepareRequest first{card.drive(), 0, -1, 0x11223344, kPrepareBackupInUse, 1, u"P-1", 7, 0};
    ASSERT_EQ(CardPrepare(&first), 1);
    Save("card_volume", "prepared.img", UsedPart(card));

    // A second preparation after a recording in slot 0: the search has a slot to find.
    auto log = *card.Get("HMHLTR01.LOG");
    // The offsets carry no slot offset, so they fall in slot 0. The three length copies get the
    // same value because the recorded length is decided by a majority among them.
    for (size_t at : {logfile::kLength1, logfile::kLength2, logfile::kLength3}) os::StoreU32(&log[at], 3600);
    os::StoreU32(&log[logfile::kFormatCode], 2);
    ASSERT_TRUE(card.Put("HMHLTR01.LOG", log));
    CardPrepareRequest second{card.drive(), 0, -1, 0x11223344, kPrepareBackupInUse, 0, u"P-2", 8, 0};
    ASSERT_EQ(CardPrepare(&second), 1);
    const auto cec = *card.Get("HMHLTR01.CEC"), bak = *card.Get("HMBACK01.BAK");
    // Read again so that the seed holds the log as the second preparation left it, not the copy
    // edited above.
    log = *card.Get("HMHLTR01.LOG");
    Save("card_header", "prepared_twice", Container({cec, bak, log}));
    auto damaged = cec;
    // Flips one bit in the low byte of the counter, so the counter no longer agrees with its XOR
    // copy in the header. The backup and the log stay as they were.
    damaged[0] ^= 0x10;
    Save("card_header", "damaged_counter", Container({damaged, bak, log}));

    Save("card_settings", "three_channel",
         Container({*card.Get("HMHLTR01.CFG"), *card.Get("HRSPF.DFT"), *card.Get("MSG.TXT")}));
    // Must come before the next seed, which reads the configuration file back from the card. That
    // seed's third part is left empty on purpose, giving a container with a zero length at its
    // end.
    ASSERT_EQ(CardWriteConfigFile(card.drive(), 5, 1, 1), 1);
    Save("card_settings", "twelve_lead",
         Container({*card.Get("HMHLTR01.CFG"), cardtest::ParameterFile(33, 0x5), {}}));

    Save("card_probe", "zize", Sectors(cardtest::AreaRecord(plexmod::area::kSignatureZize), 4));
}
