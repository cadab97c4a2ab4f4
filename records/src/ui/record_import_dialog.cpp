/*
 * Lets the user pick a folder, lists the records found there and transfers the chosen ones into
 * the record folder. Browsing drops the listed records, reading fills the list again, and starting
 * checks the request before RunTransfer of the base class takes over. While a run goes on,
 * OnRecordDone is called back for finished records; it stores them through the main list when the
 * record database is in use and notes their paths for the caller.
 */
#include "records/ui/record_import_dialog.h"

#include <fcntl.h>

#include <filesystem>

#include "core/file.h"
#include "os/file_modes.h"
#include "records/db/holter_record_manager.h"
#include "records/record_files.h"
#include "ui/message_box_rules.h"

namespace {

constexpr uint32_t kStrInformation = 2009;

}  // namespace

CRecordImportDlg::CRecordImportDlg(CHolterRecordManager& mainList, CHolterRecordManager& importList,
                                   const RecordTransferSetup& setup, wxWindow* parent)
    : CRecordTransferDlg(kTemplateId, TransferKind::Import, importList, setup, parent), mainList_(mainList) {
    records_.Clear();
}

bool CRecordImportDlg::OnInitDialog() {
    CRecordTransferDlg::OnInitDialog();
    source_ = ResolveTransferFolder(setup_.backupPath, setup_.programFolder);
    std::error_code ec;
    // The outcome is not looked at here: the directory test below catches both a failed creation
    // and a plain file at that path, and falls back to the Backup folder.
    if (!std::filesystem::exists(ToPath(source_), ec)) os::MakeFolderAt(AT_FDCWD, ToPath(source_).string());
    if (!std::filesystem::is_directory(ToPath(source_), ec)) source_ = ResolveTransferFolder(u"Backup", setup_.programFolder);
    SetFolderText(source_);
    list_.Init(*this);
    return true;
}

void CRecordImportDlg::OnCommand(int id) {
    if (id == kIdRead) OnReadRecords();
    else if (id == kIdBrowse) OnBrowse();
    else if (id == kIdStart) OnImport();
    else CRecordTransferDlg::OnCommand(id);
}

void CRecordImportDlg::OnReadRecords() {
    records_.Clear();
    choice_.candidates.clear();
    choice_.entries.clear();
    source_ = FolderText();
    records_.SetFolder(source_);
    records_.SetFilterOptions(kRecordFilterNeedData);
    records_.Reload();
    // Candidates are indexes into records_, so they are rebuilt after every reload; old ones would
    // point at other records.
    for (size_t i = 0; i < records_.GetCount(); ++i) choice_.candidates.push_back(static_cast<int32_t>(i));
    ShowAllCandidates();
    list_.Fill();
}

void CRecordImportDlg::OnBrowse() {
    std::u16string folder;
    if (!PickFolder(folder)) return;
    source_ = folder;
    SetFolderText(folder);
    // The records shown belong to the old folder; they come back only by reading again.
    choice_.candidates.clear();
    choice_.entries.clear();
    list_.Clear();
}

void CRecordImportDlg::OnImport() {
    const bool skipSameNamed = IsChecked(kIdSkipSameNamed);
    const bool move = IsChecked(kIdMove);
    // Read again because the text may have been edited since the records were read.
    source_ = FolderText();
    recordFolder_ = GetRecordFolder();
    std::u16string reason;
    const uint32_t refusal =
        CheckTransferStart(TransferKind::Import, choice_.ChosenCount(), source_, recordFolder_, &reason);
    if (refusal != 0) {
        ShowRefusal(refusal, reason);
        return;
    }
    RunTransfer(recordFolder_, move, skipSameNamed, kStrImportProgress, kStrImportTitle, kStrImportFinished);
}

// Returning false tells the worker that the record could not be stored. A record whose file is not
// in place returns true but is left out of imported_.
bool CRecordImportDlg::OnRecordDone(const TransferItem& done) {
    // The record as the worker read it, at its place in the record folder.
    const std::u16string& rif = done.record.rifPath;
    std::error_code ec;
    if (!std::filesystem::exists(ToPath(rif), ec)) return true;
    if (setup_.useRecordDb && !mainList_.StoreRecordFile(rif, done.record)) return false;
    imported_.push_back(rif);
    return true;
}

int RunRecordImportDialog(wxWindow* parent, CHolterRecordManager& mainList, CHolterRecordManager& importList,
                          const RecordTransferSetup& setup, bool* filesImported,
                          std::vector<std::u16string>* importedRecords) {
    CRecordImportDlg dialog(mainList, importList, setup, parent);
    const int result = dialog.DoModal();
    if (filesImported) *filesImported = dialog.FilesImported();
    if (importedRecords) *importedRecords = dialog.ImportedRecords();
    return result;
}
