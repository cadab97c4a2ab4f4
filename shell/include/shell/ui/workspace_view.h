// The main frame's client area: the empty document of the program and the workspace view,
// which owns the record view and the patient-information view, shows exactly one of them and
// switches between them. Its position tells the rest of the program which view is in front.
#pragma once

#include <wx/panel.h>

#include <array>
#include <cstdint>
#include <memory>

#include "shell/ui/main_frame_services.h"

class RecordContext;

namespace shell {

class CMireltaView;
class CPatientInfoView;

// The document: no data; a modified flag nothing sets, so closing never asks to save.
class CMireltaDoc {
public:
    bool OnNewDocument() { return true; }
    void SetModifiedFlag(bool modified) { modified_ = modified; }
    bool IsModified() const { return modified_; }

private:
    bool modified_ = false;
};

// What the workspace needs of the record view.
class IWorkspaceRecordList {
public:
    virtual ~IWorkspaceRecordList() = default;
    // Back at the list: its rows in step with the records, those of the current record (-1:
    // none) made again.
    virtual void ShowRecordChanges(int currentIndex) = 0;
    virtual void SelectRecordRow(int index, int part) = 0;
};

// What the workspace and the frame need of the patient view as the record context's editor.
class IWorkspacePatientPage {
public:
    virtual ~IWorkspacePatientPage() = default;
    // Writes the record information it edits for the record `index`, part `part`.
    virtual void SaveRecordInformation(int index, int part) = 0;
    // Shows the record information of the open record's part `part`.
    virtual void LoadRecordInformation(int part) = 0;
};

enum WorkspacePosition : int32_t { kPositionNone = 1, kPositionRecordList = 2, kPositionPatientInfo = 3 };

class CWorkspaceView : public wxPanel {
public:
    explicit CWorkspaceView(IMainFrameServices& frame);
    ~CWorkspaceView() override;

    // Makes the window and both views, and shows the record list. False when the window
    // could not be made; a view that cannot be made leaves the workspace without views.
    bool Create(wxWindow* parent);

    // Switches the view in front; false for a position outside 1..3.
    bool ShowPosition(int32_t position);
    int32_t Position() const { return position_; }
    // Whether the go-to-time command may run: never while a list or the patient page shows.
    bool GoToTimeEnabled() const { return goToTimeEnabled_ != 0; }

    CMireltaView* RecordView() const { return recordView_; }
    CPatientInfoView* PatientView() const { return patientView_; }
    wxWindow* CurrentView() const { return current_; }

    // Replaces the pages the workspace talks to (tests); by default the views themselves.
    void SetPages(IWorkspaceRecordList* list, IWorkspacePatientPage* patient);
    IWorkspacePatientPage* PatientPage() const { return patientPage_; }
    IWorkspaceRecordList* RecordList() const;
    // The context the switch reads; the program's one context when not set.
    void SetRecordContext(RecordContext* context) { context_ = context; }

    // The global workspace pointer, set once its views exist.
    static CWorkspaceView* Get();

private:
    RecordContext* Context() const;
    // A view as a hidden child of the workspace; null when its window could not be made.
    template <typename View>
    View* MakeView(const wxSize& initial);
    void LayoutCurrentView();
    void OnSize(wxSizeEvent& e);

    IMainFrameServices& frame_;
    CMireltaDoc doc_;
    CMireltaView* recordView_ = nullptr;
    CPatientInfoView* patientView_ = nullptr;
    wxWindow* current_ = nullptr;
    IWorkspaceRecordList* recordList_ = nullptr;
    IWorkspacePatientPage* patientPage_ = nullptr;
    std::unique_ptr<IWorkspaceRecordList> ownRecordList_;
    std::unique_ptr<IWorkspacePatientPage> ownPatientPage_;
    RecordContext* context_ = nullptr;
    int32_t position_ = kPositionNone;
    static constexpr std::array<uint8_t, 4> kGoToTimeByPosition{1, 1, 0, 0};
    uint8_t goToTimeEnabled_ = 0;
};

// The screen's dots per inch, read once and kept for the process.
int GetScreenDpiX();
int GetScreenDpiY();

}  // namespace shell
