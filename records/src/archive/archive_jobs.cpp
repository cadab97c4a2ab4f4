#include "records/archive/archive_jobs.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "core/file.h"
#include "os/end_request.h"
#include "os/file_step.h"
#include "os/save_temp.h"
#include "os/format.h"
#include "os/text.h"
#include "records/archive/arc_exception.h"
#include "records/archive/record_archive.h"
#include "records/archive/record_export.h"
#include "records/record_recovery.h"
#include "records/record_staging.h"
#include "ui/res_string.h"

namespace records {

namespace fs = std::filesystem;
using arccore::HResult;

namespace {

constexpr uint32_t kStrExportText = 316, kStrExportTitle = 317, kStrReplace = 323;
constexpr uint32_t kStrImportTitle = 339, kStrImportText = 342, kStrDamaged = 346;
constexpr auto kReportInterval = std::chrono::milliseconds(100);
constexpr auto kPauseStep = std::chrono::milliseconds(100);

std::mutex g_jobMutex;
bool g_busy = false;
std::vector<std::u16string> g_pending;  // distinct, in the order they came
std::mutex g_reportMutex;
std::chrono::steady_clock::time_point g_lastReport;

std::u16string FileNameOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The first part of an item path.
std::u16string TopPart(const std::u16string& path) {
  const size_t slash = path.find_first_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(0, slash);
}

}  // namespace

int RemoveStaleExportTemps(const std::u16string& folder) {
  if (folder.empty()) return 0;
  int removed = os::RemoveStaleSaveTempsIn(ToPath(folder), ".rqz");
  // Exports of earlier versions named their temporary file without the writer.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(ToPath(folder), ec)) {
    const std::string name = e.path().filename().string();
    std::error_code e2;
    if (name.size() > 8 && os::EqualsNoCase(os::FromUtf8(name.substr(name.size() - 8)), u".rqz.tmp") &&
        e.symlink_status(e2).type() == fs::file_type::regular)
      removed += fs::remove(e.path(), e2) ? 1 : 0;
  }
  return removed;
}

bool ArchiveJobRunning() {
  std::lock_guard lock(g_jobMutex);
  return g_busy;
}

bool AddPendingArchives(const std::vector<std::u16string>& paths) {
  std::lock_guard lock(g_jobMutex);
  if (g_busy) return false;
  for (const auto& p : paths)
    if (std::find(g_pending.begin(), g_pending.end(), p) == g_pending.end()) g_pending.push_back(p);
  return true;
}

std::vector<std::u16string> PendingArchives() {
  std::lock_guard lock(g_jobMutex);
  return g_pending;
}

void ClearPendingArchives() {
  std::lock_guard lock(g_jobMutex);
  g_pending.clear();
}

ArchiveJobSlot::ArchiveJobSlot() {
  std::lock_guard lock(g_jobMutex);
  acquired_ = !g_busy;
  g_busy = true;
}

ArchiveJobSlot::~ArchiveJobSlot() {
  if (!acquired_) return;
  std::lock_guard lock(g_jobMutex);
  g_busy = false;
}

void CArchiveJob::Pause(bool on) {
  std::lock_guard lock(cancelMutex_);
  pause_ = on;
}

void CArchiveJob::Cancel() {
  {
    std::lock_guard lock(cancelMutex_);
    cancel_ = true;
    pause_ = false;
  }
  continue_ = false;
}

std::u16string CArchiveJob::CurrentItem() const {
  std::lock_guard lock(itemMutex_);
  return currentItem_;
}

void CArchiveJob::SetCurrentItem(std::u16string item) {
  std::lock_guard lock(itemMutex_);
  currentItem_ = std::move(item);
}

void CArchiveJob::SetTitle(uint32_t formatId, int32_t number) {
  host_.SetTitle(os::Format(ui::LoadResStringCopy(formatId), os::Format(u"(%d/%d)", number, count_)));
}

HResult CArchiveJob::CheckCancel() {
  for (;;) {
    {
      std::lock_guard lock(cancelMutex_);
      // The program's end stops the job here as a cancel does.
      if (cancel_ || os::EndRequested()) return arccore::kEAbort;
      if (!pause_) return arccore::kSOk;
    }
    std::this_thread::sleep_for(kPauseStep);
  }
}

HResult CArchiveJob::SetTotal(uint64_t total) {
  if (HResult hr = CheckCancel(); hr != arccore::kSOk) return hr;
  total_ = total;
  return arccore::kSOk;
}

