// Cards whose file system holds a user's own files (nested folders, long names, a deleted
// entry) and damage of one kind each, as a card reader hands them over: a preparation writes
// nothing to a volume whose damage no stopped write of ours leaves, and takes out only what
// such a stop leaves. Every user file that could be read before reads the same after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "area_card.h"
#include "card_files.h"
#include "card_image.h"
#include "cardlib/plexmod_api.h"
#include "os/bytes.h"
#include "os/raw_device.h"
#include "program_preparation.h"

namespace fs = std::filesystem;
using cardtest::CardImage;
using namespace plexmod;

namespace {

// Keeps the shell from splitting names with spaces. It holds only for names without a single
// quote, as the ones here are.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Collects what a command prints, without its error output. The exit status is not passed on, and
// a command that cannot be started gives an empty string.
std::string Output(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The same size and seed give the same bytes, so a test can rebuild a file's content to compare it
// or to find its clusters. For i = 0 and seed 5 the byte is (85 >> 3) ^ 5 = 15.
std::vector<uint8_t> Bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 131 + seed * 17) >> 3 ^ seed);
    return b;
}

// The lines of a file-system check that say something is wrong.
size_t Problems(const std::string& report) {
    static const std::regex neutral(
        "fsck\\.fat .*|Checking we can access the last sector of the filesystem|Leaving filesystem unchanged\\.|"
        ".*: \\d+ files, \\d+/\\d+ clusters|");
    std::istringstream lines(report);
    size_t n = 0;
    // A line must match a neutral pattern as a whole, otherwise it counts as a problem, and so
    // does wording the pattern does not know. The empty last alternative lets blank lines through.
    for (std::string line; std::getline(lines, line);) n += !std::regex_match(line, neutral);
    return n;
}

// The recorder's own files, which a preparation writes.
bool CardFile(const std::string& name) { return name.rfind("::/HM", 0) == 0 || name.rfind("::/HRSPF", 0) == 0; }

