/*
 * Two progress dialogs: a common one that a worker thread can feed, and an analysis window with
 * gauges for the record and the whole run. A worker writes text and percentage into shared_ under
 * its mutex and posts a message; the dialog copies the newest values out in OnProgressMessage and
 * updates its controls there. When the worker's link goes away, another message ends the dialog
 * unless the end of the job was already handled.
 */
#include "ui/progress_dialogs.h"

#include <wx/dcbuffer.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/time.h>

#include <algorithm>

#include "core/debuglog.h"
#include "kit/wx_text.h"
#include "os/format.h"
#include "os/text.h"
#include "ui/app_message_box.h"
#include "ui/info_static.h"
#include "ui/res_string.h"

namespace ui {

// --- progress bar ----------------------------------------------------------------------------

bool CZPKProgressCtrl::Create(wxWindow* parent, int id, const wxRect& rect) {
    if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_SIMPLE)) return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CZPKProgressCtrl::OnPaint, this);
    return true;
}

void CZPKProgressCtrl::SetRange(int lower, int upper) {
    lower_ = lower;
    // Keeps the range at least 1 wide, as OnPaint divides by it: 5 to 5 becomes 5 to 6.
    upper_ = upper > lower ? upper : lower + 1;
    Refresh(false);
}

void CZPKProgressCtrl::SetPos(int pos) {
    pos_ = pos;
    ++moves_;
    Refresh(false);
}

void CZPKProgressCtrl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // The position is stored as given and limited only here, so one outside the range draws an
    // empty or a full bar, and a later SetRange still works on the real value.
    const int clamped = std::clamp(pos_, lower_, upper_);
    // The product is formed in long long so that it cannot overflow an int: 200 pixels at 45 of 0
    // to 100 gives 90.
    const int width = static_cast<int>(static_cast<long long>(size.x) * (clamped - lower_) / (upper_ - lower_));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(0x3C, 0x8D, 0xDE)));
    dc.DrawRectangle(0, 0, width, size.y);
}

// --- worker link -----------------------------------------------------------------------------

ProgressWorkerLink::~ProgressWorkerLink() { ref_.Post(kMsgProgressWorkerGone, 0, 0); }

// The state is complete before the message goes out, and the lock is released before posting.
// Calls that come faster than the dialog handles them overwrite each other; only the latest values
// are shown.
void ProgressWorkerLink::PostProgress(float percent, const std::u16string& text) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->text = text;
        shared_->pending = true;
        shared_->percent = percent;
    }
    ref_.Post(kit::kMsgProgress, 0, 0);
}

bool ProgressWorkerLink::Post(uintptr_t wParam, intptr_t lParam) { return ref_.Post(kit::kMsgProgress, wParam, lParam); }

// --- common progress dialog ------------------------------------------------------------------

CCommonProgressDlg::CCommonProgressDlg(wxWindow* parent) : CXTPSkinDialog(195, parent) {}

CCommonProgressDlg::~CCommonProgressDlg() { DestroyWindow(); }

// Puts the dialog's own bar and text in place of items 1024 and 1025. The handle check keeps an
// object from being made into a window twice; other items get nullptr.
kit::ControlFactory CCommonProgressDlg::Factory() {
    return [this](wxWindow* parent, const kit::DialogItem& item, const wxRect& r) -> wxWindow* {
        if (item.id == 1024 && bar_ && !bar_->GetHandle()) {
            bar_->Create(parent, 1024, r);
            return bar_;
        }
        if (item.id == 1025 && text_ && !text_->GetHandle()) {
            text_->Create(parent, 1025, r);
            return text_;
        }
        return nullptr;
    };
}

// Creates only what is missing, so each entry point that may come first can call it.
void CCommonProgressDlg::CreateControls() {
    if (!bar_) bar_ = new CZPKProgressCtrl;
    if (!text_) text_ = new CInfoStatic(9.0f);
}

void CCommonProgressDlg::DeleteControls() {
    // The windows go with the dialog window; objects never made into windows are ours.
    if (bar_ && !bar_->GetHandle()) delete bar_;
    if (text_ && !text_->GetHandle()) delete text_;
    // DoModal and OnDestroy both call this; with the pointers cleared, the second call does
    // nothing, and the next run gets new controls.
    bar_ = nullptr;
    text_ = nullptr;
}

