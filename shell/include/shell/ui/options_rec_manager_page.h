// The record-list settings page: which columns the record list shows, in which order, how
// wide and aligned, sorted and grouped how, edited on a live preview of the first records.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "settings/settings_records.h"
#include "shell/ui/options_page.h"

namespace kit {
class ReportColumn;
class ReportEvent;
}  // namespace kit
namespace ui {
class CXTPReportControlEx;
}

namespace shell {

// The template ids of the column buttons, in column order.
extern const std::array<uint32_t, 30> kRecordListColumnButtonIds;

class CConfigRecManagerSettingPage : public COptionsPage {
public:
    static constexpr uint32_t kTemplateId = 227;
    static constexpr uint32_t kIdPreview = 1001, kIdSortText = 45921, kIdReset = 1106, kIdGrid = 5082,
                              kIdGroup = 5083;
    static constexpr int32_t kNoSortColumn = 256;

    CConfigRecManagerSettingPage() : COptionsPage(kTemplateId) {}

    bool OnApply() override;

    ui::CXTPReportControlEx* Preview() const { return preview_; }
    const RecordListLayout& Copy() const { return copy_; }
    bool ResetPending() const { return resetPending_; }

    // The handlers, public for the tests that drive them as the controls would.
    void OnColumnsChanged();
    void OnSortChanged();
    void OnHeaderClick(kit::ReportColumn* column);
    void OnHeaderRightClick(kit::ReportColumn* column, const wxPoint& screen);
    void OnGrid();
    void OnGroup();
    void OnReset();

protected:
    bool OnInitDialog() override;
    kit::ControlFactory Factory() override;

private:
    void BuildPreviewColumns();
    // The tree (a multi-part record's button and part rows) in the first shown column.
    void PutTreeInFirstColumn();
    void UpdateColumnButtons(bool captions);
    void DescribeSortColumn();
    void FillPreviewRows();
    void ApplyGridAndGroup();
    void MarkModified();
    std::u16string ColumnCaption(uint32_t id) const;

    RecordListLayout copy_;
    ui::CXTPReportControlEx* preview_ = nullptr;
    kit::ReportColumn* clickedColumn_ = nullptr;
    bool ready_ = false;
    bool resetPending_ = false;
};

}  // namespace shell
