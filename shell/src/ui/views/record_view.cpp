#include "shell/ui/record_view.h"

#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/app.h>
#include <wx/scrolbar.h>
#include <wx/timer.h>

#include <algorithm>
#include <numeric>
#include <filesystem>
#include <optional>
#include <set>

#include "core/appfolder.h"
#include "core/eventlog.h"
#include "kit/dialog_builder.h"
#include "kit/kit_calls.h"
#include "kit/popup_menu.h"
#include "kit/report_events.h"
#include "kit/wx_text.h"
#include "os/clock.h"
#include "os/format.h"
#include "os/process.h"
#include "os/text.h"
#include "records/accounts/rq_ext_db_manager.h"
#include "records/archive/archive_jobs.h"
#include "records/db/holter_record_manager.h"
#include "records/ui/archive_manager.h"
#include "records/ui/record_backup_dialog.h"
#include "records/ui/record_import_dialog.h"
#include "settings/program_settings.h"
#include "settings/misc_settings.h"
#include "settings/settings_records.h"
#include "settings/shortcuts.h"
#include "settings/vk_keys.h"
#include "shell/crash/crash_state.h"
#include "shell/ui/record_list_columns.h"
#include "shell/ui/record_list_rows.h"
#include "ui/app_message_box.h"
#include "ui/language_menu.h"
#include "ui/report_control_ex.h"
#include "ui/res_string.h"

namespace shell {

using namespace record_view_id;

namespace {

// Names are taken whole: the check is on the text after the last '.', whatever its length.
bool IsArchiveName(const std::u16string& name) {
    const size_t dot = name.rfind(u'.');
    return dot != std::u16string::npos && os::EqualsNoCase(std::u16string_view(name).substr(dot), u".rqz");
}

class RecordDropTarget : public wxFileDropTarget {
public:
    explicit RecordDropTarget(CMireltaView& view) : view_(view) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        std::vector<std::u16string> list;
        for (const wxString& n : names) list.push_back(kit::FromWx(n));
        view_.OnDropFiles(list);
        return true;
    }

private:
    CMireltaView& view_;
};

constexpr uint32_t kTpmRightButton = 0x2;
// Up to this many records changed by a load have their rows made again one at a time.
constexpr size_t kRowsRefreshedAlone = 256;
constexpr int kScrollBarId = 100;

bool Exists(const std::u16string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(std::filesystem::path(os::ToUtf8(path)), ec);
}

// The ".rif" and the sample files are what makes a record; either left over means the
// deletion did not complete.
bool RecordFilesRemain(const RecordInfo& r) {
    if (Exists(r.rifPath)) return true;
    std::u16string data;
    const int parts = r.IsMultiPart() ? static_cast<int>(r.parts.size()) : 0;
    for (int p = r.IsMultiPart() ? 0 : -1; p < parts; ++p) {
        // A record read from the list's database carries no data-file name; its samples lie
        // under the record's own name (the name alone would be the folder, which stays).
        const bool named = r.dataFileName.empty() ? r.GetFilePath(data, u".dat", p) : r.GetDataFilePath(data, p);
        if (named && Exists(data)) return true;
    }
    return false;
}

kit::ReportRecord* TopRecord(kit::ReportRecord* r) {
    while (r && r->GetParentRecord()) r = r->GetParentRecord();
    return r;
}

}  // namespace

// The whole list's rows set aside while a search's results show, with what they were made from.
struct CMireltaView::WholeListAside {
    std::unique_ptr<kit::ReportControl::RecordsAside> rows;
    std::vector<int32_t> displayed;
    size_t shownRecords = 0;
    uint64_t generation = 0;
    std::shared_ptr<const RecordRowSource> source;
    std::u16string timeFormat;
    DateGroupBounds bounds;
    // Records changed since: their rows are made again on the return.
    std::vector<int32_t> changed;
};

CMireltaView::CMireltaView(IMainFrameServices& frame)
    : ui::CHolterFormView(kTemplate), frame_(frame), records_(&GetMainRecordManager()) {}

CMireltaView::~CMireltaView() = default;

