// The archive manager: the progress dialog of the record archive jobs. It runs the import of
// pending ".rqz" archives and the export of selected records on a worker thread of its own,
// shows their progress, answers their questions with message boxes and lets the user
// cancel. What the jobs do is CArchiveJob's.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "settings/misc_settings.h"
#include "core/uithread.h"
#include "kit/message_bridge.h"
#include "records/archive/arc_compressor.h"
#include "records/archive/arc_extractor.h"
#include "records/archive/archive_jobs.h"
#include "records/archive/record_export.h"
#include "ui/progress_dialogs.h"

class CHolterRecordManager;

// What the worker sends with message 1531, wParam 4.
struct ArchiveQuestion {
  uint32_t kind = 0;  // 1 yes/no/cancel, 4 yes/no, 2 the job ended
  const std::u16string* text = nullptr;
  uint32_t reserved = 0;
  int32_t answer = 0;
};

class CRQArchiveManager : public ui::CCommonProgressDlg, public IUIThreadCallback, private records::IArchiveJobHost {
 public:
  enum ExportKind { kExportToSettingsFolder = 0, kExportToChosenFolder = 1, kExportForUpload = 2 };

  // Loads the engine from `enginePath` (its file name through the library search when empty);
  // without it, exports do not start and imports end with the library's text.
  explicit CRQArchiveManager(CHolterRecordManager* recordList, wxWindow* mainWindow = nullptr,
                             const std::u16string& enginePath = {});
  ~CRQArchiveManager() override;

  bool EngineAvailable() const { return engineAvailable_; }
  // The engine is there, no archive job runs and the shell (when it says) shows the list.
  bool IsReady() const;

  // Imports the pending archives into the record folder; `ran` tells whether a job ran.
  bool ImportPendingArchives(bool* ran);
  // Exports the selected records (indices into the record list) to the destination kind.
  bool ExportRecords(int kind);

  std::vector<int32_t> selection;
  const MiscSettings* miscSettings = nullptr;       // compression mode and upload folder
  std::function<bool()> shellReady;                 // the list is shown and the window enabled
  std::function<bool()> quitRequested;              // asked while the upload runs
  std::chrono::milliseconds uploadTimeout = std::chrono::hours(24);
  std::u16string programFolder;                     // where "Utility/Skiffer.exe" lies; GetAppFolder() when empty
  const std::u16string& ErrorText() const { return errorText_; }
  // The ".rif" paths of the records the last import brought into the record folder.
  std::vector<std::u16string> ImportedRecordFiles() const;

  // IUIThreadCallback: the worker's job.
  int Run(uint32_t kind) override;
  void OnThreadExit(uint32_t) override {}

 protected:
  bool OnInitDialog() override;
  void OnCancel() override;
  void RegisterMessages(kit::MessageTarget& target) override;
  intptr_t OnProgressMessage(uintptr_t wParam, intptr_t lParam) override;

 private:
  int Ask(uint32_t kind, const std::u16string& text) override;
  void SetTitle(const std::u16string& title) override;
  void PostProgress(float percent, const std::u16string& text) override;
  void Hide() override;

  // Runs one job behind the modal dialog; false when it could not run.
  bool RunJob(uint32_t kind, uint32_t progressFormatId);
  bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
  intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam);

  CHolterRecordManager* recordList_;
  wxWindow* mainWindow_;
  ZPKArc::ZPKArcLibrary library_;
  bool engineAvailable_ = false;
  std::unique_ptr<ZPKArc::ZPKArcCompressor> compressor_;
  std::unique_ptr<ZPKArc::ZPKArcExtractor> extractor_;
  std::unique_ptr<records::CArchiveJob> job_;
  std::unique_ptr<CCustomUIThread> worker_;
  bool workerStarted_ = false;
  bool result_ = false;
  std::u16string errorText_;

  // The job's input and output.
  std::u16string destination_;
  std::vector<std::u16string> archives_;
  std::vector<RecordInfo> records_;
  std::set<std::u16string> imported_;

  std::mutex refMutex_;
  kit::WindowRef ref_;
  std::mutex titleMutex_;
  std::u16string pendingTitle_;
};
