// Progress dialogs. CCommonProgressDlg is the modal dialog long jobs report to with message
// 1531 from a worker thread: wParam 0 shows the stored text and percentage, 5 closes it
// with IDOK, 6 shows the error string lParam. CAlgProgressDlg is the window of the beat
// analysis, driven directly by its owner.
//
// A worker reports through a ProgressWorkerLink: its text and percentage are handed over
// under a lock, and when the last link goes away without the job having ended the dialog
// (the worker died or forgot to report the end), the dialog ends with IDABORT instead of
// waiting for ever.
#pragma once

#include <wx/window.h>

#include <memory>
#include <mutex>
#include <string>

#include "kit/message_bridge.h"
#include "ui/skin_dialog.h"

namespace ui {

class CInfoStatic;

// The progress bar window: white face, bar painted by the kit's progress painter.
class CZPKProgressCtrl : public wxWindow {
public:
    CZPKProgressCtrl() = default;
    bool Create(wxWindow* parent, int id, const wxRect& rect);
    void SetRange(int lower, int upper);
    void SetPos(int pos);
    int GetPos() const { return pos_; }
    int MoveCount() const { return moves_; }

private:
    void OnPaint(wxPaintEvent&);
    int lower_ = 0, upper_ = 100, pos_ = 0, moves_ = 0;
};

inline constexpr uint32_t kProgressUp = 1, kProgressEnd = 5, kProgressError = 6;
// Private to the progress dialog: its worker link is gone.
inline constexpr uint32_t kMsgProgressWorkerGone = 0x8000 + 1531;
inline constexpr int IDABORT_RESULT = 3;

struct ProgressShared {
    std::mutex mutex;
    std::u16string text;
    float percent = 0;
    bool pending = false;
    bool ended = false;
};

// What a worker holds to report to a progress dialog.
class ProgressWorkerLink {
public:
    ProgressWorkerLink(kit::WindowRef ref, std::shared_ptr<ProgressShared> shared)
        : ref_(std::move(ref)), shared_(std::move(shared)) {}
    ~ProgressWorkerLink();
    // Stores the text and percentage and posts 1531 (0, 0).
    void PostProgress(float percent, const std::u16string& text);
    bool Post(uintptr_t wParam, intptr_t lParam);

private:
    kit::WindowRef ref_;
    std::shared_ptr<ProgressShared> shared_;
};

class CCommonProgressDlg : public CXTPSkinDialog {
public:
    explicit CCommonProgressDlg(wxWindow* parent = nullptr);
    ~CCommonProgressDlg() override;

    void SetTitle(const std::u16string& title);
    void SetText(const std::u16string& text);
    void SetProgress(float percent);
    // From a worker: stores text and percentage under the lock (then post 1531 0, 0).
    void PostProgress(float percent, const std::u16string& text);
    void SetClosable(bool closable) { closable_ = closable; }
    // Where the dialog sends 1531 (1, 0) once it is up; owners start their worker on it.
    void SetParentRef(kit::WindowRef parent) { parentRef_ = std::move(parent); }
    // A link for a worker; valid once the window exists (from the 1531 (1, 0) message on).
    std::shared_ptr<ProgressWorkerLink> WorkerLink();

    int DoModal() override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override {}
    void OnDestroy() override;
    void ApplyState();
    void CreateControls();

    CZPKProgressCtrl* Bar() const { return bar_; }
    CInfoStatic* TextControl() const { return text_; }
    float Percent() const { return percent_; }

protected:
    kit::ControlFactory Factory() override;
    void RegisterMessages(kit::MessageTarget& target) override;
    virtual intptr_t OnProgressMessage(uintptr_t wParam, intptr_t lParam);

private:
    void DeleteControls();

    std::shared_ptr<ProgressShared> shared_ = std::make_shared<ProgressShared>();
    std::u16string title_;
    float percent_ = 0;
    bool closable_ = false;
    kit::WindowRef parentRef_;
    CZPKProgressCtrl* bar_ = nullptr;
    CInfoStatic* text_ = nullptr;
};

class CAlgProgressDlg : public CXTPRibbonDialog {
public:
    explicit CAlgProgressDlg(wxWindow* parent = nullptr);
    void SetCaption(const std::u16string& caption) { caption_ = caption; }
    void SetWholeRun(bool on) { wholeRun_ = on; }
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override {}

    // Upper half: the current record; lower half: the whole run.
    void SetRecordProgress(double percent, const std::u16string& record);
    void SetTotalProgress(double percent);
    const std::u16string& RecordFormat() const { return recordFormat_; }
    const std::u16string& TotalFormat() const { return totalFormat_; }

private:
    std::u16string caption_, templateCaption_, recordFormat_, totalFormat_;
    bool wholeRun_ = false;
    long startTick_ = 0;
};

// A format string from a translated template, or `fallback` when its conversions differ
// from the fallback's (a wrong translation must not read arguments that are not there).
std::u16string CheckedFormat(const std::u16string& translated, const std::u16string& fallback);

}  // namespace ui
