/*
 * Runs archive imports and exports on a worker thread while a modal progress dialog holds the
 * calling thread. An import or export takes the job slot, fills the input fields and calls RunJob;
 * the dialog starts the worker once its window exists, and Run carries out the job. From there
 * Ask, SetTitle, PostProgress and Hide reach the dialog by window messages. The job's result is
 * read after the worker has been joined, so the result fields need no lock.
 */
#include "records/ui/archive_manager.h"

#include <wx/app.h>
#include <wx/toplevel.h>

#include <filesystem>

#include "core/appfolder.h"
#include "core/file_helpers.h"
#include "core/file.h"
#include "os/format.h"
#include "os/remove_tree.h"
#include "os/text.h"
#include "records/archive/arc_exception.h"
#include "records/db/holter_record_manager.h"
#include "records/record_files.h"
#include "ui/app_message_box.h"
#include "ui/folder_dialog.h"
#include "ui/language.h"
#include "ui/message_box_rules.h"
#include "ui/res_string.h"

using ui::IDYES;
using ui::MB_ICONERROR;
using ui::MB_ICONINFORMATION;
using ui::MB_ICONWARNING;
using ui::MB_TOPMOST;
using ui::MB_YESNO;
using ui::MB_YESNOCANCEL;

namespace {

constexpr uint32_t kArcStrExportFailed = 314, kArcStrExported = 315, kArcStrExportText = 316, kArcStrBadExportFolder = 318,
                   kArcStrExportFolderTitle = 319, kArcStrImportFailed = 338, kArcStrImported = 340, kArcStrImportText = 342;
constexpr uint32_t kArcStrWarning = 2008, kArcStrInformation = 2009, kArcStrStopJob = 2012, kArcStrError = 2013;
constexpr uint32_t kJobImport = 1, kJobExport = 2;
// Sent with kit::kMsgProgress to mark lParam as a pointer to an ArchiveQuestion. It must differ
// from the wParam values that the base dialog handles itself.
constexpr uintptr_t kQuestion = 4;
// Private to the manager: show (1) or hide (0) the window; apply the title set by the worker.
constexpr uint32_t kMsgShowWindow = 0x8000 + 1533;
constexpr uint32_t kMsgApplyTitle = 0x8000 + 1534;

bool IsDirectory(const std::u16string& path) {
  // With the error code an unreadable path counts as no folder instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(ToPath(path), ec);
}

// Removes the upload's temporary folder and gives the main window back on every way out.
class TemporaryFolderGuard {
 public:
  explicit TemporaryFolderGuard(wxWindow* mainWindow) : mainWindow_(mainWindow) {}
  ~TemporaryFolderGuard() {
    if (!folder.empty()) os::RemoveTree(ToPath(folder));
    if (reenable && mainWindow_) mainWindow_->Enable(true);
  }
  std::u16string folder;
  // Set only once the window has been disabled for the upload, so the other exports do not touch
  // its state.
  bool reenable = false;

 private:
  wxWindow* mainWindow_;
};

}  // namespace

CRQArchiveManager::CRQArchiveManager(CHolterRecordManager* recordList, wxWindow* mainWindow,
                                     const std::u16string& enginePath)
    : ui::CCommonProgressDlg(mainWindow), recordList_(recordList), mainWindow_(mainWindow) {
  // A missing engine does not stop the manager from being made; IsReady then reports false.
  try {
    if (enginePath.empty()) library_.LoadArchiveCore();
    else library_.LoadArchiveCore(os::ToUtf8(enginePath).c_str());
    engineAvailable_ = true;
  } catch (const ZPKArc::ZPKArcException&) {
    engineAvailable_ = false;
  }
}

CRQArchiveManager::~CRQArchiveManager() {
  // The worker calls back into this object, so it must have ended before the members go.
  if (worker_) worker_->Join();
}

bool CRQArchiveManager::IsReady() const {
  if (!engineAvailable_ || records::ArchiveJobRunning()) return false;
  // Without a shellReady function the shell counts as ready.
  return !shellReady || shellReady();
}

bool CRQArchiveManager::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  kit::WindowRef ref;
  {
    // The reference is copied under the lock and used after it. Send waits for the dialog's
    // thread, which takes the same lock in RunJob, so holding it across the call could block both
    // threads for good.
    std::lock_guard lock(refMutex_);
    ref = ref_;
  }
  return ref.Post(message, wParam, lParam);
}

intptr_t CRQArchiveManager::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  kit::WindowRef ref;
  {
    std::lock_guard lock(refMutex_);
    ref = ref_;
  }
  return ref.Send(message, wParam, lParam);
}

