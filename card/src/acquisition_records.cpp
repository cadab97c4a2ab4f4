#include "card/acquisition_records.h"

#include "card/acq_watcher.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "card/card_session.h"
#include "core/eventlog.h"
#include "core/file.h"
#include "os/bytes.h"
#include "os/text.h"
#include "os/ini.h"
#include "os/unique_fd.h"
#include "records/db/holter_record_manager.h"
#include "records/record_fields.h"
#include "records/record_info.h"

namespace card {

namespace fs = std::filesystem;

namespace {

bool Step(const AcqFaultHook& fault, AcqStep step) { return !fault || fault(step); }

bool WriteCardKeys(const RecordInfo& record, const CardInfoKeys& keys, const AcqFaultHook& fault) {
    if (keys.empty()) return true;
    if (!Step(fault, AcqStep::IniSave)) return false;
    auto sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    const fs::path ini = ToPath(record.GetIniPath());
    for (const auto& [key, value] : sorted)
        if (!os::WriteProfileString(u"BuiltIn", key, value, ini)) return false;
    return true;
}

std::u16string WithSeparator(std::u16string folder) {
    if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
    return folder;
}

fs::path CounterFile(const std::u16string& folder) { return ToPath(WithSeparator(folder) + u"RecInfo.ini"); }

// The records a completion is about to write, listed in the record folder before the first
// of them and removed once the last is saved. A completion that dies in between leaves its
// list behind, and the next look at the folder takes its records out again. A live
// completion holds its list locked, so a workstation sharing the folder never takes out
// records that are still being written.
constexpr char kJournalPrefix[] = ".acquisition-";
constexpr char kJournalSuffix[] = ".journal";

class CompletionJournal {
public:
    bool Open(const std::u16string& folder, const std::vector<std::u16string>& rifPaths) {
        std::string tmpl = (ToPath(WithSeparator(folder)) / (std::string(kJournalPrefix) + "XXXXXX")).string();
        const int fd = ::mkstemp(tmpl.data());
        if (fd < 0) return false;
        fd_.Reset(fd);
        std::string text;
        for (const auto& p : rifPaths) text += os::ToUtf8(p) + "\n";
        // Locked and complete before it takes the name the recovery looks for.
        const std::string path = tmpl + kJournalSuffix;
        const bool ok = ::flock(fd_.get(), LOCK_EX) == 0 &&
                        ::write(fd_.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                        ::fsync(fd_.get()) == 0 && ::rename(tmpl.c_str(), path.c_str()) == 0;
        if (!ok) {
            ::unlink(tmpl.c_str());
            fd_.Close();
            return false;
        }
        path_ = path;
        return true;
    }
    // The records are complete (or rolled back): the list goes.
    void Close() {
        if (!path_.empty()) ::unlink(path_.c_str());
        path_.clear();
        fd_.Close();
    }
    ~CompletionJournal() { Close(); }

private:
    os::UniqueFd fd_;
    std::string path_;
};

void RemoveRecord(CHolterRecordManager& list, const RecordInfo& record, const std::u16string& rifPath) {
    std::error_code ec;
    fs::remove(ToPath(record.GetIniPath()), ec);
    fs::remove(ToPath(rifPath), ec);
    list.OnDeleted(record);
}

}  // namespace

int RecoverInterruptedCompletions(CHolterRecordManager& list, const std::u16string& folder) {
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(ToPath(folder), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kJournalPrefix, 0) != 0 || name.size() < sizeof kJournalSuffix ||
            name.compare(name.size() - (sizeof kJournalSuffix - 1), std::string::npos, kJournalSuffix) != 0)
            continue;
        os::UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.ok() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // still being written
        // A completion that finished between the open and the lock has removed its list:
        // this one is then no longer the file of that name.
        struct stat held {}, named {};
        if (::fstat(fd.get(), &held) != 0 || ::stat(entry.path().c_str(), &named) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev)
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (line.empty()) continue;
            const std::u16string rif = os::FromUtf8(line);
            RecordInfo record;
            if (!fs::exists(ToPath(rif), ec)) continue;
            if (record.Load(rif)) RemoveRecord(list, record, rif);
            else fs::remove(ToPath(rif), ec);
            ++removed;
        }
        fs::remove(entry.path(), ec);
    }
    return removed;
}