bool CMireltaView::Create(wxWindow* parent) {
    SetBackgroundMode(ui::kBackgroundWorkspace);
    if (!ui::CHolterFormView::Create(parent)) return false;
    // The template holds a placeholder where the list goes.
    wxRect rect = GetClientRect();
    if (wxWindow* holder = kit::FindControl(*this, kList)) {
        rect = holder->GetRect();
        holder->Destroy();
    }
    list_ = new ui::CXTPReportControlEx();
    list_->Create(this, static_cast<wxWindowID>(kList), rect.GetPosition(), rect.GetSize());
    list_->SetMultipleSelection(true);

    list_->Bind(kit::EVT_REPORT_ROW_DBLCLICK, [this](kit::ReportEvent& e) {
        if (!e.row || !e.row->GetRecord()) return;
        kit::ReportRecord* r = e.row->GetRecord();
        kit::ReportRecord* top = TopRecord(r);
        const int pos = top->GetIndex();
        if (pos < 0 || static_cast<size_t>(pos) >= displayed_.size()) return;
        frame_.OpenRecordView(displayed_[static_cast<size_t>(pos)], r == top ? -1 : r->GetIndex());
    });
    list_->Bind(kit::EVT_REPORT_CLICK, [this](kit::ReportEvent& e) {
        clickedColumn_ = (!e.row && !e.item) ? e.column : nullptr;
        e.Skip();
    });
    list_->Bind(kit::EVT_REPORT_ROW_RCLICK, [this](kit::ReportEvent& e) { ShowContextMenu(e.row, e.point); });
    list_->Bind(kit::EVT_REPORT_SELCHANGED, [this](kit::ReportEvent&) { UpdateSelectionStatus(); });
    list_->Bind(kit::EVT_REPORT_SORT_CHANGED, [this](kit::ReportEvent&) { OnHeaderSortChanged(); });

    Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        if (!RunCommand(e.GetId())) e.Skip();
    });
    // The list and the scroll bars send their own update events up here too: only the view's
    // commands take their state from it, every other window keeps its own.
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
        const int id = e.GetId();
        if (!HandlesCommand(id)) {
            e.Skip();
            return;
        }
        e.Enable(IsCommandEnabled(id));
        if (id == kBrowse || id == kFind) e.Check(IsCommandChecked(id));
    });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        const uint32_t vkey = vk::FromKitKeyCode(e.GetKeyCode());
        if (vkey == 0 || !TranslateShortcut(static_cast<int>(vkey), e.ControlDown(), e.AltDown(), e.ShiftDown()))
            e.Skip();
    });
    SetDropTarget(new RecordDropTarget(*this));
    OnInitialUpdate();
    return true;
}

void CMireltaView::OnInitialUpdate() {
    SetLabel(kit::ToWx(ui::LoadResStringCopy(kTitle)));
    LoadDateGroupCaptions();
    SetWindowStyleFlag(GetWindowStyleFlag() | wxCLIP_CHILDREN);
    SetupRecordListColumns();
    FillRecordList(false);
    if (!layout_.IsAttached()) AttachLayout();
    if (list_) list_->SetFocus();
}

void CMireltaView::AttachLayout() {
    layout_.AddControl(static_cast<int>(kList), ui::LayoutMargins{});
    layout_.Attach(this);
    layout_.Relayout(GetRect());
}

void CMireltaView::OnLayout() {
    if (!layout_.IsAttached()) return;
    layout_.Relayout(GetRect());
    Refresh(false);
}

void CMireltaView::SetupRecordListColumns() {
    if (!list_) return;
    // Rows made for other columns or colours.
    aside_.reset();
    statusColumn_ = nullptr;
    ProgramSettings* settings = frame_.GetProgramSettings();
    const MiscSettings* misc = settings && settings->misc ? settings->misc.get() : nullptr;
    if (!columnsReady_) {
        SetupRecordListPaintManager(list_, kPaintInstall, misc);
        SetRecordListStatusColours(misc ? ReadStatusColours(*misc) : StatusColours{});
    }
    std::vector<std::u16string> labels;
    if (settings) labels.assign(settings->custom.recFields.begin(), settings->custom.recFields.end());
    CreateRecordListColumns(list_, false, nullptr, 0, &labels);
    std::vector<uint32_t> ids;
    GetConfiguredColumnIds(ids);
    for (size_t i = 0; i < ids.size() && static_cast<int>(i) < list_->GetColumnCount(); ++i)
        if (ids[i] == column_id::kStatus) statusColumn_ = list_->GetColumn(static_cast<int>(i));
    if (!columnsReady_) {
        list_->PlaceScrollBars(1, new wxScrollBar(this, kScrollBarId, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL));
        list_->PlaceScrollBars(0, new wxScrollBar(this, kScrollBarId));
        SetupRecordListPaintManager(list_, kPaintFinish, misc);
        columnsReady_ = true;
    }
}

void CMireltaView::FillRecordList(bool keepSelection) {
    if (!list_) return;
    if (mode_ == 0) aside_.reset();
    clickedColumn_ = nullptr;
    if (keepSelection) list_->SaveSelection();
    // A list still being read shows what it holds so far; AppendLoadedRecords adds the rest.
    const size_t count = mode_ == 1 ? results_.size() : records_->GetLoadedCount();
    crash::GetCrashState().recordCount.store(static_cast<int32_t>(records_->GetLoadedCount()));
    list_->BeginUpdate();
    list_->RemoveAllRecords();
    displayed_.clear();
    shownRecords_ = mode_ == 1 ? 0 : count;
    shownGeneration_ = *records_->GetGeneration();
    if (count == 0) {
        list_->Populate();
        list_->EndUpdate();
        UpdateSelectionStatus();
        return;
    }
    const std::u16string format = ui::GetDateTimeFormatString(7);
    if (!format.empty()) SetRecordListTimeFormat(format);
    ComputeDateGroupBounds();
    rows_ = std::make_shared<RecordRowSource>(*records_, nullptr);
    // A list still being read grows to what the reading expects.
    const size_t room = mode_ == 1 ? count : std::max(count, records_->GetExpectedCount());
    list_->ReserveRecords(room);
    displayed_.reserve(room);
    for (size_t i = 0; i < count; ++i) {
        const int32_t index = mode_ == 1 ? results_[i] : static_cast<int32_t>(i);
        if (!records_->GetEntry(index)) continue;
        list_->AddRecord(std::make_unique<CHRInfoReportRecord>(rows_, index));
        displayed_.push_back(index);
    }
    list_->Populate();
    if (keepSelection) list_->RestoreSelection();
    list_->EndUpdate();
    UpdateSelectionStatus();
}

