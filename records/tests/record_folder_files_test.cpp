// A backup folder that is also where the user keeps other things: the start's narrowing
// closes what the program wrote there (records by their names and extensions, its database,
// its working folders) and leaves everything else as it was.
#include "records/record_folder_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "os/file_modes.h"
#include "os/process_tag.h"
#include "os/save_temp.h"
#include "os_testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(RecordFolderFiles, OnlyTheProgramsEntriesOfABackupFolderAreNarrowed) {
    os_testing::TempFolder home;
    const fs::path& b = home.path;
    const mode_t umaskBefore = ::umask(027);
    struct Case {
        const char* entry;  // a trailing '/' makes a folder
        bool narrowed;
    } const cases[] = {
        {"H1.rif", true},
        {"H1.dat", true},
        {"h1.EVT", true},  // names are told apart without case
        {"H1_2.pac", true},
        {"H1.ini", true},
        {"H2.rif", true},
        {"H2/", true},  // the record's subfolder
        {"H2/H2.dat", true},
        {"H2/H2_1.dat", true},
        {"H2/letter.txt", false},  // the user's, in a moved record's subfolder
        {"H2/notes.ini", false},
        {"RecInfo.db", true},
        {"RecInfo.db-lease", true},
        {"RecInfo.db-lease.claim-0123456789abcdef0123456789abcdef", true},
        {".inuse/", true},
        {".inuse/H1~123-0123456789ab", true},
        {".deleting/", true},
        {".deleting/H3.rif", true},
        {".stage-a1B2c3/", true},
        {".stage-a1B2c3/H4.rif", true},
        {".stage-a1B2c3.note", true},
        {"notes.txt", false},
        {"notes.ini", false},  // a record file's extension, but no record of that name
        {"H1 copy.dat", false},
        {"H1_x.dat", false},
        {"Documents/", false},
        {"Documents/H5.rif", false},  // not walked: the folder is the user's
    };
    for (const auto& c : cases) {
        const fs::path p = b / c.entry;
        if (std::string(c.entry).ends_with('/')) {
            fs::create_directories(p);
            ::chmod(p.c_str(), 0755);
        } else {
            std::ofstream(p) << "x";
            ::chmod(p.c_str(), 0644);
        }
    }
    const fs::path temp = os::SaveTempPath(b / "H1.rif", os::ProcessTag(12345));
    std::ofstream(temp) << "x";
    ::chmod(temp.c_str(), 0644);
    ::chmod(b.c_str(), 0755);

    os::NarrowOwnedTrees({{b, records::RecordFolderFiles()}}, [](const std::string& p) { ADD_FAILURE() << p; });
    ::umask(umaskBefore);

    for (const auto& c : cases) {
        const bool folder = std::string(c.entry).ends_with('/');
        const mode_t before = folder ? 0755 : 0644;
        EXPECT_EQ(ModeOf(b / c.entry), c.narrowed ? (before & 0750) : before) << c.entry;
    }
    EXPECT_EQ(ModeOf(temp), 0640u) << "a save's temporary of a record file";
    EXPECT_EQ(ModeOf(b), 0755u) << "the folder itself is the user's";
}

// The program's end waits for no walk of a record folder of 100,000 names: a stop set ends the
// folder's listing and the judging of its names (the folder's and a record subfolder's) at
// their next name.
TEST(RecordFolderFiles, AStopEndsTheListingAndTheJudgingOfTheNames) {
    os_testing::TempFolder home;
    for (const char* file : {"H1.rif", "H1.dat", "notes.txt", "H2.rif"}) std::ofstream(home.path / file) << "x";
    fs::create_directory(home.path / "H2");
    std::ofstream(home.path / "H2" / "H2.dat") << "x";
    std::atomic<bool> stop{false};
    os::FolderEntries entries, inside;
    ASSERT_TRUE(os::ListFolderEntries(home.path, entries, &stop));
    ASSERT_TRUE(os::ListFolderEntries(home.path / "H2", inside, &stop));
    ASSERT_EQ(entries.size(), 5u);
    std::vector<os::OwnedNames::Verdict> verdicts, insideVerdicts;
    records::RecordFolderFiles()->Judge(entries, verdicts, &stop);
    ASSERT_EQ(verdicts.size(), 5u);
    const auto subfolder = std::find_if(verdicts.begin(), verdicts.end(), [](const auto& v) { return v.inside != nullptr; });
    ASSERT_NE(subfolder, verdicts.end());
    const std::shared_ptr<const os::OwnedNames> subfolderRule = subfolder->inside;
    subfolderRule->Judge(inside, insideVerdicts, &stop);
    ASSERT_EQ(insideVerdicts.size(), 1u);

    stop = true;
    os::FolderEntries after;
    EXPECT_FALSE(os::ListFolderEntries(home.path, after, &stop));
    EXPECT_TRUE(after.empty());
    records::RecordFolderFiles()->Judge(entries, verdicts, &stop);
    EXPECT_TRUE(verdicts.empty());
    subfolderRule->Judge(inside, insideVerdicts, &stop);
    EXPECT_TRUE(insideVerdicts.empty());
}

}  // namespace
