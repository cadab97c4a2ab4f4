// What the views and the options sheet ask of the main frame. The frame implements it; the
// views hold a reference and never the frame itself, so they are tested with a fake.
#pragma once

#include <cstdint>
#include <string>

struct RecordInfo;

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
};

}  // namespace shell
