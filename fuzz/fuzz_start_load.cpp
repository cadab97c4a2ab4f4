// The start's load of the record list as the main window runs it: the list read on a thread of
// its own, a few records to a batch, the window taking what was read each time it is told; the
// window's work between two batches (a record of the list saved or deleted, a record saved that
// the list has not come to, a new record, another workstation's record saved to the shared
// folder and its database); a termination signal, a close or a reload at a told batch; and a
// database file damaged where its whole check, which runs beside the reading, finds it.
//
// The input: byte 0 gives the number of records (bits 0-2, plus one), a scan of the folder
// without the database (bit 3), a listing of the folder taken before the load (bit 4), the stop
// (bits 5-6: none, signal, close, reload) and damage to the database (bit 7); byte 1 the records
// to a batch (bits 0-1, plus one) and the told batch at which the stop comes (bits 2-7); byte 2
// the told batch at which a new record is saved (bits 0-3) and at which another workstation
// saves one (bits 4-7; 15: never); byte 3 the new record's name (two letters, as below: it may
// be a record's whose file is gone) and whether that workstation first takes out the record of
// the table's last row, whose row id its save then gets (bit 6). Then three bytes a record: its name (two letters, bits 0-2
// and 3-5; bits 6-7 both set: the row's name is a path), what it is made of (bit 0 no file,
// bit 1 no row, bit 2 the row's name in the other case, bit 3 the row holds an older save,
// bit 4 the row's bytes cut, bit 5 the file cut, bit 6 the row's counter NULL, bit 7 the row's
// bytes from the input: a length byte and the bytes follow) and what the window does to it
// (bits 0-1: nothing, saved, deleted, saved by another workstation; bits 2-7 the told batch).
// Damage: a page of the database file (a byte), an offset in it (16 bits, little-endian), a
// count and that many bytes written there (count 0: the page filled with the next byte).
//
// What every load must give: each record listed once; a record saved while the load ran is
// listed once, as saved, and a deleted one not at all, whichever workstation did it and
// whatever row id its row got; the table squared with the folder
// afterwards (each listed record with its row, each row of a record there listed, no row of
// one gone) and the list as a reload of the same folder lists it (in its order when nothing
// came between); a scan lists what the folder's files give, in their order; a load stopped
// before its end writes nothing to the database, what a close or reload stop writes squares
// the rows with the files, and the next start lists what a reload lists; a sound database is
// never called damaged, a damaged one the check finds is, gets no write from the load, and the
// reload that follows rebuilds it.
#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/file.h"
#include "core/memfile.h"
#include "core/sqlite/cpp_sqlite3.h"
#include "fuzz_record_list.h"
#include "fuzz_scratch.h"
#include "os/bytes.h"
#include "os/end_request.h"
#include "os/folder_entries.h"
#include "os/text.h"
#include "record_list_reading.h"
#include "records/db/holter_record_manager.h"
#include "records/db/record_db_manager.h"
#include "records/record_info.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_start_load: %s\n", what);
    std::abort();
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
    std::string Bytes(size_t n) {
        n = std::min<size_t>(n, end_ - p_);
        std::string out(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return out;
    }
    bool Empty() const { return p_ == end_; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

enum Made : uint8_t {
    kNoFile = 0x01,
    kNoRow = 0x02,
    kRowOtherCase = 0x04,
    kRowOlder = 0x08,
    kRowCut = 0x10,
    kFileCut = 0x20,
    kRowCounterNull = 0x40,
    kRowFromInput = 0x80,
};
enum Act : uint8_t { kNone, kSave, kDelete, kOtherSave };
enum Stop : uint8_t { kNoStop, kSignal, kClose, kReload };
constexpr int kNever = 15;

struct Spec {
    std::u16string name;
    bool rowIsPath = false;
    uint8_t made = 0;
    Act act = kNone;
    int batch = 0;
    std::string raw;
};

// Names the database's NOCASE and the list tell apart: ASCII letters only fold.
std::u16string Fold(std::u16string name) {
    for (char16_t& c : name)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return name;
}

std::u16string OtherCase(std::u16string name) {
    for (char16_t& c : name) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        else if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return name;
}

std::optional<std::string> FileBytes(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The table's rows by name: their bytes. None when the file cannot be read as a database.
std::optional<std::map<std::u16string, std::string>> Rows(const std::u16string& db) {
    try {
        CppSQLite3DB d;
        d.Open(db);
        std::map<std::u16string, std::string> rows;
        CppSQLite3Statement s = d.CompileStatement(u"SELECT RecID,Content FROM RQ_RECORD;");
        for (CppSQLite3Query q = s.ExecQuery(); !q.Eof(); q.NextRow()) {
            int length = 0;
            const uint8_t* blob = q.GetBlobField(1, length);
            rows[q.GetStringField(0)] = blob && length > 0 ? std::string(reinterpret_cast<const char*>(blob), length) : "";
        }
        return rows;
    } catch (const CppSQLite3Exception&) {
        return std::nullopt;
    }
}

RecordInfo NewRecord(const std::u16string& name, const std::u16string& family) {
    RecordInfo r;
    r.Reset(nullptr, 3, 0);
    r.dataFileName = name + u".dat";
    r.familyName = family;
    return r;
}

// What the list shows of a record, and the list as a whole.
using Entry = std::tuple<std::u16string, std::u16string, uint16_t>;
std::vector<Entry> Entries(CHolterRecordManager& list) {
    std::vector<Entry> out;
    for (size_t i = 0; i < list.GetCount(); ++i) {
        const RecordListEntry* r = list.GetEntry(static_cast<int>(i));
        out.emplace_back(r->Name(), r->Text(RecordListEntry::kFamilyName), r->UpdateCounter());
    }
    return out;
}

std::vector<Entry> Sorted(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end());
    return entries;
}

// What the folder's ".rif" files give, each read by itself, in the order a scan lists them.
std::vector<Entry> FilesList(const std::u16string& folder) {
    std::vector<Entry> out;
    for (const std::u16string& file : FindRecordInfoFiles(folder)) {
        RecordInfo r;
        if (r.Load(folder + file)) out.emplace_back(r.name, r.familyName, r.UpdateCounter());
    }
    return out;
}

// The record a row's bytes give, read by itself.
bool RowParses(const std::u16string& folder, const std::u16string& name, const std::string& bytes) {
    CMemFileExt mem(4096);
    RecordInfo r;
    return mem.Attach(bytes.data(), static_cast<uint32_t>(bytes.size()), folder + name + u".rif", {}) == 1 &&
           r.ParseStream(mem);
}

std::vector<Entry> ReloadedList(const std::u16string& folder, bool database) {
    CHolterRecordManager fresh;
    fresh.SetFolder(folder);
    fresh.SetUseDatabase(database);
    fresh.Reload();
    return Entries(fresh);
}

// The list's `ready`: told on the load's thread, it holds the load there until the window has
// done what comes at that batch. Told on the window's own thread (nothing to read), it returns.
class Pause {
public:
    void Told() {
        std::unique_lock lock(mutex_);
        const int me = ++calls_;
        wake_.notify_all();
        if (std::this_thread::get_id() == window_) return;
        wake_.wait(lock, [&] { return released_ >= me; });
    }
    // Until the load has been told more than `handled` times.
    bool WaitFor(int handled) {
        std::unique_lock lock(mutex_);
        return wake_.wait_for(lock, std::chrono::seconds(20), [&] { return calls_ > handled; });
    }
    void Release(int upTo) {
        {
            std::lock_guard lock(mutex_);
            released_ = upTo;
        }
        wake_.notify_all();
    }

private:
    const std::thread::id window_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable wake_;
    int calls_ = 0, released_ = 0;
};

// What the window did last to a record (by its folded name): the patient's name it saved, or
// none when it deleted it; at which told batch; and whether it saved the list's own entry.
struct Done {
    std::u16string family;
    int batch = 0;
    bool inPlace = false;
};

class Run {
public:
    Run(const fs::path& folder, Input& in) : folder_(folder), in_(in) {}

    void Go() {
        const uint8_t head = in_.Byte(), batches = in_.Byte(), added = in_.Byte(), named = in_.Byte();
        newName_ = Name(named);
        otherTakesLast_ = named & 0x40;
        const int count = 1 + (head & 7);
        database_ = !(head & 0x08);
        const bool listing = head & 0x10;
        stop_ = static_cast<Stop>((head >> 5) & 3);
        const bool damage = head & 0x80;
        stopBatch_ = batches >> 2;
        newBatch_ = added & 15;
        otherBatch_ = added >> 4;
        records::SetBatchRowsForTesting(1 + (batches & 3));

        std::vector<Spec> specs;
        for (int i = 0; i < count && !in_.Empty(); ++i) specs.push_back(ReadSpec());
        if (!Make(specs)) return;
        if (damage && database_) damaged_ = Damage();
        if (damaged_) checkFinds_ = CheckFinds();

        // The pause outlives the list, whose end joins the load's thread.
        Pause pause;
        CHolterRecordManager list;
        list.SetFolder(prefix_);
        list.SetUseDatabase(database_);
        std::shared_ptr<const os::FolderEntries> names;
        if (listing) {
            auto entries = std::make_shared<os::FolderEntries>();
            if (os::ListFolderEntries(folder_, *entries)) names = std::move(entries);
        }
        snapshot_ = FileBytes(folder_ / "RecInfo.db");
        rows_ = Rows(db_);
        list.StartLoad(names, [&] { pause.Told(); });
        int handled = 0;
        for (bool ended = false; !ended;) {
            if (!pause.WaitFor(handled)) Fail("the load never told its end");
            const int k = handled++;
            // After a stop the window does nothing more: it closes or reloads.
            if (database_ && !stopped_) Work(list, specs, k);
            if (stop_ != kNoStop && k == stopBatch_) {
                stopped_ = true;
                snapshot_ = FileBytes(folder_ / "RecInfo.db");
                rows_ = Rows(db_);
                if (stop_ == kSignal) os::RequestEnd();
                pause.Release(INT_MAX);
                if (stop_ == kClose) {
                    list.StopLoad();
                    break;
                }
                if (stop_ == kReload) {
                    list.Reload();
                    break;
                }
            } else {
                pause.Release(handled);
            }
            ended = list.TakeLoaded();
        }
        last_ = handled - 1;
        list.StopLoad();
        os::ClearEndRequestForTesting();
        Check(list);
    }

private:
    static std::u16string Name(uint8_t letters) {
        static constexpr char16_t kLetters[] = u"01AaBb\u00C9\u00E9";
        std::u16string name = u"H2601";
        name.push_back(kLetters[letters & 7]);
        name.push_back(kLetters[(letters >> 3) & 7]);
        return name;
    }

    Spec ReadSpec() {
        Spec s;
        const uint8_t name = in_.Byte();
        s.name = Name(name);
        s.rowIsPath = (name >> 6) == 3;
        s.made = in_.Byte();
        const uint8_t act = in_.Byte();
        s.act = static_cast<Act>(act & 3);
        s.batch = act >> 2;
        if (s.made & kRowFromInput) s.raw = in_.Bytes(in_.Byte());
        return s;
    }

    // The folder and its database as the input describes them. Records whose names the database
    // takes for one are made once: the first of them.
    bool Make(std::vector<Spec>& specs) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
        if (!fs::create_directories(folder_, ec)) return false;
        prefix_ = FromPath(folder_) + u"/";
        db_ = FromPath(folder_ / "RecInfo.db");
        {
            CRQRecordDBManager made;
            made.SetPath(db_);
            if (!made.CreateDatabase()) return false;
        }
        // A sentinel last: a whole load always takes it, so a list without it was stopped first.
        specs.push_back({kSentinel, false, 0, kNone, 0, {}});
        std::set<std::u16string> taken;
        try {
            CppSQLite3DB db;
            db.Open(db_);
            db.ExecDML(u"BEGIN TRANSACTION;");
            for (Spec& s : specs) {
                if (!taken.insert(Fold(s.name)).second) {
                    s.act = kNone;
                    continue;
                }
                const std::u16string path = prefix_ + s.name + u".rif";
                RecordInfo r = NewRecord(s.name, u"Patient " + s.name);
                std::string row;
                if (s.made & kRowOlder) {
                    r.familyName = u"Older " + s.name;
                    if (!r.SaveAs(path)) return false;
                    row = FileBytes(ToPath(path)).value_or("");
                    r.familyName = u"Patient " + s.name;
                }
                if (!r.SaveAs(path)) return false;
                const std::string file = FileBytes(ToPath(path)).value_or("");
                if (!(s.made & kRowOlder)) row = file;
                if (s.made & kRowFromInput) row = s.raw;
                if (s.made & kRowCut) row.resize(row.size() / 2);
                if (s.made & kNoFile) fs::remove(ToPath(path), ec);
                else if (s.made & kFileCut) fs::resize_file(ToPath(path), file.size() / 2, ec);
                if (s.made & kNoRow) continue;
                std::u16string rowName = s.made & kRowOtherCase ? OtherCase(s.name) : s.name;
                if (s.rowIsPath) rowName = u"../" + rowName;
                CppSQLite3Statement insert = db.CompileStatement(
                    s.made & kRowCounterNull ? u"INSERT INTO RQ_RECORD (RecID,UpdateCount,Content) VALUES (?1,NULL,?3);"
                                             : u"INSERT INTO RQ_RECORD (RecID,UpdateCount,Content) VALUES (?1,?2,?3);");
                insert.BindText(1, rowName);
                if (!(s.made & kRowCounterNull)) insert.BindInt(2, r.UpdateCounter());
                insert.BindBlob(3, row.data(), static_cast<int>(row.size()));
                insert.ExecDML();
                otherCase_ = otherCase_ || (s.made & kRowOtherCase);
            }
            // The table's last row, after the sentinel, for the other workstation to take out.
            if (otherTakesLast_ && database_) {
                RecordInfo r = NewRecord(kLast, u"Patient last");
                if (!r.SaveAs(prefix_ + kLast + u".rif")) return false;
                const std::string file = FileBytes(ToPath(prefix_ + kLast + u".rif")).value_or("");
                CppSQLite3Statement insert =
                    db.CompileStatement(u"INSERT INTO RQ_RECORD (RecID,UpdateCount,Content) VALUES (?,?,?);");
                insert.BindText(1, kLast);
                insert.BindInt(2, r.UpdateCounter());
                insert.BindBlob(3, file.data(), static_cast<int>(file.size()));
                insert.ExecDML();
            }
            db.ExecDML(u"COMMIT TRANSACTION;");
        } catch (const CppSQLite3Exception&) {
            return false;
        }
        specs.pop_back();
        return true;
    }

    // Writes the input's damage into the database file; false when there is none to write.
    bool Damage() {
        const fs::path file = folder_ / "RecInfo.db";
        std::optional<std::string> bytes = FileBytes(file);
        if (!bytes || bytes->size() < 100) return false;
        size_t pageSize = (static_cast<uint8_t>((*bytes)[16]) << 8) | static_cast<uint8_t>((*bytes)[17]);
        if (pageSize == 1) pageSize = 65536;
        if (pageSize < 512 || bytes->size() % pageSize) return false;
        const size_t page = in_.Byte() % (bytes->size() / pageSize);
        const size_t offset = (in_.Byte() | (size_t{in_.Byte()} << 8)) % pageSize;
        const uint8_t n = in_.Byte();
        std::string patch = n ? in_.Bytes(n) : std::string(pageSize - offset, static_cast<char>(in_.Byte()));
        patch.resize(std::min(patch.size(), pageSize - offset));
        if (patch.empty() || bytes->compare(page * pageSize + offset, patch.size(), patch) == 0) return false;
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(page * pageSize + offset));
        f.write(patch.data(), static_cast<std::streamsize>(patch.size()));
        return static_cast<bool>(f);
    }

    // Whether the database opens as the start opens it (without its whole check) and the whole
    // check, run beside the reading, then finds it damaged.
    bool CheckFinds() {
        try {
            CppSQLite3DB d;
            d.Open(db_);
            d.ExecQuery(u"SELECT RecID,UpdateCount,Content FROM RQ_RECORD LIMIT 0").Finalize();
            try {
                return d.ExecScalarStr(u"PRAGMA quick_check(1);") != u"ok";
            } catch (const CppSQLite3Exception& e) {
                return e.ErrorCode() == kSqliteCorrupt || e.ErrorCode() == kSqliteNotADb;
            }
        } catch (const CppSQLite3Exception&) {
            return false;  // the start's opening makes it again from the files
        }
    }

    RecordInfo* Listed(CHolterRecordManager& list, const std::u16string& name) {
        for (size_t i = 0; i < list.GetLoadedCount(); ++i)
            if (list.GetEntry(static_cast<int>(i))->Name() == name) return list.GetRecord(static_cast<int>(i));
        return nullptr;
    }

    // Saved by another program on the shared folder: the file, and its row through a connection
    // of its own (replaced, so the row comes after every row the load began with).
    bool SaveElsewhere(RecordInfo& r, const std::u16string& path) {
        IHolterRecInfoEvent* listener = GetRecInfoListener();
        SetRecInfoListener(nullptr);
        const bool saved = r.SaveAs(path);
        SetRecInfoListener(listener);
        const std::optional<std::string> bytes = FileBytes(ToPath(path));
        if (!saved || !bytes) return false;
        try {
            CppSQLite3DB other;
            other.Open(db_);
            CppSQLite3Statement s =
                other.CompileStatement(u"REPLACE INTO RQ_RECORD (RecID,UpdateCount,Content) VALUES (?,?,?);");
            s.BindText(1, r.name);
            s.BindInt(2, r.UpdateCounter());
            s.BindBlob(3, bytes->data(), static_cast<int>(bytes->size()));
            s.ExecDML();
            return true;
        } catch (const CppSQLite3Exception&) {
            return false;
        }
    }

    // Deleted by another program on the shared folder: the file, and the row through a
    // connection of its own.
    bool TakeOutElsewhere(const std::u16string& name) {
        std::error_code ec;
        fs::remove(ToPath(prefix_ + name + u".rif"), ec);
        try {
            CppSQLite3DB other;
            other.Open(db_);
            CppSQLite3Statement s = other.CompileStatement(u"DELETE FROM RQ_RECORD WHERE RecID=?;");
            s.BindText(1, name);
            return s.ExecDML() > 0;
        } catch (const CppSQLite3Exception&) {
            return false;
        }
    }

    // The window's work at told batch k, while the load waits there. The database as it leaves
    // it is what the load itself may not change when it must write nothing.
    void Work(CHolterRecordManager& list, const std::vector<Spec>& specs, int k) {
        const size_t before = worked_;
        WorkOn(list, specs, k);
        if (worked_ != before) snapshot_ = FileBytes(folder_ / "RecInfo.db");
    }

    void WorkOn(CHolterRecordManager& list, const std::vector<Spec>& specs, int k) {
        const auto done = [&](const std::u16string& name, std::u16string family, bool inPlace) {
            done_[Fold(name)] = {std::move(family), k, inPlace};
            ++worked_;
        };
        for (const Spec& s : specs) {
            if (s.act == kNone || s.batch != k) continue;
            const std::u16string path = prefix_ + s.name + u".rif";
            const std::u16string family = u"Saved " + std::u16string(1, char16_t(u'A' + (tag_++ % 26))) + s.name;
            RecordInfo* entry = Listed(list, s.name);
            RecordInfo loaded;
            if (s.act == kOtherSave) {
                if (!loaded.Load(path)) continue;
                loaded.familyName = family;
                if (SaveElsewhere(loaded, path)) done(s.name, family, false);
            } else if (entry) {
                // The window works on the list's own entry, as its views do.
                if (s.act == kDelete) {
                    entry->DeleteFiles();
                    done(s.name, {}, false);
                    continue;
                }
                entry->familyName = family;
                const bool saved = entry->Save();
                list.RecordChanged(list.IndexOf(entry));  // as the views tell the list of a change
                if (saved) done(s.name, family, true);
            } else if (loaded.Load(path)) {
                if (s.act == kDelete) {
                    loaded.DeleteFiles();
                    done(s.name, {}, false);
                    continue;
                }
                loaded.familyName = family;
                if (loaded.Save()) done(s.name, family, false);
            }
        }
        if (k == newBatch_) {
            // A new record, not a later save of the one it replaces: its counter tells them apart.
            // It takes the name of the record the database would take it for.
            std::u16string name = newName_;
            for (const Spec& s : specs)
                if (Fold(s.name) == Fold(name)) name = s.name;
            RecordInfo r = NewRecord(name, u"New");
            os::StoreU16(r.recordBlock.data() + rif::kRecordBlockCounterOffset, 200);
            if (list.SaveRecordInfoAs(r, prefix_ + name + u".rif")) done(name, u"New", false);
        }
        if (k == otherBatch_) {
            // Its file, then its row, as another workstation deletes a record.
            if (otherTakesLast_ && TakeOutElsewhere(kLast)) done(kLast, {}, false);
            RecordInfo r = NewRecord(u"H2601OTH", u"Other");
            if (SaveElsewhere(r, prefix_ + u"H2601OTH.rif")) done(u"H2601OTH", u"Other", false);
        }
    }

    void Check(CHolterRecordManager& list) {
        fuzz::CheckRecordsInFolder(list, prefix_);
        const bool reported = list.TakeDamaged();
        if (reported && !damaged_) Fail("a sound database was called damaged");
        if (checkFinds_ && !stopped_ && done_.empty() && !reported) Fail("the load did not call its damaged database damaged");
        if (reported) {
            // Unless the window's own writes came once the load had read the table for the last time.
            const bool late = std::any_of(done_.begin(), done_.end(), [&](const auto& d) { return d.second.batch >= last_ - 1; });
            if (!late && FileBytes(folder_ / "RecInfo.db") != snapshot_) Fail("the load wrote to a damaged database");
            // The window reloads the list at once: the database is made again from the files.
            list.Reload();
            if (!otherCase_ && Sorted(Entries(list)) != Sorted(FilesList(prefix_)))
                Fail("the rebuilt database lists other records than the folder");
            CRQRecordDBManager rebuilt;
            rebuilt.SetPath(db_);
            if (RecordDbCheck(rebuilt).Run() != RecordDbCheck::Result::kPassed) Fail("the rebuilt database is damaged");
        }
        // A database damaged where its check does not look may hold anything.
        if (damaged_ && !reported) return;
        std::set<std::u16string> names;
        for (const Entry& e : Entries(list))
            if (!names.insert(Fold(std::get<0>(e))).second) Fail("a record is listed twice");
        if (damaged_) return;

        const bool whole = !stopped_ || stop_ == kReload;
        if (stopped_ && stop_ != kReload) {
            const bool sentinel = std::any_of(names.begin(), names.end(), [](const auto& n) { return n == Fold(kSentinel); });
            if (stop_ == kSignal && database_ && !sentinel && FileBytes(folder_ / "RecInfo.db") != snapshot_)
                Fail("a load stopped before its end wrote to the database");
            if (!database_) {
                // What a stopped scan took is the start of what a whole scan lists.
                const std::vector<Entry> all = FilesList(prefix_), got = Entries(list);
                if (got.size() > all.size() || !std::equal(got.begin(), got.end(), all.begin()))
                    Fail("a stopped scan took other records than a whole one begins with");
            }
        }
        if (database_ && stopped_ && stop_ != kSignal) SquaredOnly();
        if (!database_) {
            if (whole && Entries(list) != FilesList(prefix_)) Fail("the scan lists other records than the folder holds");
            return;
        }
        // What the window did is in the list, unless it came once the load had read the table
        // for the last time: at its end, or at the batch of the records that had no row, told
        // just before (the window would then show it by itself).
        bool sure = whole;
        for (const auto& [name, d] : done_)
            if (!stopped_ && d.batch >= last_ - 1 && !d.inPlace) sure = false;
        if (sure) {
            const std::vector<Entry> entries = Entries(list);
            std::set<std::u16string> listed;
            for (const Entry& e : entries) listed.insert(Fold(std::get<0>(e)));
            for (const auto& [key, d] : done_) {
                const std::u16string& name = key;
                const auto at =
                    std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return Fold(std::get<0>(e)) == name; });
                if (d.family.empty()) {
                    if (at != entries.end()) Fail("a record deleted during the load is listed");
                } else if (at == entries.end()) {
                    Fail("a record saved during the load is not listed");
                } else if (std::get<1>(*at) != d.family) {
                    Fail("a record saved during the load is listed as it was");
                }
            }
            // The table is squared with the folder: each listed record has its row, each row of a
            // record there is listed, and no row is left whose record's file is gone.
            const auto rows = Rows(db_);
            if (!rows) Fail("the database cannot be read");
            std::set<std::u16string> folded, files;
            for (const auto& [name, bytes] : *rows) folded.insert(Fold(name));
            for (const std::u16string& name : listed)
                if (!folded.count(name)) Fail("a listed record has no row");
            std::error_code ec;
            for (const auto& f : fs::directory_iterator(folder_, ec))
                if (f.path().extension() == ".rif") files.insert(Fold(FromPath(f.path().stem())));
            for (const auto& [name, bytes] : *rows) {
                if (name.find(u'/') != std::u16string::npos) continue;
                if (!files.count(Fold(name))) Fail("a row is left whose record is gone");
                if (!listed.count(Fold(name)) && RowParses(prefix_, name, bytes)) Fail("a row of a record there is not listed");
            }
        }
        // The next start lists the same: a stopped load left nothing a whole one would not square.
        if (otherCase_ || !(sure || stopped_)) return;
        const std::vector<Entry> reloaded = ReloadedList(prefix_, true);
        if (whole) {
            const bool quiet = done_.empty() && !stopped_;
            if (quiet ? Entries(list) != reloaded : Sorted(Entries(list)) != Sorted(reloaded))
                Fail("the load lists other records than a reload after it");
            return;
        }
        Pause pause;
        CHolterRecordManager next;
        next.SetFolder(prefix_);
        next.SetUseDatabase(true);
        next.StartLoad(nullptr, [&] { pause.Told(); });
        pause.Release(INT_MAX);
        next.FinishLoad();
        const std::vector<Entry> started = Entries(next);
        if (Sorted(started) != Sorted(ReloadedList(prefix_, true))) Fail("the next start lists other records than a reload");
    }

    // After a close or a reload during the load, every row deleted since the stop has no file of
    // its name left, and every row written since holds its file's bytes.
    void SquaredOnly() {
        const auto after = Rows(db_);
        if (!rows_ || !after) Fail("the database cannot be read");
        std::set<std::u16string> files;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(folder_, ec))
            if (f.path().extension() == ".rif") files.insert(Fold(FromPath(f.path().stem())));
        for (const auto& [name, bytes] : *rows_)
            if (!after->count(name) && files.count(Fold(name))) Fail("a row was deleted whose record is there");
        for (const auto& [name, bytes] : *after) {
            const auto before = rows_->find(name);
            if (before != rows_->end() && before->second == bytes) continue;
            if (FileBytes(ToPath(prefix_ + name + u".rif")) != bytes) Fail("a row was written that is not its file");
        }
    }

    static constexpr char16_t kSentinel[] = u"H2601ZZ";
    static constexpr char16_t kLast[] = u"H2601ZZZ";
    static constexpr int kSqliteCorrupt = 11, kSqliteNotADb = 26;

    const fs::path folder_;
    Input& in_;
    std::u16string prefix_, db_, newName_;
    bool database_ = true, damaged_ = false, checkFinds_ = false, stopped_ = false, otherCase_ = false;
    bool otherTakesLast_ = false;
    Stop stop_ = kNoStop;
    int stopBatch_ = 0, newBatch_ = kNever, otherBatch_ = kNever, last_ = 0, tag_ = 0;
    size_t worked_ = 0;  // what the window did, counted
    std::optional<std::string> snapshot_;
    std::optional<std::map<std::u16string, std::string>> rows_;
    std::map<std::u16string, Done> done_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096 || fuzz::Scratch().empty()) return 0;
    os::ClearEndRequestForTesting();
    SetRecInfoListener(nullptr);
    Input in(data, size);
    Run(fuzz::Scratch() / "load", in).Go();
    return 0;
}
