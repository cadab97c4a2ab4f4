/*
 * Runs the options page for the record list's columns on a live preview control, which holds the
 * layout being edited until it is applied. OnInitDialog copies the stored layout into copy_ and
 * builds the preview from it; dragging, sorting and the header menu then change the preview, while
 * the check boxes change copy_ as well. Handlers mark the page modified, and OnApply reads the
 * visible columns back from the preview and stores them. A reset takes another path: resetPending_
 * makes OnApply store the defaults themselves, until a later edit clears it. The ready_ flag mutes
 * the column and sort handlers while the preview is being rebuilt.
 */
#include "shell/ui/options_rec_manager_page.h"

#include <wx/checkbox.h>
#include <wx/settings.h>

#include <numeric>

#include "kit/kit_calls.h"
#include "kit/popup_menu.h"
#include "kit/report_events.h"
#include "kit/report_paint_manager.h"
#include "kit/wx_text.h"
#include "settings/program_settings.h"
#include "shell/ui/options_rules.h"
#include "shell/ui/record_list_columns.h"
#include "shell/ui/record_list_rows.h"
#include "ui/language.h"
#include "ui/report_column_button.h"
#include "ui/report_control_ex.h"
#include "ui/res_string.h"

namespace shell {

// The position in this table is the column id, which is how UpdateColumnButtons finds a column's
// button. The control ids have a gap, id 19 using 5081 and id 20 using 5084, so they cannot be
// computed from the column id.
const std::array<uint32_t, 30> kRecordListColumnButtonIds = {
    5062, 5063, 5064, 5065, 5066, 5067, 5068, 5069, 5070, 5071, 5072, 5073, 5074, 5075, 5076,
    5077, 5078, 5079, 5080, 5081, 5084, 5085, 5086, 5087, 5088, 5089, 5090, 5091, 5092, 5093,
};

namespace {

constexpr int kGridStyleOn = 4;
constexpr uint32_t kHeaderLeft = 40152, kHeaderCenter = 40153, kHeaderRight = 40154;
constexpr uint32_t kContentLeft = 40148, kContentCenter = 40149, kContentRight = 40150;

// Dereferences the lookup without a test, so callers keep to column ids below 30.
const RecordListColumnInfo& Info(uint32_t id) { return *GetRecordListColumnInfo(id); }

bool IsColumnButton(uint32_t id) {
    for (uint32_t b : kRecordListColumnButtonIds)
        if (b == id) return true;
    return false;
}

// Anything that is neither left nor right counts as centred.
int MenuAlignment(int a) { return a == kit::kAlignLeft || a == kit::kAlignRight ? a : kit::kAlignCenter; }

}  // namespace

kit::ControlFactory CConfigRecManagerSettingPage::Factory() {
    // The lambda writes preview_ through the captured page, so the page must outlive the factory.
    // A null result means that the page has no control of its own for that item.
    return [this](wxWindow* parent, const kit::DialogItem& item, const wxRect& rect) -> wxWindow* {
        if (item.id == kIdPreview) {
            auto* report = new ui::CXTPReportControlEx();
            report->Create(parent, kit::WindowIdOf(item.id), rect.GetPosition(), rect.GetSize());
            preview_ = report;
            return report;
        }
        if (IsColumnButton(item.id)) {
            auto* button = new ui::CXTPReportColumnButton();
            button->Create(parent, kit::WindowIdOf(item.id), wxString(), rect.GetPosition(), rect.GetSize());
            // The button is given the address of preview_, not its value, so it finds the preview
            // even if the template creates the button first.
            button->reportControlHolder = reinterpret_cast<kit::ReportControl**>(&preview_);
            return button;
        }
        return nullptr;
    };
}

// A column with a title id takes its text from the resources. Ids 17 to 26 without one use the
// user's own field names, so id 19 shows recFields[2]. The result is empty for other ids or
// without settings, and UpdateColumnButtons hides a button whose caption is empty.
std::u16string CConfigRecManagerSettingPage::ColumnCaption(uint32_t id) const {
    if (id >= 30) return {};
    if (Info(id).titleId) return ui::LoadResStringCopy(Info(id).titleId);
    if (id >= 17 && id <= 26 && Setup().settings) return Setup().settings->custom.recFields[id - 17];
    return {};
}

bool CConfigRecManagerSettingPage::OnInitDialog() {
    copy_ = GetRecordListLayout();
    SetChecked(kIdGrid, copy_.showGrid);
    SetChecked(kIdGroup, (copy_.miscOption & 1) != 0);
    // Without the preview there is nothing to edit: no handler is bound and ready_ keeps its
    // value.
    if (!preview_) return false;
    preview_->SetMultipleSelection(false);
    preview_->SetAllowColumnRemove(true);
    // Styled as the record list is: its fonts, its group rows.
    const ProgramSettings* settings = Setup().settings;
    SetupRecordListPaintManager(preview_, kPaintInstall | kPaintFinish, settings ? settings->misc.get() : nullptr);
    // The columns come first, because the button states and the sort text are read from the
    // preview.
    BuildPreviewColumns();
    UpdateColumnButtons(true);
    DescribeSortColumn();
    FillPreviewRows();

    // Bound after the preview is filled, so that building it does not mark the page modified.
    preview_->Bind(kit::EVT_REPORT_COLUMNS_CHANGED, [this](kit::ReportEvent&) { OnColumnsChanged(); });
    preview_->Bind(kit::EVT_REPORT_SORT_CHANGED, [this](kit::ReportEvent&) { OnSortChanged(); });
    // Remembers the column of a click outside the rows, and forgets it on a click in a row.
    // OnGroup sorts and groups by this column.
    preview_->Bind(kit::EVT_REPORT_CLICK, [this](kit::ReportEvent& e) { clickedColumn_ = e.row ? nullptr : e.column; });
    preview_->Bind(kit::EVT_REPORT_HEADER_RCLICK, [this](kit::ReportEvent& e) {
        OnHeaderRightClick(e.column, preview_->ClientToScreen(e.point));
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == int(kIdReset)) OnReset();
        else e.Skip();
    });
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == int(kIdGrid)) OnGrid();
        else if (e.GetId() == int(kIdGroup)) OnGroup();
        else e.Skip();
    });
    ready_ = true;
    return true;
}

