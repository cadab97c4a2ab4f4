// What the record context asks of the main window. The context holds no window; the main
// frame implements this, tests use a fake.
#pragma once

#include <cstdint>
#include <string>

class IRecordContextHost {
public:
    virtual ~IRecordContextHost() = default;

    // Writes the unsaved changes of the record at `index` (events, beats, patient page).
    virtual void SaveCurrentRecordData(int index) = 0;
    // Called only when the merged or report-only state changed: the record groups of the
    // ribbon are disabled while either holds.
    virtual void EnableRecordCommands(bool merged, bool reportOnly) = 0;
    // Title = first + separator + second (+ the account), as the main frame composes it.
    virtual void SetMainWindowTitle(const std::u16string& first, const std::u16string& second) = 0;
    // Does nothing while the main window has no active document.
    virtual void SetDocumentTitle(const std::u16string& title) = 0;
    // Error box with the text of `textId` and the file-read-error caption.
    virtual void ShowFileErrorBox(uint32_t textId) = 0;
    // Information box with the text of `textId` and the information caption.
    virtual void ShowInformationBox(uint32_t textId) = 0;
    virtual bool IsRecordTabCurrent() const = 0;
    virtual void HideRecordTab() = 0;
    // The options sheet in record-options mode, modal.
    virtual void ShowRecordOptionsSheet() = 0;
    virtual bool MainWindowExists() const = 0;
    // The desktop-composition switch that the kit's composition query reads.
    virtual void SetCompositionOff(bool off) = 0;
    // After the frame-theme option changed: re-attach the ribbon's frame hook and post the
    // composition-changed message (wParam 0, lParam 0) to the main window.
    virtual void RefreshFrameTheme() = 0;
};