void CCommonProgressDlg::RegisterMessages(kit::MessageTarget& target) {
    target.On(kit::kMsgProgress, [this](uintptr_t w, intptr_t l) { return OnProgressMessage(w, l); });
    target.On(kMsgProgressWorkerGone, [this](uintptr_t, intptr_t) -> intptr_t {
        bool ended;
        {
            std::lock_guard lock(shared_->mutex);
            ended = shared_->ended;
        }
        // The flag was copied under the lock, and the dialog is ended outside it. After a handled
        // kProgressEnd it is true, and the link's going means nothing more.
        if (!ended && Window()) {
            DebugPrintf(u"Progress dialog: the worker ended without finishing the job\n");
            EndDialog(IDABORT_RESULT);
        }
        return 1;
    });
}

std::shared_ptr<ProgressWorkerLink> CCommonProgressDlg::WorkerLink() {
    return std::make_shared<ProgressWorkerLink>(Ref(), shared_);
}

// wParam selects the kind of report; 0 means that the values lie in shared_. They are copied under
// the lock and shown after it, so the worker does not wait for painting.
intptr_t CCommonProgressDlg::OnProgressMessage(uintptr_t wParam, intptr_t lParam) {
    CreateControls();
    switch (wParam) {
        case 0: {
            std::u16string text;
            float percent;
            bool pending;
            {
                std::lock_guard lock(shared_->mutex);
                text = shared_->text;
                percent = shared_->percent;
                pending = shared_->pending;
                shared_->pending = false;
            }
            if (text_) text_->SetText(text, text_->Alignment());
            // The flag is taken down with each read: after posts of 10 and 20, the first message
            // may already show 20, and the second then leaves the bar alone.
            if (pending) {
                percent_ = percent;
                if (bar_) bar_->SetPos(static_cast<int>(percent));
            }
            break;
        }
        case kProgressEnd: {
            {
                std::lock_guard lock(shared_->mutex);
                // Set before the dialog closes, so that the worker's going afterwards is not taken
                // for an abort.
                shared_->ended = true;
            }
            OnOK();
            break;
        }
        case kProgressError:
            // lParam carries the string resource of the error. The dialog stays open after the
            // message.
            AppMessageBoxRes(Window(), static_cast<uint32_t>(lParam), 2013, MB_ICONERROR);
            break;
        default:
            break;
    }
    return 1;
}

void CCommonProgressDlg::SetTitle(const std::u16string& title) {
    title_ = title;
    if (Window()) Window()->SetTitle(kit::ToWx(title_));
}

void CCommonProgressDlg::SetText(const std::u16string& text) {
    CreateControls();
    {
        std::lock_guard lock(shared_->mutex);
        // Stored here as well, because the next progress message shows the shared text and would
        // otherwise bring back an older one.
        shared_->text = text;
    }
    if (text_ && text_->GetHandle()) text_->SetText(text, text_->Alignment());
}

void CCommonProgressDlg::SetProgress(float percent) {
    CreateControls();
    // The bar moves only when the whole percentage changes: 41.2 to 41.8 leaves it, 42.0 moves it.
    // percent_ keeps the fraction either way.
    if (percent != percent_ && static_cast<int>(percent) != static_cast<int>(percent_) && bar_)
        bar_->SetPos(static_cast<int>(percent));
    percent_ = percent;
}

// Unlike the link's method of this name, it sends no message: the values show when the next report
// with code 0 is handled.
void CCommonProgressDlg::PostProgress(float percent, const std::u16string& text) {
    std::lock_guard lock(shared_->mutex);
    shared_->text = text;
    shared_->pending = true;
    shared_->percent = percent;
}

void CCommonProgressDlg::ApplyState() {
    // Title and close state may be set before there is a window; OnInitDialog applies them through
    // this method.
    if (!Window()) return;
    Window()->SetTitle(kit::ToWx(title_));
    Window()->SetCloseEnabled(closable_);
}

bool CCommonProgressDlg::OnInitDialog() {
    CreateControls();
    CXTPSkinDialog::OnInitDialog();
    ApplyState();
    // Tells the parent that the dialog is up, once controls, title and close state are in place.
    parentRef_.Send(kit::kMsgProgress, kProgressUp, 0);
    return true;
}

int CCommonProgressDlg::DoModal() {
    {
        std::lock_guard lock(shared_->mutex);
        // An end left over from an earlier run would hide the loss of this run's worker.
        shared_->ended = false;
    }
    CreateControls();
    const int result = CXTPSkinDialog::DoModal();
    DeleteControls();
    return result;
}

