/*
 * Builds a search form from a dialog template, turns its state into search criteria and hands them
 * to the callback given at construction. Create loads the form, swaps two template controls for
 * date pickers, sets the defaults and binds the events, so it has to succeed before the other
 * methods have controls to work on. The find button and Enter both lead to RunSearch, which reads
 * the form afresh on each search.
 */
#include "shell/ui/lookup_record_pane.h"

#include <wx/button.h>
#include <wx/checkbox.h>

#include <algorithm>
#include <wx/textctrl.h>

#include "card/ui/card_window_services.h"
#include "kit/dialog_builder.h"
#include "kit/kit_calls.h"
#include "kit/wx_text.h"
#include "os/clock.h"
#include "os/text.h"
#include "settings/shortcuts.h"
#include "settings/vk_keys.h"
#include "ui/res_string.h"
#include "ui/theme.h"

namespace shell {

using namespace lookup_id;

namespace {
constexpr int64_t kDefaultRangeSeconds = 2592000;  // 30 days
constexpr int kBrowseCommand = 132;
constexpr uint32_t kBrowseSlot = 11;
constexpr int kPickerFormat = 8;
constexpr int kMinPaneHeight = 120;
constexpr uint16_t kFindIcon = 143;
constexpr int kFindIconSize = 32;

// The last second of the local day that holds `t`.
int64_t EndOfDay(int64_t t) {
    // Works on local calendar fields, so 10:15:00 becomes 23:59:59 of the same date by the local
    // clock.
    std::tm local = os::LocalTime(t);
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    return os::FromLocalTime(local);
}
}  // namespace

CDateTimePicker::CDateTimePicker(wxWindow* parent, int id, const wxRect& rect)
    : kit::DateTimePicker(parent, id, rect, 0) {
    SetFormat(ui::GetDateTimeFormatString(kPickerFormat));
}

int64_t CDateTimePicker::GetTime() const {
    const wxDateTime t = GetValue();
    // A picker without a valid date reads as 0, and RunSearch passes that on unchanged.
    return t.IsValid() ? static_cast<int64_t>(t.GetTicks()) : 0;
}

void CDateTimePicker::SetTime(int64_t unixTime) { SetValue(wxDateTime(static_cast<time_t>(unixTime))); }

CLookUpRecordPane::CLookUpRecordPane(std::function<void(const RecordSearchCriteria&)> search)
    : search_(std::move(search)) {}

bool CLookUpRecordPane::Create(wxWindow* parent) {
    kit::DialogTemplate tmpl;
    // The template is loaded before the window is made, so a missing one leaves no half-built pane
    // behind.
    if (!kit::LoadDialogTemplate(kit::ResName(static_cast<uint16_t>(kTemplate)), tmpl)) return false;
    if (!wxScrolled<wxPanel>::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxTAB_TRAVERSAL | wxBORDER_NONE | wxVSCROLL))
        return false;
    kit::BuildForm(*this, tmpl, {});
    // Read right after the form is built and before the dock resizes the pane. It becomes the
    // scrollable area, so the lower controls stay reachable when the pane is made shorter.
    const wxSize form = GetClientSize();
    SetVirtualSize(form);
    SetScrollRate(0, 10);
    // The dock keeps the form's width; its height is what the frame leaves.
    SetMinSize(wxSize(form.x, kMinPaneHeight));
    // The pickers take the place the template gives them.
    auto replace = [this](int id) {
        // Used when the template has no such control, so both pickers exist either way. The old
        // control's place is read before Destroy, and the picker then takes over its id, by which
        // FindWindow reaches it later.
        wxRect rect(0, 0, 160, 24);
        if (wxWindow* w = kit::FindControl(*this, static_cast<uint32_t>(id))) {
            rect = w->GetRect();
            w->Destroy();
        }
        return new CDateTimePicker(this, id, rect);
    };
    from_ = replace(kFrom);
    to_ = replace(kTo);

    // The defaults agree with each other: every field box is on and so is the box for all.
    SetFieldChecks(true);
    SetChecked(kCheckAll, true);
    const int64_t now = os::NowUnix();
    from_->SetTime(now - kDefaultRangeSeconds);
    to_->SetTime(now);
    // The range fields start hidden; OnTimeRange shows them and enlarges the group around them.
    for (int id : {kFrom, kTo, kFromLabel, kToLabel})
        if (wxWindow* w = FindWindow(id)) w->Hide();
    ApplyColors();
    // Bound after the defaults were set. From the first change seen here on, RunSearch leaves the
    // end of the range alone.
    to_->Bind(kit::EVT_KIT_DATETIME_CHANGED, [this](wxCommandEvent& e) {
        toChosen_ = true;
        e.Skip();
    });

    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        switch (e.GetId()) {
            case kCheckAll: OnCheckAll(); break;
            case kCheckNone: OnCheckNone(); break;
            case kTimeRange: OnTimeRange(); break;
            default: e.Skip();
        }
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        // Enter and Esc reach the pane as buttons 1 and 2 and must not close anything.
        if (e.GetId() == kFindButton) RunSearch();
        else if (e.GetId() != wxID_OK && e.GetId() != wxID_CANCEL) e.Skip();
    });
    // The hook sees a key before the focused control does. Skipping the keys not handled here is
    // what keeps typing in the keyword field possible.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (!HandleKey(e.GetKeyCode(), e.ControlDown(), e.AltDown(), e.ShiftDown())) e.Skip();
    });
    return true;
}

bool CLookUpRecordPane::Checked(int id) const {
    // The cast covers both a missing control and one of another type. Either reads as unchecked,
    // so a box that the template lacks adds no criterion.
    auto* box = dynamic_cast<wxCheckBox*>(FindWindow(id));
    return box && box->GetValue();
}

