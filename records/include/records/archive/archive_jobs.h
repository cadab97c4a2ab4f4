// The record archive jobs without their window: importing ".rqz" archives into the record
// folder and exporting records into archives, run on a worker thread. The window (the
// archive manager) answers the job's questions, shows its title and progress, and pauses or
// cancels it; tests stand in for it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "records/archive/arc_callback.h"
#include "records/archive/arc_compressor.h"
#include "records/archive/arc_extractor.h"
#include "records/archive/arc_setting.h"
#include "records/record_info.h"

namespace records {

// Message-box answers and question kinds (wParam 4 of message 1531).
inline constexpr int kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7;
inline constexpr uint32_t kAskYesNoCancel = 1, kAskJobEnd = 2, kAskYesNo = 4;

class IArchiveJobHost {
 public:
  virtual ~IArchiveJobHost() = default;
  // A question (kinds 1 and 4) gives the answer; kind 2 tells that the job ended.
  virtual int Ask(uint32_t kind, const std::u16string& text) = 0;
  virtual void SetTitle(const std::u16string& title) = 0;
  virtual void PostProgress(float percent, const std::u16string& text) = 0;
  virtual void Hide() = 0;
};

// One archive job runs in the process at a time; the archives waiting to be imported are
// kept for the whole process.
bool ArchiveJobRunning();
// False while a job runs (nothing added); duplicates fall away.
bool AddPendingArchives(const std::vector<std::u16string>& paths);
std::vector<std::u16string> PendingArchives();
void ClearPendingArchives();

// Holds the busy flag for its lifetime; Acquired() is false when another job held it.
class ArchiveJobSlot {
 public:
  ArchiveJobSlot();
  ~ArchiveJobSlot();
  ArchiveJobSlot(const ArchiveJobSlot&) = delete;
  ArchiveJobSlot& operator=(const ArchiveJobSlot&) = delete;
  bool Acquired() const { return acquired_; }

 private:
  bool acquired_;
};

// The temporary files of exports into `folder` that were killed part-way ("<name>.rqz.tmp<pid>"
// of processes that are gone): removed before each export into the folder and, for the
// settings' export folder, at start. The number removed.
int RemoveStaleExportTemps(const std::u16string& folder);

class CArchiveJob : public ZPKArc::ZPKCallbackInterface {
 public:
  explicit CArchiveJob(IArchiveJobHost& host) : host_(host) {}

  // --- user-interface thread ---
  void Pause(bool on);
  // Stops the engine at its next report; the job then ends without a message.
  void Cancel();
  bool Continuing() const { return continue_.load(); }

  // --- worker thread ---
  // Imports the archives into the record folder. Records are extracted to a staging folder
  // inside it and replace older files only once complete (".rif" last); an error or a
  // cancel removes the staging folder only. The names of imported records are added to
  // `imported`.
  bool RunImport(ZPKArc::ZPKArcExtractor& extractor, const std::u16string& recordFolder,
                 const std::vector<std::u16string>& archives, std::set<std::u16string>* imported);
  // Writes one archive per record into the folder. A record whose archive could not be
  // written makes the result false and is named in the error text.
  bool RunExport(ZPKArc::ZPKArcCompressor& compressor, const std::vector<RecordInfo>& records,
                 const std::u16string& folder, const ArcSetting& setting, int32_t compressMode);

  const std::u16string& ErrorText() const { return error_; }
  std::u16string CurrentItem() const;

  // --- engine callbacks (worker thread) ---
  arccore::HResult SetTotal(uint64_t total) override;
  arccore::HResult SetCompleted(const uint64_t* completed) override;
  void OnItem(const std::u16string& path) override;

 private:
  arccore::HResult CheckCancel();
  void SetCurrentItem(std::u16string item);
  void SetTitle(uint32_t formatId, int32_t number);
  bool ImportArchive(ZPKArc::ZPKArcExtractor& extractor, const std::u16string& folder, const std::u16string& archive,
                     std::set<std::u16string>* imported);

  IArchiveJobHost& host_;
  std::atomic<bool> continue_{true};
  std::mutex cancelMutex_;
  bool cancel_ = false, pause_ = false;
  mutable std::mutex itemMutex_;
  std::u16string currentItem_;
  std::u16string error_;
  std::u16string progressFormat_;
  bool importing_ = false;
  int32_t count_ = 0, index_ = 0;
  uint64_t total_ = 0;
};

}  // namespace records
