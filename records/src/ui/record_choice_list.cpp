#include "records/ui/record_choice_list.h"

#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timectrl.h>

#include <ctime>

#include "kit/bitmap_resource.h"
#include "kit/popup_menu.h"
#include "kit/report_events.h"
#include "os/text.h"
#include "records/db/holter_record_manager.h"
#include "records/record_texts.h"
#include "ui/language_menu.h"
#include "ui/report_item_check.h"
#include "ui/res_string.h"
#include "ui/skin_dialog.h"
#include "ui/theme.h"

namespace {

constexpr uint32_t TPM_RIGHTBUTTON = 0x2;
constexpr int kCheckItem = 6;
constexpr int64_t kDefaultRangeSeconds = 2592000;  // 30 days
constexpr int kListDateFormat = 7;

wxString Wx(const std::u16string& s) { return wxString::FromUTF8(os::ToUtf8(s)); }

// A row remembers its entry, so sorting the list or leaving out an entry whose record went
// never makes a row change another record's choice.
class ChoiceRecord : public kit::ReportRecord {
public:
    explicit ChoiceRecord(size_t entry) : entry(entry) {}
    size_t entry;
};

// Two toolkit pickers side by side: the date and the time of day.
class DateTimeField : public wxPanel {
public:
    DateTimeField(wxWindow* parent, int id, const wxRect& rect)
        : wxPanel(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE) {
        date_ = new wxDatePickerCtrl(this, wxID_ANY, wxDateTime::Now(), wxDefaultPosition, wxDefaultSize,
                                     wxDP_DROPDOWN | wxDP_SHOWCENTURY);
        time_ = new wxTimePickerCtrl(this, wxID_ANY, wxDateTime::Now());
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(date_, 3, wxEXPAND);
        sizer->Add(time_, 2, wxEXPAND);
        SetSizer(sizer);
        Layout();
    }
    int64_t Value() const {
        wxDateTime day = date_->GetValue();
        int h = 0, m = 0, s = 0;
        time_->GetTime(&h, &m, &s);
        if (!day.IsValid()) return 0;
        day.SetHour(static_cast<wxDateTime::wxDateTime_t>(h));
        day.SetMinute(static_cast<wxDateTime::wxDateTime_t>(m));
        day.SetSecond(static_cast<wxDateTime::wxDateTime_t>(s));
        return static_cast<int64_t>(day.GetTicks());
    }
    void SetValue(int64_t time) {
        const wxDateTime v(static_cast<time_t>(time));
        date_->SetValue(v);
        time_->SetTime(v.GetHour(), v.GetMinute(), v.GetSecond());
    }

private:
    wxDatePickerCtrl* date_;
    wxTimePickerCtrl* time_;
};

}  // namespace

wxWindow* MakeDateTimeField(wxWindow* parent, int id, const wxRect& rect) { return new DateTimeField(parent, id, rect); }

int64_t GetDateTimeFieldValue(const wxWindow* field) {
    auto* f = dynamic_cast<const DateTimeField*>(field);
    return f ? f->Value() : 0;
}

void SetDateTimeFieldValue(wxWindow* field, int64_t time) {
    if (auto* f = dynamic_cast<DateTimeField*>(field)) f->SetValue(time);
}

int CRecordChoiceList::EntryOf(const kit::ReportRecord* record) {
    auto* r = dynamic_cast<const ChoiceRecord*>(record);
    return r ? static_cast<int>(r->entry) : -1;
}

wxWindow* CRecordChoiceList::MakeControl(wxWindow* parent, const kit::DialogItem& item, const wxRect& rect) {
    if (item.id == kIdList) {
        auto* list = new ui::CXTPReportControlEx();
        list->Create(parent, kit::WindowIdOf(item.id), rect.GetPosition(), rect.GetSize());
        list_ = list;
        checkColumn_ = nullptr;
        return list;
    }
    if (item.id == kIdFrom || item.id == kIdTo) return MakeDateTimeField(parent, kit::WindowIdOf(item.id), rect);
    return nullptr;
}

void CRecordChoiceList::Enable(int id, bool on) {
    if (wxWindow* w = dialog_ ? dialog_->Item(id) : nullptr) w->Enable(on);
}

