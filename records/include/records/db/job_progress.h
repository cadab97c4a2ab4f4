// What the record store's long jobs need of a progress dialog. The kit's modal progress
// dialog implements it; without a dialog factory (no user interface, tests) jobs run
// without one. Workers report with message 1531: code 0 after PostProgress, 5 when the job
// ended (the dialog closes), 6 with a string id for an error box; the dialog's "up" moment
// (its code 1 to the owner) is the `onUp` call of DoModal.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

inline constexpr uint32_t kProgressMessage = 1531;  // WM_USER + 507
inline constexpr uint32_t kProgressUpdate = 0;
inline constexpr uint32_t kProgressDialogUp = 1;
inline constexpr uint32_t kProgressJobEnded = 5;
inline constexpr uint32_t kProgressErrorBox = 6;

class IProgressDialog {
public:
    virtual ~IProgressDialog() = default;

    // --- user-interface thread ---
    virtual void SetTitle(std::u16string_view title) = 0;
    virtual void SetText(std::u16string_view text) = 0;
    virtual void SetProgress(float percent) = 0;
    // Runs the modal loop; `onUp` runs on this thread once the dialog is up. Returns when
    // message 1531/5 was handled.
    virtual int DoModal(const std::function<void()>& onUp) = 0;
    // Shows the dialog modeless over the main window.
    virtual void ShowModeless() = 0;
    // Dispatches the messages waiting for the dialog's window.
    virtual void PumpMessages() = 0;

    // --- any thread ---
    virtual void Show(bool show) = 0;
    // Stores the percentage and text that the next 1531/0 applies.
    virtual void PostProgress(float percent, std::u16string_view text) = 0;
    virtual void PostMessage1531(uint32_t code, intptr_t value) = 0;
};

// Makes the program's progress dialogs; none set means "no dialog".
using ProgressDialogFactory = std::function<std::unique_ptr<IProgressDialog>()>;
void SetProgressDialogFactory(ProgressDialogFactory factory);
std::unique_ptr<IProgressDialog> MakeProgressDialog();
