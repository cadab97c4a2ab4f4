// Two users of one group change each other's records in a folder they share: what the one
// cannot carry out whole is refused before anything of it changes, and what a save writes
// stays the group's as the file it replaced was.
#include "records/record_change_rights.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "os/ini.h"
#include "os/text.h"
#include "os_testing/as_user.h"
#include "os_testing/temp_folder.h"
#include "records/record_info.h"
#include "ui/error_reason.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOwner = 64001, kColleague = 64002;
constexpr gid_t kGroup = 64000, kOtherGroup = 64003;  // the users share kGroup; neither is in kOtherGroup

// The folder "records" in a fresh folder, of the group, with `mode`.
fs::path SharedFolder(const os_testing::TempFolder& root, mode_t mode) {
    const fs::path records = root.path / "records";
    fs::create_directory(records);
    EXPECT_EQ(::chmod(root.path.c_str(), 0755), 0);
    EXPECT_EQ(::chown(records.c_str(), 0, kGroup), 0);
    EXPECT_EQ(::chmod(records.c_str(), mode), 0);
    return records;
}

void Give(const fs::path& p, uid_t owner, gid_t group, mode_t mode) {
    EXPECT_EQ(::chown(p.c_str(), owner, group), 0) << p;
    EXPECT_EQ(::chmod(p.c_str(), mode), 0) << p;
}

gid_t GroupOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_gid : static_cast<gid_t>(-1);
}

std::u16string Slash(const fs::path& p) { return os::FromUtf8(p.string()) + u"/"; }

}  // namespace

// Under the folder's sticky bit only the owner of an entry (or of the folder) removes it: a
// record whose ".rif" is the user's but whose subfolder is a colleague's cannot go whole, so
// its delete is refused before anything of it changes; with a subfolder of the user's own the
// record goes whole.
TEST(RecordChangeRights, ADeleteIsRefusedForAColleaguesSubfolderUnderTheStickyBit) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs two real users of one group: run as root, which acts as both";
    const struct {
        const char* what;
        uid_t subfolderOwner;
        bool refused;
    } cases[] = {
        {"the subfolder and its file a colleague's", kColleague, true},
        {"the subfolder and its file the user's own", kOwner, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        os_testing::TempFolder root;
        const fs::path records = SharedFolder(root, 03770);
        RecordInfo made;
        made.Reset(nullptr, 3, rif::kFlagSubfolder);
        made.dataFileName = u"H1.dat";
        ASSERT_TRUE(made.SaveAs(Slash(records) + u"H1.rif"));
        fs::create_directory(records / "H1");
        std::ofstream(records / "H1" / "H1.dat") << "ecg";
        Give(records / "H1.rif", kOwner, kGroup, 0660);
        Give(records / "H1", c.subfolderOwner, kGroup, 02770);
        Give(records / "H1" / "H1.dat", c.subfolderOwner, kGroup, 0660);

        std::string report;
        ASSERT_TRUE(os_testing::EndedWith(os_testing::AsUser(kOwner, {kGroup}, 002, [&] {
            RecordInfo h1;
            if (!h1.Load(Slash(records) + u"H1.rif")) return 3;
            const std::u16string why = records::WhyRecordChangeRefused(h1, records::RecordChange::kDelete, u"");
            if (why.empty()) h1.DeleteFiles();  // as the list does once nothing refuses it
            os_testing::ForkedChild::Report(os::ToUtf8(why));
            return 0;
        }, &report), 0));

        if (c.refused) {
            EXPECT_EQ(report, (records / "H1").string() + ": user " + std::to_string(kColleague) +
                                  "'s, and the sticky bit of its folder lets only its owner remove it");
            for (const fs::path& p : {records / "H1.rif", records / "H1" / "H1.dat"}) EXPECT_TRUE(fs::exists(p)) << p;
        } else {
            EXPECT_EQ(report, "");
            for (const fs::path& p : {records / "H1.rif", records / "H1"}) EXPECT_FALSE(fs::exists(p)) << p;
        }
    }
}

