// The start's recovery walks of record folders. A backup that moved its records and was
// stopped after its commit note: the note's source is acted on only when it is the staged
// record's own file in a folder recovery manages; any other note is refused, logged and kept,
// and nothing it names is touched. A delete stopped after its tombstone: nothing is removed
// through a link. Temporaries of saves: only those of writers known to be gone.
#include "records/record_recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/eventlog.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "os_testing/temp_folder.h"
#include "os_testing/writer_tags.h"
#include "records/record_files.h"
#include "records/record_info.h"

namespace {

namespace fs = std::filesystem;

std::u16string Slash(const fs::path& p) { return os::FromUtf8(p.string()) + u"/"; }

// A record `name` in `folder` with id `id`: its ".rif" and a ".dat".
void MakeRecord(const fs::path& folder, const std::u16string& name, const std::array<uint8_t, rif::kRecordIdSize>& id) {
    fs::create_directories(folder);
    RecordInfo r;
    r.Reset(nullptr, 3, 0);
    r.name = name;
    r.dataFileName = name + u".dat";
    r.recordId = id;
    r.rifPath = Slash(folder) + name + u".rif";
    std::ofstream(folder / os::ToUtf8(name + u".dat"), std::ios::binary) << "ecg of " << os::ToUtf8(name);
    ASSERT_TRUE(r.SaveAs(r.rifPath));
}

TEST(RecordRecovery, ACommitNoteActsOnlyOnTheStagedRecordsOwnSourceInAManagedFolder) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", backup = root.path / "backup", outside = root.path / "outside";
    fs::create_directories(backup);
    fs::create_directory_symlink(records, root.path / "alias");
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    // "records/linkdir" leads to "outside/sub", so "records/linkdir/.." is "outside".
    const fs::path throughLink = records / "linkdir" / ".." / "H1.rif";
    struct Case {
        const char* what;
        fs::path source;  // the ".rif" the note names
        bool removed;
        bool missing = false;  // the record folder holds no "H1" when the start looks
    } const cases[] = {
        {"the record folder's own record", records / "H1.rif", true},
        {"a path outside the managed folders", outside / "H1.rif", false},
        {"another record", records / "H2.rif", false},
        {"a path through a symbolic link", root.path / "alias" / "H1.rif", false},
        {"a relative path", fs::path("records") / "H1.rif", false},
        {"a step through \"..\" behind a link", throughLink, false},
        {"a source missing where the check looks, there where the removal looks", throughLink, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(records);
        fs::remove_all(outside);
        fs::remove_all(backup);
        std::array<uint8_t, rif::kRecordIdSize> id{};
        MakeRecordId(id);
        // Every file a note could name holds the staged record's id: only the rule stops it.
        if (!c.missing) MakeRecord(records, u"H1", id);
        MakeRecord(records, u"H2", id);
        MakeRecord(outside, u"H1", id);
        fs::create_directories(outside / "sub");
        fs::create_directory_symlink(outside / "sub", records / "linkdir");
        const fs::path staging = backup / ".stage-test01";
        MakeRecord(staging, u"H1", id);
        std::ofstream(staging / "commit") << "record H1\nsource " << c.source.string() << "\n";
        SetRecordFolder(Slash(records));

        records::RecoverRecordFolder(Slash(backup));

        EXPECT_TRUE(fs::exists(backup / "H1.rif")) << "the copy is in place either way";
        EXPECT_TRUE(fs::exists(backup / "H1.dat"));
        EXPECT_EQ(fs::exists(records / "H1.rif"), !c.removed && !c.missing);
        EXPECT_EQ(fs::exists(records / "H1.dat"), !c.removed && !c.missing);
        EXPECT_TRUE(fs::exists(records / "H2.rif") && fs::exists(records / "H2.dat"));
        EXPECT_TRUE(fs::exists(outside / "H1.rif") && fs::exists(outside / "H1.dat"));
        EXPECT_EQ(fs::exists(staging / "commit"), !c.removed) << "a refused note is kept";
    }
    EvtLogger.Close();
    const std::string log = os_testing::ReadWholeFile(root.path / "EvtLog.log");
    std::u16string text;
    for (size_t i = 0; i + 1 < log.size(); i += 2)
        text.push_back(static_cast<char16_t>(uint8_t(log[i]) | uint8_t(log[i + 1]) << 8));
    size_t refusals = 0;
    for (size_t at = 0; (at = text.find(u"Commit note refused", at)) != std::u16string::npos; ++at) ++refusals;
    EXPECT_EQ(refusals, 6u);
    SetRecordFolder(u"");
}

// A delete cut short once its ".rif" had become a tombstone in ".deleting": the start removes
// the rest of the record through the record folder itself, never through a link that stands
// where the record's subfolder was; such a tombstone is refused, kept and logged.
TEST(RecordRecovery, AnInterruptedDeleteRemovesTheRecordsOwnFilesAndNothingBehindALink) {
    os_testing::TempFolder root;
    const fs::path records = root.path / "records", outside = root.path / "outside";
    ASSERT_TRUE(EvtLogger.Open(root.path / "EvtLog.log"));
    const struct {
        const char* what;
        bool subfolder, linked;
    } cases[] = {
        {"a record beside its files", false, false},
        {"a record in its subfolder", true, false},
        {"a record whose subfolder is a link to another folder", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(records);
        fs::remove_all(outside);
        fs::create_directories(records / ".deleting");
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.name = u"X";
        r.dataFileName = u"X.dat";
        if (c.subfolder) r.flags |= rif::kFlagSubfolder;
        ASSERT_TRUE(r.SaveAs(Slash(records / ".deleting") + u"X.rif"));
        const fs::path data = c.linked ? outside / "X" : c.subfolder ? records / "X" : records;
        fs::create_directories(data);
        std::ofstream(data / "X.dat") << "ecg";
        std::ofstream(data / "X.ini") << "[BuiltIn]";
        std::ofstream(data / "letter.txt") << "the user's";
        if (c.linked) fs::create_directory_symlink(data, records / "X");

        records::FinishInterruptedDeletes(Slash(records));

        EXPECT_EQ(fs::exists(data / "X.dat"), c.linked);
        EXPECT_EQ(fs::exists(data / "X.ini"), c.linked);
        EXPECT_TRUE(fs::exists(data / "letter.txt"));
        EXPECT_EQ(fs::is_symlink(records / "X"), c.linked);
        EXPECT_EQ(fs::exists(records / ".deleting" / "X.rif"), c.linked) << "a refused tombstone is kept";
    }
    EvtLogger.Close();
    const std::string log = os_testing::ReadWholeFile(root.path / "EvtLog.log");
    std::string ascii;
    for (size_t i = 0; i < log.size(); i += 2) ascii.push_back(log[i]);
    EXPECT_NE(ascii.find("Interrupted delete refused"), std::string::npos) << ascii;
}

// The start's sweep of a record folder that two workstations share: a save's temporary goes
// only when its writer is known to be gone, a process of this machine that no longer runs.
TEST(RecordRecovery, TheStartSweepLeavesEverySaveThatMayStillBeWritten) {
    os_testing::TempFolder root;
    const os_testing::WriterTags tags;
    const auto temp = [&](const std::string& tag) { return os::SaveTempPath(root.path / "H1.rif", tag); };
    for (const auto* tag : {&tags.ended, &tags.running, &tags.otherMachine}) std::ofstream(temp(*tag)) << "partial";
    records::RemoveStaleTemporaries(Slash(root.path));
    EXPECT_FALSE(fs::exists(temp(tags.ended)));
    EXPECT_TRUE(fs::exists(temp(tags.running)));
    EXPECT_TRUE(fs::exists(temp(tags.otherMachine))) << "another workstation's";
}

}  // namespace
