// ".rif" saves killed at any moment: the file loads as one whole version, and the next save
// leaves no temporary file behind.
#include <filesystem>

#include <gtest/gtest.h>

#include "os_testing/kill_rounds.h"
#include "record_test_util.h"
#include "records/record_info.h"

namespace fs = std::filesystem;

TEST(RifCrash, KilledSavesLeaveARecordThatLoadsAndNoTemporaryFileAfterTheNextSave) {
    rectest::TempDir dir("rif_kill");
    const std::u16string path = dir.File("H260101000001.rif");
    // The names differ in length (13 and 34 characters) as well as in text, so the items written
    // after the name stand at other offsets in each version.
    const std::u16string names[2] = {u"First Version", u"Second, longer version of the name"};
    auto save = [&](int v) {
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.dataFileName = u"H260101000001.dat";
        r.familyName = names[v];
        return r.SaveAs(path);
    };
    auto saveMany = [&] {
        for (int i = 0; i < 8; ++i) save(i % 2);
    };
    // Without this first save, a round killed before any save had finished would have no file to
    // load.
    ASSERT_TRUE(save(0));
    const auto span = os_testing::TimeOnce(saveMany);
    os_testing::KillRounds(os_testing::KillSeed(20261217), 30, span, nullptr, saveMany, [&](int) {
        RecordInfo r;
        ASSERT_TRUE(r.Load(path));
        EXPECT_TRUE(r.familyName == names[0] || r.familyName == names[1]);
        // This undisturbed save has to clear away what the killed one left, so the folder is
        // counted after it and not before.
        ASSERT_TRUE(save(1));
        int others = 0;
        for (const auto& e : fs::directory_iterator(dir.Path())) others += e.path().filename() != "H260101000001.rif";
        EXPECT_EQ(others, 0);
    });
}