bool CRQArchiveManager::RunJob(uint32_t kind, uint32_t progressFormatId) {
  // Clears the result of the job before, so a dialog that never starts cannot show an old success.
  result_ = false;
  errorText_.clear();
  // The job outlives this call, because the callers still ask it whether it was continuing.
  job_ = std::make_unique<records::CArchiveJob>(static_cast<records::IArchiveJobHost&>(*this));
  worker_ = std::make_unique<CCustomUIThread>();
  worker_->SetCallback(this);
  worker_->SetParam(kind);
  // Set to true by OnInitDialog, which runs inside DoModal below.
  workerStarted_ = false;
  CCommonProgressDlg::SetTitle(os::Format(ui::LoadResStringCopy(kind == kJobImport ? 339 : 317), u""));
  SetText(os::Format(ui::LoadResStringCopy(progressFormatId), 0, u""));
  SetClosable(true);
  const int shown = DoModal();
  // The dialog can end before the job does (the program's end cancels it). Its window is
  // gone now, and with it its messages: a question the worker asks from now on, or asked and
  // not answered yet, is answered Cancel at once instead of waiting for this thread, which
  // waits for the worker.
  {
    std::lock_guard lock(refMutex_);
    ref_ = kit::WindowRef();
  }
  // The worker starts only once the dialog is up; a dialog that never came up ran nothing.
  if (workerStarted_) worker_->Join();
  worker_.reset();
  // false means only that no job ran. Whether a job that did run succeeded is in result_.
  if (!workerStarted_) {
    errorText_ = os::Format(u"The progress dialog could not be shown (%d)", shown);
    return false;
  }
  return true;
}

bool CRQArchiveManager::OnInitDialog() {
  ui::CCommonProgressDlg::OnInitDialog();
  if (Window()) Window()->SetWindowStyleFlag(Window()->GetWindowStyleFlag() | wxSTAY_ON_TOP);
  {
    std::lock_guard lock(refMutex_);
    // The reference must be in place before the worker starts, or its first messages would find no
    // window.
    ref_ = Ref();
  }
  if (worker_ && !workerStarted_) workerStarted_ = worker_->Start();
  // Without a worker nothing would ever end the dialog, so it is closed at once and RunJob reports
  // the failure.
  if (!workerStarted_) EndDialog(IDCANCEL);
  return true;
}

void CRQArchiveManager::RegisterMessages(kit::MessageTarget& target) {
  ui::CCommonProgressDlg::RegisterMessages(target);
  target.On(kMsgShowWindow, [this](uintptr_t show, intptr_t) -> intptr_t {
    if (Window()) Window()->Show(show != 0);
    return 1;
  });
  target.On(kMsgApplyTitle, [this](uintptr_t, intptr_t) -> intptr_t {
    std::u16string title;
    {
      std::lock_guard lock(titleMutex_);
      // Copied out so that the lock is not held while the window changes its title.
      title = pendingTitle_;
    }
    CCommonProgressDlg::SetTitle(title);
    return 1;
  });
}

intptr_t CRQArchiveManager::OnProgressMessage(uintptr_t wParam, intptr_t lParam) {
  // All other values are ordinary progress messages, including the 0 that PostProgress posts.
  if (wParam != kQuestion) return ui::CCommonProgressDlg::OnProgressMessage(wParam, lParam);
  // The question lies on the stack of the waiting worker. The pointer is good only until this
  // handler returns, so it must not be kept.
  auto* question = reinterpret_cast<ArchiveQuestion*>(lParam);
  if (!question) return 1;
  const std::u16string text = question->text ? *question->text : std::u16string();
  switch (question->kind) {
    case records::kAskYesNoCancel:
      question->answer = ui::AppMessageBox(Window(), text, ui::LoadResStringCopy(kArcStrWarning),
                                           MB_TOPMOST | MB_ICONWARNING | MB_YESNOCANCEL);
      break;
    case records::kAskYesNo:
      question->answer =
          ui::AppMessageBox(Window(), text, ui::LoadResStringCopy(kArcStrWarning), MB_TOPMOST | MB_ICONWARNING | MB_YESNO);
      break;
    case records::kAskJobEnd:
      // Passes the end on to the base dialog and leaves the answer as it was.
      ui::CCommonProgressDlg::OnProgressMessage(ui::kProgressEnd, 0);
      break;
    default: break;
  }
  // Must not be 0, because Ask takes 0 to mean that nobody received the question.
  return 1;
}

void CRQArchiveManager::OnCancel() {
  if (!job_) return;
  // The job rests while the user decides. A yes only tells the job to stop; this method does not
  // close the dialog itself, as the worker may still have to finish.
  job_->Pause(true);
  if (ui::AppMessageBoxRes(Window(), kArcStrStopJob, kArcStrInformation, MB_YESNO | MB_ICONINFORMATION) == IDYES)
    job_->Cancel();
  else
    job_->Pause(false);
}

