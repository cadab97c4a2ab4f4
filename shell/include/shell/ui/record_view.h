// The record list view: the first of the workspace's two views. It shows the main record
// list (all records or a search result), carries the record commands and keeps the frame's
// status pane in step with the selection.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/ui/main_frame_services.h"
#include "shell/ui/record_search.h"
#include "ui/child_layout.h"
#include "ui/holter_form_view.h"

class CHolterRecordManager;
class CRQArchiveManager;
struct RecordTransferSetup;
struct RecordInfo;

namespace kit {
class ReportColumn;
class ReportRow;
class ReportEvent;
}  // namespace kit
namespace ui {
class CXTPReportControlEx;
}

namespace shell {

class CHRInfoReportRecord;
class RecordRowSource;

// Command, string and menu ids of the view.
namespace record_view_id {
inline constexpr uint32_t kTemplate = 101, kList = 1001, kTitle = 130;
inline constexpr int kBrowse = 132, kFind = 133, kNoHandler = 134, kView = 135, kImport = 141, kBackup = 142,
                     kDelete = 143, kReload = 144, kHookup = 146, kInitCard = 147, kAcquire = 151, kOptions = 156;
inline constexpr int kExportChosen = 40242, kExportSettingsFolder = 40243, kImportArchive = 40244,
                     kSendHl7 = 40245, kImportArchiveMenu = 40246, kUserChange = 40248, kExportUpload = 40490,
                     kUploadSettings = 40491;
inline constexpr int kCtxView = 40060, kCtxAnalyse = 40061, kCtxBackup = 40062, kCtxDelete = 40063;
inline constexpr int kCollapseAll = 40184, kExpandAll = 40185, kExpandGroup = 40189, kCollapseGroup = 40191;
inline constexpr uint32_t kContextMenu = 119, kRecordMenu = 88;
inline constexpr uint32_t kStrSelection = 1520, kStrWarning = 2008, kStrInfo = 2009, kStrLocked = 2079,
                          kStrConfirmDelete = 2080, kStrNoRight = 2569,
                          kStrDeleteFailed = 4250, kStrDeleteRefused = 4251,
                          kStrArchiveDialogTitle = 4991, kStrArchiveFilter = 4992;
inline constexpr uint8_t kRightDelete = 0x02;
inline constexpr int32_t kEventRecordDeleted = 11, kEventLogout = 3;
}  // namespace record_view_id

// The card commands live with the card code; the view hands them on.
class IRecordViewCardCommands {
public:
    virtual ~IRecordViewCardCommands() = default;
    virtual void HookupCard(const std::u16string* gdtPath) = 0;
    virtual void InitCard() = 0;
    virtual void AcquireRecord(const std::u16string* gdtPath) = 0;
};

// The record import and backup dialogs (the records' own dialogs unless a test gives
// others). Each runs modally and answers the dialog result;
// `changed` tells whether records were imported / the record folder changed. An import gives
// the ".rif" paths of the records it brought in; a backup calls `recordDone` with the list
// index of each record it backed up (or moved out of the record folder).
class IRecordTransferDialogs {
public:
    virtual ~IRecordTransferDialogs() = default;
    virtual int RunRecordImport(wxWindow* owner, bool& changed, std::vector<std::u16string>& imported) = 0;
    virtual int RunRecordBackup(wxWindow* owner, const std::vector<int32_t>& preselection,
                                const std::function<void(int)>& recordDone, bool& changed) = 0;
};

class CMireltaView : public ui::CHolterFormView {
public:
    explicit CMireltaView(IMainFrameServices& frame);
    ~CMireltaView() override;
    bool Create(wxWindow* parent);

    void SetCardCommands(IRecordViewCardCommands* commands) { cardCommands_ = commands; }
    void SetTransferDialogs(IRecordTransferDialogs* dialogs) { transferDialogs_ = dialogs; }
    // The list shown (the main record list unless a test gives another).
    void SetRecordManager(CHolterRecordManager* records) { records_ = records; }
    CHolterRecordManager* GetRecordManager() const { return records_; }
    // Where "Utility/Skiffer.exe" lies; the program folder when empty.
    void SetProgramFolder(std::u16string folder) { programFolder_ = std::move(folder); }

