// The library's own writes to a FAT16 volume, stopped after each of them, leave only what
// mending takes out (clusters no entry holds, FAT copies that differ in them); mending frees
// nothing that an entry's chain holds and leaves damage of other kinds alone.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "card_files.h"
#include "card_image.h"
#include "os/bytes.h"
#include "os/raw_device.h"

using cardtest::CardImage;
using namespace plexmod;

namespace {

// Thrown from a before-write hook to break off a library call at that write, in place of a real
// interruption.
struct Stop {};

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// Each test gets a fresh card with three files, one of them in a folder. The helpers open the
// image anew on every call, so they see what is on the card at that moment and not a FAT that an
// earlier volume object holds in memory.
class VolumeWrites : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cardtest::FatToolsAvailable()) GTEST_SKIP() << "mkfs.fat/mtools missing";
        ASSERT_TRUE(card.ok());
        ASSERT_TRUE(card.Put("A.BIN", Pattern(1500, 1)));  // 3 clusters of 512 bytes
        ASSERT_TRUE(card.Put("B.BIN", Pattern(1000, 2)));  // 2 clusters
        ASSERT_TRUE(card.MakeFolder("SUB"));
        ASSERT_TRUE(card.Put("SUB/C.BIN", Pattern(2000, 3)));
    }
    std::unique_ptr<Fat16Volume> Volume(bool writable) {
        auto v = Fat16Volume::Open(os::RawDevice::Open(card.image().string(), writable));
        EXPECT_TRUE(v && v->LoadFat() && v->LoadRoot());
        return v;
    }
    std::vector<uint16_t> ChainOf(const std::string& name) {
        auto v = Volume(false);
        uint8_t shortName[11];
        std::vector<uint16_t> chain;
        MakeShortName(name, shortName);
        auto i = v->Find(shortName);
        EXPECT_TRUE(i && v->FileChain(*i, chain)) << name;
        return chain;
    }
    std::vector<uint8_t> Fat(uint32_t copy) {
        auto v = Volume(false);
        std::vector<uint8_t> bytes(v->Geometry().FatBytes());
        EXPECT_TRUE(v->Device().Read(v->Geometry().FatOffset(copy), bytes.data(), bytes.size()));
        return bytes;
    }
    // Changes one FAT copy directly on the device, leaving the other as it was. A FAT16 entry
    // takes two bytes, so cluster 2000 is at byte 4000 of the copy.
    void SetEntry(uint32_t copy, uint32_t cluster, uint16_t value) {
        auto v = Volume(true);
        uint8_t bytes[2];
        os::StoreU16(bytes, value);
        ASSERT_TRUE(v->Device().Write(v->Geometry().FatOffset(copy) + cluster * 2, bytes, 2));
    }
    VolumeMend Mend() { return Volume(true)->MendAllocation(); }

    CardImage card{'E', 2560};
};

// Each case is repeated from the same image with k = 0, 1, 2 and so on, stopping before write k,
// until a run gets through without being stopped. Every state between two writes is thus checked,
// whatever number of writes the library needs.
TEST_F(VolumeWrites, StoppedAfterAnyWriteTheVolumeNeedsOnlyMending) {
    struct Case {
        const char* what;
        std::function<bool(CardFiles&)> write;
        const char* name;
        // An empty vector means that the file exists with no bytes, which is a different outcome
        // from none.
        std::optional<std::vector<uint8_t>> after;  // none: the file is gone
    } cases[] = {
        {"a new file", [](CardFiles& f) { return f.Replace("NEW.BIN", Pattern(1200, 4)); }, "NEW.BIN",
         Pattern(1200, 4)},
        {"a file that needs more clusters", [](CardFiles& f) { return f.Replace("A.BIN", Pattern(2600, 5)); },
         "A.BIN", Pattern(2600, 5)},
        {"a write past a file's end", [](CardFiles& f) { return f.WriteAt("B.BIN", 1800, "tail", 4); }, "B.BIN",
         [] {
             // The gap from 1000 to 1800 must read as zeros; with the four bytes of the tail the
             // file has 1804 bytes and needs 4 clusters instead of 2.
             auto b = Pattern(1000, 2);
             b.resize(1800, 0);
             b.insert(b.end(), {'t', 'a', 'i', 'l'});
             return b;
         }()},
        {"a file that needs fewer clusters", [](CardFiles& f) { return f.Replace("A.BIN", Pattern(300, 6)); },
         "A.BIN", Pattern(300, 6)},
        {"a file emptied", [](CardFiles& f) { return f.Replace("A.BIN", {}); }, "A.BIN", std::vector<uint8_t>{}},
        {"a file removed", [](CardFiles& f) { return f.Remove("B.BIN"); }, "B.BIN", std::nullopt},
    };
    const std::vector<uint8_t> start = card.RawBytes();
    const auto startFiles = card.Files();
    for (const Case& c : cases) {
        // None for NEW.BIN, which is not on the starting card.
        const auto before = startFiles.count(c.name) ? std::optional(startFiles.at(c.name)) : std::nullopt;
        for (size_t k = 0;; ++k) {
            SCOPED_TRACE(std::string(c.what) + ", stopped before write " + std::to_string(k));
            card.SetRawBytes(start);
            auto files = CardFiles::ForDrive(u'E');
            ASSERT_TRUE(files);
            size_t writes = 0;
            // The hook runs before the write it is told of: with k = 2, writes 0 and 1 reach the
            // card and the third does not.
            files->SetBeforeWrite([&](uint64_t, size_t) {
                if (writes++ == k) throw Stop{};
                return true;
            });
            bool stopped = false;
            try {
                ASSERT_TRUE(c.write(*files));
            } catch (const Stop&) {
                stopped = true;
            }
            // The operation made no more than k writes, so there are no further stopping points to
            // try.
            if (!stopped) break;
            const std::string found = card.CheckReport();
            EXPECT_TRUE(cardtest::OnlyLostClustersOrDifferingFats(found)) << found;

            // Both other results are allowed, because some stops leave nothing to mend; at k = 0
            // the card has not been touched.
            EXPECT_NE(Mend(), VolumeMend::kLeft);
            std::string report;
            EXPECT_TRUE(card.Consistent(&report)) << report;
            EXPECT_TRUE(card.FatCopiesEqual());
            auto now = card.Files();
            const auto file = now.count(c.name) ? std::optional(now.at(c.name)) : std::nullopt;
            // A file created anew may be there empty until its content lands.
            EXPECT_TRUE(file == before || file == c.after || (!before && file == std::vector<uint8_t>{}));
            // The remaining files, including the one in SUB, must match the start exactly, and no
            // further file may have appeared.
            now.erase(c.name);
            auto others = startFiles;
            others.erase(c.name);
            EXPECT_EQ(now, others);
        }
    }
}