// Called on the worker, which waits in Send until the user has answered. That wait keeps both the
// question and the text it points to alive.
int CRQArchiveManager::Ask(uint32_t kind, const std::u16string& text) {
  ArchiveQuestion question;
  question.kind = kind;
  question.text = &text;
  // Not answered: the dialog is gone, and the job stops.
  if (Send(kit::kMsgProgress, kQuestion, reinterpret_cast<intptr_t>(&question)) == 0) return records::kAnswerCancel;
  return question.answer;
}

void CRQArchiveManager::SetTitle(const std::u16string& title) {
  {
    std::lock_guard lock(titleMutex_);
    // Only the latest title is kept: if two are set before the dialog handles the first message,
    // both messages apply the second one.
    pendingTitle_ = title;
  }
  Post(kMsgApplyTitle, 0, 0);
}

void CRQArchiveManager::PostProgress(float percent, const std::u16string& text) {
  CCommonProgressDlg::PostProgress(percent, text);
  // The base class takes the values, and this message makes the dialog's thread deal with them.
  Post(kit::kMsgProgress, 0, 0);
}

void CRQArchiveManager::Hide() { Post(kMsgShowWindow, 0, 0); }

// Runs on the worker thread. It may read the input fields without a lock because they are filled
// before RunJob and left alone until it returns.
int CRQArchiveManager::Run(uint32_t kind) {
  if (kind == kJobImport) {
    // Made at the first import and reused by later ones; the compressor below is handled likewise.
    if (!extractor_) extractor_ = std::make_unique<ZPKArc::ZPKArcExtractor>(library_);
    // Set for every run, since the language may have changed since the last one.
    extractor_->legacyCodePage = ZPKArc::LegacyCodePageFor(ui::GetCurrentLanguageId());
    result_ = job_->RunImport(*extractor_, destination_, archives_, &imported_);
  } else {
    if (!compressor_) compressor_ = std::make_unique<ZPKArc::ZPKArcCompressor>(library_);
    const int32_t mode = miscSettings ? miscSettings->arc.compressMode : 2;
    result_ = job_->RunExport(*compressor_, records_, destination_, records::CurrentArcSetting(), mode);
  }
  // Copied here on the worker, so it is complete when RunJob returns from Join.
  errorText_ = job_->ErrorText();
  return 0;
}

