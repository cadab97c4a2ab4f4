/*
 * Edits a block of general program options on a page and in a further dialog opened from it. The
 * page works on its own copy, block_, and the dialog changes flag bits in that same copy through a
 * reference. Neither touches the stored settings: that happens in the page's OnApply, which does
 * nothing unless the page is marked modified, so the dialog has to mark it too. Registering or
 * removing the file association stands apart from this and takes effect at once.
 */
#include "shell/ui/options_other_page.h"

#include <wx/checkbox.h>
#include <wx/choice.h>

#include <algorithm>

#include "core/appfolder.h"
#include "core/osclass.h"
#include "kit/wx_text.h"
#include "support/morlin.h"
#include "ui/app_message_box.h"
#include "ui/message_box_rules.h"
#include "ui/res_string.h"

namespace shell {

namespace {

// The code the program registers its association under.
constexpr uint32_t kAssociationCode = 287;

// A function-local static is built on first use, so an action can be set at any point during
// start-up.
FileAssociationAction& StoredAction() {
    static FileAssociationAction action;
    return action;
}

// Without a line break find_first_of returns npos and the whole text is kept; "A\r\nB" gives "A".
std::u16string FirstLine(const std::u16string& s) { return s.substr(0, s.find_first_of(u"\r\n")); }

// HideAnalysisOptions hides these and uses the leftmost x among them as the new left edge for the
// controls in kMovedLeft.
constexpr uint32_t kAnalysisBoxes[] = {1213, 1214, 1215, 1221, 1216, 1226, 1219, 1220, 1222, 1223, 1224, 1225};
constexpr uint32_t kMovedLeft[] = {1217, 1218, 5097, 45930, 5061, 45932, 1203, 5121, 1204};

}  // namespace

void SetFileAssociationAction(FileAssociationAction action) { StoredAction() = std::move(action); }

// An action set earlier replaces the support library completely. Setting an empty one brings the
// library calls back.
bool RunFileAssociationAction(bool registerIt) {
    if (StoredAction()) return StoredAction()(registerIt);
    return registerIt ? morlin::RegisterFileAssociation(kAssociationCode, GetExePath())
                      : morlin::RemoveFileAssociation();
}

// ---- the page ----

bool CConfigOtherSettingPage::OnInitDialog() {
    if (!Setup().settings) return false;
    HideAnalysisOptions();
    // The box is only disabled; ShowValues still displays the stored choice in it.
    if (GetOsClass() < kOsClassVistaOrLater) EnableItem(kIdAero, false);
    // Selections are exchanged as positions, so the order of these entries matters: 50Hz is index
    // 1 and 60Hz index 2. The lists must be filled before ShowValues selects in them.
    if (auto* c = ItemAs<wxChoice>(kIdMainFreq)) {
        c->Append(kit::ToWx(ui::LoadResStringCopy(461)));
        c->Append("50Hz");
        c->Append("60Hz");
    }
    if (auto* c = ItemAs<wxChoice>(kIdBaseline)) {
        c->Append(kit::ToWx(ui::LoadResStringCopy(461)));
        c->Append(kit::ToWx(ui::LoadResStringCopy(462)));
    }
    if (auto* c = ItemAs<wxChoice>(kIdAfterAcqList)) {
        c->Append(kit::ToWx(FirstLine(ui::LoadResStringCopy(146))));
        c->Append(kit::ToWx(FirstLine(ui::LoadResStringCopy(147))));
    }
    block_ = Setup().settings->other;
    ShowValues();

    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == int(kIdAfterAcq)) OnAfterAcquisitionCheck();
        else SetModified(true);
    });
    Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SetModified(true); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == int(kIdDefaults)) OnDefaults();
        else if (e.GetId() == int(kIdMore)) OnMoreSettings();
        else e.Skip();
    });
    return true;
}

// The boxes are hidden, not destroyed. If they stood at x 20 and 150, the controls in kMovedLeft
// move to x 20 and keep their height on the page.
void CConfigOtherSettingPage::HideAnalysisOptions() {
    int left = -1;
    for (uint32_t id : kAnalysisBoxes)
        if (wxWindow* w = Item(id)) {
            if (left < 0 || w->GetPosition().x < left) left = w->GetPosition().x;
            w->Hide();
        }
    ShowItem(5132, false);
    // None of the boxes is in the template, so there is no edge to move to.
    if (left < 0) return;
    for (uint32_t id : kMovedLeft)
        if (wxWindow* w = Item(id)) w->Move(left, w->GetPosition().y);
    // The two controls keep their x and are brought level with the kIdMore button.
    if (wxWindow* more = Item(kIdMore))
        for (uint32_t id : {kIdKeepPace, kIdDefaults})
            if (wxWindow* w = Item(id)) w->Move(w->GetPosition().x, more->GetPosition().y);
}