void CMireltaView::AppendLoadedRecords() {
    if (!list_) return;
    const auto generation = records_->GetGeneration();
    const bool moved = *generation != shownGeneration_;
    const std::vector<size_t> changed = records_->TakeChangedEntries();
    if (mode_ == 1) {
        // Search results are indices into the list: searched again once the list has all its
        // records, or at once when they moved.
        if (!moved && changed.size() <= kRowsRefreshedAlone && (!searchAfterLoad_ || records_->Loading())) {
            for (size_t index : changed) UpdateRecordRow(static_cast<int>(index));
            return;
        }
        searchAfterLoad_ = false;
        if (aside_) aside_->changed.insert(aside_->changed.end(), changed.begin(), changed.end());
        if (frame_.IsLookUpPaneShown()) {
            frame_.RerunLookUpSearch();
        } else {
            results_.clear();
            FillRecordList(false);
        }
        return;
    }
    const size_t count = records_->GetLoadedCount();
    // Rows of records that moved, or nothing shown yet: the whole list is made anew.
    if (shownRecords_ == 0 || moved || count < shownRecords_ || !rows_) {
        FillRecordList(shownRecords_ != 0);
        return;
    }
    // Each record changed moves its row on its own; many (a folder scanned again) are shown
    // at less cost by making the rows anew.
    if (changed.size() > kRowsRefreshedAlone) {
        FillRecordList(true);
        return;
    }
    list_->BeginUpdate();
    for (size_t index : changed) UpdateRecordRow(static_cast<int>(index));
    if (count > shownRecords_) {
        crash::GetCrashState().recordCount.store(static_cast<int32_t>(count));
        // Room once for what the reading expects, not a batch's more each time.
        if (const size_t expected = records_->GetExpectedCount(); expected > count) {
            list_->ReserveRecords(expected);
            displayed_.reserve(expected);
        }
        // The records already shown keep their rows (a record of the list never moves), and
        // with them what the user selected.
        for (size_t i = shownRecords_; i < count; ++i) {
            list_->AddRecord(std::make_unique<CHRInfoReportRecord>(rows_, static_cast<int32_t>(i)));
            displayed_.push_back(static_cast<int32_t>(i));
        }
        shownRecords_ = count;
        // While the reading goes on, the list is painted a few times a second, not after
        // each take; its end paints what is held back.
        list_->PopulateAppended(records_->Loading());
    }
    if (!records_->Loading()) list_->PaintHeldAppends();
    list_->EndUpdate();
    UpdateSelectionStatus();
}

void CMireltaView::ShowRecordChanges(int currentIndex) {
    AppendLoadedRecords();
    if (currentIndex >= 0) UpdateRecordRow(currentIndex);
}

CHRInfoReportRecord* CMireltaView::RowOf(int recordIndex) const {
    const int pos = RowPositionOf(recordIndex);
    if (!list_ || pos < 0 || pos >= list_->GetRecordCount()) return nullptr;
    return static_cast<CHRInfoReportRecord*>(list_->GetRecord(pos));
}

void CMireltaView::SearchRecords(const RecordSearchCriteria& criteria) {
    std::vector<int32_t> candidates;
    if (criteria.withinResults) {
        candidates = results_;
    } else {
        // What the list holds now; a load that runs searches again at its end.
        candidates.resize(records_->GetCount());
        std::iota(candidates.begin(), candidates.end(), 0);
        searchAfterLoad_ = records_->Loading();
    }
    results_ = shell::SearchRecords(criteria, candidates,
                                    [this](int32_t i) -> const RecordListEntry* { return records_->GetEntry(i); });
    FillRecordList(false);
}

void CMireltaView::RefreshRecordList() {
    frame_.ForgetCurrentRecord();
    // The list keeps its records while it is read again, and the rows follow what the reading
    // changes; a search runs again at its end.
    searchAfterLoad_ = mode_ == 1;
    if (!frame_.StartRecordListLoad()) {
        records_->Reload();
        AppendLoadedRecords();
    }
    if (SystemFlagMode()) frame_.ReloadAcquisitionCounter();
    frame_.UpdateDiskSpacePanes();
}

void CMireltaView::ListWrittenRecords(const std::vector<std::u16string>& rifPaths) {
    for (const std::u16string& path : rifPaths) records_->ListRecordFile(path);
    AppendLoadedRecords();
}

void CMireltaView::UnlistRecords(const std::vector<int32_t>& indices) {
    std::vector<int32_t> gone;
    for (int32_t index : indices)
        if (records_->GetEntry(index)) gone.push_back(index);
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    if (gone.empty()) return;
    // The rows of the records that go, and where every other index moves.
    std::vector<int> positions;
    for (size_t pos = 0; pos < displayed_.size(); ++pos)
        if (std::binary_search(gone.begin(), gone.end(), displayed_[pos])) positions.push_back(static_cast<int>(pos));
    const auto moved = [&gone](int32_t index) {
        return index - static_cast<int32_t>(std::lower_bound(gone.begin(), gone.end(), index) - gone.begin());
    };
    const auto keep = [&](std::vector<int32_t>& indices) {
        std::erase_if(indices, [&](int32_t i) { return std::binary_search(gone.begin(), gone.end(), i); });
        for (int32_t& i : indices) i = moved(i);
    };
    records_->UnlistRecords(std::vector<int>(gone.begin(), gone.end()));
    // The whole list's rows kept aside show indices that moved.
    aside_.reset();
    keep(displayed_);
    keep(results_);
    selected_.clear();
    shownRecords_ = static_cast<size_t>(moved(static_cast<int32_t>(shownRecords_)));
    crash::GetCrashState().recordCount.store(static_cast<int32_t>(records_->GetLoadedCount()));
    if (list_) {
        list_->RemoveRecords(positions);
        // The rows after those that left show records that moved down in the list.
        for (int pos = 0; pos < list_->GetRecordCount() && static_cast<size_t>(pos) < displayed_.size(); ++pos)
            static_cast<CHRInfoReportRecord*>(list_->GetRecord(pos))->SetListIndex(displayed_[static_cast<size_t>(pos)]);
    }
    UpdateSelectionStatus();
}

