/*
 * Provides progress dialogs behind IProgressDialog. CommonProgressDialog wraps a JobProgressDlg,
 * which adds a start callback and a mutex-guarded window reference that other threads post
 * through. DoModal stores the callback, OnInitDialog publishes the reference and then runs the
 * callback, and OnDestroy takes the reference back.
 */
#include "records/ui/progress_dialog_factory.h"

#include <wx/app.h>

#include <mutex>
#include <string>

#include "kit/message_bridge.h"
#include "ui/progress_dialogs.h"

namespace records {

namespace {

// Private to this dialog: show (wParam 1) or hide (0), asked from any thread.
constexpr uint32_t kMsgShowWindow = 0x8000 + 1532;

class JobProgressDlg final : public ui::CCommonProgressDlg {
public:
    bool OnInitDialog() override {
        ui::CCommonProgressDlg::OnInitDialog();
        {
            // Set before the callback runs, so a worker started there already finds the window.
            std::lock_guard lock(mutex_);
            ref_ = Ref();
        }
        if (onUp_) {
            // Taken out and emptied before the call, so one SetOnUp gives one run even if the
            // window is created again.
            auto up = std::move(onUp_);
            onUp_ = nullptr;
            up();
        }
        return true;
    }
    void OnDestroy() override {
        {
            std::lock_guard lock(mutex_);
            // Emptied before the base class tears down, so a later Post no longer gets this
            // window.
            ref_ = kit::WindowRef();
        }
        ui::CCommonProgressDlg::OnDestroy();
    }
    void SetOnUp(std::function<void()> up) { onUp_ = std::move(up); }
    // A worker's way to the window; false when there is none.
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        kit::WindowRef ref;
        {
            std::lock_guard lock(mutex_);
            // Copied under the lock and posted after its release, so posting never holds up
            // OnInitDialog or OnDestroy.
            ref = ref_;
        }
        return ref.Post(message, wParam, lParam);
    }

protected:
    void RegisterMessages(kit::MessageTarget& target) override {
        ui::CCommonProgressDlg::RegisterMessages(target);
        target.On(kMsgShowWindow, [this](uintptr_t show, intptr_t) -> intptr_t {
            if (Window()) Window()->Show(show != 0);
            return 1;
        });
    }

private:
    std::function<void()> onUp_;
    std::mutex mutex_;
    kit::WindowRef ref_;
};

class CommonProgressDialog final : public IProgressDialog {
public:
    void SetTitle(std::u16string_view title) override { dialog_.SetTitle(std::u16string(title)); }
    void SetText(std::u16string_view text) override { dialog_.SetText(std::u16string(text)); }
    void SetProgress(float percent) override { dialog_.SetProgress(percent); }
    int DoModal(const std::function<void()>& onUp) override {
        dialog_.SetOnUp(onUp);
        return dialog_.DoModal();
    }
    void ShowModeless() override {
        // An existing window is reused; if creation fails, nothing is shown.
        if (!dialog_.Window() && !dialog_.Create()) return;
        dialog_.Window()->Show();
    }
    void PumpMessages() override {
        // With true, a call from inside another yield returns quietly instead of raising an
        // assertion.
        if (wxTheApp) wxTheApp->Yield(true);
    }
    void Show(bool show) override { dialog_.Post(kMsgShowWindow, show ? 1 : 0, 0); }
    void PostProgress(float percent, std::u16string_view text) override {
        dialog_.PostProgress(percent, std::u16string(text));
    }
    void PostMessage1531(uint32_t code, intptr_t value) override { dialog_.Post(kit::kMsgProgress, code, value); }

private:
    JobProgressDlg dialog_;
};

}  // namespace

std::unique_ptr<IProgressDialog> MakeCommonProgressDialog() { return std::make_unique<CommonProgressDialog>(); }

void InstallProgressDialogFactory() { SetProgressDialogFactory(&MakeCommonProgressDialog); }

}  // namespace records
