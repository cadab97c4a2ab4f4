// What the views and the options sheet ask of the main frame. The frame implements it; the
// views hold a reference and never the frame itself, so they are tested with a fake.
#pragma once

#include <cstdint>
#include <string>

struct RecordInfo;
class ProgramSettings;
class wxWindow;

namespace shell {

class IMainFrameServices {
public:
    virtual ~IMainFrameServices() = default;

    // Opens the record at `index` (part `part`) in the record tab; answers `index` or a
    // negative value when it could not be opened.
    virtual int OpenRecordView(int index, int part) = 0;
    // Writes what changed of the open record at `index`.
    virtual void SaveCurrentRecordData(int index) = 0;
    // Status pane 52.
    virtual void SetStatusText(const std::u16string& text) = 0;
    // Disk panes 50 and 51.
    virtual void UpdateDiskSpacePanes() = 0;
    virtual void HideDiskSpacePanes() = 0;
    virtual void ShowLookUpPane() = 0;
    // The login dialog; false when nobody logged in.
    virtual bool RunLoginDialog() = 0;
    // One operation-log row for the logged-in account (nothing without the account database).
    virtual void LogRecordEvent(const RecordInfo* info, const std::u16string* text, int32_t eventId) = 0;
    virtual void ShowSystemOptions() = 0;

    // --- record list services; the defaults suit a frame without these parts ---
    // The frame's window: owner of the view's boxes and dialogs.
    virtual wxWindow* FrameWindow() { return nullptr; }
    // The program settings the frame owns; null before they exist.
    virtual ProgramSettings* GetProgramSettings() { return nullptr; }
    // Status pane 52 emptied and hidden.
    virtual void ClearStatusText() { SetStatusText({}); }
    // The open record: closed, or released (its files let go, the context kept).
    virtual void CloseRecord() {}
    virtual void ReleaseRecord() {}
    // Before the record folder is read again: the context is marked for reload and the open
    // record saved and forgotten, the record pane reset.
    virtual void ForgetCurrentRecord() {}
    // The look-up pane (docking pane 300): shown, closed (the search-pane mark cleared), and
    // its search run again.
    virtual bool IsLookUpPaneShown() { return false; }
    virtual void CloseLookUpPane() {}
    virtual void RerunLookUpSearch() {}
    // The workspace shows the record list (position 2) and not the record tab.
    virtual bool IsRecordListShown() { return true; }
    virtual bool IsRecordTabActive() { return false; }
    // Leaves print preview when the frame is in it.
    virtual void ClosePrintPreview() {}
    // Reads the main record list again beside the window, which goes on meanwhile (the record
    // view's rows follow what the reading changes); false when the frame reads nothing itself
    // and the caller reads the list.
    virtual bool StartRecordListLoad() { return false; }
    // The acquisition counter read again from the record folder; the tray icon back to 88.
    virtual void ReloadAcquisitionCounter() {}
    // A command posted to the frame window (the options command of the shortcuts).
    virtual void PostFrameCommand(int commandId) { (void)commandId; }
};

}  // namespace shell