int CMireltaView::RowPositionOf(int recordIndex) const {
    if (recordIndex < 0) return -1;
    if (static_cast<size_t>(recordIndex) < displayed_.size() && displayed_[static_cast<size_t>(recordIndex)] == recordIndex)
        return recordIndex;
    for (size_t i = 0; i < displayed_.size(); ++i)
        if (displayed_[i] == recordIndex) return static_cast<int>(i);
    return -1;
}

void CMireltaView::UpdateRecordRow(int recordIndex) {
    // The record read whole may have been changed in place: the list shows it as it is.
    records_->RecordChanged(recordIndex);
    if (aside_) aside_->changed.push_back(recordIndex);
    const int pos = RowPositionOf(recordIndex);
    if (pos < 0 || !list_ || pos >= list_->GetRecordCount() || !rows_) return;
    auto* row = static_cast<CHRInfoReportRecord*>(list_->GetRecord(pos));
    const RecordListEntry* entry = records_->GetEntry(recordIndex);
    if (!entry) return;
    // Its cells are made again from the record, measured (a longer status widens its column)
    // and put in their place; a record of another number of parts gets a new row.
    const int parts = entry->IsMultiPart() ? static_cast<int>(entry->PartCount()) : 0;
    if (row->Entry() == entry && row->GetChildCount() == parts) {
        row->Forget();
        list_->RefreshRecord(*row);
    } else {
        list_->ReplaceRecord(pos, std::make_unique<CHRInfoReportRecord>(rows_, recordIndex));
    }
}

void CMireltaView::SelectRecordRow(int recordIndex, int part) {
    const int pos = RowPositionOf(recordIndex);
    if (pos < 0 || !list_ || pos >= list_->GetRecordCount()) return;
    kit::ReportRecord* record = list_->GetRecord(pos);
    if (part >= 0) {
        if (part >= record->GetChildCount()) return;
        record = record->GetChild(part);
    } else if (list_->GetFirstSelectedRecord() == record) {
        return;
    }
    kit::ReportRow* row = list_->FindRow(record);
    if (!row) return;
    list_->ClearSelection();
    list_->SelectRow(row);
    list_->SetFocusedRow(row);
    list_->EnsureVisible(row);
    UpdateSelectionStatus();
}

int CMireltaView::GetSelectedRecordIndex(int* part) const {
    if (part) *part = -1;
    kit::ReportRecord* r = list_ ? list_->GetFirstSelectedRecord() : nullptr;
    if (!r) return -1;
    kit::ReportRecord* top = TopRecord(r);
    const int pos = top->GetIndex();
    if (pos < 0 || static_cast<size_t>(pos) >= displayed_.size()) return -1;
    if (part && r != top) *part = r->GetIndex();
    return displayed_[static_cast<size_t>(pos)];
}

bool CMireltaView::CollectSelectedRecords() {
    selected_.clear();
    if (!list_) return false;
    std::set<int32_t> seen;
    for (kit::ReportRow* row : list_->GetSelectedRows()) {
        kit::ReportRecord* top = TopRecord(row->GetRecord());
        if (!top) continue;
        const int pos = top->GetIndex();
        if (pos < 0 || static_cast<size_t>(pos) >= displayed_.size()) continue;
        const int32_t index = displayed_[static_cast<size_t>(pos)];
        if (seen.insert(index).second) selected_.push_back(index);
    }
    return !selected_.empty();
}

void CMireltaView::UpdateSelectionStatus() {
    const int n = list_ ? list_->CountSelectedTopRecords() : 0;
    const int m = list_ ? list_->GetRecordCount() : 0;
    if (n > 0 && m > 0) {
        std::u16string text = os::Format(ui::LoadResStringCopy(kStrSelection), n, m);
        // A choice made among the records listed so far (for an export, say) is told so.
        if (records_->StillReading()) text += u" " + ui::LoadResStringCopy(kStrListStillRead);
        frame_.SetStatusText(text);
    } else {
        frame_.ClearStatusText();
    }
}

void CMireltaView::OnHeaderSortChanged() {
    if (!clickedColumn_ || !list_) return;
    kit::ReportColumn* column = clickedColumn_;
    const auto& order = list_->GetSortOrder();
    const bool ascending = column->IsSortedAscending();
    if (order.empty() || order.size() > 1 || order.front() != column) list_->SetSortColumn(column, ascending);
    // A column that may not group ends the grouping; one that may group the list groups it,
    // so the user gets the date groups back with a click on a date column, not a restart.
    if (!column->IsGroupable()) list_->ClearGroupOrder();
    else list_->SetGroupColumn(column, ascending);
    list_->Populate();
}

