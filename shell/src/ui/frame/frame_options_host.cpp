/*
 * Carries out what the options sheet asks for by passing each call on to the main frame's views,
 * tray and record context, or to the main record manager. The targets are looked up again at each
 * call, so a request whose target does not exist does nothing or reports no open record. The host
 * keeps no state beyond the frame reference.
 */
#include "frame_options_host.h"

#include <wx/wupdlock.h>

#include <algorithm>

#include "ecg/record_context.h"
#include "records/db/holter_record_manager.h"
#include "records/db/record_db_manager.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/patient_info_view.h"
#include "shell/ui/record_list_columns.h"
#include "shell/ui/record_list_rows.h"
#include "shell/ui/record_view.h"
#include "shell/ui/workspace_view.h"

namespace shell {
namespace {

class FrameOptionsHost : public IOptionsHost {
public:
    explicit FrameOptionsHost(CMainFrame& frame) : frame_(frame) {}

    void RefreshRecordList() override {
        if (auto* view = RecordView()) view->RefreshRecordList();
    }
    void CloseRecordDatabase() override {
        if (auto* db = GetMainRecordManager().GetDatabaseManager()) db->Close();
    }
    void RebuildRecordListColumns() override {
        auto* view = RecordView();
        if (!view) return;
        // Holds back repainting until the function returns, so the columns and the refilled rows
        // appear in one step.
        wxWindowUpdateLocker noUpdates(view);
        view->SetupRecordListColumns();
        view->FillRecordList(true);
    }
    std::vector<std::unique_ptr<kit::ReportRecord>> FirstRecordRows(size_t max, const RecordListColumnIds& ids) override {
        std::vector<std::unique_ptr<kit::ReportRecord>> rows;
        CHolterRecordManager& list = GetMainRecordManager();
        // A row whose list is read again while the sheet is open shows nothing of the record.
        const auto source = std::make_shared<const RecordRowSource>(list, ids);
        // With max 20 and 3 records in the list this gives 3 rows, indexes 0 to 2; an empty list
        // gives an empty vector.
        const size_t count = std::min(max, list.GetCount());
        for (size_t i = 0; i < count; ++i) rows.push_back(std::make_unique<CHRInfoReportRecord>(source, static_cast<int32_t>(i)));
        return rows;
    }
    bool IsRecordOpen() const override {
        const RecordContext* context = frame_.Context();
        // Index 0 is a valid open record; a negative index means none is open.
        return context && context->CurrentIndex() >= 0;
    }
    void RefreshPatientLists() override {
        if (auto* view = PatientView()) view->RefreshLists();
    }
    void HideGdtExportButton() override {
        if (auto* view = PatientView()) view->HideGdtExportButton();
    }
    void ShowTrayIcon(bool on) override {
        if (IFrameTray* tray = frame_.Tray()) tray->ShowTrayIcon(on);
    }
    void UpdateAcqWatcher() override {
        if (IFrameTray* tray = frame_.Tray()) tray->UpdateAcqWatcher();
    }
    void ApplyDisplaySettings() override {
        if (RecordContext* context = frame_.Context()) context->ApplyDisplaySettings();
    }

private:
    CMireltaView* RecordView() const {
        return frame_.Workspace() ? frame_.Workspace()->RecordView() : nullptr;
    }
    CPatientInfoView* PatientView() const {
        return frame_.Workspace() ? frame_.Workspace()->PatientView() : nullptr;
    }

    // Not owned: the frame must outlive this host.
    CMainFrame& frame_;
};

}  // namespace

// The caller owns the result; the frame keeps it because the sheet's setup takes only a raw
// pointer.
std::unique_ptr<IOptionsHost> MakeFrameOptionsHost(CMainFrame& frame) {
    return std::make_unique<FrameOptionsHost>(frame);
}

}  // namespace shell
