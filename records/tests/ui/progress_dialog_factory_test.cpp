// The record store's jobs with the program's real progress dialog, under Xvfb.
#include "records/ui/progress_dialog_factory.h"

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "kit/testing/wx_test.h"
#include "os/text.h"
#include "records/db/record_db_manager.h"
#include "records/record_info.h"
#include "ui/language.h"

namespace {

// The rebuild makes its progress dialog through the installed factory. The wrapper counts the
// calls and hands back the real dialog, and no answer is queued because the job ends the dialog
// itself.
TEST(ProgressDialogFactory, ADatabaseRebuildRunsBehindTheRealDialog) {
    ui::EnsureBuiltinResources();
    std::string t = ::testing::TempDir() + "progressXXXXXX";
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    const std::u16string folder = os::FromUtf8(t) + u"/";
    for (const char16_t* name : {u"H260101AAAAA1", u"H260101AAAAA2"}) {
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.name = name;
        r.dataFileName = std::u16string(name) + u".dat";
        ASSERT_TRUE(r.SaveAs(folder + name + u".rif"));
    }
    // Atomic, so the count holds whichever thread calls the factory.
    std::atomic<int> made{0};
    SetProgressDialogFactory([&] {
        ++made;
        return records::MakeCommonProgressDialog();
    });
    RecordDbJobResult result;
    const int32_t rows = RebuildRecordDatabase(folder, kRecordDbRebuild | kRecordDbShowProgress, &result);
    // The factory refers to the local counter, so it is removed before the counter goes away.
    SetProgressDialogFactory(nullptr);
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(result.rebuilt);
    std::filesystem::remove_all(t);
}

TEST(ProgressDialogFactory, AWorkerReportsAndEndsTheModalDialog) {
    ui::EnsureBuiltinResources();
    auto dialog = records::MakeCommonProgressDialog();
    dialog->SetTitle(u"Job");
    std::thread worker;
    bool up = false;
    const int result = dialog->DoModal([&] {
        up = true;
        // The worker starts from the callback of DoModal, when there is a dialog to report to. Its
        // last message is what makes DoModal return.
        worker = std::thread([&] {
            dialog->PostProgress(50, u"half way");
            dialog->PostMessage1531(kProgressUpdate, 0);
            dialog->Show(true);
            dialog->PostMessage1531(kProgressJobEnded, 0);
        });
    });
    // The worker may still be inside its last call when DoModal returns, so it is joined while the
    // dialog exists; destroying a joinable thread would also end the program.
    worker.join();
    EXPECT_TRUE(up);
    EXPECT_EQ(result, 1);  // IDOK
}

}  // namespace