void CMireltaView::OnActivateView(bool activate, bool fromOtherView) {
    if (fromOtherView) {
        if (activate) {
            frame_.UpdateDiskSpacePanes();
        } else {
            frame_.ClearStatusText();
            frame_.HideDiskSpacePanes();
        }
    }
    // The view takes the keyboard whenever it is shown: its shortcuts are read from the keys
    // its list gets.
    if (activate && list_) list_->SetFocus();
}

bool CMireltaView::SystemFlagMode() const {
    ProgramSettings* s = frame_.GetProgramSettings();
    return s && s->IsSystemFlagModeSet();
}

wxWindow* CMireltaView::BoxOwner() { return this; }

// ---- commands ----

bool CMireltaView::HandlesCommand(int id) {
    switch (id) {
        case kBrowse: case kFind: case kView: case kImport: case kBackup: case kDelete: case kReload:
        case kHookup: case kInitCard: case kAcquire: case kExportChosen: case kExportSettingsFolder:
        case kExportUpload: case kUploadSettings: case kImportArchive: case kImportArchiveMenu: case kUserChange:
            return true;
        default: return false;
    }
}

bool CMireltaView::IsCommandEnabled(int id) const {
    switch (id) {
        case kView: {
            if (!list_ || list_->CountSelectedRows() != 1) return false;
            int part = -1;
            const int index = GetSelectedRecordIndex(&part);
            return index >= 0 && records_->GetRecordStatus(index, part) != 0;
        }
        case kImport: return !frame_.IsLookUpPaneShown();
        case kDelete: {
            kit::ReportRow* row = list_ ? list_->GetFocusedRow() : nullptr;
            return row && row->GetRecord();
        }
        case kImportArchive:
        case kImportArchiveMenu:
        case kUserChange: return frame_.IsRecordListShown() && !frame_.IsRecordTabActive();
        case kBrowse: case kFind: case kBackup: case kReload: case kHookup: case kInitCard: case kAcquire:
        case kExportChosen: case kExportSettingsFolder: case kExportUpload: case kUploadSettings: return true;
        default: return false;
    }
}

bool CMireltaView::IsCommandChecked(int id) const {
    if (id == kBrowse) return mode_ == 0;
    if (id == kFind) return mode_ == 1;
    return false;
}

bool CMireltaView::RunCommand(int id) {
    // A disabled command is taken but not run, as a greyed ribbon button would.
    if (!IsCommandEnabled(id)) return id == kView || id == kImport || id == kDelete || id == kImportArchive ||
                                      id == kImportArchiveMenu || id == kUserChange;
    switch (id) {
        case kBrowse: Browse(); return true;
        case kFind: Find(); return true;
        case kView: ViewSelected(); return true;
        case kImport: ImportRecords(); return true;
        case kBackup: BackupRecords(); return true;
        case kDelete: DeleteRecords(); return true;
        case kReload: ReloadRecords(); return true;
        case kHookup: if (cardCommands_) cardCommands_->HookupCard(nullptr); return true;
        case kInitCard: if (cardCommands_) cardCommands_->InitCard(); return true;
        case kAcquire: if (cardCommands_) cardCommands_->AcquireRecord(nullptr); return true;
        case kExportChosen: ExportArchive(CRQArchiveManager::kExportToChosenFolder); return true;
        case kExportSettingsFolder: ExportArchive(CRQArchiveManager::kExportToSettingsFolder); return true;
        case kExportUpload: ExportArchive(CRQArchiveManager::kExportForUpload); return true;
        case kUploadSettings: RunUploadUtility(); return true;
        case kImportArchive:
        case kImportArchiveMenu: ImportArchiveFromDialog(); return true;
        case kUserChange: ChangeUser(); return true;
        default: return false;
    }
}

void CMireltaView::Browse() {
    mode_ = 0;
    if (frame_.IsLookUpPaneShown()) {
        if (!TakeBackWholeList()) FillRecordList(false);
        results_.clear();
    }
    frame_.CloseLookUpPane();
}

void CMireltaView::Find() {
    const bool wholeList = mode_ == 0;
    mode_ = 1;
    if (!frame_.IsLookUpPaneShown()) {
        if (wholeList) SetWholeListAside();
        else list_->RemoveAllRecords();
        displayed_.clear();
        list_->Populate();
        list_->RedrawControl();
        UpdateSelectionStatus();
        results_.clear();
    }
    frame_.ShowLookUpPane();
}

void CMireltaView::SetWholeListAside() {
    aside_.reset();
    if (!rows_ || shownRecords_ == 0) {
        list_->RemoveAllRecords();
        return;
    }
    auto aside = std::make_unique<WholeListAside>();
    aside->rows = list_->SetRecordsAside();
    aside->displayed = std::move(displayed_);
    aside->shownRecords = shownRecords_;
    aside->generation = shownGeneration_;
    aside->source = rows_;
    aside->timeFormat = GetRecordListTimeFormat();
    aside->bounds = GetDateGroupBounds();
    aside_ = std::move(aside);
}

