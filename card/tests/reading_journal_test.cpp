// The list a reading keeps in the record folder: a live reading's list is left alone, a dead
// reading's list removes the part files no record names, and a list naming anything else
// removes nothing of it.
#include "card/reading_journal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "acquisition_test_support.h"
#include "os/process_tag.h"

namespace {

namespace fs = std::filesystem;
using acqtest::TempFolder;

void Touch(const fs::path& p) { std::ofstream(p, std::ios::binary) << "x"; }

size_t Lists(const fs::path& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".journal";
    return n;
}

TEST(ReadingJournal, ADeadReadingsListRemovesOnlyFilesNoRecordNames) {
    TempFolder dir;
    const std::vector<card::AcquisitionPart> parts = {{u"NEW_1", dir.Prefix(), 0}, {u"NEW_2", dir.Prefix(), 0}};
    {
        card::ReadingJournal live;
        ASSERT_TRUE(live.Open(dir.Prefix(), parts, u"NEW", true));
        for (const char* f : {"NEW_1.dat", "NEW_1.beq", "NEW_2.pac"}) Touch(dir.path / f);
        // Still being written: another look leaves it and its files.
        EXPECT_EQ(card::RecoverInterruptedReadings(dir.Prefix()), 0);
        EXPECT_TRUE(fs::exists(dir.path / "NEW_1.dat"));
        // The reading's list ends with its owner, as at a crash; the files stay behind.
        const auto saved = dir.path / "list.copy";
        for (const auto& e : fs::directory_iterator(dir.path))
            if (e.path().extension() == ".journal") fs::copy_file(e.path(), saved, fs::copy_options::overwrite_existing);
        live.Close();
        fs::rename(saved, dir.path / ".reading-dead01.journal");
    }
    EXPECT_EQ(card::RecoverInterruptedReadings(dir.Prefix()), 1);
    for (const char* f : {"NEW_1.dat", "NEW_1.beq", "NEW_2.pac"}) EXPECT_FALSE(fs::exists(dir.path / f)) << f;
    EXPECT_EQ(Lists(dir.path), 0u);

    // Lists that name saved records, other places or nothing of ours.
    const fs::path outside = dir.path.parent_path() / (dir.path.filename().string() + "-outside.dat");
    Touch(outside);
    fs::create_directories(dir.path / "sub");
    const char* kept[] = {"OLD.rif", "OLD.dat", "SPLIT.rif", "SPLIT_2.dat", "sub/OLD.dat", "NOTES.dat"};
    for (const char* f : kept) Touch(dir.path / f);
    const struct {
        const char* text;
        bool listStays;
    } lists[] = {
        {"OTHER\tOLD\nOTHER\tSPLIT_2\n", false},  // named by records that exist
        {"X\t../x\n", true},
        {"X\t/abs\nsub/OLD\tsub/OLD\n..\tOLD\n", true},
        {"X\n", true},
        {"A\tB\tC\n", true},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.text);
        std::ofstream(dir.path / ".reading-test01.journal", std::ios::binary) << l.text;
        card::RecoverInterruptedReadings(dir.Prefix());
        for (const char* f : kept) EXPECT_TRUE(fs::exists(dir.path / f)) << f;
        EXPECT_TRUE(fs::exists(outside));
        EXPECT_EQ(Lists(dir.path), l.listStays ? 1u : 0u);
        fs::remove(dir.path / ".reading-test01.journal");
    }
    fs::remove(outside);
}

TEST(ReadingJournal, ADeadReadingsHalfWrittenFilesGoUnlessTheirWriterRuns) {
    TempFolder dir;
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = os::ProcessTag(child), live = os::ProcessTag(::getppid()), own = os::ProcessTag();
    std::ofstream(dir.path / ".reading-dead02.journal", std::ios::binary) << "NEW\tNEW_1\nNEW\tNEW_2\n";
    const struct {
        std::string name;
        bool stays;
    } files[] = {
        {"NEW_1.pef.tmp" + dead, false},
        {"NEW_2.pac.tmp" + dead, false},
        {"NEW.rif.tmp" + dead, false},  // the record in several parts
        {"NEW.ini.tmp" + dead, false},
        {".reading-ab12Cd", false},     // a list that died before it took its name
        {"NEW_1.pef.tmp" + live, true},  // its writer still runs
        {"NEW_1.acc.tmp" + own, true},
        {"OTHER.pef.tmp" + dead, true},  // of no part the list names
        {"NEW_1.txt.tmp" + dead, true},  // no record file
        {".reading-ab12Cd.x", true},
    };
    for (const auto& f : files) Touch(dir.path / f.name);
    // A list still being written, before its name: its writer holds it.
    const fs::path unnamed = dir.path / ".reading-Zz9876";
    Touch(unnamed);
    const int held = ::open(unnamed.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(card::RecoverInterruptedReadings(dir.Prefix()), 1);
    for (const auto& f : files) EXPECT_EQ(fs::exists(dir.path / f.name), f.stays) << f.name;
    EXPECT_TRUE(fs::exists(unnamed));
    ::close(held);
    card::RecoverInterruptedReadings(dir.Prefix());
    EXPECT_FALSE(fs::exists(unnamed));
}

TEST(ReadingJournal, PartsOutsideTheFolderAreNotListed) {
    TempFolder dir;
    card::ReadingJournal journal;
    EXPECT_FALSE(journal.Open(dir.Prefix(), {{u"A", dir.Prefix() + u"sub/", 0}}, u"A", false));
    EXPECT_FALSE(journal.Open(dir.Prefix(), {{u"../A", dir.Prefix(), 0}}, u"A", false));
    EXPECT_EQ(Lists(dir.path), 0u);
}

}  // namespace