HResult CArchiveJob::SetCompleted(const uint64_t* completed) {
  if (HResult hr = CheckCancel(); hr != arccore::kSOk) return hr;
  if (!completed || total_ == 0 || count_ == 0) return arccore::kSOk;
  {
    std::lock_guard lock(g_reportMutex);
    const auto now = std::chrono::steady_clock::now();
    if (now - g_lastReport < kReportInterval) return arccore::kSOk;
    g_lastReport = now;
  }
  const double percent =
      100.0 * (static_cast<double>(index_) + static_cast<double>(*completed) / static_cast<double>(total_)) / count_;
  host_.PostProgress(static_cast<float>(percent),
                     os::Format(progressFormat_, static_cast<int32_t>(percent), CurrentItem()));
  return arccore::kSOk;
}

void CArchiveJob::OnItem(const std::u16string& path) {
  if (!importing_) return;
  const size_t slash = path.find(u'\\');
  SetCurrentItem(slash != std::u16string::npos ? path.substr(0, slash) : path.substr(0, path.find(u'.')));
}

bool CArchiveJob::RunImport(ZPKArc::ZPKArcExtractor& extractor, const std::u16string& recordFolder,
                            const std::vector<std::u16string>& archives, std::set<std::u16string>* imported) {
  importing_ = true;
  error_.clear();
  progressFormat_ = ui::LoadResStringCopy(kStrImportText);
  SetCurrentItem(u"|&^%");
  extractor.callback = this;
  count_ = static_cast<int32_t>(archives.size());
  // What an earlier run into this folder left half-done is finished or taken back first: a
  // record it was replacing must not be replaced twice.
  records::RecoverStagings(recordFolder);
  bool result = true;
  for (index_ = 0; index_ < count_ && continue_ && !os::EndRequested(); ++index_) {
    SetTitle(kStrImportTitle, index_ + 1);
    try {
      if (!ImportArchive(extractor, recordFolder, archives[index_], imported)) break;
    } catch (const ZPKArc::ZPKArcException& e) {
      result = false;
      error_ = e.Message();
      extractor.Close();
      break;
    }
  }
  extractor.callback = nullptr;
  host_.Ask(kAskJobEnd, {});
  SetCurrentItem({});
  return result;
}

// False when the job is to stop.
bool CArchiveJob::ImportArchive(ZPKArc::ZPKArcExtractor& extractor, const std::u16string& folder,
                                const std::u16string& archive, std::set<std::u16string>* imported) {
  const auto damaged = [&](const std::u16string& name) {
    if (host_.Ask(kAskYesNo, os::Format(ui::LoadResStringCopy(kStrDamaged), name)) != kAnswerNo) return true;
    continue_ = false;
    host_.Hide();
    return false;
  };
  std::u16string fileName = FileNameOf(archive);
  if (!IsRecordArchive(archive, &fileName)) return damaged(fileName);
  if (!extractor.OpenFileAs(archive, ZPKArc::kFormat7z))
    throw ZPKArc::ZPKArcException(os::Format(u"Could not open archive \"%s\"", fileName));
  // An item whose name cannot be read may belong to any record: the archive is refused
  // before anything is asked or written.
  std::vector<std::u16string> paths(extractor.GetItemCount());
  for (uint32_t i = 0; i < paths.size(); ++i)
    if (const HResult hr = extractor.GetItemPath(i, paths[i]); hr != arccore::kSOk)
      throw ZPKArc::ZPKArcException(ZPKArc::FormatItemPositionMessage(u"Extract archive", hr, i));
  std::vector<std::u16string> names;
  int32_t start = 0;
  for (std::u16string name; start >= 0 && extractor.FindNextByExtension(start, u"rif", &name) >= 0;) {
    // A record name names files and a folder: anything but a plain name makes the archive
    // one that is not ours to unpack.
    if (!IsPlainName(name)) {
      extractor.Close();
      return damaged(fileName);
    }
    names.push_back(name);
  }
  std::vector<std::u16string> accepted;
  for (const std::u16string& name : names) {
    std::error_code ec;
    if (fs::exists(ToPath(folder) / os::ToUtf8(name + u".rif"), ec)) {
      const int answer = host_.Ask(kAskYesNoCancel, os::Format(ui::LoadResStringCopy(kStrReplace), name));
      if (answer == kAnswerNo) continue;
      if (answer == kAnswerCancel) {
        continue_ = false;
        host_.Hide();
        extractor.Close();
        return false;
      }
    }
    accepted.push_back(name);
  }
  if (accepted.empty()) {
    extractor.Close();
    return true;
  }
  // Only the accepted records' items, into a staging folder beside the records.
  std::vector<uint32_t> indices;
  for (uint32_t i = 0; i < paths.size(); ++i) {
    const std::u16string top = TopPart(paths[i]);
    if (std::any_of(accepted.begin(), accepted.end(), [&](const auto& n) { return records::BelongsToRecord(top, n); }))
      indices.push_back(i);
  }
  // Unpacked beside the records first; the records move into place only once all of them are
  // out of the archive, each replacing its namesake whole, its ".rif" last.
  records::RecordStaging staging(folder);
  if (!staging.Ok()) throw ZPKArc::ZPKArcException(staging.Why());
  os::FileStep();
  extractor.ExtractItems(staging.Folder(), indices.data(), static_cast<uint32_t>(indices.size()));
  extractor.Close();
  if (!continue_ || os::EndRequested()) return false;
  std::vector<std::u16string> complete;
  for (const std::u16string& name : accepted) {
    std::error_code ec;
    // A record whose information did not come out of the archive is no record: nothing of
    // it replaces anything.
    if (fs::is_regular_file(ToPath(staging.Folder() + name + u".rif"), ec)) complete.push_back(name);
  }
  // Refused before anything moved, or taken back whole: the user hears why, in words.
  if (!staging.Commit(complete)) throw ZPKArc::ZPKArcException(staging.Why());
  if (imported) imported->insert(complete.begin(), complete.end());
  return true;
}

