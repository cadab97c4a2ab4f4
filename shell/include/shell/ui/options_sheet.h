// The options sheet of the program.
#pragma once

#include <wx/window.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "kit/report_record.h"

class ProgramSettings;
namespace card {
class CTQDataInterfaceManager;
}

namespace shell {

// What the options pages ask of the windows around them: the record view, the patient view
// and the main frame. The program implements it; the defaults do nothing, and tests fake it.
class IOptionsHost {
public:
    virtual ~IOptionsHost() = default;
    // The record view: reload the list (after a folder or database change), close its
    // database connection before a rebuild, rebuild its columns and rows after the column
    // settings changed.
    virtual void RefreshRecordList() {}
    virtual void CloseRecordDatabase() {}
    virtual void RebuildRecordListColumns() {}
    // The rows of at most `max` first records of the record list, made as the record list
    // makes its rows (a multi-part record with a row per part); cell i shows column id
    // `columnIds[i]`.
    virtual std::vector<std::unique_ptr<kit::ReportRecord>> FirstRecordRows(
        size_t /*max*/, const std::shared_ptr<const std::vector<uint32_t>>& /*columnIds*/) {
        return {};
    }
    // The patient view: whether a record is open, renewing its list boxes, hiding its
    // "export to GDT file" button.
    virtual bool IsRecordOpen() const { return false; }
    virtual void RefreshPatientLists() {}
    virtual void HideGdtExportButton() {}
    // The main frame: the notification-area icon and the acquisition watcher, the display
    // settings of the open record.
    virtual void ShowTrayIcon(bool /*on*/) {}
    virtual void UpdateAcqWatcher() {}
    virtual void ApplyDisplaySettings() {}
};

// What the sheet works on. Without settings the sheet is not shown.
struct OptionsSheetSetup {
    ProgramSettings* settings = nullptr;
    // The data-interface page stores into the manager and has it update its polling; without
    // one the page edits the process-wide data-interface settings.
    card::CTQDataInterfaceManager* dataInterface = nullptr;
    IOptionsHost* host = nullptr;
};

// What ShowOptionsSheet(parent, id) uses; the main frame sets it once it has its pieces.
void SetOptionsSheetSetup(const OptionsSheetSetup& setup);
const OptionsSheetSetup& GetOptionsSheetSetup();

// Shows the sheet modally, starting on the page with `startPageId`; answers the sheet's result.
int ShowOptionsSheet(wxWindow* parent, int startPageId);
int ShowOptionsSheet(wxWindow* parent, int startPageId, const OptionsSheetSetup& setup);

}  // namespace shell