bool CMireltaView::TakeBackWholeList() {
    std::unique_ptr<WholeListAside> aside = std::move(aside_);
    if (!aside || !list_) return false;
    // What a fill would show them with now: the list's records, the day and the date format.
    std::u16string format = ui::GetDateTimeFormatString(7);
    if (format.empty()) format = GetRecordListTimeFormat();
    const DateGroupBounds bounds = ComputeDateGroupBounds(os::NowUnix());
    const DateGroupBounds& was = aside->bounds;
    if (*records_->GetGeneration() != aside->generation || records_->GetLoadedCount() < aside->shownRecords ||
        aside->changed.size() > kRowsRefreshedAlone || format != aside->timeFormat || bounds.today != was.today ||
        bounds.thisWeek != was.thisWeek || bounds.lastWeek != was.lastWeek)
        return false;
    SetRecordListTimeFormat(format);
    ComputeDateGroupBounds();
    clickedColumn_ = nullptr;
    list_->BeginUpdate();
    list_->TakeBackRecords(std::move(aside->rows));
    displayed_ = std::move(aside->displayed);
    shownRecords_ = aside->shownRecords;
    shownGeneration_ = aside->generation;
    rows_ = aside->source;
    for (int32_t index : aside->changed) UpdateRecordRow(index);
    list_->EndUpdate();
    crash::GetCrashState().recordCount.store(static_cast<int32_t>(records_->GetLoadedCount()));
    // Records listed while the results showed join as a load's do.
    if (records_->GetLoadedCount() > shownRecords_) AppendLoadedRecords();
    else UpdateSelectionStatus();
    return true;
}

void CMireltaView::ViewSelected() {
    int part = -1;
    const int index = GetSelectedRecordIndex(&part);
    if (index >= 0) frame_.OpenRecordView(index, part);
}

RecordTransferSetup CMireltaView::TransferSetup() {
    ProgramSettings* s = frame_.GetProgramSettings();
    return s ? RecordTransferSetupFrom(*s) : RecordTransferSetup{};
}

void CMireltaView::ImportRecords() {
    frame_.CloseRecord();
    bool changed = false;
    std::vector<std::u16string> imported;
    // The dialog keeps indices of the list while a load may come to its end.
    std::optional<CHolterRecordManager::IndexHold> hold(std::in_place, *records_);
    const int result = transferDialogs_
                           ? transferDialogs_->RunRecordImport(frame_.FrameWindow(), changed, imported)
                           : RunRecordImportDialog(frame_.FrameWindow(), *records_, GetImportRecordManager(),
                                                   TransferSetup(), &changed, &imported);
    hold.reset();
    if (result == ui::IDOK && changed) {
        EvtLogWrite(u"Import Record!");
        ListWrittenRecords(imported);
        RefreshRecordList();
    }
}

void CMireltaView::BackupRecords() {
    std::vector<int32_t> preselection;
    if (CollectSelectedRecords()) preselection = selected_;
    frame_.CloseRecord();
    bool changed = false;
    // A record backed up shows it at once; one moved out of the record folder leaves the list
    // once the dialog has let go of its indices.
    std::vector<int32_t> moved;
    const auto recordDone = [this, &moved](int index) {
        const RecordInfo* info = records_->GetRecord(index);
        if (info && !RecordFilesRemain(*info)) moved.push_back(index);
        else UpdateRecordRow(index);
    };
    std::optional<CHolterRecordManager::IndexHold> hold(std::in_place, *records_);
    const int result =
        transferDialogs_ ? transferDialogs_->RunRecordBackup(frame_.FrameWindow(), preselection, recordDone, changed)
                         : RunRecordBackupDialog(frame_.FrameWindow(), *records_, TransferSetup(), preselection,
                                                 recordDone, &changed);
    hold.reset();
    UnlistRecords(moved);
    if (result == ui::IDOK && changed) {
        EvtLogWrite(u"Export Record!");
        RefreshRecordList();
    }
}

void CMireltaView::DeleteRecords() {
    if (!CRQExtDBManager::GetInstance().HasRight(kRightDelete)) {
        ui::AppMessageBoxRes(BoxOwner(), kStrNoRight, kStrInfo, ui::MB_ICONINFORMATION);
        return;
    }
    if (!list_ || list_->CountSelectedRows() == 0) return;
    // The boxes below run loops of their own, in which a load may come to its end.
    std::optional<CHolterRecordManager::IndexHold> hold(std::in_place, *records_);
    if (ui::AppMessageBoxRes(BoxOwner(), kStrConfirmDelete, kStrWarning, ui::MB_ICONWARNING | ui::MB_YESNO) !=
        ui::IDYES)
        return;
    if (!CollectSelectedRecords()) return;
    frame_.CloseRecord();
    // Another instance may hold a record open in any mode, so the lock is always checked.
    std::vector<int32_t> deleted;
    std::vector<std::u16string> failed;
    std::u16string refused;
    for (int32_t index : selected_) {
        RecordInfo* info = records_->GetRecord(index);
        if (!info) continue;
        if (info->IsLocked()) {
            const std::u16string text = os::Format(ui::LoadResStringCopy(kStrLocked), info->name);
            if (ui::AppMessageBox(BoxOwner(), text, ui::LoadResStringCopy(kStrWarning),
                                  ui::MB_ICONWARNING | ui::MB_YESNO) == ui::IDYES)
                continue;
            break;
        }
        // One this user cannot delete whole is left whole: never files gone and a row listed.
        if (std::u16string why; !records_->DeleteRecordFiles(index, why)) {
            refused += u"\n" + info->name + u"\n" + why;
            continue;
        }
        if (RecordFilesRemain(*info)) {
            failed.push_back(info->name);
            continue;
        }
        EvtLogPrintf(u"Delete Record!RecName=%s", info->name);
        frame_.LogRecordEvent(info, nullptr, kEventRecordDeleted);
        deleted.push_back(index);
    }
    if (!refused.empty())
        ui::AppMessageBox(BoxOwner(), ui::LoadResStringCopy(kStrDeleteRefused) + refused,
                          ui::LoadResStringCopy(kStrWarning), ui::MB_ICONWARNING);
    if (!failed.empty()) {
        std::u16string names;
        for (const auto& n : failed) names += u"\n" + n;
        ui::AppMessageBox(BoxOwner(), ui::LoadResStringCopy(kStrDeleteFailed) + names,
                          ui::LoadResStringCopy(kStrWarning), ui::MB_ICONWARNING);
    }
    hold.reset();
    UnlistRecords(deleted);
    if (!deleted.empty()) RefreshRecordList();
}