void CLookUpRecordPane::SetChecked(int id, bool on) {
    // In wxWidgets SetValue sends no checkbox event, so the handlers for all and none can clear
    // each other's box without starting a loop.
    if (auto* box = dynamic_cast<wxCheckBox*>(FindWindow(id))) box->SetValue(on);
}

void CLookUpRecordPane::SetFieldChecks(bool on) {
    for (int id : kFieldBoxes) SetChecked(id, on);
}

void CLookUpRecordPane::OnCheckAll() {
    SetChecked(kCheckNone, false);
    SetFieldChecks(true);
}

void CLookUpRecordPane::OnCheckNone() {
    SetChecked(kCheckAll, false);
    SetFieldChecks(false);
}

void CLookUpRecordPane::OnTimeRange() {
    const bool on = Checked(kTimeRange);
    for (int id : {kFrom, kTo, kFromLabel, kToLabel})
        if (wxWindow* w = FindWindow(id)) w->Show(on);
    if (wxWindow* group = FindWindow(kFieldGroup)) {
        wxSize size = group->GetSize();
        // The height moves by a relative step, so this must run once per toggle. A second call
        // with the box still on would enlarge the group twice.
        size.y += on ? kGroupGrowth : -kGroupGrowth;
        group->SetSize(size);
    }
    Refresh();
}

void CLookUpRecordPane::ApplyColors() {
    const uint32_t argb = ui::GetThemeColor(ui::kThemePaneBkgnd);
    // Takes the colour apart from ARGB and drops the alpha: 0xFF336699 gives 51, 102, 153.
    const wxColour pane((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    SetBackgroundColour(pane);
    // The find button shows the magnifier beside its caption, on the pane's colour.
    if (auto* find = dynamic_cast<wxButton*>(FindWindow(kFindButton))) {
        // The picture is set only once, so this method can be called again when the colours
        // change.
        if (!find->GetBitmap().IsOk()) {
            const wxBitmap picture = card::ui::IconBitmap(kFindIcon, kFindIconSize);
            if (picture.IsOk()) find->SetBitmap(picture, wxLEFT);
        }
        find->SetBackgroundColour(pane);
        // The template's button is sized for its caption alone.
        const wxSize best = find->GetBestSize(), now = find->GetSize();
        // The button only grows, each side by itself: a best size of 90 by 30 on a button of 75 by
        // 40 gives 90 by 40.
        if (best.x > now.x || best.y > now.y) find->SetSize(std::max(best.x, now.x), std::max(best.y, now.y));
    }
    Refresh();
}

void CLookUpRecordPane::RunSearch() {
    // The criteria are a member filled in place. Without a keyword field on the form, the keyword
    // of the last search stays.
    RecordSearchCriteria& c = criteria_;
    if (auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(kKeyword)))
        c.keyword = kit::FromWx(edit->GetValue());
    c.withinResults = Checked(kWithinResults);
    c.name = Checked(kName);
    c.sex = Checked(kSex);
    c.recordInfo = Checked(kRecordInfo);
    c.patientNumber = Checked(kPatientNumber);
    c.recordNumber = Checked(kRecordNumber);
    c.age = Checked(kAge);
    c.diagnosis = Checked(kDiagnosis);
    c.physician = Checked(kPhysician);
    c.recorderModel = Checked(kRecorderModel);
    c.otherInfo = Checked(kOtherInfo);
    c.caseSensitive = Checked(kCaseSensitive);
    c.pacemakerOnly = Checked(kPacemakerOnly);
    c.timeRange = Checked(kTimeRange);
    // Until the user picks an end, the range ends with the day of the search: records acquired
    // while the pane stays open still fall inside it, also one whose recording was hooked up
    // to start later today.
    if (to_ && !toChosen_) to_->SetTime(EndOfDay(os::NowUnix()));
    // Both times are filled in even when the range box is off, so only c.timeRange tells whether
    // the user asked for a range.
    c.from = from_ ? from_->GetTime() : 0;
    c.to = to_ ? to_->GetTime() : 0;
    // Calling an empty std::function would throw, so a pane made without a callback just collects
    // the criteria.
    if (search_) search_(c);
}

void CLookUpRecordPane::FocusKeyword() {
    if (wxWindow* keyword = FindWindow(kKeyword)) keyword->SetFocus();
}

// True means the key is used up and the hook does not pass it on.
bool CLookUpRecordPane::HandleKey(int keyCode, bool ctrl, bool alt, bool shift) {
    // Enter searches from any control in the pane and with any modifier keys held.
    if (keyCode == WXK_RETURN || keyCode == WXK_NUMPAD_ENTER) {
        RunSearch();
        return true;
    }
    // Escape is swallowed here, so it does not reach a window that might close on it.
    if (keyCode == WXK_ESCAPE) return true;
    const uint32_t vkey = vk::FromKitKeyCode(keyCode);
    // Looked up on each key press, so a change in the active shortcut table takes effect without
    // rebuilding the pane.
    const ShortcutEntry browse = GetShortcutEntry(ActiveShortcutTable(), kBrowseSlot);
    // A key code that converts to 0 is not compared at all, so it cannot match a shortcut entry
    // whose key is 0.
    if (vkey != 0 && MatchShortcut(ShortcutKey{vkey, ctrl, alt, shift}, browse)) {
        // Queued rather than sent, so the command runs after this key event has been dealt with;
        // wxQueueEvent takes ownership of the event. Without a frame window the shortcut is still
        // used up.
        if (frameWindow_) wxQueueEvent(frameWindow_, new wxCommandEvent(wxEVT_MENU, kBrowseCommand));
        return true;
    }
    return false;
}

}  // namespace shell
