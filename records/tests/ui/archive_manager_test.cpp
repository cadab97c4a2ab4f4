// The archive manager under Xvfb: the real progress dialog runs each job to its end; message
// boxes are answered through the modal hook.
#include "records/ui/archive_manager.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/appfolder.h"
#include "kit/kit_dialog.h"
#include "kit/testing/wx_test.h"
#include "os/end_request.h"
#include "os/text.h"
#include "records/archive/record_archive.h"
#include "records/db/holter_record_manager.h"
#include "records/record_files.h"
#include "ui/app_message_box.h"
#include "ui/language.h"
#include "ui/message_box_rules.h"
#include "ui/res_string.h"

namespace {

namespace fs = std::filesystem;

// The fixture builds a temporary tree with two small records in "recs", an empty "out" for
// archives and an empty "import" as the receiving folder, and lists the two records in list_. A
// test makes a CRQArchiveManager over that list, queues the answers for the dialogs it expects and
// then calls an export or import, which returns after those dialogs have ended. The queue must
// therefore be filled before the call, in the order in which the dialogs come up.
class ArchiveManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::EnsureBuiltinResources();
        std::string t = ::testing::TempDir() + "arcmgrXXXXXX";
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer, and dir_ may take the path only after the call.
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        dir_ = t;
        fs::create_directories(dir_ / "recs");
        fs::create_directories(dir_ / "out");
        fs::create_directories(dir_ / "import");
        for (const char16_t* name : {u"H260101AAAAA1", u"H260101AAAAA2"}) {
            RecordInfo r;
            r.Reset(nullptr, 3, 0);
            r.name = name;
            r.dataFileName = std::u16string(name) + u".dat";
            ASSERT_TRUE(r.SaveAs(Folder("recs") + name + u".rif"));
            // The sample file holds its own record's name, so that an import can later be checked
            // by content and not just by the file being there.
            std::ofstream(dir_ / "recs" / (os::ToUtf8(name) + ".dat")) << "samples of " << os::ToUtf8(name);
        }
        list_.SetFolder(Folder("recs"));
        // The database is switched off before Reload, so that the setting already holds for this
        // reading.
        list_.SetUseDatabase(false);
        list_.Reload();
        ASSERT_EQ(list_.GetCount(), 2u);
    }
    void TearDown() override {
        // The archive setting is shared by the whole process. Putting the defaults back keeps one
        // test's "out" folder from becoming the next test's destination.
        records::ApplyArcSetting(ArcSetting{});
        fs::remove_all(dir_);
    }
    // The slash at the end lets callers append a file name directly, as in Folder("out") +
    // u"H260101AAAAA1.rqz".
    std::u16string Folder(const char* name) { return os::FromUtf8((dir_ / name).string()) + u"/"; }
    // The progress dialog runs for real; the next box is checked and answered.
    void ExpectJobThenBox(kit::wxtest::ModalAnswerer& answers, uint32_t textId, std::u16string* shown = nullptr) {
        // wxID_NONE leaves the first dialog to run by itself until its job ends it; the answer
        // queued after it then meets the closing message box.
        answers.Then([](wxDialog*) { return wxID_NONE; });
        answers.Then([textId, shown](wxDialog* d) {
            auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(d);
            EXPECT_NE(box, nullptr);
            if (box) {
                const std::u16string format = ui::LoadResStringCopy(textId);
                // The part from the first '%' on is filled in at run time, so just the text before
                // it is compared. A string with no '%' is compared up to its own length, since
                // find gives npos and substr then takes everything.
                const std::u16string head = format.substr(0, format.find(u'%'));
                EXPECT_EQ(box->Text().substr(0, head.size()), head) << os::ToUtf8(box->Text());
                if (shown) *shown = box->Text();
            }
            return wxID_OK;
        });
    }
    fs::path dir_;
    CHolterRecordManager list_;
};

