/*
 * Runs the dialog that collects a patient's hookup data and writes it to the card. Initialisation
 * reads the card family, offers the recording kinds that suit it, fills the lists and then takes a
 * pending GDT request into the fields. OK gathers the controls into a form, turns that into hookup
 * data, hands it to the session and writes the card files. The family, the name and birth date
 * modes and the shown custom fields are settled during initialisation and relied on again when
 * writing.
 */
#include "card/ui/record_hookup_dlg.h"

#include <wx/datetime.h>
#include <wx/ctrlsub.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <utility>

#include "card/card_preparation.h"
#include "card/card_session.h"
#include "card/gdt_record.h"
#include "card/patient_page_logic.h"
#include "card/entry_rules.h"
#include "card/ui/card_window_services.h"
#include "card/ui/gdt_fields.h"
#include "core/debuglog.h"
#include "records/record_texts.h"
#include "kit/date_time_picker.h"
#include "kit/wx_text.h"
#include "ui/res_string.h"
#include "ui/tq_combo_box.h"

namespace card::ui {

namespace {
using ::ui::LoadResStringCopy;

constexpr uint32_t kDisplaySplitNames = 0x80, kDisplayBirthDate = 0x100;
constexpr std::array<uint32_t, 10> kCustomLabels = {1262, 1263, 5136, 5137, 5138, 1265, 1266, 1267, 1268, 1269};

// Missing settings count as no display flags, which gives a single name field and no birth date.
uint32_t DisplayFlag(const ProgramSettings* s) { return s && s->misc ? s->misc->displayFlag : 0; }

kit::DateTimePicker* Picker(wxWindow* w) { return dynamic_cast<kit::DateTimePicker*>(w); }

// Gives Unix seconds, or 0 when the control is no picker or holds no valid date.
int64_t PickerTime(wxWindow* w) {
    auto* p = Picker(w);
    const wxDateTime t = p ? p->GetValue() : wxDateTime();
    return t.IsValid() ? int64_t(t.GetTicks()) : 0;
}
}  // namespace

CRecordHookupDlg::CRecordHookupDlg(wxWindow* parent, CardSession& session)
    : CXTPSkinDialog(kTemplate, parent), session_(session) {}

kit::ControlFactory CRecordHookupDlg::Factory() {
    return [](wxWindow* parent, const kit::DialogItem& item, const wxRect& r) -> wxWindow* {
        if (item.id != kSex && item.id != kAgeUnit) return nullptr;
        auto* combo = new ::ui::CTQComboBox();
        return combo->SubclassTemplateItem(parent, item, r);
    };
}

void CRecordHookupDlg::RegisterMessages(kit::MessageTarget& target) {
    target.On(kit::kMsg1153, [this](uintptr_t code, intptr_t text) {
        if (code == 4 && text) {
            // The text is copied into the member string, so the sender's buffer need not outlive
            // the message. It has to end with a null character.
            gdtPath_ = reinterpret_cast<const char16_t*>(text);
            FillHookupFromGdt();
        }
        return intptr_t(0);
    });
}

void CRecordHookupDlg::OnInitDialogHook() {
    const auto& services = GetCardWindowServices();
    const uint32_t display = DisplayFlag(services.settings);
    splitNames_ = display & kDisplaySplitNames;
    birthDateMode_ = display & kDisplayBirthDate;
    if (splitNames_) {
        Item(kName)->Hide();
        for (int id : {kFirstName, kLastName}) Item(id)->Show();
        // The patient view's own words for the two parts, once it has been set up.
        const RecordDisplayStrings& texts = GetRecordDisplayStrings();
        static_cast<wxTextCtrl*>(Item(kFirstName))->SetHint(kit::ToWx(texts.firstNameHeading));
        static_cast<wxTextCtrl*>(Item(kLastName))->SetHint(kit::ToWx(texts.lastNameHeading));
    }
    if (birthDateMode_) {
        // The record time is passed as a callback, so a time the user changes later is seen when
        // it is asked for again.
        birth_.Attach(Item(kBirthDate), Item(kAge), Item(kAgeUnit),
                      [this] { return OleDate::FromUnixLocal(PickerTime(Item(kRecordTime))); });
        Item(kBirthDate)->Show();
        Item(kBirthDateLabel)->Show();
    }
    result_ = false;
    errorCode_ = 0;
    int32_t family = -1;
    if (!session_.GetCardFamily(family)) {
        DebugPrintf(u"Hookup ReadCard Fail!");
        // An unreadable card goes on as family -1: SetUpKinds asks the session for no flags, and
        // WriteHookupToCard refuses to write.
        family = -1;
    }
    family_ = family;
    SetUpKinds();
    if (family_ < 0 || family_ > 2) {
        // For a family outside 0 to 2 the set-up ends here. The lists stay unfilled and no GDT
        // request is taken, but the opened callback is still told.
        if (opened) opened(Ref());
        return;
    }

    ListComboAdapter paceModes(Item(kPaceMode));
    FillListCombo(paceModes, services.settings ? services.settings->paceModes : std::vector<std::u16string>{}, {});
    SetChecked(Item(kPaceOff), true);
    ShowPaceModes(false);
    // A click on either button shows or hides the mode list.
    Window()->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == kPaceOff || e.GetId() == kPaceOn) OnCommand(e.GetId());
        else e.Skip();
    });

    if (auto* p = Picker(Item(kRecordTime))) {
        p->SetFormat(::ui::GetDateTimeFormatString(8));
        // The proposed start lies two and a half minutes ahead: opened at 10:00:00, the dialog
        // shows 10:02:30.
        p->SetValue(wxDateTime::Now() + wxTimeSpan::Seconds(150));
    }
    if (auto* model = dynamic_cast<wxItemContainer*>(Item(kModel)); model && services.settings)
        for (const auto& s : services.settings->recorderSeries) model->Append(kit::ToWx(s));
    if (auto* unit = dynamic_cast<::ui::CTQComboBox*>(Item(kAgeUnit))) {
        unit->SetTextOffsetPercent(10, 0);
        // The position in this list is what WriteHookupToCard stores as the age unit, so the order
        // matters: 0 to 3 are the four texts and 4 is the blank entry.
        for (uint32_t id : {492u, 493u, 494u, 495u}) unit->Append(kit::ToWx(LoadResStringCopy(id)));
        unit->Append(" ");
        unit->SetSelection(0);
    }
    if (auto* sex = dynamic_cast<::ui::CTQComboBox*>(Item(kSex))) {
        sex->SetTextOffsetPercent(20, 0);
        // Here too the position is the stored value, and TakeGdtIntoFields selects by the same
        // number. Reordering the texts would change the meaning of both.
        for (uint32_t id : {108u, 109u, 110u}) sex->Append(kit::ToWx(LoadResStringCopy(id)));
        sex->SetSelection(kSexUnknown);
    }
    SetUpCustomFields();
    Item(kGdtImport)->Show(services.gdtEnabled);
    // This comes after the defaults are set, since the steps above would otherwise overwrite the
    // record time and the sex taken from the request.
    FillHookupFromGdt();
    // Ended before it shows (see OnInitDialog): nobody may hand it a request.
    if (handedUnread_) return;
    if (opened) opened(Ref());
}