    void OnInitialUpdate();
    void FillRecordList(bool keepSelection);
    // Brings the rows in step with what the list took since the view last showed it, as a
    // load brings it: rows added for new records and made again for changed ones, the others
    // left as they are; all rows made anew once the list's records moved. A search is run again
    // once the load has ended.
    void AppendLoadedRecords();
    void SearchRecords(const RecordSearchCriteria& criteria);
    // Reads the record folder again (beside the window when the frame can).
    void RefreshRecordList();
    // What a job changed in the record folder shown at once, as a save's record is, before
    // the reading that follows: the records it wrote (their ".rif" paths) get their rows, or
    // their rows made again, and those it took out (list indices) leave with their rows.
    void ListWrittenRecords(const std::vector<std::u16string>& rifPaths);
    void UnlistRecords(const std::vector<int32_t>& indices);
    // The record's rows made again from it, in their place in the order; the other rows stay.
    void UpdateRecordRow(int recordIndex);
    // Back from the record tab: the rows in step with the list, the current record's (which
    // the patient view saved) made again.
    void ShowRecordChanges(int currentIndex);
    void SelectRecordRow(int recordIndex, int part);
    void SetupRecordListColumns();
    void AttachLayout();
    bool TranslateShortcut(int virtualKey, bool ctrl, bool alt, bool shift);
    int GetSelectedRecordIndex(int* part) const;
    bool CollectSelectedRecords();
    void UpdateSelectionStatus();
    void OnActivateView(bool activate, bool fromOtherView);
    void OnLayout() override;

    // Runs a command as the ribbon, a menu or a shortcut does; false when the view has no
    // handler for it.
    bool RunCommand(int id);
    // Whether the id is one of the view's commands (the ids of its own windows are not).
    static bool HandlesCommand(int id);
    // The enabled and checked states of a command (false, false for unknown ones).
    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;
    // Files dropped on the view.
    void OnDropFiles(const std::vector<std::u16string>& names);
    // The row context menu at a client point of the list.
    void ShowContextMenu(kit::ReportRow* row, const wxPoint& listPoint);

    int RecordListMode() const { return mode_; }
    const std::vector<int32_t>& SelectedRecords() const { return selected_; }
    const std::vector<int32_t>& SearchResults() const { return results_; }
    const std::vector<int32_t>& DisplayedRecords() const { return displayed_; }
    ui::CXTPReportControlEx* GetList() const { return list_; }
    // The row of the record at the list's index, null when none shows it.
    CHRInfoReportRecord* RowOf(int recordIndex) const;

protected:
    // The archive jobs, through the view's archive manager; tests replace them. An import
    // gives the ".rif" paths of the records it restored.
    virtual bool ImportPendingArchives(bool* changed, std::vector<std::u16string>* restored);
    virtual bool ExportRecords(const std::vector<int32_t>& records, int mode);
    // The upload settings utility; false when it did not start.
    virtual bool RunUploadUtility();
    // A quit asked for while the utility ran ends the wait; the program's own loop gets it.
    virtual void PassOnQuitRequest();
    CRQArchiveManager* GetArchiveManager();

private:
    struct WholeListAside;
    void Browse();
    void Find();
    // The whole list's rows kept while a search's results show, and brought back on the return
    // when nothing they show has moved; false when they cannot be.
    void SetWholeListAside();
    bool TakeBackWholeList();
    void ViewSelected();
    void ImportRecords();
    void BackupRecords();
    void DeleteRecords();
    void ReloadRecords();
    void ExportArchive(int mode);
    void ImportArchiveFromDialog();
    void RunPendingImport(const std::vector<std::u16string>& paths);
    void PrepareRecordListOperation();
    void ChangeUser();
    void OnHeaderSortChanged();
    int RowPositionOf(int recordIndex) const;
    bool SystemFlagMode() const;
    wxWindow* BoxOwner();
    RecordTransferSetup TransferSetup();

    IMainFrameServices& frame_;
    IRecordViewCardCommands* cardCommands_ = nullptr;
    IRecordTransferDialogs* transferDialogs_ = nullptr;
    CHolterRecordManager* records_;
    ui::CXTPReportControlEx* list_ = nullptr;
    ui::ChildLayout layout_;
    int mode_ = 0;
    std::vector<int32_t> selected_, results_, displayed_;
    // How many of the list's records the rows were made for, and the list's generation then.
    size_t shownRecords_ = 0;
    uint64_t shownGeneration_ = 0;
    // Where the rows of the last fill find their records.
    std::shared_ptr<const RecordRowSource> rows_;
    bool searchAfterLoad_ = false;  // the search runs again once the list's load has ended
    std::unique_ptr<WholeListAside> aside_;
    kit::ReportColumn* statusColumn_ = nullptr;
    kit::ReportColumn* clickedColumn_ = nullptr;
    std::unique_ptr<CRQArchiveManager> archive_;
    bool columnsReady_ = false;
    std::u16string programFolder_;
};

}  // namespace shell