void CMireltaView::ReloadRecords() {
    if (!SystemFlagMode()) return;
    frame_.CloseRecord();
    RefreshRecordList();
}

CRQArchiveManager* CMireltaView::GetArchiveManager() {
    if (!archive_) {
        archive_ = std::make_unique<CRQArchiveManager>(records_, frame_.FrameWindow());
        ProgramSettings* s = frame_.GetProgramSettings();
        if (s && s->misc) archive_->miscSettings = s->misc.get();
    }
    return archive_.get();
}

bool CMireltaView::ImportPendingArchives(bool* changed, std::vector<std::u16string>* restored) {
    const bool imported = GetArchiveManager()->ImportPendingArchives(changed);
    if (restored) *restored = GetArchiveManager()->ImportedRecordFiles();
    return imported;
}

bool CMireltaView::ExportRecords(const std::vector<int32_t>& records, int mode) {
    CRQArchiveManager* m = GetArchiveManager();
    m->selection = records;
    return m->ExportRecords(mode);
}

void CMireltaView::ExportArchive(int mode) {
    if (!CollectSelectedRecords()) return;
    frame_.CloseRecord();
    // The chooser, the job and its boxes run loops of their own, in which a load may come to
    // its end: the indices chosen stay those of the records chosen.
    const CHolterRecordManager::IndexHold hold(*records_);
    ExportRecords(selected_, mode);
}

void CMireltaView::RunPendingImport(const std::vector<std::u16string>& paths) {
    if (!records::AddPendingArchives(paths) || records::PendingArchives().empty()) return;
    PrepareRecordListOperation();
    bool changed = false;
    std::vector<std::u16string> restored;
    ImportPendingArchives(&changed, &restored);
    if (!changed) return;
    ListWrittenRecords(restored);
    RefreshRecordList();
}

void CMireltaView::ImportArchiveFromDialog() {
    // Title and filter in the program's language; the filter's pattern stays "*.rqz".
    std::u16string filter = ui::LoadResStringCopy(kStrArchiveFilter);
    if (filter.find(u"|*.rqz") == std::u16string::npos) filter = u"Holter Archive File(*.rqz)|*.rqz";
    wxFileDialog dialog(frame_.FrameWindow(), kit::ToWx(ui::LoadResStringCopy(kStrArchiveDialogTitle)), wxEmptyString,
                        wxEmptyString, kit::ToWx(filter), wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    if (dialog.ShowModal() != wxID_OK) return;
    wxArrayString names;
    dialog.GetPaths(names);
    std::vector<std::u16string> paths;
    for (const wxString& n : names) paths.push_back(kit::FromWx(n));
    if (!paths.empty()) RunPendingImport(paths);
}

void CMireltaView::OnDropFiles(const std::vector<std::u16string>& names) {
    std::vector<std::u16string> archives;
    for (const auto& n : names)
        if (IsArchiveName(n)) archives.push_back(n);
    RunPendingImport(archives);
}

void CMireltaView::PrepareRecordListOperation() {
    frame_.ClosePrintPreview();
    if (frame_.IsRecordTabActive()) frame_.ReleaseRecord();
    frame_.CloseRecord();
}

void CMireltaView::ChangeUser() {
    PrepareRecordListOperation();
    CRQExtDBManager& accounts = CRQExtDBManager::GetInstance();
    if (accounts.GetCurrentUser()) {
        accounts.WriteEventLog(std::nullopt, accounts.GetCurrentAccount(), kEventLogout, nullptr, false);
        accounts.DeleteCurrentUser();
    }
    wxWindow* frame = frame_.FrameWindow();
    if (frame) frame->Hide();
    frame_.RunLoginDialog();
    if (frame) frame->Show();
}

bool CMireltaView::RunUploadUtility() {
    const std::u16string folder = programFolder_.empty() ? GetAppFolder() : programFolder_;
    const std::string path = os::ToUtf8(os::Format(u"%sUtility/Skiffer.exe", folder));
    wxWindow* frame = frame_.FrameWindow();
    if (frame) frame->Disable();
    os::ChildProcess child;
    const bool started = child.Start({path});
    bool quitAsked = false;
    if (started) {
        // A nested loop keeps the windows alive; a quit asked meanwhile ends this loop first
        // and is passed on to the program's own loop afterwards.
        wxGUIEventLoop loop;
        wxTimer poll;
        poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (child.Poll(nullptr) != os::ChildProcess::State::Running) loop.Exit(0);
        });
        poll.Start(50);
        loop.Run();
        poll.Stop();
        quitAsked = child.Poll(nullptr) == os::ChildProcess::State::Running;
    }
    if (frame) frame->Enable();
    if (quitAsked) PassOnQuitRequest();
    return started;
}