bool CRecordHookupDlg::OnInitDialog() {
    // The base call has to come first: handedUnread_ gets its value from the GDT fill during
    // initialisation.
    const bool ready = CXTPSkinDialog::OnInitDialog();
    // A request the polling handed over that changed since it was read (or is being written
    // to while this reads it) opens no dialog with empty fields: it stays for the polling's
    // next look, which hands it over whole.
    if (handedUnread_) EndDialog(IDCANCEL);
    return ready;
}

void CRecordHookupDlg::SetUpKinds() {
    uint16_t type = 0;
    // The recorder type is asked for on three-channel cards alone, and a failed read counts as not
    // being type three.
    recorderTypeThree_ = family_ == kFamilyThreeChannel && session_.GetRecorderType(type) && type == 3;
    const uint32_t flags = family_ >= 0 ? session_.GetParameterFlags() : 0;
    const HookupKindOffer offer = OfferedHookupKinds(family_, recorderTypeThree_, flags);
    // A negative kind means there is nothing to offer, and the buttons keep their template state.
    if (offer.checkedKind < 0) return;
    // Every kind button is hidden until the offer shows it; area cards move 1195 and 1197
    // up into the places of the two-channel buttons.
    const int top1194 = Item(kKind2x24)->GetPosition().y, top1196 = Item(kKind2x48)->GetPosition().y;
    // All positions are noted before the first Move, because the moves below would change the
    // values they are worked out from.
    const int top1195 = Item(kKind3x24)->GetPosition().y, top1197 = Item(kKind3x48)->GetPosition().y;
    const int left = Item(kKind2x24)->GetPosition().x;
    for (int id : {kKind2x24, kKind2x48, kKind3x24, kKind3x48, kKindLong, kKind12x24, kKind12x48}) Item(id)->Hide();
    if (offer.spread) {
        const int ids[] = {kKind2x48, kKind3x24, kKind3x48, kKindLong};
        // Spaces the four buttons evenly below the first, with the last one at the old place of
        // 1197. With tops of 20 and 80 they land at 35, 50, 65 and 80.
        for (int k = 0; k < 4; ++k) Item(ids[k])->Move(left, top1194 + (k + 1) * (top1197 - top1194) / 4);
    } else if (family_ == kFamilyArea) {
        Item(kKind3x24)->Move(left, top1194);
        Item(kKind3x48)->Move(left, top1196);
        Item(kKindLong)->Move(left, top1195);
    }
    (void)top1197;
    for (const HookupKindOption& o : offer.options) {
        wxWindow* w = Item(o.control);
        w->Show();
        w->Enable(o.enabled);
        // A label id of 0 keeps the template's text.
        if (o.labelId) w->SetLabel(kit::ToWx(LoadResStringCopy(o.labelId)));
        if (o.kind == offer.checkedKind) SetChecked(w, true);
    }
}