// A round trip: two records are packed into "out", the archives are unpacked into "import", and
// the samples must come back unchanged. Two refusals follow, each with one condition of the export
// taken away.
TEST_F(ArchiveManagerTest, ExportsAndImportsThroughTheRealDialog) {
    CRQArchiveManager manager(&list_, nullptr, os::FromUtf8(HW_ARCHIVE_ENGINE_PATH));
    ASSERT_TRUE(manager.EngineAvailable());
    ArcSetting setting;
    setting.useSPath = true;
    setting.sPath = Folder("out");
    records::ApplyArcSetting(setting);
    // The selection holds indexes into list_, so 0 and 1 cover both records whatever their order.
    manager.selection = {0, 1};
    {
        // Each job gets an answerer in a scope of its own, so the Pending check speaks for that
        // job alone.
        kit::wxtest::ModalAnswerer answers;
        ExpectJobThenBox(answers, 315);
        EXPECT_TRUE(manager.ExportRecords(CRQArchiveManager::kExportToSettingsFolder));
        EXPECT_EQ(answers.Pending(), 0u);
    }
    EXPECT_TRUE(records::IsRecordArchive(Folder("out") + u"H260101AAAAA1.rqz", nullptr));
    EXPECT_TRUE(records::IsRecordArchive(Folder("out") + u"H260101AAAAA2.rqz", nullptr));

    // The import writes to the current record folder, so this is moved away from "recs"; otherwise
    // the files checked below would be there from the start.
    SetRecordFolder(Folder("import"));
    ASSERT_TRUE(records::AddPendingArchives({Folder("out") + u"H260101AAAAA1.rqz", Folder("out") + u"H260101AAAAA2.rqz"}));
    {
        kit::wxtest::ModalAnswerer answers;
        ExpectJobThenBox(answers, 340);
        bool ran = false;
        EXPECT_TRUE(manager.ImportPendingArchives(&ran));
        EXPECT_TRUE(ran);
        EXPECT_EQ(answers.Pending(), 0u);
    }
    EXPECT_TRUE(fs::exists(dir_ / "import" / "H260101AAAAA1.rif"));
    std::ifstream in(dir_ / "import" / "H260101AAAAA2.dat");
    // Stream-buffer iterators take every byte, spaces included, where reading with >> would stop
    // at the first space of "samples of ...".
    std::string data((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(data, "samples of H260101AAAAA2");
    EXPECT_TRUE(records::PendingArchives().empty());

    // Without "UseSPath" the configured destination, or without the engine, false at once,
    // silently (no dialog comes up: none is answered).
    records::ApplyArcSetting(ArcSetting{});
    EXPECT_FALSE(manager.ExportRecords(CRQArchiveManager::kExportToSettingsFolder));
    CRQArchiveManager noEngine(&list_, nullptr, Folder("missing") + u"engine.so");
    EXPECT_FALSE(noEngine.EngineAvailable());
    noEngine.selection = {0};
    // The valid destination is set again so that the missing engine is the one reason left for the
    // refusal.
    records::ApplyArcSetting(setting);
    EXPECT_FALSE(noEngine.ExportRecords(CRQArchiveManager::kExportToSettingsFolder));
}

// The dialog is closed from inside its own event loop while the worker is packing. Box 2012 asks,
// Yes cancels, and the export returns false with nothing left in "out".
TEST_F(ArchiveManagerTest, ClosingTheDialogAsksAndAYesCancelsSilently) {
    // A record large enough that the export is still running when the close box is used.
    {
        std::ofstream big(dir_ / "recs" / "H260101AAAAA1.dat", std::ios::binary);
        uint32_t x = 1;
        // 8 << 20 is 8388608 bytes, written as 2097152 values of four bytes each.
        for (int i = 0; i < (8 << 20) / 4; ++i) {
            // The multiplication wraps modulo 2^32, starting 1, 1015568748 and so on. The bytes
            // are the same on each run yet irregular, so packing them is real work for the engine.
            x = x * 1664525u + 1013904223u;
            big.write(reinterpret_cast<const char*>(&x), 4);
        }
    }
    CRQArchiveManager manager(&list_, nullptr, os::FromUtf8(HW_ARCHIVE_ENGINE_PATH));
    ArcSetting setting;
    setting.useSPath = true;
    setting.sPath = Folder("out");
    records::ApplyArcSetting(setting);
    manager.selection = {0};
    kit::wxtest::ModalAnswerer answers;
    answers.Then([](wxDialog* d) {
        // CallAfter puts the close off until the dialog's loop runs. Sent directly from this hook,
        // it would reach a dialog that is not yet modal.
        d->CallAfter([d] {
            wxCloseEvent close(wxEVT_CLOSE_WINDOW, d->GetId());
            close.SetEventObject(d);
            // A close that may be vetoed is what a click on the close box sends; it leaves the
            // dialog free to ask first and stay open.
            close.SetCanVeto(true);
            d->GetEventHandler()->ProcessEvent(close);
        });
        return wxID_NONE;
    });
    answers.Then([](wxDialog* d) {
        auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(d);
        EXPECT_NE(box, nullptr);
        if (box) {
            EXPECT_EQ(box->Text(), ui::LoadResStringCopy(2012));
        }
        return static_cast<int>(ui::IDYES);
    });
    EXPECT_FALSE(manager.ExportRecords(CRQArchiveManager::kExportToSettingsFolder));
    EXPECT_EQ(answers.Pending(), 0u);  // no message after the cancel
    // The distance to a default-made end iterator counts the entries, so a half-written archive
    // would show up here too.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), {}), 0);
}

// The program's end comes while the import asks whether to go on past a damaged archive: the
// box and then the progress dialog end, and the job's last word to the dialog, sent after the
// dialog ended, must not keep the window thread (which waits for the job) waiting for ever.
TEST_F(ArchiveManagerTest, TheEndWhileADamagedArchiveIsAskedAboutEndsTheImport) {
    CRQArchiveManager manager(&list_, nullptr, os::FromUtf8(HW_ARCHIVE_ENGINE_PATH));
    ASSERT_TRUE(manager.EngineAvailable());
    // 4096 equal letters under an archive's file name: the pending list takes the file, and the
    // import job is what finds the damage.
    std::ofstream(dir_ / "out" / "bad.rqz", std::ios::binary) << std::string(4096, 'x');
    SetRecordFolder(Folder("import"));
    ASSERT_TRUE(records::AddPendingArchives({Folder("out") + u"bad.rqz"}));
    kit::wxtest::ModalAnswerer answers;
    answers.Then([](wxDialog*) { return wxID_NONE; });
    answers.Then([](wxDialog* d) {
        auto* box = dynamic_cast<ui::CAppMessageBoxDlg*>(d);
        EXPECT_NE(box, nullptr);
        // As the end does it: the box first, then the dialog under it.
        os::RequestEnd();
        // The box's parent is the progress dialog, which is the test's one way to reach it from
        // here.
        wxWindow* progress = d->GetParent();
        EXPECT_NE(progress, nullptr);
        if (progress)
            progress->CallAfter([progress] {
                // This runs after the box has returned its answer. The dialog is looked up again
                // from its window at that moment, and a null result is passed over.
                if (kit::KitDialog* dialog = kit::KitDialog::FromWindow(progress))
                    dialog->EndDialog(kit::KitDialog::IDCANCEL);
            });
        return box ? box->AnswerWhileEnding() : static_cast<int>(ui::IDNO);
    });
    bool ran = false;
    // The return value is left unchecked, because the point is that the call returns at all.
    manager.ImportPendingArchives(&ran);
    // The end request belongs to the process; left standing, it would make later tests run in a
    // program that is ending.
    os::ClearEndRequestForTesting();
    EXPECT_EQ(answers.Pending(), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "import"), {}), 0);
}

