// The start's recovery of a backup that moved its records and was stopped after its commit
// note: the note's source is acted on only when it is the staged record's own file in a folder
// recovery manages; any other note is refused, logged and kept, and nothing it names is touched.
#include "records/record_recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/eventlog.h"
#include "os/text.h"
#include "os_testing/temp_folder.h"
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
    struct Case {
        const char* what;
        fs::path source;  // the ".rif" the note names
        bool removed;
    } const cases[] = {
        {"the record folder's own record", records / "H1.rif", true},
        {"a path outside the managed folders", outside / "H1.rif", false},
        {"another record", records / "H2.rif", false},
        {"a path through a symbolic link", root.path / "alias" / "H1.rif", false},
        {"a relative path", fs::path("records") / "H1.rif", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(records);
        fs::remove_all(outside);
        fs::remove_all(backup);
        std::array<uint8_t, rif::kRecordIdSize> id{};
        MakeRecordId(id);
        // Every file a note could name holds the staged record's id: only the rule stops it.
        MakeRecord(records, u"H1", id);
        MakeRecord(records, u"H2", id);
        MakeRecord(outside, u"H1", id);
        const fs::path staging = backup / ".stage-test01";
        MakeRecord(staging, u"H1", id);
        std::ofstream(staging / "commit") << "record H1\nsource " << c.source.string() << "\n";
        SetRecordFolder(Slash(records));

        records::RecoverRecordFolder(Slash(backup));

        EXPECT_TRUE(fs::exists(backup / "H1.rif")) << "the copy is in place either way";
        EXPECT_TRUE(fs::exists(backup / "H1.dat"));
        EXPECT_EQ(fs::exists(records / "H1.rif"), !c.removed);
        EXPECT_EQ(fs::exists(records / "H1.dat"), !c.removed);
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
    EXPECT_EQ(refusals, 4u);
    SetRecordFolder(u"");
}

}  // namespace
