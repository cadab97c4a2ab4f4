/*
 * Runs the wizard page that collects patient and recording details before a card's recording is
 * imported. On opening, FillFromCard loads the card's record and patient file into the controls,
 * the configured entry rules are applied to them, and a GDT file may then supply fields. On Next
 * the entries are checked, the record and its analysis configuration are prepared, and the results
 * are handed to the property sheet. Next relies on hookup_, cardRecord_, rules_, customShown_ and
 * formatCode_ as the opening left them, so a failed opening sets the sheet's abort flag.
 */
#include <wx/ctrlsub.h>
#include <wx/textctrl.h>

#include <utility>

#include "card/acquisition_plan.h"
#include "card/acquisition_record_prep.h"
#include "card/card_preparation.h"
#include "card/card_session.h"
#include "card/gdt_record.h"
#include "card/patient_page_logic.h"
#include "card/ui/acquire_property_sheet.h"
#include "card/ui/card_window_services.h"
#include "card/ui/gdt_fields.h"
#include "kit/date_time_picker.h"
#include "kit/dialog_builder.h"
#include "core/file.h"
#include "kit/key_state.h"
#include "kit/wx_text.h"
#include "records/record_files.h"
#include "ui/app_message_box.h"
#include "ui/res_string.h"
#include "ui/simple_statics.h"