void CRecordChoiceList::Init(kit::KitDialog& dialog) {
    dialog_ = &dialog;
    wxWindow* window = dialog.Window();
    if (!window || !list_) return;
    SetDateTimeFieldValue(dialog.Item(kIdFrom), static_cast<int64_t>(std::time(nullptr)) - kDefaultRangeSeconds);
    SetDateTimeFieldValue(dialog.Item(kIdTo), static_cast<int64_t>(std::time(nullptr)));

    window->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnTimeRangeCheck(); }, kIdTimeRange);
    window->Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OnCommand(e.GetId()); }, kCmdCheckSelected, kCmdUncheckAll);
    list_->Bind(kit::EVT_REPORT_CHECKED, [this](kit::ReportEvent& e) { OnRowCheckChanged(e); });
    list_->Bind(kit::EVT_REPORT_ROW_RCLICK, [this](kit::ReportEvent& e) { OnListRightClick(e); });

    const wxBitmap strip = kit::LoadBitmapResource(kit::ResolveModule(nullptr), kit::ResName(static_cast<uint16_t>(kBitmapId)));
    if (!strip.IsOk()) return;
    images_ = std::make_unique<wxImageList>(16, 16, true);
    if (images_->Add(strip, wxColour(255, 0, 255)) < 0) {
        images_.reset();
        return;
    }
    SetupColumns(window);
    Fill();
}

void CRecordChoiceList::SetupColumns(wxWindow* dialog) {
    list_->PlaceScrollBars(1, new wxScrollBar(dialog, 100, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL));
    list_->PlaceScrollBars(0, new wxScrollBar(dialog, 100, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL));
    kit::ReportPaintManager* paint = list_->GetPaintManager();
    paint->SetColumnStyle(4);
    paint->RefreshMetrics();
    const int grid = ui::FindThemeColorIndex(u"TQC_RptCtrlGrid");
    if (grid >= 0) paint->gridLine.custom = ui::ColourFromArgb(ui::GetThemeColor(grid));

    list_->AllowEdit(true);
    list_->RemoveAllColumns();
    struct Column {
        uint32_t caption;
        int width;
    };
    static constexpr Column kColumns[] = {{230, 130}, {231, 130}, {233, 80}, {234, 165}, {235, 95}, {236, 80}};
    for (int i = 0; i < 6; ++i) {
        kit::ReportColumn* c = list_->AddColumn(i, kColumns[i].caption, kColumns[i].width, kit::kAlignCenter,
                                                kit::kAlignCenter, true, -1, true, true);
        if (c) c->SetEditable(false);
    }
    checkColumn_ = list_->AddColumn(kCheckItem, 321, 18, kit::kAlignCenter, kit::kAlignCenter, false, 2, true, true);
    if (checkColumn_) checkColumn_->SetIconAlignment(kit::kIconCenter);
}

void CRecordChoiceList::Fill() {
    if (!list_) return;
    list_->BeginUpdate();
    list_->RemoveAllRecords();
    CHolterRecordManager* records = choice_.List();
    const std::u16string format = ui::GetDateTimeFormatString(kListDateFormat);
    for (size_t i = 0; records && i < choice_.entries.size(); ++i) {
        const RecordInfo* r = records->GetRecord(choice_.entries[i].index);
        if (!r) continue;
        auto row = std::make_unique<ChoiceRecord>(i);
        row->AddItem(std::make_unique<kit::ReportRecordItemText>(r->name));
        row->AddItem(std::make_unique<kit::ReportRecordItemText>(r->GetListPatientName()));
        row->AddItem(std::make_unique<kit::ReportRecordItemText>(GetSexText(*r)));
        auto when = std::make_unique<kit::ReportRecordItemDateTime>(wxDateTime(static_cast<time_t>(r->GetStartTime())));
        if (!format.empty()) when->SetFormatString(format);
        row->AddItem(std::move(when));
        row->AddItem(std::make_unique<kit::ReportRecordItemText>(r->FormatChannelsAndDuration(-1)));
        row->AddItem(std::make_unique<kit::ReportRecordItemText>(r->GetStatusText(-1)));
        row->AddItem(std::make_unique<ui::CXTPReportItemCheck>(choice_.entries[i].chosen));
        list_->AddRecord(std::move(row));
    }
    list_->Populate();
    list_->EndUpdate();
    UpdateStatus();
}