CompletionResult CompleteAcquisition(CHolterRecordManager& list, const CompletionRequest& req) {
    CompletionResult result;
    RecordInfo& rec = *req.record;
    if (req.parts.empty()) return result;
    if (rec.flags & kRecordFlagHalfRate) rec.ResampleTo200Hz();
    if ((rec.flags & kRecordFlagSeveralParts) || req.parts.size() > 1) rec.flags |= kRecordFlagSplit;
    if (!req.defaultDataSource.empty()) rec.extraText = req.defaultDataSource;

    RecoverInterruptedCompletions(list, req.folder);
    std::vector<std::u16string> planned;
    if (rec.flags & kRecordFlagSeveralParts) planned.push_back(req.folder + req.recordName + u".rif");
    else
        for (const auto& p : req.parts) planned.push_back(p.folder + p.name + u".rif");
    CompletionJournal journal;
    if (!journal.Open(req.folder, planned)) {
        result.failedPath = req.folder;
        return result;
    }

    std::vector<RecordInfo> written;
    auto save = [&](const std::u16string& path) {
        if (!Step(req.fault, AcqStep::RifSave) || !list.SaveRecordInfoAs(rec, path)) {
            result.failedPath = path;
            return false;
        }
        result.rifPaths.push_back(path);
        written.push_back(rec);
        if (!WriteCardKeys(rec, req.cardKeys, req.fault)) {
            result.failedPath = rec.GetIniPath();
            return false;
        }
        return true;
    };

    bool ok = true;
    if (rec.flags & kRecordFlagSeveralParts) {
        rec.parts.clear();
        for (const auto& p : req.parts) {
            RecordPart part;
            part.sampleCount = static_cast<uint32_t>(std::min<uint64_t>(p.samplesPerChannel, UINT32_MAX));
            rec.parts.push_back(part);
        }
        rec.RecomputePartOffsets();
        ok = save(req.folder + req.recordName + u".rif");
    } else {
        const int64_t start = rec.startTime;
        const int64_t imported = rec.importTime;
        const double rate = rec.signal.samplingRate > 0 ? rec.signal.samplingRate : 200.0;
        uint64_t samplesBefore = 0;
        for (size_t i = 0; i < req.parts.size() && ok; ++i) {
            const auto& p = req.parts[i];
            if (req.parts.size() > 1)
                rec.signal.sampleCount = static_cast<uint32_t>(std::min<uint64_t>(p.samplesPerChannel, UINT32_MAX));
            // Each part starts where the samples of the parts before it end.
            rec.startTime = start + static_cast<int64_t>(double(samplesBefore) / rate);
            rec.signal.startTime = rec.startTime;
            rec.importTime = imported - static_cast<int64_t>(i);
            ok = save(p.folder + p.name + u".rif");
            samplesBefore += p.samplesPerChannel;
        }
    }
    if (!ok) {
        // The saves also entered each record into the list's database: take those rows out
        // with the files, so the list never shows a record of this failed completion.
        for (size_t i = 0; i < written.size(); ++i) RemoveRecord(list, written[i], result.rifPaths[i]);
        result.rifPaths.clear();
        journal.Close();
        return result;
    }
    journal.Close();
    result.saved = true;
    if (req.countAcquisition) result.counted = IncrementAcqCount(req.folder) >= 0;
    if (!req.cardToBeReadAgain && req.markCardRead)
        result.cardMarked = Step(req.fault, AcqStep::CardMark) && req.markCardRead();
    return result;
}

bool MarkCardRecordRead(CardSession& session) {
    if (session.MarkRecordRead()) return true;
    KernelErrorPrintf(u"Set Card InitState Error!ErrorCode=0x%04x!\r\n", 4);
    if (session.HasDrive() && session.writeProtected) KernelErrorPrintf(u"Card Is In Write Protected State!\r\n");
    return false;
}

bool LoadErrorLogForRecord(CardSession& session, RecordInfo* record, uint32_t samplesPerSector, uint32_t channels,
                           uint32_t rate, std::u16string_view recordName) {
    std::vector<CardErrorItem> items;
    const bool ok = record && channels > 0 && rate > 0 &&
                    session.LoadErrorLog(double(samplesPerSector / channels) * 1000.0 / double(rate), items);
    if (!ok) {
        KernelErrorPrintf(u"Read Card ErrorLog Error!ErrorCode=0x%04x!\r\n", 5);
        return false;
    }
    record->entries.clear();
    for (const auto& item : items) {
        std::array<uint8_t, rif::kEntrySize> entry{};
        os::StoreU16(entry.data() + record_field::kErrorEntryCode, static_cast<uint16_t>(item.code));
        os::StoreU32(entry.data() + record_field::kErrorEntryPosition, static_cast<uint32_t>(item.position));
        record->entries.push_back(entry);
    }
    if (!record->entries.empty())
        EvtLogPrintf(u"Detect Card Error Log!RecName=%s,Error Count=%d", recordName,
                     static_cast<int>(record->entries.size()));
    return true;
}

int ReadAcqCount(const std::u16string& folder) {
    if (folder.empty()) return 0;
    return static_cast<int32_t>(os::GetProfileInt(u"Counter", u"AcqCount", 0, CounterFile(folder)));
}

int IncrementAcqCount(const std::u16string& folder) {
    if (folder.empty()) return -1;
    // The folder itself is the lock: the counter file is replaced on every write, so a lock
    // on it would not be shared by the next writer.
    os::UniqueFd dir(::open(ToPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok() || ::flock(dir.get(), LOCK_EX) != 0) return -1;
    const int next = ReadAcqCount(folder) + 1;
    const std::u16string text = FromPath(fs::path(std::to_string(next)));
    const bool ok = os::WriteProfileString(u"Counter", u"AcqCount", text, CounterFile(folder));
    // Before the lock goes, so no other workstation's count can be taken for ours.
    if (ok) NoteOwnAcqCount(folder, next);
    ::flock(dir.get(), LOCK_UN);
    return ok ? next : -1;
}

}  // namespace card
