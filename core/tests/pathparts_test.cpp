/*
 * Checks how a path is cut into folder, file name and extension, then compares the application's
 * own paths with what the file system reports for the running process. The cutting accepts slash
 * and backslash, even mixed in one path.
 */
#include "core/pathparts.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "core/appfolder.h"
#include "os/text.h"

TEST(PathParts, SplitsOnBothSeparators) {
    struct Case {
        std::u16string path, folder, name, extension;
    };
    const Case cases[] = {
        {u"C:\\Data\\rec.v1\\A.rif", u"C:\\Data\\rec.v1\\", u"A.rif", u".rif"},
        {u"/data/rec/A.tar.gz", u"/data/rec/", u"A.tar.gz", u".gz"},
        {u"/data/rec.v1/A", u"/data/rec.v1/", u"A", u""},  // the only dot is in a folder
        {u"mixed/dir\\name.", u"mixed/dir\\", u"name.", u"."},
        {u"bare.txt", u"bare.txt", u"bare.txt", u".txt"},  // no separator: the whole path
        {u"C:\\Data\\", u"C:\\Data\\", u"", u""},
        {u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(os::ToUtf8(c.path));
        // Seeded with junk, so an expected empty result proves that the function cleared its
        // output.
        std::u16string folder = u"x", name = u"x", extension = u"x";
        GetFolderPart(c.path, folder);
        GetFileNamePart(c.path, name);
        GetExtensionPart(extension, c.path);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(extension, c.extension);
    }
}

TEST(AppFolder, IsTheFolderOfTheRunningExecutable) {
    // canonical follows the link to the real file, which gives an independent value to compare
    // with.
    const auto exe = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(os::ToUtf8(GetExePath()), exe.string());
    EXPECT_EQ(os::ToUtf8(GetExeFileName()), exe.filename().string());
    // parent_path has no trailing separator, while the application folder ends with one.
    EXPECT_EQ(os::ToUtf8(GetAppFolder()), exe.parent_path().string() + "/");
    EXPECT_EQ(&GetAppFolder(), &GetAppFolder());  // computed once
    EXPECT_EQ(GetAppTempFolder(), GetAppFolder() + u"Temp/");
}