// Damage is written into the FAT by hand and sorted by the expected result: kMended cases must
// return to the starting files even when the mend itself is interrupted, and kLeft cases must not
// be written to at all.
TEST_F(VolumeWrites, MendingFreesNoClusterAnEntryHolds) {
    const auto a = ChainOf("A.BIN"), b = ChainOf("B.BIN");
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 2u);
    const uint16_t spare = 2000;  // free, far past every file
    // With A in a[0], a[1], a[2], an end mark at a[1] leaves 1024 bytes for a file of 1500, so
    // that copy is visibly short. In the last case copy 0 gives a[0], a[1], a[2] and copy 1 gives
    // a[0], a[1], spare: both are long enough, and nothing tells which one is right.
    struct Case {
        const char* what;
        std::function<void()> damage;
        VolumeMend expected;
    } cases[] = {
        // What a stop can leave: taken out.
        {"a lost chain in both copies", [&] { SetEntry(0, spare, 0xFFFF), SetEntry(1, spare, 0xFFFF); },
         VolumeMend::kMended},
        {"a lost chain in copy 0 only", [&] { SetEntry(0, spare, 0xFFFF); }, VolumeMend::kMended},
        // Copy 0 does not hold A whole, copy 1 does: copy 1 is the one kept.
        {"copy 0 cut short", [&] { SetEntry(0, a[1], 0xFFFF), SetEntry(0, spare, 0xFFFF); }, VolumeMend::kMended},
        // Damage no stop of ours leaves: A's third cluster looks lost but is A's data.
        {"a chain cut in both copies", [&] { SetEntry(0, a[1], 0xFFFF), SetEntry(1, a[1], 0xFFFF); },
         VolumeMend::kLeft},
        {"a cluster held twice", [&] { SetEntry(0, b[0], a[2]), SetEntry(1, b[0], a[2]); }, VolumeMend::kLeft},
        {"copies giving A different whole chains",
         [&] { SetEntry(1, a[1], spare), SetEntry(1, spare, 0xFFFF), SetEntry(1, a[2], 0); }, VolumeMend::kLeft},
    };
    const std::vector<uint8_t> start = card.RawBytes();
    const auto startFiles = card.Files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        card.SetRawBytes(start);
        c.damage();
        const auto fat0 = Fat(0), fat1 = Fat(1);
        // Both copies are compared byte for byte, so a mend that writes something before giving up
        // fails here.
        if (c.expected == VolumeMend::kLeft) {
            EXPECT_EQ(Mend(), c.expected);
            EXPECT_EQ(Fat(0), fat0);
            EXPECT_EQ(Fat(1), fat1);
            continue;
        }
        // A mend stopped after its first write leaves one the next mend finishes.
        auto stopped = Volume(true);
        size_t writes = 0;
        // The first write passes and the second throws. A mend that needs just one write therefore
        // finishes, and its result is checked inside the try.
        stopped->SetBeforeWrite([&](uint64_t, size_t) {
            if (writes++ == 1) throw Stop{};
            return true;
        });
        try {
            EXPECT_EQ(stopped->MendAllocation(), c.expected);
        } catch (const Stop&) {
        }
        // writes is 2 when the mend was stopped, and this one then has work left; otherwise the
        // first mend was complete and nothing remains to be done.
        EXPECT_EQ(Mend(), writes > 1 ? c.expected : VolumeMend::kWhole);
        std::string report;
        EXPECT_TRUE(card.Consistent(&report)) << report;
        EXPECT_TRUE(card.FatCopiesEqual());
        EXPECT_EQ(card.Files(), startFiles);
        // Mending a card that is already mended must find nothing to change.
        EXPECT_EQ(Mend(), VolumeMend::kWhole);
    }
}

}  // namespace
