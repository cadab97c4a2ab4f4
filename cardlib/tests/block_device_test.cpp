// A card behind a block device, as a card in a USB reader without automount: the image is
// attached to a loop device (root only; skipped elsewhere) and the device is pinned in the
// drive map, so every access goes through unbuffered, write-through device I/O.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "card_image.h"
#include "cardlib/control_file_format.h"
#include "cardlib/plexmod_api.h"
#include "os/bytes.h"
#include "os/drive_table.h"

using cardtest::CardImage;

namespace {

std::string Attach(const std::string& image) {
    std::string cmd = "losetup -f --show '" + image + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    char buf[128] = {};
    std::string dev = fgets(buf, sizeof buf, p) ? buf : "";
    if (pclose(p) != 0) return {};
    while (!dev.empty() && (dev.back() == '\n' || dev.back() == ' ')) dev.pop_back();
    return dev;
}

}  // namespace

TEST(BlockDeviceCard, PreparesAndReadsBackThroughTheDevice) {
    if (geteuid() != 0 || !cardtest::FatToolsAvailable()) GTEST_SKIP() << "needs root and the FAT tools";
    CardImage card{'E'};
    ASSERT_TRUE(card.ok());
    ASSERT_TRUE(card.MakeCardFiles(2, 64 * 1024, false));
    const std::string dev = Attach(card.image().string());
    if (dev.empty()) GTEST_SKIP() << "no loop device";
    struct Detach {
        std::string dev;
        ~Detach() { std::system(("losetup -d " + dev).c_str()); }
    } detach{dev};
    card.AddMapLine("L: device " + dev);

    auto drive = os::FindDrive(u'L');
    ASSERT_TRUE(drive);
    EXPECT_TRUE(drive->mountDir.empty());
    int32_t number = -1;
    ASSERT_EQ(CardGetPhysicalDriveNumber('L', &number), 1);
    EXPECT_EQ(os::PhysicalDrivePath(number), drive->diskDevice);

    CardPrepareRequest req{'L', 0, -2, 7, 1, 1, u"BLOCK", 3, 0};
    ASSERT_EQ(CardPrepare(&req), 1);
    EXPECT_EQ(CardValidateControlHeader('L'), 1);
    ASSERT_EQ(CardSetLogState('L', 2), 1);  // a one-byte write inside a device block
    int32_t state = 0;
    ASSERT_EQ(CardGetLogState('L', &state), 1);
    EXPECT_EQ(state, 2);
    ASSERT_EQ(CardWriteConfigFile('L', 6, 1, 2), 1);
    int32_t kind = 0, pm = 0, speed = 0;
    ASSERT_EQ(CardReadConfigFile('L', &kind, &pm, &speed, nullptr, nullptr), 1);
    EXPECT_EQ(kind, 6);
    EXPECT_EQ(CardHasAllFiles('L'), 1);

    // The same bytes are seen through the image file by other FAT tools.
    std::string report;
    EXPECT_TRUE(card.Consistent(&report)) << report;
    auto h = card.Get("HMHLTR01.CEC");
    ASSERT_TRUE(h);
    EXPECT_EQ(os::LoadU32(h->data() + plexmod::cec::kFamilyTag), plexmod::cec::kTagTwelveLead);
}
