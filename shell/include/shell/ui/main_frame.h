// The program's one top-level window.
#pragma once

#include <wx/frame.h>

#include <cstdint>
#include <string>

#include "shell/ui/main_frame_services.h"

namespace shell {

class CMainFrame : public wxFrame, public IMainFrameServices {
public:
    CMainFrame();
    ~CMainFrame() override;

    bool Create();
    // The process's main frame, or null before one exists and after it is destroyed.
    static CMainFrame* Get();

    // A frame of another process (its kind and bytes), on the user-interface thread; the
    // answer goes back to the sender.
    bool OnCopyData(uint32_t kind, const std::string& bytes);
    void RestoreAndBringForward();

    int OpenRecordView(int index, int part) override;
    void SaveCurrentRecordData(int index) override;
    void SetStatusText(const std::u16string& text) override;
    void UpdateDiskSpacePanes() override;
    void HideDiskSpacePanes() override;
    void ShowLookUpPane() override;
    bool RunLoginDialog() override;
    void LogRecordEvent(const RecordInfo* info, const std::u16string* text, int32_t eventId) override;
    void ShowSystemOptions() override;
};

}  // namespace shell
