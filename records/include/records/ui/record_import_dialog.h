// The record import dialog (template 196): the records of a backup folder, read into the
// import list and chosen in the record choice list, copied or moved into the record folder.
// With the record database on, each imported record's ".rif" is stored in it at once.
#pragma once

#include "records/ui/record_transfer_dialog.h"

class CRecordImportDlg : public CRecordTransferDlg {
public:
    static constexpr uint32_t kTemplateId = 196;
    static constexpr int kIdRead = 1163, kIdSkipSameNamed = 1192, kIdMove = 1194, kIdStart = 1193;

    // Empties the import list.
    CRecordImportDlg(CHolterRecordManager& mainList, CHolterRecordManager& importList, const RecordTransferSetup& setup,
                     wxWindow* parent = nullptr);

    void ShowAllCandidates() { choice_.ShowAllCandidates(false); }

    bool OnInitDialog() override;
    void OnCommand(int id) override;
    void OnReadRecords();
    void OnBrowse();
    void OnImport();

    const std::u16string& Source() const { return source_; }
    bool FilesImported() const { return wroteAny_; }
    // The ".rif" paths of the records brought in whole (with their rows, with the database on).
    const std::vector<std::u16string>& ImportedRecords() const { return imported_; }

protected:
    bool OnRecordDone(const TransferItem& done) override;

private:
    CHolterRecordManager& mainList_;
    std::u16string source_;
    std::u16string recordFolder_;
    std::vector<std::u16string> imported_;
};

// The record view's import command: runs the dialog over the import list and tells whether
// any file reached the record folder (the view then reloads its list), and which records came
// in whole (`importedRecords`, their ".rif" paths, when given). Returns the dialog's result.
int RunRecordImportDialog(wxWindow* parent, CHolterRecordManager& mainList, CHolterRecordManager& importList,
                          const RecordTransferSetup& setup, bool* filesImported,
                          std::vector<std::u16string>* importedRecords = nullptr);