bool CRQArchiveManager::ImportPendingArchives(bool* ran) {
  // Lets the caller tell two failures apart: false with ran set means that a job ran without
  // success, false without it that none started.
  if (ran) *ran = false;
  if (records::PendingArchives().empty() && !IsReady()) return false;
  // Held until the method returns, so it also covers the messages after the job.
  records::ArchiveJobSlot slot;
  if (!slot.Acquired()) return false;
  std::u16string folder = GetRecordFolder();
  if (folder.empty()) {
    records::ClearPendingArchives();
    return false;
  }
  // The folder gets its separator here because ImportedRecordFiles joins the parts directly: "/r/"
  // and "a" give "/r/a.rif".
  if (folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
  destination_ = folder;
  archives_ = records::PendingArchives();
  imported_.clear();
  const bool started = RunJob(kJobImport, kArcStrImportText);
  if (started && result_) {
    ui::AppMessageBoxRes(mainWindow_, kArcStrImported, kArcStrInformation, MB_TOPMOST | MB_ICONINFORMATION);
  } else if (!started || job_->Continuing()) {
    // A job that ran without success and is no longer continuing, as after a cancel, ends without
    // a message.
    ui::AppMessageBox(mainWindow_, os::Format(ui::LoadResStringCopy(kArcStrImportFailed), errorText_),
                      ui::LoadResStringCopy(kArcStrError), MB_TOPMOST | MB_ICONERROR);
  }
  // Done even when the job failed, so records that arrived before the stop still appear in the
  // list.
  if (!imported_.empty() && recordList_) {
    std::vector<std::u16string> names(imported_.begin(), imported_.end());
    recordList_->AddImportedNames(names);
  }
  if (ran) *ran = started;
  // The list is emptied whatever the outcome, so failed archives are not tried again by the next
  // call.
  records::ClearPendingArchives();
  return started && result_;
}

std::vector<std::u16string> CRQArchiveManager::ImportedRecordFiles() const {
  std::vector<std::u16string> files;
  // Joins the names of the last import with destination_, which a later export overwrites; ask for
  // the files before that.
  for (const std::u16string& name : imported_) files.push_back(destination_ + name + u".rif");
  return files;
}

bool CRQArchiveManager::ExportRecords(int kind) {
  if (!IsReady()) return false;
  records::ArchiveJobSlot slot;
  if (!slot.Acquired()) return false;
  const ArcSetting setting = records::CurrentArcSetting();
  // Declared after the slot and so destroyed before it: the temporary folder is removed while the
  // slot still keeps other jobs out.
  TemporaryFolderGuard guard(mainWindow_);
  std::u16string folder;
  if (kind == kExportToChosenFolder) {
    // The chooser starts where the last export went, else in the configured archive folder.
    static std::u16string lastChosen;
    const std::u16string start = IsDirectory(lastChosen)      ? lastChosen
                                 : IsDirectory(setting.sPath) ? setting.sPath
                                                              : std::u16string();
    ui::CTQFolderDialogEx picker(start.empty() ? nullptr : start.c_str(), 0, mainWindow_, true);
    const std::u16string title = ui::LoadResStringCopy(kArcStrExportFolderTitle);
    picker.SetTitle(title.c_str());
    // A cancelled chooser leaves folder empty, and the check further down then ends the export
    // without a message.
    if (picker.DoModal() == ui::CTQFolderDialog::IDOK && IsDirectory(picker.GetFolderPath()))
      folder = lastChosen = picker.GetFolderPath();
  } else if (kind == kExportToSettingsFolder) {
    if (setting.useSPath) {
      if (!IsDirectory(setting.sPath)) {
        ui::AppMessageBoxRes(mainWindow_, kArcStrBadExportFolder, kArcStrInformation, MB_ICONINFORMATION);
        return false;
      }
      folder = setting.sPath;
    }
  } else if (kind == kExportForUpload) {
    folder = MakeUniqueTempFolder(GetAppTempFolder());
    while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
    // Whatever is at this path is deleted and the folder is made anew, so that only this export's
    // files are uploaded.
    os::RemoveTree(ToPath(folder));
    std::error_code ec;
    std::filesystem::create_directories(ToPath(folder), ec);
    // An empty name stops the export below and also tells the guard that there is nothing to
    // remove.
    if (ec) folder.clear();
    guard.folder = folder;
  }
  if (folder.empty()) return false;
  destination_ = folder;
  // Holds copies, so the worker reads its own records and not the list of the main window.
  records_.clear();
  if (recordList_) {
    // Indexes outside the list and entries without a record are skipped, so a selection that is
    // out of date does no harm here.
    for (int32_t index : selection)
      if (index >= 0 && static_cast<size_t>(index) < recordList_->GetCount())
        if (const RecordInfo* r = recordList_->GetRecord(index)) records_.push_back(*r);
  }
  const bool started = RunJob(kJobExport, kArcStrExportText);
  bool result = started && result_;
  if (result && kind == kExportForUpload) {
    // Set before the window is disabled, so that every return from here on enables it again.
    guard.reenable = true;
    if (mainWindow_) mainWindow_->Enable(false);
    const std::u16string remote = miscSettings ? miscSettings->GetSendArcFtpPath() : std::u16string();
    const records::UploadResult upload = records::UploadArchiveFolder(
        programFolder.empty() ? GetAppFolder() : programFolder, folder, remote, uploadTimeout, [this] {
          // Keeps the program's events going during the upload, including those that may set
          // quitRequested. The function returns true as long as the upload should go on.
          if (wxTheApp) wxTheApp->Yield(true);
          return !(quitRequested && quitRequested());
        });
    switch (upload) {
      case records::UploadResult::Uploaded: break;
      case records::UploadResult::NotStarted:
        result = false;
        ui::AppMessageBox(mainWindow_, u"CREATE_PROCESS_SKIFFER_ERROR!", ui::LoadResStringCopy(kArcStrError),
                          MB_TOPMOST | MB_ICONERROR);
        return false;
      case records::UploadResult::TimedOut:
        ui::AppMessageBox(mainWindow_, u"FTP_UPLOAD_RECORD_TIMEOUT!", ui::LoadResStringCopy(kArcStrError),
                          MB_TOPMOST | MB_ICONERROR);
        return false;
      case records::UploadResult::QuitRequested:
        // Not a success: the request goes on to the application once the folder is gone.
        if (wxTheApp) wxTheApp->ExitMainLoop();
        return false;
      case records::UploadResult::Failed:
        // Leaves the switch instead of returning, so the common end of the method decides on the
        // message with this text.
        result = false;
        errorText_ = u"Utility/Skiffer.exe -ud";
        break;
    }
    if (mainWindow_) {
      if (auto* top = dynamic_cast<wxTopLevelWindow*>(mainWindow_)) top->Raise();
    }
  }
  if (result) {
    ui::AppMessageBoxRes(mainWindow_, kArcStrExported, kArcStrInformation, MB_TOPMOST | MB_ICONINFORMATION);
  } else if (!started || job_->Continuing()) {
    ui::AppMessageBox(mainWindow_, os::Format(ui::LoadResStringCopy(kArcStrExportFailed), errorText_),
                      ui::LoadResStringCopy(kArcStrError), MB_TOPMOST | MB_ICONERROR);
  }
  return result;
}