// Names the custom fields from the settings and hides those without a name. customShown_ remembers
// the outcome, so that WriteHookupToCard reads the same fields the user saw.
void CRecordHookupDlg::SetUpCustomFields() {
    const auto* settings = GetCardWindowServices().settings;
    int lastShown = -1;
    for (int i = 0; i < 10; ++i) {
        const std::u16string name = settings ? settings->custom.recFields[i] : std::u16string();
        customShown_[i] = !name.empty();
        wxWindow* label = Item(int(kCustomLabels[i]));
        label->SetLabel(kit::ToWx(name));
        label->Show(customShown_[i]);
        Item(kCustomFieldControls[i])->Show(customShown_[i]);
        if (customShown_[i]) lastShown = i;
    }
    if (customShown_[9]) return;
    // The remarks take the room the unused fields leave, keeping their bottom edge.
    const int follow = std::min(lastShown + 1, 9);
    // This is the row after the last shown field, so a gap between shown fields stays open. With
    // fields 0 and 2 named it is row 3, and with none named it is row 0.
    const wxRect field = Item(kCustomFieldControls[follow])->GetRect();
    wxWindow* remarks = Item(kRemarks);
    const wxRect r = remarks->GetRect();
    const int top = field.GetBottom() + 1;
    // The remarks are only ever made taller; if the new top is not higher than the present one,
    // nothing moves.
    if (top >= r.y) return;
    // With the remarks at y 300, 100 high, and a new top of 240, the height becomes 399 + 1 - 240
    // = 160 and the bottom edge stays at 399.
    remarks->SetSize(r.x, top, r.width, r.GetBottom() + 1 - top);
    wxWindow* label = Item(kRemarksLabel);
    // The label goes up by the same distance as the top edge, 60 in that example, and so keeps its
    // place relative to the box.
    label->Move(label->GetPosition().x, label->GetPosition().y - (r.y - top));
}

void CRecordHookupDlg::ShowPaceModes(bool on) { Item(kPaceMode)->Show(on); }

void CRecordHookupDlg::OnCommand(int id) {
    switch (id) {
        case kOk:
            // The dialog closes with IDOK even if the write fails; result_ carries the outcome and
            // errorCode_ the error from the file writing.
            result_ = WriteHookupToCard();
            EndDialog(IDOK);
            break;
        case kCancel: EndDialog(IDCANCEL); break;
        case kPaceOff: ShowPaceModes(false); break;
        case kPaceOn: ShowPaceModes(true); break;
        case kGdtImport: FillHookupFromGdt(); break;
        default: break;
    }
}

