// Two real users of one group share a record folder (umask 002, the folder setgid and
// group-writable, with or without the sticky bit), and their ordinary work interleaves with a
// job of one of them cut short. After each start, every record is whole in exactly one place,
// each user's data reachable by that user, nothing of a colleague's moved or removed, and what
// a start took back is told with its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/eventlog.h"
#include "job_test_util.h"
#include "os/file_step.h"
#include "os_testing/forked_child.h"
#include "records/record_change_rights.h"
#include "records/record_files.h"

namespace {

using namespace jobtest;

#define NEEDS_TWO_USERS() \
    if (::geteuid() != 0) GTEST_SKIP() << "needs two real users of one group: run as root, which acts as both"

// A move cut short once its data had moved in and before its ".rif" did, then a second job
// bringing a record of the same name into the folder (a colleague's import, or the user's own
// next one): the second is refused before it commits, naming the file in its way, and the
// user's next start finishes the move. Nothing takes a file the cut job moved in for an old one.
TEST(SharedFolderJobs, AResumedMoveNeverTakesWhatItMovedInForAnOldRecord) {
    NEEDS_TWO_USERS();
    for (const uid_t second : {kColleague, kUser}) {
        SCOPED_TRACE(second == kUser ? "the user's own second import" : "a colleague's import");
        os_testing::TempFolder root;
        const fs::path records = root.path / "records", mine = root.path / "mine", theirs = root.path / "theirs";
        Share(records, 02770);
        Own(mine, kUser);
        Own(theirs, second);
        const Id moved = FreshId(), other = FreshId();
        ASSERT_TRUE(As(kUser, [&] { MakeRecord(mine, "R", moved, "the user's recording"); }));
        ASSERT_TRUE(As(second, [&] { MakeRecord(theirs, "R", other, "the second recording"); }));
        ASSERT_TRUE(As(kUser, [&] {
            Cut([&] { return Exists(records / "R.dat") && !Exists(records / "R.rif"); });
            Bring(mine, records, "R", true);
        }, 9));
        std::string said;
        ASSERT_TRUE(As(second, [&] { os_testing::ForkedChild::Report(Bring(theirs, records, "R", second == kUser)); }, 0, &said));

        ASSERT_TRUE(As(kUser, [&] { records::RecoverRecordFolder(Slash(records)); }));

        EXPECT_NE(said.find("R.dat"), std::string::npos) << said;
        EXPECT_TRUE(Whole(records, "R", moved, "the user's recording"));
        EXPECT_TRUE(NoneOf(mine, "R")) << "the move is finished";
        EXPECT_TRUE(Whole(theirs, "R", other, "the second recording"));
        EXPECT_TRUE(JobFolders(records).empty());
    }
}

// Two moves of one record name, both cut short once committed and before anything moved: the
// start finishes whichever it takes first and takes the other back whole, so each recording is
// whole in exactly one place.
TEST(SharedFolderJobs, TwoCutCommitsOfOneNameLoseNothing) {
    NEEDS_TWO_USERS();
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", first = root.path / "first", second = root.path / "second";
    Share(records, 02770);
    Own(first, kUser);
    Own(second, kUser);
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    const Id a = FreshId(), b = FreshId();
    ASSERT_TRUE(As(kUser, [&] {
        MakeRecord(first, "R", a, "first");
        MakeRecord(second, "R", b, "second");
    }));
    for (const fs::path& from : {first, second})
        ASSERT_TRUE(As(kUser, [&] {
            Cut([&] { return Exists(Staging() / "commit"); });
            Bring(from, records, "R", true);
        }, 9));

    ASSERT_TRUE(As(kUser, [&] { records::RecoverRecordFolder(Slash(records)); }));
    EvtLogger.Close();

    const bool firstIn = Whole(records, "R", a, "first");
    EXPECT_TRUE(firstIn ? NoneOf(first, "R") && Whole(second, "R", b, "second")
                        : Whole(records, "R", b, "second") && NoneOf(second, "R") && Whole(first, "R", a, "first"));
    EXPECT_TRUE(JobFolders(records).empty());
    EXPECT_EQ(Count(LogText(root.path / "EvtLog.log"), u"were taken back"), 1u);
}

// A backup with move cut short once the source's ".rif" had gone into its bin, and the copy
// in the backup folder replaced by a colleague's record of that name since: the user's next
// start brings the source back whole, and the colleague's record stays.
TEST(SharedFolderJobs, AMovedRecordsSourceComesBackWhenItsCopyWasReplaced) {
    NEEDS_TWO_USERS();
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", backup = root.path / "backup", theirs = root.path / "theirs";
    Share(records, 02770);
    Share(backup, 02770);
    Own(theirs, kColleague);
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    const Id mine = FreshId(), other = FreshId();
    ASSERT_TRUE(As(kUser, [&] { MakeRecord(records, "R", mine, "the user's recording"); }));
    ASSERT_TRUE(As(kColleague, [&] { MakeRecord(theirs, "R", other, "the colleague's recording"); }));
    ASSERT_TRUE(As(kUser, [&] {
        Cut([&] { return !Exists(records / "R.rif") && Exists(backup / "R.rif"); });
        Bring(records, backup, "R", true, true);
    }, 9));
    ASSERT_FALSE(Exists(records / "R.rif")) << "cut once the source's .rif had left";
    ASSERT_TRUE(As(kColleague, [&] { Bring(theirs, backup, "R", false); }));

    ASSERT_TRUE(As(kUser, [&] {
        records::RecoverRecordFolder(Slash(records));
        records::RecoverRecordFolder(Slash(backup));
    }));
    EvtLogger.Close();

    EXPECT_TRUE(Whole(records, "R", mine, "the user's recording"));
    EXPECT_TRUE(Whole(backup, "R", other, "the colleague's recording"));
    EXPECT_TRUE(JobFolders(records).empty() && JobFolders(backup).empty());
    EXPECT_EQ(Count(LogText(root.path / "EvtLog.log"), u"were taken back"), 1u);
}

// A colleague's restore over the user's record cut short right after its commit note, before
// anything moved; the user saves an edit of the record meanwhile. The colleague's next start
// takes the restore back: the record is the user's edit, and the log says why.
TEST(SharedFolderJobs, ACutCommitNeverReplacesARecordSavedSince) {
    NEEDS_TWO_USERS();
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", theirs = root.path / "theirs";
    Share(records, 02770);
    Own(theirs, kColleague);
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    const Id mine = FreshId(), archived = FreshId();
    ASSERT_TRUE(As(kUser, [&] { MakeRecord(records, "R", mine, "the user's recording"); }));
    ASSERT_TRUE(As(kColleague, [&] { MakeRecord(theirs, "R", archived, "the archive's recording"); }));
    ASSERT_TRUE(As(kColleague, [&] {
        Cut([&] { return Exists(Staging() / "commit"); });
        Bring(theirs, records, "R", false);
    }, 9));
    ASSERT_TRUE(As(kUser, [&] {
        records::RecoverRecordFolder(Slash(records));
        RecordInfo r;
        ASSERT_TRUE(r.Load(Slash(records) + u"R.rif"));
        r.familyName = u"Edited";
        ASSERT_TRUE(r.Save());
    }));

    ASSERT_TRUE(As(kColleague, [&] { records::RecoverRecordFolder(Slash(records)); }));
    EvtLogger.Close();

    EXPECT_TRUE(Whole(records, "R", mine, "the user's recording"));
    RecordInfo r;
    ASSERT_TRUE(r.Load(Slash(records) + u"R.rif"));
    EXPECT_EQ(r.familyName, u"Edited");
    EXPECT_TRUE(JobFolders(records).empty());
    const std::u16string log = LogText(root.path / "EvtLog.log");
    EXPECT_EQ(Count(log, u"were taken back"), 1u);
    EXPECT_EQ(Count(log, os::FromUtf8((records / "R.rif").string()) + u" is another file"), 1u) << os::ToUtf8(log);
}

// The user's restore over a colleague's record cut short once the old record had left for its
// bin; then a record of that name takes the place (the colleague saves one), or a folder stands
// where a file of the restored record goes. The user's next start takes the restore back: the
// colleague's old record goes back in place, or, where its place is taken, stays whole in a
// folder beside that the colleague can reach, which the log names.
TEST(SharedFolderJobs, ARecordACutCommitTookAsideIsNeverHidden) {
    NEEDS_TWO_USERS();
    for (const bool placeTaken : {true, false}) {
        SCOPED_TRACE(placeTaken ? "a record of its name saved since" : "a folder where its file goes");
        os_testing::TempFolder root;
        const fs::path records = root.path / "records", mine = root.path / "mine";
        Share(records, 02770);
        Own(mine, kUser);
        ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
        const Id old = FreshId(), restored = FreshId(), saved = FreshId();
        ASSERT_TRUE(As(kColleague, [&] { MakeRecord(records, "R", old, "the colleague's recording"); }));
        ASSERT_TRUE(As(kUser, [&] { MakeRecord(mine, "R", restored, "the restored recording", true); }));
        ASSERT_TRUE(As(kUser, [&] {
            Cut([&] { return !Exists(records / "R.rif") && !Exists(records / "R.dat"); });
            Bring(mine, records, "R", false);
        }, 9));
        ASSERT_TRUE(As(kColleague, [&] {
            if (!placeTaken) {
                fs::create_directory(records / "R.evt");
                return;
            }
            RecordInfo r;
            r.Reset(nullptr, 3, 0);
            r.name = u"R";
            r.recordId = saved;
            ASSERT_TRUE(r.SaveAs(Slash(records) + u"R.rif"));
        }));

        ASSERT_TRUE(As(kUser, [&] { records::RecoverRecordFolder(Slash(records)); }));
        EvtLogger.Close();

        EXPECT_TRUE(JobFolders(records).empty());
        EXPECT_TRUE(Whole(mine, "R", restored, "the restored recording"));
        const std::vector<fs::path> kept = Named(records, "kept-");
        const std::u16string log = LogText(root.path / "EvtLog.log");
        if (!placeTaken) {
            EXPECT_TRUE(Whole(records, "R", old, "the colleague's recording"));
            EXPECT_TRUE(kept.empty());
            continue;
        }
        RecordInfo now;
        ASSERT_TRUE(now.Load(Slash(records) + u"R.rif"));
        EXPECT_EQ(now.recordId, saved) << "the record saved since stays";
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(Count(log, os::FromUtf8(kept[0].string())), 1u) << os::ToUtf8(log);
        std::string read;
        ASSERT_TRUE(As(kColleague, [&] {
            os_testing::ForkedChild::Report(Whole(kept[0], "R", old, "the colleague's recording") ? "whole" : "not whole");
        }, 0, &read));
        EXPECT_EQ(read, "whole") << "the colleague reaches the old record where it is kept";
    }
}

// Under the folder's sticky bit a colleague may not replace the user's record: a restore over it
// is refused before it commits, saying whose record and which rule, and nothing of it is left to
// be finished later, after the user deleted the record.
TEST(SharedFolderJobs, AReplacementTheStickyBitForbidsIsRefusedBeforeItCommits) {
    NEEDS_TWO_USERS();
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", theirs = root.path / "theirs";
    Share(records, 03770);
    Own(theirs, kColleague);
    const Id mine = FreshId(), archived = FreshId();
    ASSERT_TRUE(As(kUser, [&] { MakeRecord(records, "R", mine, "the user's recording"); }));
    ASSERT_TRUE(As(kColleague, [&] { MakeRecord(theirs, "R", archived, "the archive's recording"); }));
    std::string said;
    ASSERT_TRUE(As(kColleague, [&] { os_testing::ForkedChild::Report(Bring(theirs, records, "R", false)); }, 0, &said));

    EXPECT_NE(said.find("sticky bit"), std::string::npos) << said;
    EXPECT_NE(said.find("user " + std::to_string(kUser) + "'s"), std::string::npos) << said;
    EXPECT_TRUE(Whole(records, "R", mine, "the user's recording"));
    EXPECT_TRUE(JobFolders(records).empty());

    ASSERT_TRUE(As(kUser, [&] {
        RecordInfo r;
        ASSERT_TRUE(r.Load(Slash(records) + u"R.rif"));
        r.DeleteFiles();
    }));
    ASSERT_TRUE(As(kColleague, [&] { records::RecoverRecordFolder(Slash(records)); }));
    EXPECT_TRUE(NoneOf(records, "R"));
}

// A tombstone a colleague put in the folder's ".deleting", naming files of the user's record
// (part 1 of the user's two-part H1): the user's start removes nothing of the user's, and
// leaves the colleague's tombstone for its owner.
TEST(SharedFolderJobs, AColleaguesTombstoneRemovesNothingOfTheUsers) {
    NEEDS_TWO_USERS();
    for (const mode_t mode : {mode_t{03770}, mode_t{02770}}) {
        SCOPED_TRACE(mode);
        os_testing::TempFolder root;
        const fs::path records = root.path / "records";
        Share(records, mode);
        ASSERT_TRUE(As(kUser, [&] {
            RecordInfo r;
            r.Reset(nullptr, 3, rif::kFlagMultiPart);
            r.name = u"H1";
            r.parts.resize(2);
            ASSERT_TRUE(r.SaveAs(Slash(records) + u"H1.rif"));
            for (const char* f : {"H1_1.dat", "H1_1.evt", "H1_2.dat", "H1_2.evt"}) std::ofstream(records / f) << f;
        }));
        ASSERT_TRUE(As(kColleague, [&] {
            fs::create_directory(records / ".deleting");
            RecordInfo t;
            t.Reset(nullptr, 3, 0);
            t.name = u"H1_1";
            t.dataFileName = u"H1_1.dat";
            ASSERT_TRUE(t.SaveAs(Slash(records / ".deleting") + u"H1_1.rif"));
        }));

        ASSERT_TRUE(As(kUser, [&] { records::RecoverRecordFolder(Slash(records)); }));

        for (const char* f : {"H1.rif", "H1_1.dat", "H1_1.evt", "H1_2.dat"}) EXPECT_TRUE(Exists(records / f)) << f;
        EXPECT_TRUE(Exists(records / ".deleting" / "H1_1.rif")) << "the colleague's tombstone is the colleague's";
    }
}

// A colleague's delete of the colleague's own record cut short once its ".rif" had left: the
// user's starts leave the colleague's job and files alone (and name it in the log once); the
// colleague's next start finishes the delete.
TEST(SharedFolderJobs, AColleaguesCutDeleteIsFinishedByTheColleagueAlone) {
    NEEDS_TWO_USERS();
    for (const mode_t mode : {mode_t{03770}, mode_t{02770}}) {
        SCOPED_TRACE(mode);
        os_testing::TempFolder root;
        const fs::path records = root.path / "records";
        Share(records, mode);
        ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
        const Id id = FreshId();
        ASSERT_TRUE(As(kColleague, [&] {
            MakeRecord(records, "H3", id, "the colleague's recording");
            RecordInfo r;
            ASSERT_TRUE(r.Load(Slash(records) + u"H3.rif"));
            Cut([&] { return !Exists(records / "H3.rif"); });
            r.DeleteFiles();
        }, 9));

        for (int start = 0; start < 2; ++start) ASSERT_TRUE(As(kUser, [&] { records::RecoverRecordFolder(Slash(records)); }));

        EXPECT_TRUE(Exists(records / "H3.dat"));
        EXPECT_EQ(Count(LogText(root.path / "EvtLog.log"), u"left for its own start"), 1u);

        ASSERT_TRUE(As(kColleague, [&] { records::RecoverRecordFolder(Slash(records)); }));
        EvtLogger.Close();
        EXPECT_TRUE(NoneOf(records, "H3"));
        EXPECT_TRUE(JobFolders(records).empty());
        EXPECT_FALSE(Exists(records / ".deleting"));
    }
}

// A ".deleting" a colleague made that the group may not write neither blocks the user's delete
// nor takes anything of it.
TEST(SharedFolderJobs, AColleaguesDeletingFolderBlocksNoDelete) {
    NEEDS_TWO_USERS();
    os_testing::TempFolder root;
    const fs::path records = root.path / "records";
    Share(records, 02770);
    ASSERT_TRUE(As(kColleague, [&] {
        fs::create_directory(records / ".deleting");
        ::chmod((records / ".deleting").c_str(), 02750);
    }));
    std::string why;
    ASSERT_TRUE(As(kUser, [&] {
        MakeRecord(records, "H1", FreshId(), "ecg");
        RecordInfo r;
        ASSERT_TRUE(r.Load(Slash(records) + u"H1.rif"));
        r.rifPath = Slash(records) + u"H1.rif";
        const std::u16string refused = records::WhyRecordChangeRefused(r, records::RecordChange::kDelete, u"");
        if (refused.empty()) r.DeleteFiles();
        os_testing::ForkedChild::Report(os::ToUtf8(refused));
    }, 0, &why));

    EXPECT_EQ(why, "");
    EXPECT_TRUE(NoneOf(records, "H1"));
    EXPECT_TRUE(fs::is_empty(records / ".deleting"));
    EXPECT_TRUE(JobFolders(records).empty());
}

}  // namespace