bool CArchiveJob::RunExport(ZPKArc::ZPKArcCompressor& compressor, const std::vector<RecordInfo>& records,
                            const std::u16string& folder, const ArcSetting& setting, int32_t compressMode) {
  importing_ = false;
  error_.clear();
  progressFormat_ = ui::LoadResStringCopy(kStrExportText);
  compressor.callback = this;
  SetCompressionParameters(compressor, compressMode);
  count_ = static_cast<int32_t>(records.size());
  RemoveStaleExportTemps(folder);
  bool result = true;
  int exported = 0;
  std::vector<std::u16string> failed;
  for (index_ = 0; index_ < count_ && continue_ && !os::EndRequested(); ++index_) {
    SetTitle(kStrExportTitle, index_ + 1);
    const RecordInfo& record = records[index_];
    std::u16string path;
    if (!MakeArchiveName(record, setting, &folder, path)) continue;
    std::error_code ec;
    if (fs::exists(ToPath(path), ec)) {
      // The old archive stays until the new one is renamed over it.
      const int answer = host_.Ask(kAskYesNoCancel, os::Format(ui::LoadResStringCopy(kStrReplace), record.name));
      if (answer == kAnswerNo) continue;
      if (answer == kAnswerCancel) {
        continue_ = false;
        break;
      }
    }
    SetCurrentItem(record.name);
    // Named after this process, so that what a killed export left is told from a live one.
    const fs::path temp = os::SaveTempPath(ToPath(path));
    try {
      AddRecordFilesToArchive(record, compressor);
      fs::remove(temp, ec);
      os::FileStep();
      WriteRecordArchive(ArchiveSummaryFieldsOf(record), os::FromUtf8(temp.string()), compressor);
      ec.clear();
      os::FileStep();
      if (fs::is_regular_file(temp, ec)) fs::rename(temp, ToPath(path), ec);
      else ec = std::make_error_code(std::errc::io_error);
      if (ec) {
        fs::remove(temp, ec);
        failed.push_back(record.name);
        continue;
      }
      ++exported;
    } catch (const ZPKArc::ZPKArcException& e) {
      result = false;
      error_ = e.Message();
      fs::remove(temp, ec);
      break;
    }
  }
  compressor.callback = nullptr;
  if (result && !failed.empty()) {
    result = false;
    for (const auto& name : failed) error_ += (error_.empty() ? u"" : u", ") + name;
  }
  if (result && exported == 0) {
    result = false;
    continue_ = false;  // nothing to report
  }
  host_.Ask(kAskJobEnd, {});
  SetCurrentItem({});
  return result;
}

}  // namespace records
