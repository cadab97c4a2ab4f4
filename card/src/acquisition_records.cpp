#include "card/acquisition_records.h"

#include "card/acq_watcher.h"

#include <fcntl.h>
#include <sys/file.h>

#include <filesystem>

#include "core/file.h"
#include "os/ini.h"
#include "os/unique_fd.h"
#include "records/db/holter_record_manager.h"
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

}  // namespace

CompletionResult CompleteAcquisition(CHolterRecordManager& list, const CompletionRequest& req) {
    CompletionResult result;
    RecordInfo& rec = *req.record;
    if (req.parts.empty()) return result;
    if (rec.flags & kRecordFlagHalfRate) rec.ResampleTo200Hz();
    if ((rec.flags & kRecordFlagSeveralParts) || req.parts.size() > 1) rec.flags |= kRecordFlagSplit;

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
        for (const auto& r : written) {
            std::error_code ec;
            fs::remove(ToPath(r.GetIniPath()), ec);
            list.OnDeleted(r);
        }
        for (const auto& path : result.rifPaths) {
            std::error_code ec;
            fs::remove(ToPath(path), ec);
        }
        result.rifPaths.clear();
        return result;
    }
    result.saved = true;
    if (req.countAcquisition) result.counted = IncrementAcqCount(req.folder) >= 0;
    if (!req.cardToBeReadAgain && req.markCardRead)
        result.cardMarked = Step(req.fault, AcqStep::CardMark) && req.markCardRead();
    return result;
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
