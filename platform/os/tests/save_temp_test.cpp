#include "os/save_temp.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/process_tag.h"
#include "os/unique_fd.h"
#include "os_testing/ended_pid.h"
#include "os_testing/writer_tags.h"
#include "os_testing/forked_child.h"
#include "os_testing/odd_entries.h"
#include "os_testing/temp_folder.h"

namespace fs = std::filesystem;

TEST(SaveTemp, OnlyLeftoversOfEndedWritersOfThisMachineOfThatFileAreRemoved) {
    std::string pattern = (fs::path(::testing::TempDir()) / "savetmp_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern, file = dir / "RQConfig.xml";
    const pid_t ended = os_testing::EndedPid();
    const std::string dead = os::ProcessTag(ended), live = os::ProcessTag(::getppid()), own = os::ProcessTag();
    // A machine made from this one's image, or a container on it: its machine id, host name and
    // PID namespace are this one's, its program folder is its own.
    os_testing::TempFolder clonesFolder;
    os::HostFacts clone = os::ThisHostsFacts();
    clone.idFolder = clonesFolder.path;
    EXPECT_EQ(os::SaveTempPath(file), dir / ("RQConfig.xml.tmp" + own));
    EXPECT_EQ(os::SaveTempPath(file, dead), dir / ("RQConfig.xml.tmp" + dead));
    const struct {
        std::string name;
        bool removed, removedAtStart;
    } cases[] = {
        {"RQConfig.xml.tmp" + dead, true, true},
        {"RQConfig.xml.tmp" + live, false, false},  // another live process still writes it
        {"RQConfig.xml.tmp" + own, false, true},    // ours: only an earlier process of our pid
        // Another workstation sharing the folder may be saving it right now, whatever runs here.
        {"RQConfig.xml.tmp" + os::ProcessTag(ended, os_testing::OtherHostTag()), false, false},
        {"RQConfig.xml.tmp" + os::ProcessTag(ended, os::MakeHostTag(clone)), false, false},
        {"RQConfig.xml.tmp" + std::to_string(ended), false, false},  // an earlier version's, machine unknown
        {"Other.xml.tmp" + dead, false, false},
        {"RQConfig.xml.tmp0" + dead, false, false},
        {"RQConfig.xml.tmp" + dead + "x", false, false},
        {"RQConfig.xml.tmpx", false, false},
        {"RQConfig.xml.tmp", false, false},
    };
    for (bool atStart : {false, true}) {
        for (const auto& c : cases) std::ofstream(dir / c.name) << "partial";
        const fs::path folder = os::SaveTempPath(file, os::ProcessTag(os_testing::EndedPid()));
        fs::create_directory(folder);  // not a file of ours
        os::RemoveStaleSaveTemps(file, atStart);
        for (const auto& c : cases)
            EXPECT_EQ(fs::exists(dir / c.name), !(atStart ? c.removedAtStart : c.removed)) << c.name << atStart;
        EXPECT_TRUE(fs::is_directory(folder));
    }
    fs::remove_all(dir);
}

// The sweeps meet whatever a shared folder holds. Under a dead writer's temporary name only a
// plain file goes: a fifo, a socket or a link stays (and no fifo is waited on), and neither a
// name as long as names go nor a file or folder whose name or path is too long for the file
// system ends a sweep.
TEST(SaveTemp, SweepsTakeOnlyPlainFilesAndGoOnPastNamesTooLong) {
    os_testing::TempFolder dir;
    const std::string dead = os::ProcessTag(os_testing::EndedPid());
    for (std::string_view kind : os_testing::kOddKinds)
        ASSERT_TRUE(os_testing::MakeOddEntry(dir.path / (std::string(kind) + ".rif.tmp" + dead), kind)) << kind;
    const std::string longest = os_testing::LongestName(".rif.tmp" + dead);
    std::ofstream(dir.path / longest) << "partial";
    std::ofstream(dir.path / ("A.rif.tmp" + dead)) << "partial";
    const os_testing::TooDeepFolder deep(dir.path);
    ASSERT_GE(deep.Fd(), 0);
    os::UniqueFd(::openat(deep.Fd(), ("A.rif.tmp" + dead).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));

    os_testing::ForkedChild child([&] {
        for (std::string_view kind : os_testing::kOddKinds) os::RemoveStaleSaveTemps(dir.path / (std::string(kind) + ".rif"), true);
        os::RemoveStaleSaveTemps(dir.path / std::string(300, 'x'), true);
        os::RemoveStaleSaveTemps(deep.Path() / "A.rif", true);
        os_testing::ForkedChild::Report(std::to_string(os::RemoveStaleSaveTempsIn(dir.path)) + " " +
                                std::to_string(os::RemoveStaleSaveTempsIn(deep.Path())));
        return 0;
    });
    ASSERT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 0));
    EXPECT_EQ(child.Report(), "2 0") << "the long name and A.rif's, nothing of the folder too deep";
    for (std::string_view kind : os_testing::kOddKinds)
        EXPECT_TRUE(fs::symlink_status(dir.path / (std::string(kind) + ".rif.tmp" + dead)).type() !=
                    fs::file_type::not_found) << kind;
    EXPECT_FALSE(fs::exists(dir.path / longest));
    struct stat st {};
    EXPECT_EQ(::fstatat(deep.Fd(), ("A.rif.tmp" + dead).c_str(), &st, 0), 0) << "reached through a path too long";
}

