/*
 * A panel that holds a record list view and a patient view as children and shows one of them at a
 * time. Create builds both hidden and then switches to the list; later switches go through
 * ShowPosition, which saves the patient page on leaving it and loads it on entering. Saving,
 * loading and row updates run through two page interfaces, by default thin adapters over the
 * views, which SetPages can replace. Which record is current comes from the record context, and
 * without one the views still switch.
 */
#include "shell/ui/workspace_view.h"

#include <wx/dcscreen.h>
#include <wx/toplevel.h>

#include "ecg/record_context.h"
#include "shell/crash/crash_state.h"
#include "shell/ui/patient_info_view.h"
#include "shell/ui/record_view.h"

namespace shell {

namespace {
// Set as the last step of Create, so Get() gives no workspace whose views are still being built.
CWorkspaceView* g_workspace = nullptr;

// The record view and the patient view as the workspace needs them.
class RecordListPage : public IWorkspaceRecordList {
public:
    explicit RecordListPage(CMireltaView& view) : view_(view) {}
    void ShowRecordChanges(int currentIndex) override { view_.ShowRecordChanges(currentIndex); }
    void SelectRecordRow(int index, int part) override { view_.SelectRecordRow(index, part); }

private:
    CMireltaView& view_;
};

class PatientInfoPage : public IWorkspacePatientPage {
public:
    explicit PatientInfoPage(CPatientInfoView& view) : view_(view) {}
    void SaveRecordInformation(int index, int part) override { view_.SaveRecord(index, part); }
    void LoadRecordInformation(int part) override { view_.LoadRecord(part); }

private:
    CPatientInfoView& view_;
};

// Where the views start before the first layout, in pixels at 96 dots per inch.
constexpr int kInitialWidth = 1252, kInitialHeight = 572;

wxSize ScreenDpi() {
    // Measured once, on the first call, and kept for the life of the program. If either direction
    // is not positive, both fall back to 96.
    static const wxSize dpi = [] {
        wxScreenDC dc;
        wxSize d = dc.GetPPI();
        if (d.x <= 0 || d.y <= 0) d = wxSize(96, 96);
        return d;
    }();
    return dpi;
}
}  // namespace

int GetScreenDpiX() { return ScreenDpi().x; }
int GetScreenDpiY() { return ScreenDpi().y; }

CWorkspaceView::CWorkspaceView(IMainFrameServices& frame) : frame_(frame) {}

IWorkspaceRecordList* CWorkspaceView::RecordList() const { return recordList_; }

CWorkspaceView::~CWorkspaceView() {
    // Cleared only by the object it points to, so the end of one workspace does not take away
    // another.
    if (g_workspace == this) g_workspace = nullptr;
    // The context must not keep a pointer to a page that goes away with this object. A different
    // page set there in the meantime is left alone.
    if (RecordContext* context = Context(); context && context->PatientView() == patientPage_)
        context->SetPatientView(nullptr);
}

CWorkspaceView* CWorkspaceView::Get() { return g_workspace; }

// A context held by this object goes before the global one. The result can be null, so callers
// test it.
RecordContext* CWorkspaceView::Context() const { return context_ ? context_ : GetRecordContext(); }

bool CWorkspaceView::Create(wxWindow* parent) {
    if (!wxPanel::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE))
        return false;
    Bind(wxEVT_SIZE, &CWorkspaceView::OnSize, this);
    // Handled without Skip, so the background is not erased; the current view is sized to cover
    // the whole client area.
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});

    // At other than 96 dots per inch the views start scaled as their form would be.
    wxSize initial(kInitialWidth, kInitialHeight);
    // Multiplies before dividing to keep the integer precision: at 120 dots per inch this gives
    // 1252 * 120 / 96 = 1565 by 715.
    if (GetScreenDpiX() != 96 || GetScreenDpiY() != 96)
        initial = wxSize(kInitialWidth * GetScreenDpiX() / 96, kInitialHeight * GetScreenDpiY() / 96);

    recordView_ = MakeView<CMireltaView>(initial);
    if (!recordView_) return true;
    patientView_ = MakeView<CPatientInfoView>(initial);
    if (!patientView_) return true;

    // The adapters refer to the child views. Members are destroyed before the wxPanel base deletes
    // its children, so the references do not outlast the views.
    ownRecordList_ = std::make_unique<RecordListPage>(*recordView_);
    ownPatientPage_ = std::make_unique<PatientInfoPage>(*patientView_);
    // Pages given to SetPages before Create are kept; the view's own adapter fills only a place
    // left null.
    if (!recordList_) recordList_ = ownRecordList_.get();
    if (!patientPage_) patientPage_ = ownPatientPage_.get();
    if (auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this))) top->CentreOnScreen();
    ShowPosition(kPositionRecordList);
    g_workspace = this;
    return true;
}