// A small shell script takes the place of the upload program. Its exit code decides the outcome: 0
// gives box 315 and true, 3 gives box 314 and false. In both cases the temporary folder must be
// gone afterwards.
TEST_F(ArchiveManagerTest, UploadsTheTemporaryFolderAndRemovesIt) {
    CRQArchiveManager manager(&list_, nullptr, os::FromUtf8(HW_ARCHIVE_ENGINE_PATH));
    manager.programFolder = Folder("prog");
    manager.selection = {1};
    const fs::path tool = dir_ / "prog" / "Utility" / "Skiffer.exe";
    fs::create_directories(tool.parent_path());
    const auto makeTool = [&](int exitCode) {
        // The script lists the folder passed as its second argument into "seen" beside itself. The
        // listing has to be made while the tool runs, since the folder no longer exists once the
        // export returns.
        std::ofstream(tool) << "#!/bin/sh\nls \"$2\" > \"$(dirname \"$0\")/seen\"\nexit " << exitCode << "\n";
        ::chmod(tool.c_str(), 0755);
    };
    const fs::path temp = fs::path(os::ToUtf8(GetAppTempFolder()));
    const auto leftovers = [&] {
        // The error_code form does not throw, and a temporary folder that does not exist counts as
        // 0 entries.
        std::error_code ec;
        return fs::exists(temp, ec) ? std::distance(fs::directory_iterator(temp), {}) : 0;
    };
    // The folder may already hold entries of other origin, so the count is compared with this one
    // and not with zero.
    const auto before = leftovers();
    makeTool(0);
    {
        kit::wxtest::ModalAnswerer answers;
        ExpectJobThenBox(answers, 315);
        EXPECT_TRUE(manager.ExportRecords(CRQArchiveManager::kExportForUpload));
    }
    std::ifstream seen(dir_ / "prog" / "Utility" / "seen");
    std::string listed((std::istreambuf_iterator<char>(seen)), {});
    // ls writes one name to a line when its output is a file. Selection index 1 gives the second
    // record's archive and nothing else.
    EXPECT_EQ(listed, "H260101AAAAA2.rqz\n");
    EXPECT_EQ(leftovers(), before);

    makeTool(3);
    {
        kit::wxtest::ModalAnswerer answers;
        ExpectJobThenBox(answers, 314);
        EXPECT_FALSE(manager.ExportRecords(CRQArchiveManager::kExportForUpload));
    }
    EXPECT_EQ(leftovers(), before);
}

}  // namespace