void CMireltaView::PassOnQuitRequest() {
    if (wxTheApp) wxTheApp->ExitMainLoop();
}

// ---- shortcuts and context menu ----

bool CMireltaView::TranslateShortcut(int virtualKey, bool ctrl, bool alt, bool shift) {
    const ShortcutKey key{static_cast<uint32_t>(virtualKey), ctrl, alt, shift};
    const ShortcutTable& table = ActiveShortcutTable();
    auto post = [this](int id) { wxQueueEvent(this, new wxCommandEvent(wxEVT_MENU, id)); };
    static constexpr std::pair<uint32_t, int> kPosted[] = {
        {10, kNoHandler}, {11, kBrowse}, {12, kFind},     {13, kView},    {14, kImport},
        {15, kBackup},    {16, kDelete}, {17, kHookup},   {18, kAcquire}, {19, kInitCard},
    };
    if (MatchShortcut(key, GetShortcutEntry(table, 63))) {
        if (list_) list_->SelectAllRows();
        UpdateSelectionStatus();
        return true;
    }
    for (const auto& [slot, command] : kPosted) {
        if (MatchShortcut(key, GetShortcutEntry(table, slot))) {
            post(command);
            return true;
        }
    }
    if (MatchShortcut(key, GetShortcutEntry(table, 20))) {
        frame_.PostFrameCommand(kOptions);
        return true;
    }
    return false;
}

void CMireltaView::ShowContextMenu(kit::ReportRow* row, const wxPoint& listPoint) {
    if (!row || !list_) return;
    const wxPoint at = list_->ClientToScreen(listPoint);
    if (row->GetRecord()) {
        auto menu = ui::LoadLanguageMenu(kit::ResName(static_cast<uint16_t>(kContextMenu)), 0);
        if (!menu) return;
        auto remove = [&menu](int programId) {
            const int tk = menu->ToolkitId(static_cast<uint32_t>(programId));
            if (tk != wxID_NONE) menu->Destroy(tk);
        };
        remove(kCtxAnalyse);
        ProgramSettings* s = frame_.GetProgramSettings();
        const MiscSettings* misc = s && s->misc ? s->misc.get() : nullptr;
        if (!misc || !misc->arc.useSPath) remove(kExportSettingsFolder);
        if (!misc || !(misc->printFlag & 0x800)) {
            remove(kExportUpload);
            remove(kUploadSettings);
        }
        if (!(GetDataInterfaceSettings().flags & DataInterfaceSettings::kHl7Enabled)) remove(kSendHl7);
        kit::DropStraySeparators(*menu);
        // The items stand for the view's commands and show their state, as the ribbon does.
        for (const auto& [item, command] : {std::pair{kCtxView, kView}, std::pair{kCtxDelete, kDelete}})
            if (const int tk = menu->ToolkitId(static_cast<uint32_t>(item)); tk != wxID_NONE)
                menu->Enable(tk, IsCommandEnabled(command));
        uint32_t chosen = kit::TrackKitPopupMenu(*menu, kit::TPM_RETURNCMD | kTpmRightButton, at.x, at.y, this);
        if (chosen == static_cast<uint32_t>(kCtxView)) chosen = kView;
        else if (chosen == static_cast<uint32_t>(kCtxBackup)) chosen = kBackup;
        else if (chosen == static_cast<uint32_t>(kCtxDelete)) chosen = kDelete;
        if (chosen) {
            wxCommandEvent event(wxEVT_MENU, static_cast<int>(chosen));
            event.SetEventObject(this);
            ProcessWindowEvent(event);
        }
        return;
    }
    if (!row->IsGroupRow()) return;
    auto menu = ui::LoadLanguageMenu(kit::ResName(static_cast<uint16_t>(kContextMenu)), 1);
    if (!menu) return;
    const int drop = row->IsExpanded() ? kExpandGroup : kCollapseGroup;
    const int tk = menu->ToolkitId(static_cast<uint32_t>(drop));
    if (tk != wxID_NONE) menu->Destroy(tk);
    const uint32_t chosen = kit::TrackKitPopupMenu(*menu, kit::TPM_RETURNCMD | kTpmRightButton, at.x, at.y, this);
    auto setAll = [this](bool expanded) {
        std::vector<kit::ReportRow*> groups;
        for (int i = 0; i < list_->GetRowCount(); ++i)
            if (list_->GetRow(i)->IsGroupRow()) groups.push_back(list_->GetRow(i));
        for (kit::ReportRow* g : groups) list_->SetRowExpanded(g, expanded);
    };
    switch (static_cast<int>(chosen)) {
        case kCollapseAll: setAll(false); break;
        case kExpandAll: setAll(true); break;
        case kExpandGroup: list_->SetRowExpanded(row, true); break;
        case kCollapseGroup: list_->SetRowExpanded(row, false); break;
        default: break;
    }
}

}  // namespace shell
