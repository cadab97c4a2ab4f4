// What a job in a record folder tells the user is in the interface's language.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "english_texts.h"
#include "os/text.h"
#include "os_testing/temp_folder.h"
#include "records/record_delete.h"
#include "records/record_info.h"
#include "records/record_staging.h"

namespace {

namespace fs = std::filesystem;

// Runs during static initialization, so the environment is registered before the tests start;
// googletest owns the object and deletes it, so nothing here may.
[[maybe_unused]] const ::testing::Environment* const g_english =
    ::testing::AddGlobalTestEnvironment(new records_testing::EnglishTexts);

struct Said {
    std::u16string deleteRefused, commitRefused;
};

// A delete in a folder that is gone, and a commit whose record name breaks a line.
Said WhatTheJobsSay(const fs::path& root) {
    Said said;
    RecordInfo gone;
    gone.name = u"R";
    // Nothing creates "gone" under the root, so the delete fails for want of a folder on both
    // calls.
    gone.rifPath = os::FromUtf8((root / "gone" / "R.rif").string());
    said.deleteRefused = records::DeleteRecordAsJob(gone);
    // Succeeds even when the folder exists, which matters because the test calls this twice with
    // one root.
    fs::create_directories(root / "records");
    records::RecordStaging staging(os::FromUtf8((root / "records").string()));
    EXPECT_TRUE(staging.Ok());
    EXPECT_FALSE(staging.Commit({u"R\nS"}, u""));
    said.commitRefused = staging.Why();
    return said;
}

TEST(JobTexts, AJobsRefusalIsInTheInterfacesLanguage) {
    const os_testing::TempFolder root;
    const Said english = WhatTheJobsSay(root.path);
    // Searched for rather than compared whole, because the text before the colon is not fixed
    // here.
    EXPECT_NE(english.deleteRefused.find(u": the record R cannot be deleted (no such file or folder)"), std::u16string::npos)
        << os::ToUtf8(english.deleteRefused);
    EXPECT_EQ(english.commitRefused, u"A record's name or its source holds a line break: nothing is moved");

    // Declared outside the block so that the texts outlive `builtin`, whose destructor makes
    // English current again before the checks below.
    Said chinese;
    {
        const records_testing::BuiltinLanguage builtin;  // Chinese
        chinese = WhatTheJobsSay(root.path);
    }
    EXPECT_NE(chinese.deleteRefused.find(u"：无法删除记录R（找不到该文件或文件夹）"), std::u16string::npos)
        << os::ToUtf8(chinese.deleteRefused);
    EXPECT_EQ(chinese.commitRefused, u"记录的名称或其来源含有换行符：未移动任何内容");
}

}  // namespace