void CConfigRecManagerSettingPage::BuildPreviewColumns() {
    preview_->BeginUpdate();
    // The preview's group-by box stands out in the shadow colour.
    kit::ReportPaintManager* paint = preview_->GetPaintManager();
    paint->groupBoxBack.custom = paint->groupBoxShade.custom = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    preview_->RemoveAllColumns();
    // Every column exists in the preview: the configured ones visible in their order, the
    // others hidden after them, so a button can bring any of them in.
    std::vector<const RecordListColumn*> order;
    // The first entry for an id wins, and ids of 30 or more are dropped before they can index past
    // the array. Configured ids 3, 5, 3, 40 give the order 3, 5, followed by the unused ids 0, 1,
    // 2, 4, 6 and so on.
    bool configured[30] = {};
    for (const auto& c : copy_.columns)
        if (c.id < 30 && !configured[c.id]) {
            configured[c.id] = true;
            order.push_back(&c);
        }
    // A null second member marks a column that is not configured; it is added hidden.
    std::vector<std::pair<uint32_t, const RecordListColumn*>> all;
    for (const auto* c : order) all.emplace_back(c->id, c);
    for (uint32_t id = 0; id < 30; ++id)
        if (!configured[id]) all.emplace_back(id, nullptr);
    // Item indexes are the column ids; the columns are appended in display order. They size
    // themselves as the list's columns do (never narrower than their texts); what is stored is
    // the width each is given.
    for (const auto& [id, c] : all) {
        // A column without a stored entry starts 80 wide with alignment 1, the value the menu's
        // centre commands set.
        const RecordListColumn def{id, 80, 1, 1};
        const RecordListColumn& col = c ? *c : def;
        kit::ReportColumn* column = preview_->AddColumn(static_cast<int>(id), ColumnCaption(id), static_cast<int>(col.width),
                                                        static_cast<int>(col.headerAlignment),
                                                        static_cast<int>(col.alignment), true, -1, true, c != nullptr);
        column->SetGroupable(Info(id).groupable);
        column->SetAllowRemove(!Info(id).required);
        // The sort is restored only on a configured column; a stored sort column missing from the
        // layout is ignored.
        if (static_cast<int32_t>(id) == copy_.sortColumn && c) preview_->SetSortColumn(column, copy_.sortOrder);
    }
    // Required columns are shown even when the copy lacks them.
    for (uint32_t id = 0; id < 30; ++id)
        if (Info(id).required)
            if (kit::ReportColumn* column = preview_->FindColumn(static_cast<int>(id)); column && !column->IsVisible())
                preview_->SetColumnVisible(column, true);
    preview_->SetTreeIndent(10);
    // Waits until the required columns have been made visible, since one of them may be the first
    // visible column.
    PutTreeInFirstColumn();
    // Comes after the sort column is set, because the group column is taken from the sort order.
    ApplyGridAndGroup();
    preview_->EndUpdate();
}

