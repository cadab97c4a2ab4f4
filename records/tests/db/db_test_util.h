// Fixtures of the database tests: generated record folders and a progress dialog that runs
// its modal loop on a message queue, as the kit's dialog does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../record_test_util.h"
#include "core/sqlite/cpp_sqlite3.h"
#include "os/format.h"
#include "records/db/job_progress.h"
#include "records/record_info.h"

namespace dbtest {

using rectest::TempDir;

// A record name of the usual shape with a running number.
inline std::u16string RecordName(int i) { return os::Format(u"H260101%06d", i); }

// Writes folder + name + ".rif"; `edit` fills in fields before the save.
inline RecordInfo MakeRecord(const std::u16string& folder, const std::u16string& name,
                             const std::function<void(RecordInfo&)>& edit = {}) {
    RecordInfo r;
    r.Reset(nullptr, 3, 0);
    r.dataFileName = name + u".dat";
    r.familyName = u"Patient " + name;
    if (edit) edit(r);
    EXPECT_TRUE(r.SaveAs(folder + name + u".rif"));
    return r;
}

// A table of many small rows beside the records, so that the whole file's check of the
// database takes a while (some hundreds of milliseconds).
inline void AddPadding(const std::u16string& db, int rows) {
    CppSQLite3DB d;
    d.Open(db);
    d.ExecDML(u"CREATE TABLE Padding (v BLOB NOT NULL);");
    d.ExecDML(os::Format(u"INSERT INTO Padding SELECT zeroblob(40) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                         u"SELECT i + 1 FROM n WHERE i < %d) SELECT i FROM n);",
                         rows));
}

// While it lives, every read of the database engine from the file takes 2 ms more, as from a
// slow share: the file's whole check then lasts long enough for a test to come between.
// Defined in record_db_manager_test.cpp.
class SlowReads {
public:
    explicit SlowReads(const std::u16string& file);
    ~SlowReads();
    SlowReads(const SlowReads&) = delete;
    SlowReads& operator=(const SlowReads&) = delete;
};

// Whether some connection reads the database now (the whole file's check): a write from
// elsewhere finds the file busy.
inline bool SomeoneReads(const std::u16string& db) {
    CppSQLite3DB d;
    d.SetBusyTimeout(0);
    d.Open(db);
    try {
        d.ExecDML(u"BEGIN EXCLUSIVE;");
        d.ExecDML(u"ROLLBACK;");
        return false;
    } catch (const CppSQLite3Exception&) {
        return true;
    }
}

// Waits until some connection reads the database and still does a while later (the whole
// file's check, not an opening's glance at the schema); false when `done` came first.
template <typename Done>
bool SomeoneKeepsReading(const std::u16string& db, Done done) {
    for (;;) {
        while (!SomeoneReads(db))
            if (done()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (SomeoneReads(db)) return true;
    }
}

// What a fake dialog was told, shared with the test after the dialog is gone.
struct DialogLog {
    std::mutex mutex;
    std::u16string title;
    std::vector<std::u16string> texts;
    std::vector<float> progress;
    std::vector<std::pair<uint32_t, intptr_t>> messages;
    int shows = 0, hides = 0, pumps = 0, modeless = 0, modal = 0;
    std::condition_variable shown;

    void WaitUntilShown() {
        std::unique_lock l(mutex);
        shown.wait(l, [this] { return shows > 0; });
    }
    // Runs on the modal loop's thread right after the dialog is up (user activity while
    // the job runs).
    std::function<void()> whileModal;
};

class FakeProgressDialog : public IProgressDialog {
public:
    explicit FakeProgressDialog(std::shared_ptr<DialogLog> log) : log_(std::move(log)) {}

    void SetTitle(std::u16string_view title) override {
        std::lock_guard l(log_->mutex);
        log_->title = title;
    }
    void SetText(std::u16string_view text) override {
        std::lock_guard l(log_->mutex);
        log_->texts.emplace_back(text);
    }
    void SetProgress(float percent) override {
        std::lock_guard l(log_->mutex);
        log_->progress.push_back(percent);
    }
    int DoModal(const std::function<void()>& onUp) override {
        {
            std::lock_guard l(log_->mutex);
            ++log_->modal;
        }
        onUp();
        if (log_->whileModal) log_->whileModal();
        for (;;) {
            std::unique_lock l(mutex_);
            wake_.wait(l, [this] { return !queue_.empty(); });
            const auto m = queue_.front();
            queue_.pop_front();
            std::lock_guard g(log_->mutex);
            log_->messages.push_back(m);
            if (m.first == kProgressUpdate && pending_) {
                log_->texts.push_back(text_);
                log_->progress.push_back(percent_);
                pending_ = false;
            }
            if (m.first == kProgressJobEnded) return 1;
        }
    }
    void ShowModeless() override {
        std::lock_guard l(log_->mutex);
        ++log_->modeless;
    }
    void PumpMessages() override {
        std::lock_guard l(log_->mutex);
        ++log_->pumps;
    }
    void Show(bool show) override {
        {
            std::lock_guard l(log_->mutex);
            ++(show ? log_->shows : log_->hides);
        }
        log_->shown.notify_all();
    }
    void PostProgress(float percent, std::u16string_view text) override {
        std::lock_guard l(mutex_);
        percent_ = percent;
        text_ = text;
        pending_ = true;
    }
    void PostMessage1531(uint32_t code, intptr_t value) override {
        {
            std::lock_guard l(mutex_);
            queue_.emplace_back(code, value);
        }
        wake_.notify_all();
    }

private:
    std::shared_ptr<DialogLog> log_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<uint32_t, intptr_t>> queue_;
    float percent_ = 0;
    std::u16string text_;
    bool pending_ = false;
};

// Installs fake dialogs for the life of the object.
class FakeDialogs {
public:
    FakeDialogs() : log_(std::make_shared<DialogLog>()) {
        auto log = log_;
        SetProgressDialogFactory([log] { return std::make_unique<FakeProgressDialog>(log); });
    }
    ~FakeDialogs() { SetProgressDialogFactory(nullptr); }
    DialogLog& Log() { return *log_; }

private:
    std::shared_ptr<DialogLog> log_;
};

}  // namespace dbtest
