// Saves killed at any moment: the file holds one whole version, and the next save leaves no
// temporary file behind.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/memfile.h"
#include "os/text.h"
#include "os_testing/kill_rounds.h"

namespace fs = std::filesystem;

TEST(MemFileCrash, KilledSavesLeaveAWholeVersionAndNoTemporaryFileAfterTheNextSave) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("memfile_kill_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::u16string path = os::FromUtf8((dir / "Data.bin").string());
    // The versions differ in both length and fill byte, so a cut-off file or a mix of the two
    // equals neither.
    const std::vector<uint8_t> versions[2] = {std::vector<uint8_t>(60000, 'a'), std::vector<uint8_t>(40000, 'b')};
    auto save = [&](int v) {
        CMemFileExt f;
        f.Write(versions[v].data(), static_cast<uint32_t>(versions[v].size()));
        return f.SaveFile(path, false, 0);
    };
    // Alternating the versions makes each save in the run replace the file with different content.
    auto saveMany = [&] {
        for (int i = 0; i < 8; ++i) save(i % 2);
    };
    auto read = [&] {
        std::ifstream in(os::ToUtf8(path), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    auto temporaries = [&] {
        int n = 0;
        // Counts the directory entries other than the data file itself.
        for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename() != "Data.bin";
        return n;
    };
    // A complete file must exist before the first kill, or read could find nothing and match
    // neither version.
    ASSERT_EQ(save(0), 1);
    const auto span = os_testing::TimeOnce(saveMany);
    os_testing::KillRounds(os_testing::KillSeed(20261215), 30, span, nullptr, saveMany, [&](int) {
        const std::vector<uint8_t> now = read();
        EXPECT_TRUE(now == versions[0] || now == versions[1]) << now.size() << " bytes";
        // Temporaries are counted after this save, not before it, since a killed save may leave
        // one behind and the next save has to clear it.
        ASSERT_EQ(save(1), 1);
        EXPECT_EQ(temporaries(), 0);
    });
    fs::remove_all(dir);
}