// Setting check boxes and selections from code sends no events, so showing values does not mark
// the page modified by itself.
void CConfigOtherSettingPage::ShowValues() {
    const OtherPageValues v = ShowOtherOptions(block_);
    SetChecked(kIdAero, v.enableAero);
    SetChecked(kIdMaxWindow, v.maxWindow);
    SetChecked(kIdKeepPace, v.keepPace);
    SetChecked(kIdTray, v.trayIcon);
    SetChecked(kIdAfterAcq, v.afterAcquisition);
    if (auto* c = ItemAs<wxChoice>(kIdAfterAcqList)) c->SetSelection(v.afterAcquisitionIndex);
    EnableItem(kIdAfterAcqList, v.afterAcquisition);
    if (auto* c = ItemAs<wxChoice>(kIdMainFreq)) c->SetSelection(v.mainFreqIndex);
    if (auto* c = ItemAs<wxChoice>(kIdBaseline)) c->SetSelection(v.baselineIndex);
    // A stored value the list cannot show is written back as the one shown.
    if (v.repaired) SetModified(true);
}

// A missing list leaves its index at the default of OtherPageValues, and a list without a
// selection gives -1.
OtherPageValues CConfigOtherSettingPage::ReadControls() const {
    OtherPageValues v;
    v.enableAero = IsChecked(kIdAero);
    v.maxWindow = IsChecked(kIdMaxWindow);
    v.keepPace = IsChecked(kIdKeepPace);
    v.trayIcon = IsChecked(kIdTray);
    v.afterAcquisition = IsChecked(kIdAfterAcq);
    if (auto* c = ItemAs<wxChoice>(kIdAfterAcqList)) v.afterAcquisitionIndex = c->GetSelection();
    if (auto* c = ItemAs<wxChoice>(kIdMainFreq)) v.mainFreqIndex = c->GetSelection();
    if (auto* c = ItemAs<wxChoice>(kIdBaseline)) v.baselineIndex = c->GetSelection();
    return v;
}

void CConfigOtherSettingPage::OnDefaults() {
    // Replaces the whole block, including the flag bits that the further dialog edits.
    block_ = OtherOptions{};
    ShowValues();
    SetModified(true);
}

void CConfigOtherSettingPage::OnAfterAcquisitionCheck() {
    SetModified(true);
    EnableItem(kIdAfterAcqList, IsChecked(kIdAfterAcq));
}

void CConfigOtherSettingPage::OnMoreSettings() {
    // The dialog holds a reference to block_, which stays valid because DoModal returns before the
    // dialog goes out of scope.
    CConfigOtherMoreSettingDlg dialog(block_, this, this);
    dialog.DoModal();
}

bool CConfigOtherSettingPage::OnApply() {
    if (!IsModified() || !Setup().settings) return true;
    // At this point block_ already contains what the further dialog changed; the page's own
    // controls are added to it now.
    ReadOtherOptions(ReadControls(), block_);
    ProgramSettings& s = *Setup().settings;
    // A page can be marked modified and still hold the stored values, for instance after a box was
    // ticked and cleared again. Nothing is stored and the host is not called then.
    if (!SameOtherOptions(block_, s.other)) {
        // XOR leaves the bits that differ. It has to be computed before s.other is overwritten,
        // since afterwards both sides are equal.
        const bool trayChanged = ((block_.miscFlag ^ s.other.miscFlag) & kMiscTrayIcon) != 0;
        s.other = block_;
        IOptionsHost* host = Setup().host;
        if (trayChanged && host) {
            host->ShowTrayIcon((block_.miscFlag & kMiscTrayIcon) != 0);
            host->UpdateAcqWatcher();
        }
        s.configChanged = true;
        if (host) host->ApplyDisplaySettings();
    }
    SetModified(false);
    return true;
}

// ---- the further dialog ----

CConfigOtherMoreSettingDlg::CConfigOtherMoreSettingDlg(OtherOptions& block, CConfigOtherSettingPage* page,
                                                       wxWindow* parent)
    : ui::CXTPSkinDialog(kTemplateId, parent), block_(block), page_(page) {}