// Collects the controls into a form, builds the hookup data and writes it. On failure it returns
// false with the summary and patient id cleared, so that no texts of an earlier attempt remain.
bool CRecordHookupDlg::WriteHookupToCard() {
    const auto& services = GetCardWindowServices();
    HookupForm form;
    form.family = family_;
    form.recorderTypeThree = recorderTypeThree_;
    const std::pair<int, int> kinds[] = {
        {kKind2x24, 0}, {kKind2x48, 1}, {kKind3x24, 2}, {kKind3x48, 3}, {kKindLong, 4}, {kKind12x24, 5}, {kKind12x48, 6}};
    int checked = -1;
    // A hidden button may still be checked from the template, so it counts only if it is shown as
    // well.
    for (auto [control, kind] : kinds)
        if (Item(control)->IsShown() && IsChecked(Item(control))) checked = control;
    if (checked >= 0) {
        // Area cards reuse three of the buttons for kinds of their own, 7, 8 and 9, instead of the
        // numbers in the table above.
        if (family_ == kFamilyArea) form.kind = checked == kKind3x24 ? 7 : checked == kKind3x48 ? 8 : checked == kKindLong ? 9 : -1;
        else
            for (auto [control, kind] : kinds)
                if (control == checked) form.kind = kind;
    }
    // Neither button being checked gives -1, which is kept apart from pacemaker off.
    form.pacemakerMode = IsChecked(Item(kPaceOff)) ? 0 : IsChecked(Item(kPaceOn)) ? 1 : -1;
    if (form.pacemakerMode == 1) {
        ListComboAdapter modes(Item(kPaceMode));
        if (services.settings) GetListComboSelection(form.paceModeText, services.settings->paceModes, modes);
    }
    form.splitNames = splitNames_;
    form.name = WindowText(Item(kName));
    form.firstName = WindowText(Item(kFirstName));
    form.lastName = WindowText(Item(kLastName));
    form.birthDateMode = birthDateMode_;
    form.birthDate = birthDateMode_ ? birth_.PickerDate() : OleDate::Invalid();
    form.ageUnit = Selection(Item(kAgeUnit));
    form.sex = Selection(Item(kSex));
    form.age = WindowText(Item(kAge));
    form.model = WindowText(Item(kModel));
    form.patientNumber = WindowText(Item(kNumber));
    form.bedNumber = WindowText(Item(kBed));
    form.remarks = WindowText(Item(kRemarks));
    form.recordTime = PickerTime(Item(kRecordTime));
    // Hidden fields are passed over, so their entries in the form stay as constructed.
    for (int i = 0; i < 10; ++i)
        if (customShown_[i]) form.custom[i] = WindowText(Item(kCustomFieldControls[i]));
    HookupData data;
    if (family_ < 0 || !BuildHookupData(form, data)) {
        summary_.clear();
        patientId_.clear();
        return false;
    }
    // The session must hold the new data before WriteAllCardFiles, which is given nothing but the
    // session and the place for the error code.
    session_.SetHookupData(data, services.settings ? services.settings->other.miscFlag : 0);
    const bool ok = WriteAllCardFiles(session_, &errorCode_);
    if (!ok) {
        summary_.clear();
        patientId_.clear();
        return false;
    }
    patientId_ = data.patientId;
    summary_ = HookupSummary(WindowText(Item(checked)), form.pacemakerMode, patientId_, form.recordTime);
    return true;
}

void CRecordHookupDlg::FillHookupFromGdt() {
    // The identity is good for one attempt. It is moved out first, so a later fill, such as one
    // from the import button, runs without it.
    const std::optional<GdtFileIdentity> handed = std::exchange(handed_, std::nullopt);
    const GdtTake taken = TakeGdtIntoFields(gdtPath_, handed ? &*handed : nullptr, splitNames_,
                                            [this](int id) { return Item(id); }, birthDateMode_ ? &birth_ : nullptr);
    // Without an identity TakeGdtIntoFields does not return NotWhole, so such a fill also resets
    // this flag.
    handedUnread_ = taken == GdtTake::NotWhole;
}

}  // namespace card::ui
