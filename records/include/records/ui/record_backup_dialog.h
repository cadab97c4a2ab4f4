// The record backup dialog (template 194): records of the main list, chosen in the record
// choice list, copied or moved into the backup folder. A copied record is marked backed up
// and gets an operation-log row.
#pragma once

#include <functional>
#include <vector>

#include "records/accounts/rq_ext_db_manager.h"
#include "records/ui/record_transfer_dialog.h"

class CRecordBackupDlg : public CRecordTransferDlg {
public:
    static constexpr uint32_t kTemplateId = 194;
    static constexpr int kIdMove = 1007, kIdOverwrite = 1008, kIdStart = 1161;
    static constexpr int32_t kEventRecordBackedUp = 10;

    CRecordBackupDlg(CHolterRecordManager& mainList, const RecordTransferSetup& setup, wxWindow* parent = nullptr,
                     CRQExtDBManager& accounts = CRQExtDBManager::GetInstance());

    // The record view's selection, as main-list indexes; without one every record is offered.
    std::vector<int32_t>& Candidates() { return choice_.candidates; }
    void ApplyPreselection(bool chosen) { choice_.ShowAllCandidates(chosen); }
    // Refreshes the record view's row of a main-list index after its record was marked, or
    // moved out of the record folder.
    std::function<void(int)> updateRecordRow;
    // Connects the network drive of the settings (tests replace it).
    std::function<void(int osClass, const NetDriveSetting&)> connectNetDrive;

    bool OnInitDialog() override;
    void OnCommand(int id) override;
    void OnBrowse();
    void OnBackup();

    const std::u16string& Destination() const { return destination_; }
    bool RecordsMoved() const { return movedAny_; }

protected:
    bool OnRecordDone(const TransferItem& done) override;

private:
    std::u16string InitialDestination();

    CRQExtDBManager& accounts_;
    std::u16string destination_;
};

// The record view's backup command: offers `selected` (main-list indexes; every record when
// empty), runs the dialog and tells whether records were moved away (the view then reloads
// its list). Returns the dialog's result.
int RunRecordBackupDialog(wxWindow* parent, CHolterRecordManager& mainList, const RecordTransferSetup& setup,
                          const std::vector<int32_t>& selected, const std::function<void(int)>& updateRecordRow,
                          bool* recordsMoved);