// A large folder is not listed by its saves, yet within one run a killed save's temporary
// still goes at a later save of its file, and a live writer's stays until that writer ends.
TEST(SaveTemp, InALargeFolderLeftoversStillGoWithinTheRun) {
    std::string pattern = (fs::path(::testing::TempDir()) / "savetmp_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    for (int i = 0; i < 3000; ++i) std::ofstream(dir / ("R" + std::to_string(i) + ".rif"));
    os::RemoveStaleSaveTemps(dir / "A.rif");

    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    os_testing::ForkedChild child([&] {
        ::close(gate[1]);
        char c;
        (void)!::read(gate[0], &c, 1);  // lives until the test closes the pipe
        return 0;
    });
    const pid_t writer = child.Pid();
    ASSERT_GT(writer, 0);
    ::close(gate[0]);
    const fs::path live = os::SaveTempPath(dir / "B.rif", os::ProcessTag(writer)),
                   dead = os::SaveTempPath(dir / "B.rif", os::ProcessTag(os_testing::EndedPid()));
    std::ofstream(live) << "partial";
    std::ofstream(dead) << "partial";
    auto saveUntilGone = [&](const fs::path& temp) {
        for (int save = 0; save < 3000 && fs::exists(temp); ++save) {
            os::RemoveStaleSaveTemps(dir / "B.rif");
            os::WaitForSaveTempListings();
        }
        return !fs::exists(temp);
    };
    EXPECT_TRUE(saveUntilGone(dead));
    EXPECT_TRUE(fs::exists(live));

    ::close(gate[1]);
    EXPECT_TRUE(os_testing::EndedWith(child.Wait(std::chrono::seconds(60)), 0));
    EXPECT_TRUE(saveUntilGone(live));
    fs::remove_all(dir);
}

// The start lists the record folder once and hands the names to the saves: the first save
// into a large folder then takes what that listing found (given with the folder's trailing
// separator, as the settings spell folders) and does not list the folder again.
TEST(SaveTemp, TheFirstSaveUsesTheListingTheStartTook) {
    std::string pattern = (fs::path(::testing::TempDir()) / "savetmp_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const std::string dead = os::ProcessTag(os_testing::EndedPid());
    std::ofstream(dir / ("A.rif.tmp" + dead)) << "partial";
    os::FolderEntries listing;
    ASSERT_TRUE(os::ListFolderEntries(dir, listing));
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].type, os::FolderEntry::Type::File);
    // Made after the listing: the primed listing does not know it, so the save leaves it.
    std::ofstream(dir / ("B.rif.tmp" + dead)) << "partial";
    for (int i = 0; i < 2000; ++i) listing.push_back({"R" + std::to_string(i) + ".rif", os::FolderEntry::Type::File});
    os::PrimeSaveTempListing(dir / "", listing);
    os::RemoveStaleSaveTemps(dir / "A.rif");
    os::RemoveStaleSaveTemps(dir / "B.rif");
    EXPECT_FALSE(fs::exists(dir / ("A.rif.tmp" + dead)));
    EXPECT_TRUE(fs::exists(dir / ("B.rif.tmp" + dead)));
    fs::remove_all(dir);
}

TEST(FolderEntries, TypesComeFromTheEntryItselfAndAMissingFolderIsNotListed) {
    std::string pattern = (fs::path(::testing::TempDir()) / "entries_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    std::ofstream(dir / "file");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "folder", dir / "link");
    os::FolderEntries listing;
    ASSERT_TRUE(os::ListFolderEntries(dir, listing));
    std::map<std::string, os::FolderEntry::Type> types;
    for (const auto& e : listing) {
        types[e.name] = os::EntryType(dir, e);
        // A file system that does not give types is asked for the entry itself.
        EXPECT_EQ(os::EntryType(dir, os::FolderEntry{e.name, os::FolderEntry::Type::Unknown}), types[e.name]) << e.name;
    }
    using T = os::FolderEntry::Type;
    EXPECT_EQ(types, (std::map<std::string, T>{{"file", T::File}, {"folder", T::Folder}, {"link", T::Other}}));
    EXPECT_EQ(os::EntryType(dir, os::FolderEntry{"gone", T::Unknown}), T::Unknown);
    EXPECT_FALSE(os::ListFolderEntries(dir / "missing", listing));
    EXPECT_TRUE(listing.empty());
    fs::remove_all(dir);
}