void CRecordChoiceList::Clear() {
    if (list_) {
        list_->RemoveAllRecords();
        list_->Populate();
    }
    UpdateStatus();
}

void CRecordChoiceList::UpdateStatus() {
    if (auto* status = dynamic_cast<wxStaticText*>(dialog_ ? dialog_->Item(kIdStatus) : nullptr))
        status->SetLabel(Wx(choice_.StatusText()));
}

void CRecordChoiceList::SetCheckOfAllRows(bool chosen) {
    if (!checkColumn_) return;
    for (int i = 0; i < list_->GetRecordCount(); ++i) {
        kit::ReportRecord* record = list_->GetRecord(i);
        const int entry = EntryOf(record);
        if (entry < 0) continue;
        if (kit::ReportRecordItem* item = record->GetItem(kCheckItem)) item->SetChecked(chosen);
        choice_.Apply(static_cast<size_t>(entry), chosen ? RecordChoice::Op::Choose : RecordChoice::Op::Unchoose);
    }
    list_->RedrawControl();
    UpdateStatus();
}

void CRecordChoiceList::SetCheckOfSelectedRows(RecordChoice::Op op) {
    if (!checkColumn_) return;
    for (kit::ReportRow* row : list_->GetSelectedRows()) {
        kit::ReportRecord* record = row->GetRecord();
        const int entry = EntryOf(record);
        if (entry < 0) continue;
        choice_.Apply(static_cast<size_t>(entry), op);
        if (kit::ReportRecordItem* item = record->GetItem(kCheckItem))
            item->SetChecked(choice_.entries[static_cast<size_t>(entry)].chosen);
    }
    list_->RedrawControl();
    UpdateStatus();
}

void CRecordChoiceList::OnRowCheckChanged(kit::ReportEvent& e) {
    if (!checkColumn_ || e.column != checkColumn_ || !e.row || !e.item) return;
    const int entry = EntryOf(e.row->GetRecord());
    if (entry < 0) return;
    choice_.Apply(static_cast<size_t>(entry), e.item->IsChecked() ? RecordChoice::Op::Choose : RecordChoice::Op::Unchoose);
    UpdateStatus();
}

void CRecordChoiceList::OnListRightClick(kit::ReportEvent& e) {
    if (!e.row || !dialog_ || !dialog_->Window()) return;
    auto menu = ui::LoadLanguageMenu(kit::ResName(static_cast<uint16_t>(kMenuId)), 0);
    if (!menu) return;
    const wxPoint at = list_->ClientToScreen(e.point);
    kit::TrackKitPopupMenu(*menu, TPM_RIGHTBUTTON, at.x, at.y, dialog_->Window());
}

void CRecordChoiceList::OnTimeRangeCheck() {
    auto* box = dynamic_cast<wxCheckBox*>(dialog_ ? dialog_->Item(kIdTimeRange) : nullptr);
    const bool on = box && box->GetValue();
    for (int id : {kIdFromLabel, kIdToLabel, kIdApplyRange, kIdFrom, kIdTo}) Enable(id, on);
    if (!on && choice_.ClearTimeRange()) Fill();
}

void CRecordChoiceList::OnApplyTimeRange() {
    if (!choice_.List() || !dialog_) return;
    choice_.ApplyTimeRange(GetDateTimeFieldValue(dialog_->Item(kIdFrom)), GetDateTimeFieldValue(dialog_->Item(kIdTo)));
    Fill();
}

bool CRecordChoiceList::OnCommand(int id) {
    switch (id) {
        case kIdApplyRange: OnApplyTimeRange(); return true;
        case kIdCheckAll:
        case kCmdCheckAll: SetCheckOfAllRows(true); return true;
        case kIdUncheckAll:
        case kCmdUncheckAll: SetCheckOfAllRows(false); return true;
        case kCmdCheckSelected: SetCheckOfSelectedRows(RecordChoice::Op::Choose); return true;
        case kCmdUncheckSelected: SetCheckOfSelectedRows(RecordChoice::Op::Unchoose); return true;
        case kCmdInvertSelected: SetCheckOfSelectedRows(RecordChoice::Op::Invert); return true;
        default: return false;
    }
}
