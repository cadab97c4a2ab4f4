/*
 * Backs up chosen records to a folder, by copying or moving them. RunRecordBackupDialog hands over
 * a selection, runs the dialog and reports whether records were moved. OnInitDialog settles the
 * destination and the candidates before the list is filled, and OnBackup makes its checks before
 * it calls RunTransfer. OnRecordDone then brings flags, rows and the event log up to date for one
 * finished record.
 */
#include "records/ui/record_backup_dialog.h"

#include <fcntl.h>

#include <filesystem>

#include "core/file.h"
#include "os/file_modes.h"
#include "os/text.h"
#include "records/accounts/record_event_log.h"
#include "records/db/holter_record_manager.h"
#include "records/record_files.h"
#include "records/ui/net_drive_prompt.h"
#include "ui/message_box_rules.h"

namespace {

constexpr uint32_t kStrInformation = 2009, kStrError = 2013, kStrNoPermission = 2569;

bool IsFolder(const std::u16string& path) {
    std::error_code ec;
    // The error_code overload makes a path that cannot be reached answer false instead of
    // throwing.
    return !path.empty() && std::filesystem::is_directory(ToPath(path), ec);
}

std::u16string InProgramFolder(const std::u16string& programFolder, std::u16string_view name) {
    return ResolveTransferFolder(name, programFolder);
}

}  // namespace

CRecordBackupDlg::CRecordBackupDlg(CHolterRecordManager& mainList, const RecordTransferSetup& setup, wxWindow* parent,
                                   CRQExtDBManager& accounts)
    : CRecordTransferDlg(kTemplateId, TransferKind::Backup, mainList, setup, parent), accounts_(accounts) {
    // The result can be dropped here, because InitialDestination tests the folder itself after the
    // attempt.
    connectNetDrive = [](int osClass, const NetDriveSetting& setting) { ConnectNetDriveShowingFailure(osClass, setting); };
}

std::u16string CRecordBackupDlg::InitialDestination() {
    std::u16string destination = ResolveTransferFolder(setup_.backupPath, setup_.programFolder);
    std::error_code ec;
    // The outcome of creating the folder is not looked at; the IsFolder test that follows decides.
    if (!std::filesystem::exists(ToPath(destination), ec)) os::MakeFolderAt(AT_FDCWD, ToPath(destination).string());
    if (IsFolder(destination)) return destination;

    const std::u16string fallback = InProgramFolder(setup_.programFolder, u"Backup");
    const NetDriveSetting& drive = setup_.netDrive;
    if (drive.enable) {
        // Letter case does not matter: a locDrive of z matches a destination that starts with
        // "Z:". One that starts with "D:" is not on the drive and gives way to the fallback.
        const bool onDrive = drive.locDrive != 0 && !drive.rmtPath.empty() && destination.size() >= 2 &&
                             os::ToUpperChar(destination[0]) == os::ToUpperChar(drive.locDrive) && destination[1] == u':';
        if (!onDrive) return fallback;
        if (connectNetDrive) connectNetDrive(setup_.osClass, drive);
        // The path is returned either way, so the folder box shows the configured place even when
        // the drive did not come up.
        if (!IsFolder(destination)) ShowMessage(kStrBackupPathInvalid, kStrError, ui::MB_ICONERROR);
        return destination;
    }
    const uint32_t flags = setup_.miscSystemFlags;
    // Bit 0x1 is enough alone, the other two count only together: 0x8020 shows the message and
    // keeps the path, 0x20 leads to the fallback.
    if ((flags & 0x1) || ((flags & 0x20) && (flags & 0x8000))) {
        ShowMessage(kStrBackupPathInvalid, kStrError, ui::MB_ICONERROR);
        return destination;
    }
    return fallback;
}

bool CRecordBackupDlg::OnInitDialog() {
    CRecordTransferDlg::OnInitDialog();
    destination_ = InitialDestination();
    SetFolderText(destination_);
    // Must come before Init, which builds the rows from the entries. Candidates that are already
    // there are kept.
    if (choice_.candidates.empty()) OfferEveryRecord();
    list_.Init(*this);
    // Opened while the list is read, it takes the records the reading brings.
    FollowReading();
    return true;
}

void CRecordBackupDlg::OnCommand(int id) {
    if (id == kIdBrowse) OnBrowse();
    else if (id == kIdStart) OnBackup();
    else CRecordTransferDlg::OnCommand(id);
}

void CRecordBackupDlg::OnBrowse() {
    std::u16string folder;
    if (!PickFolder(folder)) return;
    destination_ = folder;
    SetFolderText(folder);
}

void CRecordBackupDlg::OnBackup() {
    const bool move = IsChecked(kIdMove);
    // Moving records to the backup takes them out of the record list as a delete does, so it
    // needs the same right.
    if (move && !accounts_.HasRight(kRightDeleteRecords)) {
        ShowMessage(kStrNoPermission, kStrInformation, ui::MB_ICONINFORMATION);
        return;
    }
    const bool overwrite = IsChecked(kIdOverwrite);
    // Read from the box again, so a path typed by hand replaces the one that was browsed to.
    destination_ = FolderText();
    std::u16string reason;
    const uint32_t refusal =
        CheckTransferStart(TransferKind::Backup, choice_.ChosenCount(), destination_, GetRecordFolder(), &reason);
    // Zero means the transfer may start; any other value is shown together with the reason.
    if (refusal != 0) {
        ShowRefusal(refusal, reason);
        return;
    }
    RunTransfer(destination_, move, overwrite, kStrBackupProgress, kStrBackupTitle, kStrBackupFinished);
}

bool CRecordBackupDlg::OnRecordDone(const TransferItem& done) {
    const int index = done.index;
    // The worker read the record: the list keeps that, and reads nothing here.
    RecordInfo* record = records_.KeepRead(index, done.record, done.digest);
    if (!record) return true;
    // A copied record stays in the list, so its flag is set and saved before its row is redrawn. A
    // moved one gets no flag.
    if (!RunOptions().move) {
        record->flags |= rif::kFlagBackedUp;
        records_.SaveRecord(index);
        if (updateRecordRow) updateRecordRow(index);
    } else if (IHolterRecInfoEvent* listener = GetRecInfoListener()) {
        // A moved record has left the record folder: the list's database forgets it as it
        // does a deleted one, or the reloaded list would still show it.
        listener->OnDeleted(*record);
    }
    if (RunOptions().move && updateRecordRow) updateRecordRow(index);
    LogRecordEvent(accounts_, record, nullptr, kEventRecordBackedUp);
    return true;
}

int RunRecordBackupDialog(wxWindow* parent, CHolterRecordManager& mainList, const RecordTransferSetup& setup,
                          const std::vector<int32_t>& selected, const std::function<void(int)>& updateRecordRow,
                          bool* recordsMoved) {
    CRecordBackupDlg dialog(mainList, setup, parent);
    dialog.updateRecordRow = updateRecordRow;
    // An empty selection sets no candidates, which lets OnInitDialog offer every record.
    if (!selected.empty()) {
        dialog.Candidates() = selected;
        dialog.ApplyPreselection(true);
    }
    const int result = dialog.DoModal();
    if (recordsMoved) *recordsMoved = dialog.RecordsMoved();
    return result;
}
