// A user types into the patient view of a record whose folder went away meanwhile (a share
// that was unmounted). Leaving the record's tab tells once that the changes were not saved,
// with the reason; the record opened again shows what it holds, every field typed dropped
// (the conclusion, which the view hands over apart from the rest, included); and leaving it
// again, with nothing typed, tells nothing.
#include "road_fixture.h"

#include "records/record_info.h"

namespace road {
namespace {

TEST_F(MainRoad, ARefusedEditIsToldOnceAndDroppedWhole) {
    const fs::path records = program_ / "HRDATA", away = root_ / "HRDATA.away";
    const fs::path rif = records / "H200913EDIT01.rif";
    {
        fs::create_directories(records);
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.familyName = u"Zhang San";
        r.texts[6] = u"stored remarks";
        r.dataFileName = u"H200913EDIT01.dat";
        r.signal.sampleCount = 200 * 600;
        r.startTime = 1600000000;
        r.importTime = static_cast<int64_t>(::time(nullptr)) - 600;
        ASSERT_TRUE(r.SaveAs(os::FromUtf8(rif.string())));
        const fs::path dat = records / "H200913EDIT01.dat";
        std::ofstream(dat).close();
        fs::resize_file(dat, uint64_t{r.signal.sampleCount} * 3 * 2);
    }
    const fs::path moved = root_ / "moved", back = root_ / "back";
    Start({"wait-dialog 132", "set 5143 " + std::string(kAccount), "set 5115 " + std::string(kPassword), "click 1",
           "wait-idle", "wait-frame", "frame-maximise", "command 133", "set 1001 H200913EDIT01", "click 1000",
           "click-row 1001", "dclick-row 1001", "wait-tab 1", "set 1028 typed remarks", "set 1034 typed conclusion",
           "mark typed", "wait-file " + moved.string(), "tab 0", "wait-box", "click 1", "wait-idle", "wait-tab 0",
           "mark told", "wait-file " + back.string(), "dclick-row 1001", "wait-tab 1", "text 1028", "text 1034",
           "tab 0", "wait-tab 0", "wait-idle", "close"},
          "en_US.UTF-8");
    ASSERT_TRUE(WaitForMark("typed")) << Join(Lines());
    fs::rename(records, away);
    std::ofstream(moved).close();
    ASSERT_TRUE(WaitForMark("told")) << Join(Lines());
    fs::rename(away, records);
    std::ofstream(back).close();

    const auto lines = Finish(std::chrono::seconds(300));
    ASSERT_FALSE(lines.empty()) << "the driver wrote nothing";
    EXPECT_EQ(lines.back(), "end") << Join(lines);
    const std::string box = Outcome(lines, "wait-box");
    EXPECT_EQ(box.rfind("The changes to record H200913EDIT01 were not saved", 0), 0u) << box;
    EXPECT_NE(box.find(records.string()), std::string::npos) << box;
    EXPECT_EQ(Outcome(lines, "text 1028"), "stored remarks");
    EXPECT_EQ(Outcome(lines, "text 1034"), "");
    RecordInfo stored;
    ASSERT_TRUE(stored.Load(os::FromUtf8(rif.string())));
    EXPECT_EQ(stored.texts[6], u"stored remarks");
    EXPECT_EQ(stored.texts[7], u"");
    ExpectNoToolkitWarnings();
}

}  // namespace
}  // namespace road