template <typename View>
View* CWorkspaceView::MakeView(const wxSize& initial) {
    auto* view = new View(frame_);
    // The parent takes a window over in Create, so after a failure it still has to be deleted
    // here.
    if (!view->Create(this)) {
        delete view;
        return nullptr;
    }
    view->SetSize(initial);
    view->Hide();
    return view;
}

// The pointers are not owned: the caller keeps both pages alive as long as they are set. Null is
// allowed, and the steps that need that page are then left out.
void CWorkspaceView::SetPages(IWorkspaceRecordList* list, IWorkspacePatientPage* patient) {
    recordList_ = list;
    patientPage_ = patient;
}

// Asking for the position already shown succeeds without saving or loading anything; an unknown
// one fails before any state changes. The order matters: save the old page, prepare the new one,
// store the position, then swap the windows.
bool CWorkspaceView::ShowPosition(int32_t position) {
    if (position == position_) return true;
    if (position < kPositionNone || position > kPositionPatientInfo) return false;
    goToTimeEnabled_ = kGoToTimeByPosition[static_cast<size_t>(position)];
    RecordContext* context = Context();
    const bool recordCurrent = context && context->CurrentIndex() != -1;
    const int32_t old = position_;

    // Leaving the patient view comes first, so that the list refreshed below already finds the
    // record saved.
    if (old == kPositionPatientInfo && context) {
        context->SetPatientView(patientPage_);
        if (recordCurrent && patientPage_)
            patientPage_->SaveRecordInformation(context->CurrentIndex(), context->CurrentPart());
        if (recordCurrent && patientView_) patientView_->OnActivateView(false);
    }

    wxWindow* previous = current_;
    if (position == kPositionRecordList) {
        if (old != kPositionNone && recordList_) {
            // The patient view saved the current record: its rows alone change.
            recordList_->ShowRecordChanges(recordCurrent ? context->CurrentIndex() : -1);
            if (recordCurrent) recordList_->SelectRecordRow(context->CurrentIndex(), context->CurrentPart());
        }
        current_ = recordView_;
    } else if (position == kPositionPatientInfo) {
        if (context) {
            context->SetViewPosition(kPositionPatientInfo);
            context->SetPatientView(patientPage_);
        }
        // Loaded while the view is still hidden, so the page is filled before it appears.
        if (recordCurrent && patientPage_) patientPage_->LoadRecordInformation(context->CurrentPart());
        if (recordCurrent && patientView_) patientView_->OnActivateView(true);
        current_ = patientView_;
    } else {
        current_ = nullptr;
    }

    position_ = position;
    crash::GetCrashState().activeView.store(position);

    if (previous && previous != current_) previous->Hide();
    // The list's selection count and the disk panes speak of the list alone: they go with it.
    if (previous && previous == recordView_ && current_ != recordView_)
        recordView_->OnActivateView(false, current_ != nullptr);
    // OnSize fits only the current view, so this one may have missed size changes while hidden. It
    // is fitted before it is shown.
    if (current_) {
        LayoutCurrentView();
        current_->Show();
    }
    // Comes after Show, so the list is on screen when it is activated. The second argument is
    // false when no view was shown before, as at the end of Create.
    if (current_ && current_ == recordView_) recordView_->OnActivateView(true, old != kPositionNone);
    return true;
}

void CWorkspaceView::LayoutCurrentView() {
    if (current_) current_->SetSize(GetClientSize());
}

void CWorkspaceView::OnSize(wxSizeEvent& e) {
    if (position_ == kPositionRecordList || position_ == kPositionPatientInfo) LayoutCurrentView();
    // Skip lets the panel's default size handling run as well.
    e.Skip();
}

}  // namespace shell
