// The list of the backup and import dialogs: one row per record with a check box that says
// whether it is chosen, the status line with the counts, the choosing commands (buttons and
// context menu 192) and the time range on the start time. What is chosen lives in a
// RecordChoice; this class keeps the dialog's controls in step with it.
#pragma once

#include <wx/imaglist.h>
#include <wx/window.h>

#include <cstdint>
#include <memory>
#include <string>

#include "kit/dialog_builder.h"
#include "kit/kit_dialog.h"
#include "records/db/record_choice.h"
#include "ui/report_control_ex.h"

namespace kit {
class ReportEvent;
}

// A date-and-time field standing where a template places a date-time picker: the text in a
// picker format of the date-format tables (yyy, yy, MM, dd, HH, mm, ss; one letter for a
// number without its leading zero), its value a time in seconds (local time, as record
// start times are kept). Text that does not read as a time gives way to the last good value.
wxWindow* MakeDateTimeField(wxWindow* parent, int id, const wxRect& rect, const std::u16string& pickerFormat);
std::u16string FormatPickerTime(const std::u16string& pickerFormat, int64_t time);
bool ParsePickerTime(const std::u16string& pickerFormat, const std::u16string& text, int64_t& time);
int64_t GetDateTimeFieldValue(const wxWindow* field);
void SetDateTimeFieldValue(wxWindow* field, int64_t time);

class CRecordChoiceList {
public:
    static constexpr int kIdList = 1001, kIdTimeRange = 1006, kIdFrom = 1019, kIdTo = 1020, kIdFromLabel = 1189,
                         kIdToLabel = 1190, kIdApplyRange = 1160, kIdCheckAll = 1017, kIdUncheckAll = 1018,
                         kIdStatus = 1191;
    static constexpr uint32_t kMenuId = 192, kBitmapId = 159;
    static constexpr int kCmdCheckSelected = 32807, kCmdUncheckSelected = 32809, kCmdInvertSelected = 32811,
                         kCmdCheckAll = 32812, kCmdUncheckAll = 32813;

    explicit CRecordChoiceList(RecordChoice& choice) : choice_(choice) {}

    // The dialog's factory part: the list control and the two date-time fields.
    wxWindow* MakeControl(wxWindow* parent, const kit::DialogItem& item, const wxRect& rect);
    // The dialog's OnInitDialog part: fields, status line, image list, columns and the fill.
    void Init(kit::KitDialog& dialog);

    void Fill();
    // Rows for the entries from `first` on, which joined since the list was filled.
    void Append(size_t first);
    // Whether the status line says that the record list is still being read.
    void SetStillReading(bool reading);
    void UpdateStatus();
    void SetCheckOfAllRows(bool chosen);
    void SetCheckOfSelectedRows(RecordChoice::Op op);
    void OnTimeRangeCheck();
    void OnApplyTimeRange();
    void OnRowCheckChanged(kit::ReportEvent& e);
    void OnListRightClick(kit::ReportEvent& e);
    // The buttons and menu commands of the list; false for any other id.
    bool OnCommand(int id);
    // Empties the control (another folder was chosen).
    void Clear();

    ui::CXTPReportControlEx* List() const { return list_; }
    kit::ReportColumn* CheckColumn() const { return checkColumn_; }
    // The entry a list record shows, or -1.
    static int EntryOf(const kit::ReportRecord* record);
    wxImageList* Images() const { return images_.get(); }

private:
    // Rows for the entries from `first` on, added to the control.
    void AddRows(size_t first);
    void SetupColumns(wxWindow* dialog);
    // The dialog made as wide as the columns' texts need, as far as the screen allows.
    void MakeRoomForColumns();
    void Enable(int id, bool on);

    RecordChoice& choice_;
    kit::KitDialog* dialog_ = nullptr;
    ui::CXTPReportControlEx* list_ = nullptr;
    kit::ReportColumn* checkColumn_ = nullptr;
    std::unique_ptr<wxImageList> images_;
    bool stillReading_ = false;
};
