/*
 * Checks the staged start and stop of the program. Actions are registered with a stage,
 * RunStartupSequence runs them stage by stage and returns the names it built, and
 * RunShutdownSequence undoes them in reverse. The sequence is state of the whole process and runs
 * once, so the fixture resets it around every test that uses it. A last test pins the table of
 * record file extensions.
 */
#include "settings/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/eventlog.h"

using ::testing::ElementsAre;

namespace {

class StartupSequence : public ::testing::Test {
protected:
    void SetUp() override { ResetStartupSequenceForTests(); }
    void TearDown() override { ResetStartupSequenceForTests(); }
};

TEST_F(StartupSequence, StagesRunInOrderAndDestroyInReverse) {
    std::vector<std::string> log;
    // The callbacks keep a reference to log, so log has to live until the shutdown sequence has
    // run. The name is copied into each of them.
    auto action = [&log](const std::string& name) {
        return StartupAction{name, [&log, name] { log.push_back("+" + name); },
                             [&log, name] { log.push_back("-" + name); }};
    };
    // Registered out of order on purpose: the stage decides, not the registration time.
    RegisterStartupAction(StartupStage::kDataReader, action("ReleaseLoaderReservation"));
    RegisterStartupAction(StartupStage::kXmlTypeNames, action("XmlTypeNameMap"));
    RegisterStartupAction(StartupStage::kDataReader, action("CECGDataReader"));
    RegisterStartupAction(StartupStage::kDisplayAndSignals, action("DisplayFilterChain"));
    RegisterStartupAction(StartupStage::kDisplayFilters, action("DataLayout"));
    RegisterStartupAction(StartupStage::kDataInterfaceManager, action("CTQDataInterfaceManager"));
    RegisterStartupAction(StartupStage::kApplication, action("CMireltaApp"));

    const auto built = RunStartupSequence();
    // Inside one stage the order of registration counts: ReleaseLoaderReservation was registered
    // before CECGDataReader and runs before it.
    EXPECT_THAT(log, ElementsAre("+DisplayFilterChain", "+DataLayout", "+CTQDataInterfaceManager",
                                 "+CMireltaApp", "+ReleaseLoaderReservation", "+CECGDataReader",
                                 "+XmlTypeNameMap"));
    // The core's own objects sit in their stages among the others.
    auto pos = [&built](const std::string& n) { return std::find(built.begin(), built.end(), n) - built.begin(); };
    EXPECT_LT(pos("DisplayFilterChain"), pos("RecordFileExtensions"));
    EXPECT_LT(pos("RecordFileExtensions"), pos("EvtLogger"));
    EXPECT_LT(pos("EvtLogger"), pos("KernelErrorLogger"));
    EXPECT_LT(pos("ShortcutLookupMap"), pos("CTQDataInterfaceManager"));
    EXPECT_LT(pos("CMireltaApp"), pos("DefaultShortcutTable"));
    EXPECT_EQ(pos("CECGDataReader"), pos("ReleaseLoaderReservation") + 1);

    EXPECT_TRUE(RunStartupSequence().empty());  // once per process

    // Drops the start entries, so the next check sees only what shutdown adds.
    log.clear();
    const auto destroyed = RunShutdownSequence();
    EXPECT_THAT(log, ElementsAre("-XmlTypeNameMap", "-CECGDataReader", "-ReleaseLoaderReservation",
                                 "-CMireltaApp", "-CTQDataInterfaceManager", "-DataLayout",
                                 "-DisplayFilterChain"));
    // The log holds only this test's actions; the returned names include the core's own objects,
    // so this compares the ends of the complete lists.
    EXPECT_EQ(destroyed.front(), built.back());
    EXPECT_EQ(destroyed.back(), built.front());
}

TEST_F(StartupSequence, LogCallsBeforeTheLoggersOpenWriteNothing) {
    // Starts as true, so the test also fails if the action never runs.
    bool wrote = true;
    RegisterStartupAction(StartupStage::kDisplayFilters,
                          {"LogsEarly",
                           [&wrote] {
                               // The second call is made only when the first returns false, so a
                               // final false means that both loggers were tried and neither wrote.
                               wrote = EvtLogWrite(u"early") || KernelErrorPrintf(u"early %d", 1);
                           },
                           {}});
    RunStartupSequence();
    EXPECT_FALSE(wrote);
    RunShutdownSequence();
}

TEST(RecordFileExtensionTable, FixedOrder) {
    // ElementsAre checks number and order as well as content, so adding, removing or moving one of
    // the 17 extensions fails here.
    EXPECT_THAT(RecordFileExtensions(),
                ElementsAre(u".rif", u".dat", u".ebi", u".ebt", u".hrv", u".ptf", u".evt", u".cfg",
                            u".pac", u".twa", u".pak", u".adt", u".acc", u".beq", u".pef", u".ini",
                            u".rpt"));
}

}  // namespace