namespace card::ui {

namespace {
using ::ui::LoadResStringCopy;
// The first two bits are tested in misc->displayFlag and the third in misc->otherFlag, so they
// belong to two different words and must not be combined.
constexpr uint32_t kDisplaySplitNames = 0x80, kDisplayBirthDate = 0x100, kOtherKeepPlannedTime = 0x200;
// Entry i is the caption of kCustomFieldControls[i] and takes customFieldNames[i], so the order
// matters. The ids skip 1264, which moves together with the remarks box instead.
constexpr std::array<uint32_t, 10> kCustomLabels = {1262, 1263, 5136, 5137, 5138, 1265, 1266, 1267, 1268, 1269};
constexpr uint32_t kCaptionAnalysisStandard = 45927;

// Gives null both for a missing control and for one of another type, so callers test the result
// before using it.
kit::DateTimePicker* Picker(wxWindow* w) { return dynamic_cast<kit::DateTimePicker*>(w); }
}  // namespace

// The page's controls as the entry rules address them.
class CAcquirePTInfoDlg::Fields : public IEntryFields {
public:
    // Keeps only a reference to the page, so an instance must not outlive it. The methods here
    // create one on the stack for the calls at hand.
    explicit Fields(const CAcquirePTInfoDlg& page) : page_(page) {}
    // IsShown reports the control's own flag and not that of its parents, so the answer is right
    // even while the page itself is not on screen yet.
    bool IsVisible(int c) const override { return page_.Item(c) && page_.Item(c)->IsShown(); }
    std::u16string Text(int c) const override { return WindowText(page_.Item(c)); }
    void SetText(int c, std::u16string_view t) override { SetWindowText(page_.Item(c), std::u16string(t)); }
    int Selection(int c) const override { return ui::Selection(page_.Item(c)); }
    void SetSelection(int c, int i) override { ui::SetSelection(page_.Item(c), i); }
    OleDate Date(int c) const override {
        auto* p = Picker(page_.Item(c));
        // A control that is missing or is no picker reads the same as a blank picker.
        return p ? ToOleDate(p->GetValue()) : OleDate::Invalid();
    }
    std::u16string LabelText(int id) const override { return WindowText(page_.Item(id)); }
    void SetLabelText(int id, std::u16string_view t) override {
        if (wxWindow* w = page_.Item(id)) w->SetLabel(kit::ToWx(t));
    }

private:
    const CAcquirePTInfoDlg& page_;
};

CAcquirePTInfoDlg::CAcquirePTInfoDlg(CardSession& session) : KitPropertyPage(kTemplate), session_(session) {}

kit::ControlFactory CAcquirePTInfoDlg::Factory() {
    // The analysis-standard caption is drawn over the page's own background.
    return [](wxWindow* parent, const kit::DialogItem& item, const wxRect& r) -> wxWindow* {
        if (item.id != kCaptionAnalysisStandard) return nullptr;
        // A dialog item's title may be an ordinal instead of text; the caption is then created
        // empty.
        const bool titled = item.title.present && !item.title.value.IsOrdinal();
        auto* caption = new ::ui::CSimpleStatic();
        caption->Create(parent, kit::WindowIdOf(item.id), r, titled ? kit::ToWx(item.title.value.text) : wxString());
        return caption;
    };
}
CAcquirePTInfoDlg::~CAcquirePTInfoDlg() = default;

void CAcquirePTInfoDlg::RegisterMessages(kit::MessageTarget& target) {
    target.On(kit::kMsg1153, [this](uintptr_t code, intptr_t text) {
        // Other codes, a null text and a page that is not showing are ignored, and the reply is 0
        // in those cases too.
        if (code == 4 && text && Window() && Window()->IsShown()) {
            // The parameter carries the address of UTF-16 text, which has to stay valid while the
            // message is handled.
            gdtPath_ = reinterpret_cast<const char16_t*>(text);
            ImportGdtFile();
        }
        return intptr_t(0);
    });
}

// The lists are filled before FillFromCard runs, because SetSelection clears the selection when an
// index lies beyond the entries present. Returns true on failure as well; the failure is told
// through the sheet's abort flag.
bool CAcquirePTInfoDlg::OnInitDialog() {
    const auto& services = GetCardWindowServices();
    const ProgramSettings* settings = services.settings;
    startFromRecorder_ = false;
    if (auto* p = Picker(Item(kCtlRecordTime))) p->SetFormat(::ui::GetDateTimeFormatString(8));
    if (auto* age = dynamic_cast<wxTextCtrl*>(Item(kCtlAge))) age->SetMaxLength(3);
    auto fill = [&](int id, const std::vector<std::u16string>& list) {
        if (auto* items = dynamic_cast<wxItemContainer*>(Item(id)))
            for (const auto& s : list) items->Append(kit::ToWx(s));
    };
    if (settings) {
        fill(kCtlRecorder, settings->recorderSeries);
        fill(kCtlDoctor, settings->doctorNames);
    }
    // The position in this list is the unit's value: PageFieldsFromPatientFile supplies it as an
    // index and PrepareRecord reads it back as one. Index 4 is the blank entry, so a new unit must
    // not be put in between.
    fill(kCtlAgeUnit, {LoadResStringCopy(492), LoadResStringCopy(493), LoadResStringCopy(494), LoadResStringCopy(495), u" "});
    fill(kCtlSex, {LoadResStringCopy(108), LoadResStringCopy(109), LoadResStringCopy(110)});
    // Stands in when there are no settings. It has to be a named object because the schemes
    // reference below may be bound to it.
    const ConfigSchemeSet noSchemes;
    const ConfigSchemeSet& schemes = settings ? settings->schemes : noSchemes;
    fill(kCtlStandard, AnalysisStandardNames(schemes));
    SetSelection(Item(kCtlStandard), DefaultAnalysisStandard(schemes));
    // NotchChoice receives the index of this list on Next: 1 is 50Hz and 2 is 60Hz.
    fill(kNotch, {LoadResStringCopy(461), u"50Hz", u"60Hz"});
    // Index 1 is the entry that Next takes as the baseline filter being on.
    fill(kBaseline, {LoadResStringCopy(461), LoadResStringCopy(462)});
    Item(kGdtImport)->Show(services.gdtEnabled);
    if (!FillFromCard()) {
        ::ui::AppMessageBox(Window(), LoadResStringCopy(kStrCardReadError), LoadResStringCopy(kCaptionError),
                            ::ui::MB_ICONERROR);
        if (auto* sheet = dynamic_cast<CAcquirePropertySheet*>(Sheet())) sheet->abort = true;
        return true;
    }
    // The rules can be applied only now: FillFromCard parsed them and decided which controls are
    // shown.
    Fields fields(*this);
    ApplyEntryRules(rules_, ruleOptions_, fields);
    ImportGdtFile();
    if (handedUnread_) {
        // A request the polling handed over that changed since it was read (or is being
        // written to while this reads it) opens no wizard with empty fields: it stays for the
        // polling's next look, which hands it over whole.
        if (auto* sheet = dynamic_cast<CAcquirePropertySheet*>(Sheet())) sheet->abort = true;
        return true;
    }
    // Taken after the card and the GDT file have both been read, so the check on Next gets the
    // time the user first saw on the page.
    if (auto* p = Picker(Item(kCtlRecordTime))) dateState_.initialRecordTime = ToOleDate(p->GetValue());
    dateState_.startFromRecorder = startFromRecorder_;
    return true;
}

// Loads the card's data into the page and returns false when the card record or the patient file
// cannot be read. Settings may be null throughout, and each use then falls back to a default.
bool CAcquirePTInfoDlg::FillFromCard() {
    const auto& services = GetCardWindowServices();
    const ProgramSettings* settings = services.settings;
    // Zeroed first, so the bytes read later at offsets 120 and 409 are defined and inside the
    // buffer.
    cardRecord_.assign(512, 0);
    bool read = false;
    // A file card supplies its log record and an area card its info record. Any other kind leaves
    // read false and ends the fill.
    if (session_.kind == kFileCard) read = session_.HasDrive() && session_.ReadLogRecord(cardRecord_.data());
    else if (session_.IsAreaCard()) read = session_.CopyCardInfoRecord(cardRecord_.data());
    if (!read) return false;

    const uint32_t display = settings && settings->misc ? settings->misc->displayFlag : 0;
    // A display flag of 0x180 turns on both options, 0x100 only the birth date. Both must be set
    // before ParseEntryRules, which takes ruleOptions_.
    ruleOptions_.twoBoxNames = display & kDisplaySplitNames;
    ruleOptions_.birthDateMode = display & kDisplayBirthDate;
    if (settings) ruleOptions_.customFieldNames = settings->custom.recFields;
    rules_ = ParseEntryRules(settings && settings->misc ? settings->misc->GetEntryRuleText() : std::u16string(),
                             ruleOptions_);
    // Kept for Next, so that PrepareRecord collects exactly the fields that were shown here.
    customShown_ = ShownCustomFields(ruleOptions_.customFieldNames, rules_);
    for (int i = 0; i < 10; ++i) {
        Item(int(kCustomLabels[i]))->SetLabel(kit::ToWx(ruleOptions_.customFieldNames[i]));
        Item(int(kCustomLabels[i]))->Show(customShown_[i]);
        Item(kCustomFieldControls[i])->Show(customShown_[i]);
    }
    {
        Fields fields(*this);
        // Runs after the loop above, which would otherwise write the configured names over any
        // label set here.
        LabelWeightHeightFields(rules_, fields);
    }
    // A negative row means that there is no free row and the remarks stay where the template put
    // them.
    if (const int row = RemarksRow(customShown_); row >= 0) {
        // The remarks take the row of the first unused field and the room below it.
        const wxRect label = Item(int(kCustomLabels[row]))->GetRect();
        const wxRect field = Item(kCustomFieldControls[row])->GetRect();
        wxWindow* remarks = Item(kCtlRemarks);
        const wxRect r = remarks->GetRect();
        Item(1264)->Move(Item(1264)->GetPosition().x, label.y);
        // The top moves up while the bottom edge stays. GetBottom is the last row inside, hence
        // the 1: a box at y 300 with height 60 has its bottom at 359, and moved to y 200 it gets
        // 359 + 1 - 200 = 160.
        remarks->SetSize(r.x, field.y, r.width, r.GetBottom() + 1 - field.y);
    }

    // Ctrl held while the page opens reads an area card's patient file even where the card
    // stands its own id in for it.
    if (!ReadAllCardFile(session_, kit::KitIsCtrlKeyDown())) return false;
    hookup_ = session_.hookup;
    // With bit 0 set, the value in the patient file replaces the mode from the recorder settings.
    // This has to come before the pacemaker controls and the summary are worked out, and Next
    // starts from the same value.
    if (hookup_.patient.flags & 1) hookup_.settings.pacemakerMode = hookup_.patient.value;

    const bool area = session_.IsAreaCard();
    // Byte 409 is taken from an area card's info record only; a file card passes 0.
    const PacemakerControls pace = PacemakerControlsFor(hookup_.settings.pacemakerMode, area ? cardRecord_[409] : 0,
                                                        hookup_.patient.flags);
    Item(kPacemaker)->Show(pace.shown);
    Item(kPaceMode)->Show(pace.shown);
    if (pace.shown) {
        SetChecked(Item(kPacemaker), pace.checked);
        // The mode list can be used only while the box is checked. OnCommand keeps this up when
        // the user clicks the box.
        Item(kPaceMode)->Enable(pace.checked);
        std::u16string modeText;
        hookup_.patient.GetValue(4, modeText);
        ListComboAdapter modes(Item(kPaceMode));
        FillListCombo(modes, settings ? settings->paceModes : std::vector<std::u16string>{}, modeText);
    }

    const PatientPageFields f =
        PageFieldsFromPatientFile(hookup_.patient, ruleOptions_.twoBoxNames, ruleOptions_.birthDateMode, customShown_);
    if (ruleOptions_.twoBoxNames) {
        Item(kCtlName)->Hide();
        Item(kCtlFirstName)->Show();
        Item(kCtlLastName)->Show();
        // The casts are unchecked, so the template must keep both name controls as text controls.
        static_cast<wxTextCtrl*>(Item(kCtlFirstName))->SetHint("First Name");
        static_cast<wxTextCtrl*>(Item(kCtlLastName))->SetHint("Last Name");
        SetWindowText(Item(kCtlFirstName), f.firstName);
        SetWindowText(Item(kCtlLastName), f.lastName);
    } else {
        SetWindowText(Item(kCtlName), f.name);
    }
    if (ruleOptions_.birthDateMode) {
        Item(kCtlBirthDate)->Show();
        Item(45931)->Show();
        // The record time is passed as a callback, so each sync uses what the picker shows at that
        // moment and not a time stored here.
        birth_.Attach(Item(kCtlBirthDate), Item(kCtlAge), Item(kCtlAgeUnit), [this] {
            auto* p = Picker(Item(kCtlRecordTime));
            return p ? ToOleDate(p->GetValue()) : OleDate::Invalid();
        });
    }
    SetWindowText(Item(kCtlAge), f.age);
    SetSelection(Item(kCtlAgeUnit), f.ageUnit);
    // Follows the age and its unit, because the sync starts from what those controls hold and may
    // write them anew.
    if (ruleOptions_.birthDateMode) birth_.Apply(f.birthDate);
    SetSelection(Item(kCtlSex), f.sex);
    SetWindowText(Item(kCtlPatientNumber), f.patientNumber);
    SetWindowText(Item(kCtlBedNumber), f.bedNumber);
    SetWindowText(Item(kCtlRemarks), f.remarks);
    SetWindowText(Item(kCtlRecorder), f.recorder);
    for (int i = 0; i < 10; ++i)
        if (customShown_[i]) SetWindowText(Item(kCustomFieldControls[i]), f.custom[i]);

    // Reset so that no code from an earlier fill remains. The value is used in the summary and
    // again by PrepareRecord.
    formatCode_ = 0;
    session_.GetFileVer(formatCode_);
    std::u16string summary = RecordingSummary(hookup_.settings.kind, area ? cardRecord_[120] : -1,
                                              hookup_.settings.pacemakerMode, formatCode_);
    const CardTimes times = area ? CardTimesFromInfoRecord(cardRecord_.data()) : CardTimesFromLogRecord(cardRecord_.data());
    const bool keepPlanned = settings && settings->misc && (settings->misc->otherFlag & kOtherKeepPlannedTime);
    // Has to run before the picker and the summary are filled below, since both are taken from the
    // patient data and text passed to it.
    startFromRecorder_ = ApplyCardStartTimes(times, keepPlanned, hookup_.patient, summary);
    // Only an empty box is filled, so a number already taken from the patient file stays.
    if (WindowText(Item(kCtlPatientNumber)).empty()) SetWindowText(Item(kCtlPatientNumber), hookup_.patient.texts[kTextNumber]);
    if (auto* p = Picker(Item(kCtlRecordTime))) p->SetValue(wxDateTime(time_t(hookup_.patient.recordTime)));
    SetWindowText(Item(kSummary), summary);

    const NotchList notch = InitialNotch(hookup_.settings.speedCode, settings ? settings->other.mainFreq : 0);
    SetSelection(Item(kNotch), notch.index);
    Item(kNotch)->Enable(notch.enabled);
    SetSelection(Item(kBaseline), settings && settings->other.blFilter ? 1 : 0);
    return true;
}

bool CAcquirePTInfoDlg::OnSetActive() {
    // Only the Next flag is passed, so the page offers no way back.
    if (Sheet()) Sheet()->Ref().Post(kit::PSM_SETWIZBUTTONS, 0, kit::PSWIZB_NEXT);
    return true;
}

void CAcquirePTInfoDlg::OnCommand(int id) {
    if (id == kGdtImport) ImportGdtFile();
    else if (id == kPacemaker) Item(kPaceMode)->Enable(IsChecked(Item(kPacemaker)));
}

void CAcquirePTInfoDlg::ImportGdtFile() {
    // The handed-over identity counts for one import only. A later import, by button or message,
    // finds none and passes null.
    const std::optional<GdtFileIdentity> handed = std::exchange(handed_, std::nullopt);
    const GdtTake taken = TakeGdtIntoFields(gdtPath_, handed ? &*handed : nullptr, ruleOptions_.twoBoxNames,
                                            [this](int id) { return Item(id); },
                                            ruleOptions_.birthDateMode ? &birth_ : nullptr);
    // Remembered for OnInitDialog, which aborts the sheet instead of opening it with incomplete
    // data.
    handedUnread_ = taken == GdtTake::NotWhole;
}

// Returns 0 to move on and -1 to stay on the page. The sheet's own values are written at the very
// end, after the last check that can refuse, so a refused Next leaves them as they were.
intptr_t CAcquirePTInfoDlg::OnWizardNext() {
    auto* sheet = dynamic_cast<CAcquirePropertySheet*>(Sheet());
    if (!sheet) return -1;
    Fields fields(*this);
    const EntryCheckResult check = CheckEntryRules(rules_, ruleOptions_, fields, dateState_);
    if (!check.Passed()) {
        const uint32_t type = check.kind == EntryCheckResult::Kind::AskRecDate ? ::ui::MB_YESNO | ::ui::MB_ICONQUESTION
                                                                               : ::ui::MB_ICONINFORMATION;
        const int answer =
            ::ui::AppMessageBox(Window(), check.message, LoadResStringCopy(kCaptionInformation), type);
        // Only the record date question can be overruled, and only by Yes. Any other finding
        // returns the focus to the control concerned.
        if (check.kind != EntryCheckResult::Kind::AskRecDate || answer != ::ui::IDYES) {
            if (wxWindow* w = Item(check.control)) w->SetFocus();
            return -1;
        }
    }
    auto* picker = Picker(Item(kCtlRecordTime));
    // A picker that is missing or blank counts as 0, as it does in PrepareRecord.
    const int64_t start = picker && picker->GetValue().IsValid() ? int64_t(picker->GetValue().GetTicks()) : 0;
    if (RecordEndNeedsConfirmation(start, session_.GetRecordedDuration(), int64_t(wxDateTime::Now().GetTicks()))) {
        if (::ui::AppMessageBox(Window(), LoadResStringCopy(kStrEndTimeQuestion), LoadResStringCopy(kCaptionInformation),
                                ::ui::MB_YESNO | ::ui::MB_ICONINFORMATION) != ::ui::IDYES) {
            Item(kCtlRecordTime)->SetFocus();
            return -1;
        }
    }
    RecordNameKey key = RecordNameKey::FromRecordId(hookup_.patient.id);
    const std::u16string folder = GetRecordFolder();
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing, so an
    // unreachable folder ends in the same message as a missing one.
    if (folder.empty() || !std::filesystem::is_directory(ToPath(folder), ec)) {
        ::ui::AppMessageBox(Window(), LoadResStringCopy(3100), LoadResStringCopy(81), ::ui::MB_ICONERROR);
        return -1;
    }
    if (!IsSupportedRecordingKind(hookup_.settings.kind)) {
        ::ui::AppMessageBox(Window(), LoadResStringCopy(kStrCardReadError), LoadResStringCopy(kCaptionError),
                            ::ui::MB_ICONERROR);
        return -1;
    }
    // The pacemaker the user confirmed; a mode the page cannot map stays on the page.
    const int mode = PacemakerModeOnNext(Item(kPacemaker)->IsShown(), IsChecked(Item(kPacemaker)),
                                         hookup_.settings.pacemakerMode);
    // Only 0 and 1 may go on, since the mode is stored in a single byte and PrepareRecord compares
    // it with 1.
    if (mode != 0 && mode != 1) {
        ::ui::AppMessageBox(Window(), LoadResStringCopy(kStrCardReadError), LoadResStringCopy(kCaptionError),
                            ::ui::MB_ICONERROR);
        return -1;
    }
    int hours = 0;
    // PrepareRecord has already told the user about a failure, so no second message is shown.
    if (!PrepareRecord(mode, hours)) return -1;
    // The record's analysis configuration takes the chosen standard; a list without standards
    // leaves the current schemes' thresholds.
    const int standard = Selection(Item(kCtlStandard));
    const auto* standards = dynamic_cast<wxItemContainer*>(Item(kCtlStandard));
    if (standard < 0 && standards && standards->GetCount() > 0) return -1;
    const ConfigSchemeSet noSchemes;
    const ProgramSettings* settings = GetCardWindowServices().settings;
    PrepareAnalysisConfig(analysis_, settings ? settings->schemes : noSchemes, hookup_.settings.kind,
                          session_.IsAreaCard() ? cardRecord_[120] : 3, standard, mode);
    // The folder gets exactly one separator added where it has none: "/rec" becomes "/rec/", while
    // "/rec/" is kept. back() is valid because an empty folder was refused above.
    sheet->recordFolder = folder.back() == u'/' ? folder : folder + u"/";
    sheet->recordName = MakeNewRecordName(key);
    sheet->recordingHours = hours;
    record_.recordBlock[0] = uint8_t(mode);
    sheet->ImportPage().notch = NotchChoice(Selection(Item(kNotch)));
    sheet->ImportPage().baseline = Selection(Item(kBaseline)) == 1;
    return 0;
}

// Gathers the controls and the stored card values into one input and lets PrepareAcquisitionRecord
// build record_ and the hours from it. Returns false after showing a message.
bool CAcquirePTInfoDlg::PrepareRecord(int pacemakerMode, int& hours) {
    RecordPreparationInput in;
    in.recordingKind = hookup_.settings.kind;
    in.formatCode = formatCode_;
    in.speedCode = hookup_.settings.speedCode;
    // A file card has no info record to take byte 120 from, so 3 is passed, as in the
    // PrepareAnalysisConfig call.
    in.areaLeadValue = session_.IsAreaCard() ? cardRecord_[120] : 3;
    in.twoBoxNames = ruleOptions_.twoBoxNames;
    // All three name boxes are read whichever are visible; twoBoxNames tells which way of entry
    // was in use.
    in.name = WindowText(Item(kCtlName));
    in.firstName = WindowText(Item(kCtlFirstName));
    in.lastName = WindowText(Item(kCtlLastName));
    // A blank or invalid picker leaves in.birthDate unset.
    if (ruleOptions_.birthDateMode)
        if (const OleDate birth = birth_.PickerDate(); birth.IsValid()) in.birthDate = birth;
    in.patientNumber = WindowText(Item(kCtlPatientNumber));
    in.age = WindowText(Item(kCtlAge));
    in.analyst = WindowText(Item(kCtlDoctor));
    in.ageUnit = Selection(Item(kCtlAgeUnit));
    in.sex = Selection(Item(kCtlSex));
    in.recorderModel = WindowText(Item(kCtlRecorder));
    in.remarks = WindowText(Item(kCtlRemarks));
    in.bedNumber = WindowText(Item(kCtlBedNumber));
    in.medication = WindowText(Item(kCtlMedication));
    auto* picker = Picker(Item(kCtlRecordTime));
    in.startTime = picker && picker->GetValue().IsValid() ? int64_t(picker->GetValue().GetTicks()) : 0;
    in.now = int64_t(wxDateTime::Now().GetTicks());
    in.customShown = customShown_;
    for (int i = 0; i < 10; ++i)
        if (customShown_[i]) in.custom[i] = WindowText(Item(kCustomFieldControls[i]));
    // The index points into the ten custom fields, and a negative one means that no field is used
    // for the height. The weight works the same way. Such a field, when shown, is also passed as a
    // custom value.
    if (rules_.heightField >= 0) in.height = WindowText(Item(kCustomFieldControls[rules_.heightField]));
    if (rules_.weightField >= 0) in.weight = WindowText(Item(kCustomFieldControls[rules_.weightField]));
    in.pacemaker = pacemakerMode == 1;
    if (Item(kPacemaker)->IsShown() && pacemakerMode == 1) {
        ListComboAdapter modes(Item(kPaceMode));
        if (const auto* s = GetCardWindowServices().settings) GetListComboSelection(in.pacemakerMode, s->paceModes, modes);
    }
    if (!PrepareAcquisitionRecord(record_, in, hours)) {
        ::ui::AppMessageBox(Window(), LoadResStringCopy(kStrCardReadError), LoadResStringCopy(kCaptionError),
                            ::ui::MB_ICONERROR);
        return false;
    }
    // The reading writes the parts' files beside their ".rif" in the record folder, so the
    // record does not claim a subfolder of its own.
    record_.flags &= ~kRecordFlagSubfolder;
    // Written after PrepareAcquisitionRecord has had the record, so that the confirmed mode is the
    // one that stays in byte 0.
    record_.recordBlock[0] = uint8_t(pacemakerMode);
    return true;
}

}  // namespace card::ui