class DamagedVolume : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cardtest::FatToolsAvailable() || std::system("command -v mdir >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "mkfs.fat/mtools missing";
        ASSERT_TRUE(card.ok());
        ASSERT_TRUE(card.MakeCardFiles(2, 16 * 1024, true));
        // Parents come before the folders inside them, since mmd is given one folder at a time.
        for (const char* folder : {"Patients", "Patients/Archive", "Patients/Archive/Older Years", "Private notes"})
            ASSERT_TRUE(Mkdir(folder));
        // A folder of many clusters: 24 entries with long names.
        for (int i = 0; i < 24; ++i)
            ASSERT_TRUE(Put("Patients/Archive/Holter report number " + std::to_string(100 + i) + " of the archive.txt",
                            Bytes(200 + 97 * i, i)));
        ASSERT_TRUE(Put("Patients/Archive/Older Years/Findings of the earlier recordings.txt", Bytes(3000, 50)));
        ASSERT_TRUE(Put("Private notes/A letter that was thrown away.txt", Bytes(700, 51)));
        ASSERT_TRUE(Put("Private notes/Shopping list for the weekend.txt", Bytes(1800, 52)));
        ASSERT_TRUE(Put("Read me first, please.txt", Bytes(2500, 53)));
        // Deleting the file through mtools leaves its marked directory entries behind, as on a
        // card in daily use.
        ASSERT_EQ(std::system(("mdel -i " + Quote(card.image().string()) +
                               " '::Private notes/A letter that was thrown away.txt'")
                                  .c_str()),
                  0);
        // The undamaged image, to which the damage cases return before each new kind of damage.
        start_ = card.RawBytes();
    }

    bool Mkdir(const std::string& name) {
        return std::system(("mmd -i " + Quote(card.image().string()) + " " + Quote("::" + name)).c_str()) == 0;
    }
    bool Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path local = card.dir() / "put.bin";
        // The stream is a temporary that closes at the end of this statement, so the local file is
        // complete before mcopy reads it.
        std::ofstream(local, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return std::system(("mcopy -o -i " + Quote(card.image().string()) + " " + Quote(local.string()) + " " +
                            Quote("::" + name))
                               .c_str()) == 0;
    }
    // Every file mtools lists and copies out whole, by its full name.
    std::map<std::string, std::vector<uint8_t>> Readable() {
        std::map<std::string, std::vector<uint8_t>> files;
        std::istringstream list(Output("mdir -/ -b -i " + Quote(card.image().string()) + " ::"));
        const fs::path local = card.dir() / "get.bin";
        for (std::string line; std::getline(list, line);) {
            // The listing gives folders with a slash at the end; only files are copied out.
            if (line.empty() || line.back() == '/') continue;
            fs::remove(local);
            // A file that cannot be copied is left out instead of failing the test. On a damaged
            // card the map then holds just what a user could still read, which is what must be
            // readable afterwards.
            if (std::system(("mcopy -n -i " + Quote(card.image().string()) + " " + Quote(line) + " " +
                             Quote(local.string()) + " 2>/dev/null")
                                .c_str()) != 0)
                continue;
            std::ifstream f(local, std::ios::binary);
            files[line] = {std::istreambuf_iterator<char>(f), {}};
        }
        return files;
    }

    // Opens the image anew on each call, so the FAT it loads includes entries changed by SetEntry
    // since the last one.
    std::unique_ptr<Fat16Volume> Volume(bool writable) {
        auto v = Fat16Volume::Open(os::RawDevice::Open(card.image().string(), writable));
        EXPECT_TRUE(v && v->LoadFat());
        return v;
    }
    // The first cluster whose bytes hold `needle`, and its chain in FAT copy 0.
    std::vector<uint16_t> ChainHolding(const std::vector<uint8_t>& needle) {
        auto v = Volume(false);
        const auto& g = v->Geometry();
        std::vector<uint8_t> cluster(g.ClusterBytes());
        for (uint32_t c = 2; c < g.clusterLimit; ++c) {
            if (!v->Device().Read(g.ClusterOffset(c), cluster.data(), cluster.size())) break;
            // The bytes must lie within a single cluster. The chain is followed from the cluster
            // where they are found, so the caller has to pick bytes that stand in the first
            // cluster of the file or folder.
            if (std::search(cluster.begin(), cluster.end(), needle.begin(), needle.end()) == cluster.end()) continue;
            std::vector<uint16_t> chain;
            EXPECT_TRUE(v->Chain(static_cast<uint16_t>(c), chain));
            return chain;
        }
        ADD_FAILURE() << "no cluster holds the bytes";
        return {};
    }
    std::vector<uint16_t> FileChain(const std::vector<uint8_t>& content) {
        // The first 64 bytes lie at the start of the first cluster, which makes the result the
        // whole chain. The content must be at least that long.
        return ChainHolding({content.begin(), content.begin() + 64});
    }
    // The folder whose first cluster names the archive's reports (a long-name piece "Holte").
    std::vector<uint16_t> ArchiveChain() {
        // A long-name entry keeps its first five characters side by side and the sixth further on,
        // so "Holte" can be found as one run of bytes while "Holter" could not.
        const char16_t piece[] = u"Holte";
        std::vector<uint8_t> needle;
        for (char16_t ch : std::u16string_view(piece)) needle.insert(needle.end(), {uint8_t(ch), 0});
        return ChainHolding(needle);
    }
    // Writes the two bytes straight to the device, past the volume's own FAT handling, so that one
    // copy can be changed and the other left alone. The entry for cluster 4000 is at byte 8000 of
    // its copy.
    void SetEntry(uint32_t copy, uint32_t cluster, uint16_t value) {
        auto v = Volume(true);
        uint8_t bytes[2];
        os::StoreU16(bytes, value);
        ASSERT_TRUE(v->Device().Write(v->Geometry().FatOffset(copy) + cluster * 2, bytes, 2));
    }

    CardImage card{'E', 2560};
    std::vector<uint8_t> start_;
    cardtest::EventRecorder events_;
};