bool CConfigOtherMoreSettingDlg::IsChecked(uint32_t id) const {
    auto* box = dynamic_cast<wxCheckBox*>(Item(static_cast<int>(id)));
    return box && box->GetValue();
}

void CConfigOtherMoreSettingDlg::SetChecked(uint32_t id, bool on) {
    if (auto* box = dynamic_cast<wxCheckBox*>(Item(static_cast<int>(id)))) box->SetValue(on);
}

bool CConfigOtherMoreSettingDlg::OnInitDialog() {
    ui::CXTPSkinDialog::OnInitDialog();
    // The baseline bit means "off", so its box shows the opposite of the bit, while the EMG box
    // shows its bit directly. With miscFlag 0 the baseline box is ticked and the EMG box is not,
    // the same state that OnDefaults sets.
    SetChecked(kIdBaseline, (block_.miscFlag & kMiscBaselineOff) == 0);
    SetChecked(kIdEmg, (block_.miscFlag & kMiscEmgOn) != 0);
    changed_ = false;
    // The boxes keep their values while hidden, and OnOK still reads them. Hiding must come before
    // CloseFilterBand, which looks for visible controls only.
    for (uint32_t id : {kIdFilterGroup, kIdBaseline, kIdEmg})
        if (wxWindow* w = Item(static_cast<int>(id))) w->Hide();
    CloseFilterBand();
    Window()->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { MarkChanged(); });
    return true;
}

// The filter group was the dialog's top band: hidden, it would leave a blank band above the
// rest, so what lies below it moves up into its place and the dialog loses its height.
void CConfigOtherMoreSettingDlg::CloseFilterBand() {
    wxWindow* group = Item(static_cast<int>(kIdFilterGroup));
    wxWindow* dialog = Window();
    if (!group || !dialog) return;
    const wxRect band = group->GetRect();
    // Finds the top of the highest visible control below the group. With the band at y 10 and that
    // control at y 80 the shift is 70: the control lands at y 10 and the dialog becomes 70 pixels
    // shorter.
    int below = -1;
    for (wxWindow* c : dialog->GetChildren())
        if (c->IsShown() && !c->IsTopLevel() && c->GetPosition().y >= band.GetBottom())
            below = below < 0 ? c->GetPosition().y : std::min(below, c->GetPosition().y);
    if (below < 0) return;
    const int shift = below - band.y;
    if (shift <= 0) return;
    // Hidden controls below the band move as well, so the layout stays consistent.
    for (wxWindow* c : dialog->GetChildren())
        if (!c->IsTopLevel() && c->GetPosition().y >= band.GetBottom()) c->Move(c->GetPosition().x, c->GetPosition().y - shift);
    const wxSize client = dialog->GetClientSize();
    dialog->SetClientSize(client.x, client.y - shift);
    dialog->CentreOnParent();
}

// The page stays marked even if the dialog is then cancelled. Its OnApply compares the blocks and
// finds nothing new in that case.
void CConfigOtherMoreSettingDlg::MarkChanged() {
    if (page_) page_->SetModified(true);
    changed_ = true;
}

// Only the boxes change here; the flags follow when the dialog is confirmed.
void CConfigOtherMoreSettingDlg::OnDefaults() {
    SetChecked(kIdBaseline, true);
    SetChecked(kIdEmg, false);
    MarkChanged();
}

// Registering and removing act immediately, so cancelling the dialog does not undo them.
void CConfigOtherMoreSettingDlg::OnCommand(int id) {
    switch (id) {
        case kIdDefaults: OnDefaults(); break;
        case kIdRegister:
        case kIdRemove:
            // The support library's result used to go unexamined; a failure is now told.
            if (!RunFileAssociationAction(id == int(kIdRegister)))
                ui::AppMessageBox(Window(), ui::LoadResStringCopy(2196), ui::LoadResStringCopy(2008),
                                  ui::MB_OK | ui::MB_ICONWARNING);
            break;
        default: break;
    }
}

void CConfigOtherMoreSettingDlg::OnOK() {
    // Without a change the flags are left exactly as they were, so opening and confirming the
    // dialog has no effect on them.
    if (changed_) {
        ApplyRealtimeFilterBoxes(IsChecked(kIdBaseline), IsChecked(kIdEmg), block_.miscFlag);
        changed_ = false;
    }
    ui::CXTPSkinDialog::OnOK();
}

}  // namespace shell