void CCommonProgressDlg::OnOK() {
    CXTPSkinDialog::OnOK();
}

void CCommonProgressDlg::OnDestroy() {
    CXTPSkinDialog::OnDestroy();
    DeleteControls();
}

// --- analysis progress window ----------------------------------------------------------------

std::u16string CheckedFormat(const std::u16string& translated, const std::u16string& fallback) {
    // A translation whose placeholders differ from the fallback's would not match the arguments
    // passed to os::Format, so the fallback is used instead.
    return os::FormatSignature(translated) == os::FormatSignature(fallback) ? translated : fallback;
}

namespace {
// The built-in template's text of a control, the reference for translated formats.
std::u16string BuiltinItemText(uint32_t dialogId, uint32_t itemId) {
    kit::DialogTemplate tmpl;
    const auto data = kit::ResolveModule(nullptr).FindData(kit::ResName(kit::kRtDialog),
                                                           kit::ResName(static_cast<uint16_t>(dialogId)));
    // A missing or unreadable template gives an empty text, for which OnInitDialog has literal
    // formats ready.
    if (data.empty() || !kit::ParseDialogTemplate(data, tmpl)) return {};
    for (const kit::DialogItem& item : tmpl.items)
        if (item.id == itemId && item.title.present && !item.title.value.IsOrdinal()) return item.title.value.text;
    return {};
}
}  // namespace

CAlgProgressDlg::CAlgProgressDlg(wxWindow* parent) : CXTPRibbonDialog(parent) {}

bool CAlgProgressDlg::OnInitDialog() {
    CXTPRibbonDialog::OnInitDialog();
    kit::KitDialogWindow* w = Window();
    for (int id : {1024, 1026})
        if (auto* g = dynamic_cast<wxGauge*>(Item(id))) g->SetValue(0);
    startTick_ = static_cast<long>(wxGetLocalTimeMillis().GetLo());
    auto textOf = [&](int id) { return Item(id) ? kit::FromWx(Item(id)->GetLabel()) : std::u16string(); };
    std::u16string recordDefault = BuiltinItemText(148, 1025), totalDefault = BuiltinItemText(148, 1027);
    if (recordDefault.empty()) recordDefault = u"% 3.1f%% %s";
    if (totalDefault.empty()) totalDefault = u"% 3.1f%%";
    // The labels still hold the format strings at this point; they must be read before the lines
    // below overwrite them with shown text.
    recordFormat_ = CheckedFormat(textOf(1025), recordDefault);
    totalFormat_ = CheckedFormat(textOf(1027), totalDefault);
    Window()->SetCloseEnabled(false);
    if (wholeRun_) {
        if (Item(1027)) Item(1027)->SetLabel(kit::ToWx(os::Format(totalFormat_, 0.0)));
    } else if (wxWindow* lower = Item(1027)) {
        // Only the current record's half stays.
        const wxSize client = w->GetClientSize();
        // Cuts the window off at the top edge of item 1027.
        w->SetClientSize(client.x, lower->GetPosition().y);
    }
    if (Item(1025)) Item(1025)->SetLabel(kit::ToWx(LoadResString(2002)));
    // Kept from the first run only, so a caption set for one run is not later taken for the
    // template's own.
    if (templateCaption_.empty()) templateCaption_ = kit::FromWx(w->GetTitle());
    w->SetTitle(kit::ToWx(caption_.empty() ? templateCaption_ : caption_));
    return true;
}

void CAlgProgressDlg::OnOK() {
    KitDialog::OnOK();
}

void CAlgProgressDlg::SetRecordProgress(double percent, const std::u16string& record) {
    // The gauge takes whole percent, while the label keeps the decimal: 45.5 sets it to 45.
    if (auto* g = dynamic_cast<wxGauge*>(Item(1024))) g->SetValue(static_cast<int>(percent));
    if (Item(1025)) Item(1025)->SetLabel(kit::ToWx(os::Format(recordFormat_, percent, record)));
}

void CAlgProgressDlg::SetTotalProgress(double percent) {
    if (auto* g = dynamic_cast<wxGauge*>(Item(1026))) g->SetValue(static_cast<int>(percent));
    if (Item(1027)) Item(1027)->SetLabel(kit::ToWx(os::Format(totalFormat_, percent)));
}

}  // namespace ui