// Bit 0 of miscOption turns grouping on. The group column is not held in the layout: it is the
// first sorted column, if that one is groupable, so the sort order must be in place before this
// runs. With no sorted column the group box is shown but nothing is grouped.
void CConfigRecManagerSettingPage::ApplyGridAndGroup() {
    preview_->GetPaintManager()->SetHorizontalGridStyle(copy_.showGrid ? kGridStyleOn : 0);
    preview_->ShowGroupBy((copy_.miscOption & 1) != 0);
    preview_->ClearGroupOrder();
    if (copy_.miscOption & 1) {
        const auto& sort = preview_->GetSortOrder();
        if (!sort.empty() && sort.front()->IsGroupable()) preview_->SetGroupColumn(sort.front(), sort.front()->IsSortedAscending());
    }
}

// Brings the buttons in line with the columns' visibility in the preview. Captions, column indexes
// and button visibility are set only when captions is true, on first display and after a reset; a
// column change needs just the enabled state.
void CConfigRecManagerSettingPage::UpdateColumnButtons(bool captions) {
    for (uint32_t id = 0; id < 30; ++id) {
        auto* button = ItemAs<ui::CXTPReportColumnButton>(kRecordListColumnButtonIds[id]);
        if (!button) continue;
        if (captions) {
            const std::u16string text = ColumnCaption(id);
            button->SetLabel(kit::ToWx(text));
            button->columnItemIndex = static_cast<int>(id);
            button->Show(!text.empty());
        }
        kit::ReportColumn* column = preview_->FindColumn(static_cast<int>(id));
        // A shown column's button looks pressed and cannot be dragged in again.
        const bool usable = !Info(id).required && column && !column->IsVisible();
        // The button a drag began on has the keyboard: made insensitive with it, it would
        // leave the sheet with no window to take Escape and Return. The preview, where the
        // column went, takes it over.
        if (!usable && button->HasFocus()) preview_->SetFocus();
        button->Enable(usable);
        // Only an optional column that is already shown gets this look. A required column's button
        // is disabled without it, and a hidden optional column's button is enabled.
        button->disabledWindowLook = !usable && column && !Info(id).required;
        button->Refresh();
    }
}

// Appends the sorted column's caption and the text for its direction, 474 ascending or 475
// descending, to string 2300. A hidden sort column is left out, as OnApply leaves it out of the
// stored layout.
void CConfigRecManagerSettingPage::DescribeSortColumn() {
    std::u16string text = ui::LoadResStringCopy(2300);
    const auto& sort = preview_->GetSortOrder();
    if (!sort.empty() && sort.front()->IsVisible()) {
        text += u" , " + sort.front()->GetCaption() + u" " +
                ui::LoadResStringCopy(sort.front()->IsSortedAscending() ? 474 : 475);
    }
    SetItemText(kIdSortText, text);
}

void CConfigRecManagerSettingPage::FillPreviewRows() {
    // The list's date format governs the record list's rows as well.
    const std::u16string format = ui::GetDateTimeFormatString(7);
    if (!format.empty()) SetRecordListTimeFormat(format);
    // The rows are the record list's: they group by date from today's bounds and show a row
    // per part.
    ComputeDateGroupBounds();
    preview_->RemoveAllRecords();
    // Without a host the preview keeps its columns and shows no rows.
    if (IOptionsHost* host = Setup().host) {
        // The preview's column of item i shows column id i.
        auto ids = std::make_shared<std::vector<uint32_t>>(30);
        std::iota(ids->begin(), ids->end(), 0u);
        for (auto& row : host->FirstRecordRows(5, ids)) preview_->AddRecord(std::move(row));
    }
    preview_->Populate();
}