// A folder without the setgid bit gives a new file its writer's own group: a colleague's save
// over the owner's record (its ".rif" and its ".ini") keeps the group the files had, so the
// owner may still read them. Where the colleague may not give the ".rif" its group, the save
// is refused beforehand and says why, and a save that goes ahead all the same fails and
// leaves the old file.
TEST(RecordChangeRights, ASaveOverAColleaguesFileKeepsItsGroupOrIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs two real users of one group: run as root, which acts as both";
    const struct {
        const char* what;
        gid_t group;
        mode_t mode;
        bool refused;
    } cases[] = {
        {"a record of the shared group", kGroup, 0660, false},
        {"a record of a group the colleague is not in, readable by others", kOtherGroup, 0644, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        os_testing::TempFolder root;
        const fs::path records = SharedFolder(root, 0770);
        RecordInfo made;
        made.Reset(nullptr, 3, 0);
        made.dataFileName = u"H1.dat";
        made.familyName = u"Patient";
        ASSERT_TRUE(made.SaveAs(Slash(records) + u"H1.rif"));
        ASSERT_TRUE(os::WriteProfileString(u"BuiltIn", u"Kept", u"1", records / "H1.ini"));
        for (const char* file : {"H1.rif", "H1.ini"}) Give(records / file, kOwner, c.group, c.mode);

        std::string report;
        ASSERT_TRUE(os_testing::EndedWith(os_testing::AsUser(kColleague, {kGroup}, 002, [&] {
            RecordInfo h1;
            if (!h1.Load(Slash(records) + u"H1.rif")) return 3;
            h1.familyName = u"Edited";
            const std::u16string why = records::WhyRecordChangeRefused(h1, records::RecordChange::kSave, u"");
            const bool saved = h1.Save();
            const bool written = os::WriteProfileString(u"BuiltIn", u"Edited", u"1", records / "H1.ini");
            os_testing::ForkedChild::Report(os::ToUtf8(why) + (saved ? "|saved" : "|not saved") +
                                            (written ? "|written" : "|not written"));
            return 0;
        }, &report), 0));

        if (c.refused) {
            EXPECT_EQ(report, (records / "H1.rif").string() + ": " + os::ToUtf8(ui::ErrorReason(EPERM)) +
                                  "|not saved|not written");
            RecordInfo h1;
            ASSERT_TRUE(h1.Load(Slash(records) + u"H1.rif"));
            EXPECT_EQ(h1.familyName, u"Patient");
        } else {
            EXPECT_EQ(report, "|saved|written");
            EXPECT_TRUE(os_testing::EndedWith(os_testing::AsUser(kOwner, {kGroup}, 002, [&] {
                RecordInfo h1;
                return h1.Load(Slash(records) + u"H1.rif") && h1.familyName == u"Edited" &&
                               os::GetProfileInt(u"BuiltIn", u"Edited", 0, records / "H1.ini") == 1
                           ? 0
                           : 3;
            }), 0)) << "the owner reads the colleague's save";
        }
        for (const char* file : {"H1.rif", "H1.ini"}) EXPECT_EQ(GroupOf(records / file), c.group) << file;
    }
}

namespace {

// The file's access control list, as the kernel keeps it; empty when it has none.
std::string AclOf(const fs::path& p) {
    char bytes[256];
    const ssize_t n = ::getxattr(p.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
    return n > 0 ? std::string(bytes, static_cast<size_t>(n)) : std::string();
}

// A list giving the owner read and write, the named user `named` read and write, the owning
// group read, others nothing (its mask read and write).
std::string NamedUserAcl(uid_t named) {
    std::string acl;
    const auto put = [&](uint32_t value, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) acl.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);  // the version
    for (const auto& [tag, perm, id] : std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>{
             {0x01, 6, 0xFFFFFFFF}, {0x02, 6, named}, {0x04, 4, 0xFFFFFFFF}, {0x10, 6, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}}) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return acl;
}

// A record whose ".rif" has an access control list (a user named in it may write, the owning
// group only read): a save keeps the list whole, so the named user may still write the record
// and the group still may not.
TEST(RecordChangeRights, ASaveKeepsTheFilesAccessControlList) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs two real users of one group: run as root, which acts as both";
    os_testing::TempFolder root;
    const fs::path records = SharedFolder(root, 02770);
    RecordInfo made;
    made.Reset(nullptr, 3, 0);
    made.familyName = u"Patient";
    ASSERT_TRUE(made.SaveAs(Slash(records) + u"H1.rif"));
    Give(records / "H1.rif", kOwner, kGroup, 0640);
    const std::string acl = NamedUserAcl(kColleague);
    if (::setxattr((records / "H1.rif").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the file system keeps no access control lists here";

    ASSERT_TRUE(os_testing::EndedWith(os_testing::AsUser(kOwner, {kGroup}, 002, [&] {
        RecordInfo h1;
        if (!h1.Load(Slash(records) + u"H1.rif")) return 3;
        h1.familyName = u"Edited";
        return h1.Save() ? 0 : 4;
    }), 0));

    EXPECT_EQ(AclOf(records / "H1.rif"), acl);
    EXPECT_TRUE(os_testing::EndedWith(os_testing::AsUser(kColleague, {kGroup}, 002, [&] {
        return ::access((records / "H1.rif").c_str(), R_OK | W_OK) == 0 ? 0 : 3;
    }), 0)) << "the named user may still write it";
    EXPECT_TRUE(os_testing::EndedWith(os_testing::AsUser(kOtherGroup, {kGroup}, 002, [&] {
        return ::access((records / "H1.rif").c_str(), W_OK) != 0 && ::access((records / "H1.rif").c_str(), R_OK) == 0 ? 0 : 3;
    }), 0)) << "the group still only reads it";
}

}  // namespace