TEST_F(DamagedVolume, APreparationWritesNothingOnDamageAStopDoesNotLeave) {
    // Clusters are 512 bytes here: 200 + 97 * 5 = 685 bytes need two of them.
    const auto report = Bytes(200 + 97 * 5, 5);      // 2 clusters
    const auto findings = Bytes(3000, 50);           // 6 clusters
    const auto shopping = Bytes(1800, 52);           // 4 clusters
    struct Case {
        const char* what;
        std::function<void()> damage;
        // Whether the preparation should go ahead in spite of this damage.
        bool prepared;
    } cases[] = {
        {"FAT copies disagree about a folder: copy 0 ends it at its first cluster",
         [&] { SetEntry(0, ArchiveChain().at(0), 0xFFFF); }, false},
        {"a file chain broken in copy 0 only",
         [&] { SetEntry(0, FileChain(findings).at(1), 0); }, false},
        {"a cross-linked pair: one file's chain runs into another's",
         [&] {
             // Both chains are read before anything is changed. The link goes into both FAT
             // copies, so they still agree and the shared clusters are what the check has to
             // notice.
             const auto a = FileChain(shopping), b = FileChain(findings);
             for (uint32_t copy : {0u, 1u}) SetEntry(copy, a.at(0), b.at(3));
         },
         false},
        {"a cluster marked used in one copy only", [&] { SetEntry(1, 4000, 0xFFFF); }, true},
    };
    ASSERT_EQ(FileChain(report).size(), 2u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        card.SetRawBytes(start_);
        c.damage();
        const std::vector<uint8_t> damaged = card.RawBytes();
        const auto readable = Readable();
        const size_t problems = Problems(card.CheckReport());
        // Makes sure the file-system check sees the damage; otherwise a case could pass on a whole
        // card.
        ASSERT_GT(problems, 0u) << "the damage is not there";
        // Guards against an empty comparison further down, where a map without files would pass.
        ASSERT_GE(readable.size(), 5u);

        events_.Clear();
        const bool prepared = cardtest::PrepareAsTheProgramDoes(card.drive(), 1200, 2);
        EXPECT_EQ(prepared, c.prepared);
        if (!c.prepared) {
            EXPECT_TRUE(card.Holds(damaged)) << "a refused card was written";
            ASSERT_FALSE(events_.Codes().empty());
            // The damage must be the first thing reported, ahead of any failure that follows from
            // it.
            EXPECT_EQ(events_.Codes().front(), kEventVolumeDamaged);
        } else {
            // When the preparation goes ahead, the entry that differed between the copies has to
            // be brought into line as well.
            EXPECT_TRUE(card.FatCopiesEqual());
            EXPECT_EQ(card.Get("HMPATR01.PTF"), cardtest::PatientBytes(1200));
        }
        const auto after = Readable();
        for (const auto& [name, bytes] : readable) {
            // The recorder's own files are written by a preparation, so their content may differ.
            if (CardFile(name)) continue;
            auto it = after.find(name);
            EXPECT_TRUE(it != after.end() && it->second == bytes) << name << " was lost or changed";
        }
        const std::string found = card.CheckReport();
        // The count may fall, since a preparation can clear up what a stopped write leaves, but it
        // must not grow.
        EXPECT_LE(Problems(found), problems) << found;
    }
}

TEST_F(DamagedVolume, EveryWriteIsRefusedAndSaysTheDamage) {
    ASSERT_TRUE(cardtest::PrepareAsTheProgramDoes(card.drive(), 1200, 2));
    const auto findings = FileChain(Bytes(3000, 50));
    // The card is prepared while still whole, then the second cluster of the chain is marked free
    // in copy 0, so the chain runs into an entry of 0.
    SetEntry(0, findings.at(1), 0);
    const std::vector<uint8_t> damaged = card.RawBytes();
    auto files = CardFiles::ForDrive(u'E');
    ASSERT_TRUE(files);
    const auto damage = files->Damage();
    ASSERT_TRUE(damage);
    EXPECT_EQ(damage->kind, VolumeDamageKind::kBrokenChain);
    // The report names the first cluster of the broken chain, not the cluster where it breaks.
    EXPECT_EQ(damage->cluster, findings.at(0));
    // Creating a file, writing inside an existing one and removing one are all refused, although
    // none of the three touches the damaged file.
    EXPECT_FALSE(files->Replace("NEW.BIN", Bytes(900, 1)));
    EXPECT_FALSE(files->WriteAt("HMHLTR01.LOG", 0, "x", 1));
    EXPECT_FALSE(files->Remove("HMHLTR01.CFG"));

    // The library's writes other than the preparation: the read mark and the settings file.
    events_.Clear();
    EXPECT_EQ(CardWriteConfigFile(card.drive(), 7, 0, 0), 0);
    EXPECT_EQ(CardSetLogState(card.drive(), 2), 0);
    ASSERT_FALSE(events_.events().empty());
    for (const auto& e : events_.events()) {
        EXPECT_EQ(e.code, kEventVolumeDamaged);
        // For this event the sector field carries the kind of damage, not a sector number.
        EXPECT_EQ(e.sector, static_cast<uint32_t>(VolumeDamageKind::kBrokenChain));
    }
    EXPECT_TRUE(card.Holds(damaged));
}

}  // namespace