// Any edit made through here ends a pending reset: the layout is no longer the defaults, so
// OnApply has to read the preview.
void CConfigRecManagerSettingPage::MarkModified() {
    SetModified(true);
    resetPending_ = false;
}

void CConfigRecManagerSettingPage::PutTreeInFirstColumn() {
    // The first column shows a multi-part record's button and its part rows, as the list
    // shows them in whichever column it is given first.
    for (int i = 0; i < preview_->GetColumnCount(); ++i) {
        kit::ReportColumn* column = preview_->GetColumn(i);
        if (!column->IsVisible()) continue;
        if (column != preview_->GetTreeColumn()) {
            preview_->SetTreeColumn(column);
            preview_->AdjustScrollBars();
            preview_->RedrawControl();
        }
        // Only the first visible column matters, and when it already carries the tree nothing is
        // redrawn.
        return;
    }
}

void CConfigRecManagerSettingPage::OnColumnsChanged() {
    // OnReset clears ready_ while it rebuilds the columns; without this test the rebuild could
    // count as an edit.
    if (!ready_) return;
    PutTreeInFirstColumn();
    UpdateColumnButtons(false);
    MarkModified();
    DescribeSortColumn();
}

void CConfigRecManagerSettingPage::OnSortChanged() {
    if (!ready_) return;
    // Sorting by a header click is not an edit of the layout: a pending reset still stores
    // the defaults.
    SetModified(true);
    DescribeSortColumn();
}

void CConfigRecManagerSettingPage::OnHeaderClick(kit::ReportColumn* column) { clickedColumn_ = column; }

void CConfigRecManagerSettingPage::OnHeaderRightClick(kit::ReportColumn* column, const wxPoint& screen) {
    if (!column) return;
    auto menu = kit::LoadPopupMenu(ui::GetCurrentLanguageModule(), kit::ResName(uint16_t(125)), 0);
    // Falls back to the program's own menu when the language module has none.
    if (!menu) menu = kit::LoadPopupMenu(kit::ModuleHandle(), kit::ResName(uint16_t(125)), 0);
    if (!menu) return;
    // The position in these arrays doubles as the alignment value: it is compared with the
    // column's alignment and passed to the setters below. Reordering the entries would change what
    // a command does.
    const uint32_t header[3] = {kHeaderLeft, kHeaderCenter, kHeaderRight};
    const uint32_t content[3] = {kContentLeft, kContentCenter, kContentRight};
    for (int i = 0; i < 3; ++i) {
        for (auto [id, on] : {std::pair{header[i], MenuAlignment(column->GetHeaderAlignment()) == i},
                              std::pair{content[i], MenuAlignment(column->GetAlignment()) == i}}) {
            const int tk = menu->ToolkitId(id);
            if (tk == wxID_NONE) continue;
            wxMenu* sub = nullptr;
            wxMenuItem* item = menu->FindItem(tk, &sub);
            size_t pos = 0;
            if (!on || !item || !sub || !sub->FindChildItem(tk, &pos)) continue;
            // The resource's items are plain; the current alignment becomes a checked one.
            const wxString label = item->GetItemLabel();
            sub->Destroy(item);
            sub->InsertCheckItem(pos, tk, label)->Check(true);
        }
    }
    // The chosen command is returned here, not sent as an event. If it matches neither array, the
    // column and the modified state stay untouched.
    const uint32_t chosen = kit::TrackKitPopupMenu(*menu, kit::TPM_RETURNCMD, screen.x, screen.y, this);
    for (int i = 0; i < 3; ++i) {
        if (chosen == header[i]) column->SetHeaderAlignment(i);
        else if (chosen == content[i]) column->SetAlignment(i);
        else continue;
        preview_->RedrawControl();
        MarkModified();
    }
}

void CConfigRecManagerSettingPage::OnGrid() {
    copy_.showGrid = IsChecked(kIdGrid);
    preview_->GetPaintManager()->SetHorizontalGridStyle(copy_.showGrid ? kGridStyleOn : 0);
    preview_->RedrawControl();
    MarkModified();
}

