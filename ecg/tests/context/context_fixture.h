// Record folders made on disk, the real main record list, and a host that writes down what
// the context asked of the main window.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/file.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../synthetic_beats.h"
#include "settings/program_settings.h"
#include "ecg/record_context.h"
#include "records/accounts/rq_ext_db_manager.h"
#include "records/db/holter_record_manager.h"

namespace ctxtest {

// Most fields are a log that tests compare with what they expect; `recordTabCurrent` and
// `mainWindow` are answers a test sets for the context to read. Saving is only noted down here, so
// a test that finds changed files on disk knows that the context wrote them itself. Assigning a
// new FakeHost empties the log.
struct FakeHost : IRecordContextHost {
    std::vector<int> saved;
    // One entry for each call, so the size shows how often the commands were switched and not just
    // their last state.
    std::vector<std::pair<bool, bool>> commandStates;
    int titles = 0;
    std::u16string title, documentTitle;
    std::vector<uint32_t> fileErrors, infoBoxes;
    bool recordTabCurrent = false;
    int tabHides = 0, optionSheets = 0, frameRefreshes = 0;
    bool mainWindow = true;
    std::vector<bool> compositionOff;

    void SaveCurrentRecordData(int index) override { saved.push_back(index); }
    void EnableRecordCommands(bool merged, bool reportOnly) override { commandStates.emplace_back(merged, reportOnly); }
    void SetMainWindowTitle(const std::u16string& first, const std::u16string& second) override {
        ++titles;
        title = first + u"  -  " + second;
    }
    void SetDocumentTitle(const std::u16string& text) override { documentTitle = text; }
    void ShowFileErrorBox(uint32_t id) override { fileErrors.push_back(id); }
    void ShowInformationBox(uint32_t id) override { infoBoxes.push_back(id); }
    bool IsRecordTabCurrent() const override { return recordTabCurrent; }
    void HideRecordTab() override { ++tabHides; }
    void ShowRecordOptionsSheet() override { ++optionSheets; }
    bool MainWindowExists() const override { return mainWindow; }
    void SetCompositionOff(bool off) override { compositionOff.push_back(off); }
    void RefreshFrameTheme() override { ++frameRefreshes; }
};

inline void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the file can be read as soon as
    // this returns. Earlier content is replaced.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A rhythm of `minutes` with a slow first half and a fast second half, so that the
// heart-rate extremes lie inside the record.
inline SyntheticBeats TwoRateBeats(double minutes) {
    SyntheticBeats b;
    // For() takes seconds, so `minutes * 30` is half the length: 10 minutes give 300 s at 60 (300
    // beats) and 300 s at 100 (500 beats).
    b.For(beatcode::kN, minutes * 30.0, 60.0).For(beatcode::kN, minutes * 30.0, 100.0);
    return b;
}

class ContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so it needs a writable buffer ending in a zero
        // byte.
        std::string pattern = ::testing::TempDir() + "ctx_XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        dir_ = ::mkdtemp(buf.data());
        folder_ = os::FromUtf8(dir_.string()) + u"/";
        // The list is shared by the whole process; clearing it keeps records of an earlier test
        // out of this one.
        list().Clear();
        list().SetFolder(folder_);
        settings_ = std::make_unique<ProgramSettings>();
        accounts_ = std::make_unique<CRQExtDBManager>();
        // The remembered theme outlives a context, so it is reset here for the new one.
        ResetFrameThemeState();
        context_ = std::make_unique<RecordContext>(*settings_, host_, list(), *accounts_);
    }
    void TearDown() override {
        // The context was built on the list, the host and the accounts, so it goes before they are
        // cleared or closed.
        context_.reset();
        GetECGDataReader().Close();
        list().Clear();
        accounts_.reset();
        // With an error code, a folder that cannot be removed does not throw out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    static CHolterRecordManager& list() { return GetMainRecordManager(); }
    std::filesystem::path File(const std::u16string& name) const { return dir_ / os::ToUtf8(name); }

    // Writes name.rif, name.dat holding `samples` frames of 3 channels and name.ebt; the
    // record list is then reloaded. Returns the record's list index.
    int MakeRecord(const std::u16string& name, uint32_t samples, const SyntheticBeats& beats,
                   const std::function<void(RecordInfo&)>& edit = {}) {
        RecordInfo r;
        r.Reset(nullptr, 3, 0);
        r.dataFileName = name + u".dat";
        r.familyName = u"Patient " + name;
        r.signal.sampleCount = samples;
        // Runs after the defaults and before the save, so `edit` can override every field set
        // above.
        if (edit) edit(r);
        EXPECT_TRUE(r.SaveAs(folder_ + name + u".rif"));
        // A multi-part record gets no data file or beat table here; its test writes those of the
        // parts.
        if (!r.IsMultiPart()) {
            std::ofstream(File(name + u".dat")).close();
            // Three channels of two bytes: 120000 frames make 720000 bytes, all zero. The size
            // follows `samples`, not what `edit` changed. The 64-bit factor keeps the product from
            // wrapping.
            std::filesystem::resize_file(File(name + u".dat"), uint64_t{samples} * 3 * 2);
            WriteBytes(File(name + u".ebt"), beats.Bytes());
        }
        return Reload(name);
    }
    int Reload(const std::u16string& name) {
        // Reloading may move records, so the index is looked up by name and one taken earlier may
        // no longer fit.
        list().Reload();
        for (size_t i = 0; i < list().GetCount(); ++i)
            if (list().GetEntry(static_cast<int>(i))->Name() == name) return static_cast<int>(i);
        ADD_FAILURE() << "record not listed";
        return -1;
    }

    // Opens the account database of the test folder with the 'Std' flags and a user.
    void LogIn(const std::u16string& userName, uint32_t stdFlags, uint32_t permission = 0xFF) {
        // Opening comes first because the statement below needs the RQE_CONFIG table to exist.
        ASSERT_TRUE(accounts_->Open(folder_));
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "RQExtDB.dat").c_str(), &h), SQLITE_OK);
        const std::string sql = "REPLACE INTO RQE_CONFIG (NAME,DATA1) VALUES ('Std'," + std::to_string(stdFlags) + ")";
        EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(h);
        // The row was changed through a second connection, so the flags are read again from the
        // database.
        accounts_->ReadStdFlags();
        RQExtUserInfo user;
        user.ACCOUNT = u"user1";
        user.NAME = userName;
        user.PERMISSION = permission;
        user.permissionKnown = true;
        accounts_->SetCurrentUser(&user);
    }

    std::filesystem::path dir_;
    std::u16string folder_;
    FakeHost host_;
    std::unique_ptr<ProgramSettings> settings_;
    std::unique_ptr<CRQExtDBManager> accounts_;
    // Declared last and therefore destroyed first, before the settings and the host it was given.
    std::unique_ptr<RecordContext> context_;
};

}  // namespace ctxtest
