#include "card/acquisition_records.h"

#include "card/acq_watcher.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "card/card_session.h"
#include "completion_journal.h"
#include "core/eventlog.h"
#include "core/file.h"
#include "os/bytes.h"
#include "os/text.h"
#include "os/ini.h"
#include "os/open_folder.h"
#include "os/unique_fd.h"
#include "records/db/holter_record_manager.h"
#include "records/record_analysis_config.h"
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

void RemoveRecord(CHolterRecordManager& list, const RecordInfo& record, const std::u16string& rifPath) {
    std::error_code ec;
    fs::remove(ToPath(record.GetIniPath()), ec);
    if (std::u16string cfg; record.GetFilePath(cfg, u".cfg", -1)) fs::remove(ToPath(cfg), ec);
    fs::remove(ToPath(rifPath), ec);
    list.OnDeleted(record);
}

// Takes out the record an entry of an interrupted completion's list names, when it is that
// completion's: a file of the folder itself (no link), read as a record and carrying the id
// the list gives. False when the entry names something else: it stays, and so does the list.
bool RemoveJournalRecord(CHolterRecordManager& list, const std::u16string& folder, const JournalEntry& entry,
                         bool& removed) {
    removed = false;
    // Looked at and removed through the folder, opened once.
    os::UniqueFd dir(os::OpenFolder(ToPath(folder)));
    if (!dir.ok()) return false;
    const std::string rifName = os::ToUtf8(entry.title + u".rif");
    const std::u16string rif = folder + entry.title + u".rif";
    struct stat st {};
    if (::fstatat(dir.get(), rifName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;  // never written
    RecordInfo record;
    if (!S_ISREG(st.st_mode) || !record.Load(rif) || record.recordId != entry.id) return false;
    // A record keeping its files in a subfolder has its ".ini" there: never through a link.
    const fs::path ini = ToPath(record.GetIniPath());
    const bool inSubfolder = ini.parent_path() != ToPath(folder).parent_path();
    os::UniqueFd sub;
    if (inSubfolder) {
        sub.Reset(os::OpenSubfolder(dir.get(), ini.parent_path().filename()));
        if (!sub.ok() && errno != ENOENT) return false;
    }
    if (!inSubfolder || sub.ok()) {
        const int at = inSubfolder ? sub.get() : dir.get();
        ::unlinkat(at, ini.filename().c_str(), 0);
        // The analysis configuration the completion kept beside the ".ini", in that same folder.
        if (std::u16string cfg; record.GetFilePath(cfg, u".cfg", -1) && ToPath(cfg).parent_path() == ini.parent_path())
            ::unlinkat(at, ToPath(cfg).filename().c_str(), 0);
    }
    ::unlinkat(dir.get(), rifName.c_str(), 0);
    list.OnDeleted(record);
    removed = true;
    return true;
}

}  // namespace

int RecoverInterruptedCompletions(CHolterRecordManager& list, const std::u16string& folderIn,
                                  const os::FolderEntries* listing) {
    const std::u16string folder = WithSeparator(folderIn);
    int removed = 0;
    acq::TakeAbandonedJournals(
        folder, kCompletionJournalPrefix, kCompletionJournalMaxBytes,
        [&](const std::string& name, const std::vector<std::string>* lines) {
            JournalContents contents;
            if (lines == nullptr) {
                contents.refused.push_back("(unreadable)");
            } else {
                std::string text;
                for (const auto& line : *lines) text += line + "\n";
                contents = ParseCompletionJournal(text);
            }
            for (const auto& e : contents.entries) {
                bool gone = false;
                if (!RemoveJournalRecord(list, folder, e, gone)) contents.refused.push_back(os::ToUtf8(e.title) + ".rif");
                removed += gone;
            }
            // What else a list names is left as it is, and so is the list, to be looked at.
            for (const auto& line : contents.refused)
                EvtLogPrintf(u"Acquisition journal %s kept: entry refused: %s", os::FromUtf8(name), os::FromUtf8(line));
            return contents.refused.empty();
        },
        listing);
    return removed;
}

CompletionResult CompleteAcquisition(CHolterRecordManager& list, const CompletionRequest& req) {
    CompletionResult result;
    RecordInfo& rec = *req.record;
    if (req.parts.empty()) return result;
    if (rec.flags & kRecordFlagHalfRate) rec.ResampleTo200Hz();
    if ((rec.flags & kRecordFlagSeveralParts) || req.parts.size() > 1) rec.flags |= kRecordFlagSplit;
    if (!req.defaultDataSource.empty()) rec.extraText = req.defaultDataSource;

    RecoverInterruptedCompletions(list, req.folder, req.listing);
    // The list names the records by the id they are about to carry, given here as the first
    // save would give it.
    if (rec.RecordIdRandomWord() == 0) MakeRecordId(rec.recordId);
    // The parts lie in the record folder, where the list names them by file name.
    std::string planned;
    if (rec.flags & kRecordFlagSeveralParts) planned = JournalLine(rec.recordId, req.recordName + u".rif");
    else
        for (const auto& p : req.parts)
            planned += JournalLine(rec.recordId, (p.folder == req.folder ? std::u16string() : p.folder) + p.name + u".rif");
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
        std::u16string cfg;
        if (req.analysisConfig && (!rec.GetFilePath(cfg, u".cfg", -1) || !Step(req.fault, AcqStep::CfgSave) ||
                                   !SaveRecordAnalysisConfig(*req.analysisConfig, cfg))) {
            result.failedPath = cfg;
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
    os::UniqueFd dir(os::OpenFolder(ToPath(folder)));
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