// Changing the box starts the sort and the grouping afresh from the last clicked header. Only bit
// 0 of miscOption changes, and a clicked column that cannot be grouped is still sorted.
void CConfigRecManagerSettingPage::OnGroup() {
    copy_.miscOption = IsChecked(kIdGroup) ? (copy_.miscOption | 1) : (copy_.miscOption & ~1);
    preview_->ShowGroupBy((copy_.miscOption & 1) != 0);
    preview_->ClearGroupOrder();
    preview_->SetSortColumn(nullptr, false);
    if (clickedColumn_) {
        preview_->SetSortColumn(clickedColumn_, clickedColumn_->IsSortedAscending());
        if ((copy_.miscOption & 1) && clickedColumn_->IsGroupable())
            preview_->SetGroupColumn(clickedColumn_, clickedColumn_->IsSortedAscending());
    }
    preview_->Populate();
    MarkModified();
    DescribeSortColumn();
}

void CConfigRecManagerSettingPage::OnReset() {
    ready_ = false;
    // InitRecordListColumns writes the defaults into the shared layout, so that layout is saved,
    // read and put back. The reset must not reach the record list before OnApply, or Cancel could
    // not drop it.
    const RecordListLayout saved = GetRecordListLayout();
    InitRecordListColumns();
    copy_ = GetRecordListLayout();
    GetRecordListLayout() = saved;
    SetChecked(kIdGrid, copy_.showGrid);
    SetChecked(kIdGroup, (copy_.miscOption & 1) != 0);
    // BuildPreviewColumns removes the columns, so a pointer kept here could outlive its column.
    clickedColumn_ = nullptr;
    BuildPreviewColumns();
    FillPreviewRows();
    UpdateColumnButtons(true);
    DescribeSortColumn();
    // MarkModified would not do here, as it clears the pending reset.
    SetModified(true);
    resetPending_ = true;
    ready_ = true;
}

bool CConfigRecManagerSettingPage::OnApply() {
    if (!IsModified()) return true;
    RecordListLayout out;
    out.sortColumn = kNoSortColumn;
    out.sortOrder = false;
    out.miscOption = 1;
    out.showGrid = IsChecked(kIdGrid);
    out.miscOption = IsChecked(kIdGroup) ? 1 : 0;
    // The defaults are fetched again instead of being read from the preview, whose columns may
    // have been widened to fit their texts. They replace the check box values taken above as well.
    if (resetPending_) {
        const RecordListLayout saved = GetRecordListLayout();
        InitRecordListColumns();
        out = GetRecordListLayout();
        GetRecordListLayout() = saved;
    } else {
        std::vector<int> widths;
        const auto& sort = preview_->GetSortOrder();
        for (int i = 0; i < preview_->GetColumnCount(); ++i) {
            kit::ReportColumn* c = preview_->GetColumn(i);
            // Hidden columns are not stored. The rest are taken in display order, and that order
            // becomes the list's.
            if (!c->IsVisible()) continue;
            // The width is 0 for now: widths are scaled together once the narrowest is known.
            out.columns.push_back({static_cast<uint32_t>(c->GetItemIndex()), 0, static_cast<uint32_t>(c->GetAlignment()),
                                   static_cast<uint32_t>(c->GetHeaderAlignment())});
            widths.push_back(c->GetWidth());
            // If several visible columns are sorted, the last one in display order is stored. With
            // none, sortColumn stays kNoSortColumn.
            if (std::find(sort.begin(), sort.end(), c) != sort.end()) {
                out.sortColumn = c->GetItemIndex();
                out.sortOrder = c->IsSortedAscending();
            }
        }
        // Returns one width per input in the same order, so index i fits out.columns. Widths 100,
        // 50 and 200 are stored as 160, 80 and 320.
        const std::vector<uint32_t> scaled = ScaleRecordListWidths(widths);
        for (size_t i = 0; i < scaled.size(); ++i) out.columns[i].width = scaled[i];
    }
    ApplyRecordListColumns(out);
    // Read back so that copy_ matches the layout now in force.
    copy_ = GetRecordListLayout();
    if (IOptionsHost* host = Setup().host) host->RebuildRecordListColumns();
    // Set before the sheet's ApplyNow calls SaveChanges, which it does after the pages have been
    // applied.
    if (ProgramSettings* s = Setup().settings) s->configChanged = true;
    SetModified(false);
    resetPending_ = false;
    return true;
}

}  // namespace shell
