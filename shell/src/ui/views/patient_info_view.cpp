/*
 * Shows one record's patient data in a form and writes the user's edits back. LoadRecord fills the
 * controls from the current record context, the change handlers mark the form as edited, and
 * SaveRecord collects the controls into a copy of the record that goes to the list and the context
 * together or not at all. While loading_ is set, changes to the controls do not count as edits.
 * The layout in force, kept in namesApart_, customShown_ and birthDateOn_, decides which controls
 * are filled and which are saved. The controls have to be replaced and set up before a record can
 * be loaded.
 */
#include "shell/ui/patient_info_view.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/propgrid/propgrid.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "card/card_info_text.h"
#include "core/timetext.h"
#include "ecg/record_context.h"
#include "kit/date_time_picker.h"
#include "kit/dialog_builder.h"
#include "kit/kit_calls.h"
#include "kit/key_state.h"
#include "kit/wx_text.h"
#include "os/bytes.h"
#include "os/format.h"
#include "os/text.h"
#include "records/db/holter_record_manager.h"
#include "records/record_info.h"
#include "records/record_texts.h"
#include "settings/program_settings.h"
#include "ui/app_message_box.h"
#include "ui/phrase_edit.h"
#include "ui/res_string.h"
#include "ui/theme.h"
#include "ui/tq_combo_box.h"
#include "ui/ui_fonts.h"

namespace shell {
namespace {

// Controls of the form.
enum : int {
    kName = 1026, kGivenName = 1050, kFamilyName = 1049, kSex = 1027, kWeight = 1033, kHeight = 1032,
    kPatientNumber = 1029, kAge = 1008, kAgeUnit = 1205, kBirthDate = 1051, kBed = 1015, kRemarks = 1028,
    kMedication = 1048, kConclusion = 1034, kRecordDate = 1030, kRecordTime = 1031, kImportDate = 1046,
    kImportTime = 1045, kDuration = 1037, kChannels = 1040, kAnalysedChannels = 1035, kArtefact = 1036,
    kModel = 1023, kAnalyst = 1039, kErrorLog = 1038, kErrorGroup = 1042, kStatus = 1047, kPatientGroup = 1041,
    kInterfaceGroup = 1052, kExportGdt = 5105, kUploadReport = 5106, kGridPlace = 2000,
};
constexpr uint32_t kNameLabel = 45920, kGivenNameLabel = 45942, kFamilyNameLabel = 45941, kMedicationLabel = 45940,
                   kRemarksLabel = 45926, kSexLabel = 45921;
// The edits and labels pair up by index: entry i of both belongs to customShown_[i] and to label i
// of the settings' custom fields.
constexpr std::array<int, 5> kCustomEdits{1043, 1044, 5133, 5134, 5135};
constexpr std::array<uint32_t, 5> kCustomLabels{1262, 1263, 5136, 5137, 5138};

// Where the record keeps the patient data: text slots and custom-value keys.
enum : int {
    // These index the record's texts, so a changed number would read another field of records
    // already stored. kTextCustomA starts a run of three, slots 9 to 11.
    kTextAge = 0, kTextHeight = 1, kTextWeight = 2, kTextNumber = 3, kTextAnalyst = 4, kTextModel = 5,
    kTextRemarks = 6, kTextConclusion = 7, kTextBed = 8, kTextCustomA = 9,
};
// Two of these start a run: kValueCustomD covers keys 3 and 4, and kValueFirstGridField covers 5
// to 9, which is why the medication comes at 10. A longer run would overwrite its neighbour.
constexpr uint32_t kValueCustomD = 3, kValueFirstGridField = 5, kValueMedication = 10, kValueAgeUnit = 11,
                   kValuePaceMode = 14;

constexpr uint32_t kDisplayNamesApart = 0x80, kDisplayBirthDate = 0x100;
// The pickers' formats: numbers of the date table, and the blank one.
constexpr int kDateFormat = 5, kTimeFormat = 6;
// A picker formatted with a single space looks empty although it still holds a date.
constexpr char16_t kBlankFormat[] = u" ";
// Index of the blank entry in the unit box, right after the four real units 0 to 3.
constexpr int kAgeUnitBlank = 4;

// Card error log entries in the record's 16-byte entries.
constexpr size_t kErrorCodeAt = 0, kErrorPositionAt = 4;


// The top byte is dropped, so the colour comes out opaque: 0x80102030 gives red 0x10, green 0x20,
// blue 0x30.
wxColour FromRgb(uint32_t argb) { return wxColour((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

wxDateTime ToWx(const OleDate& d) {
    if (!d.IsValid()) return wxInvalidDateTime;
    // OleDate counts months from 1 and wxDateTime from 0, so a December passes as 12 on one side
    // and 11 on the other. FromWx adds the 1 back.
    return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(d.Day()), static_cast<wxDateTime::Month>(d.Month() - 1),
                      d.Year(), static_cast<wxDateTime::wxDateTime_t>(d.Hour()),
                      static_cast<wxDateTime::wxDateTime_t>(d.Minute()), static_cast<wxDateTime::wxDateTime_t>(d.Second()));
}

OleDate FromWx(const wxDateTime& d) {
    if (!d.IsValid()) return OleDate::Invalid();
    return OleDate::FromParts(d.GetYear(), d.GetMonth() + 1, d.GetDay(), d.GetHour(), d.GetMinute(), d.GetSecond());
}

wxDateTime FromUnix(int64_t t) { return wxDateTime(static_cast<time_t>(t)); }

// A list combo as the settings' list filler sees it.
class ComboAdapter final : public IListComboBox {
public:
    // Holds a reference only, so the combo must outlive the adapter; FillLists keeps both within
    // one call.
    explicit ComboAdapter(wxComboBox& c) : c_(c) {}
    void SetRedraw(bool on) override {
        // wxWidgets counts freezes and expects each Thaw to match one, so switching drawing on for
        // a combo that is not frozen does nothing.
        if (on && c_.IsFrozen()) c_.Thaw();
        else if (!on) c_.Freeze();
    }
    void ResetContent() override { c_.Clear(); }
    int AddString(const std::u16string& text) override { return c_.Append(kit::ToWx(text)); }
    int FindStringExact(int start, const std::u16string& text) const override {
        // Starts after `start`, wraps round and tries `start` itself last. With 4 items and start
        // 2 the order is 3, 0, 1, 2; with start -1 it is 0 to 3. An empty list skips the loop, so
        // the remainder by zero is not reached, and the answer is -1.
        const int n = static_cast<int>(c_.GetCount());
        for (int k = 1; k <= n; ++k) {
            const int i = (start + k) % n;
            if (os::EqualsNoCase(kit::FromWx(c_.GetString(i)), text)) return i;
        }
        return -1;
    }
    void SetCurSel(int index) override { c_.SetSelection(index); }
    int GetCurSel() const override { return c_.GetSelection(); }

private:
    wxComboBox& c_;
};

}  // namespace

// Both numbers are signed in the result: a stored position of 0xFFFFFFFF comes out as -1, which
// FillCardErrorLog takes as an entry without a time.
std::vector<CardErrorEntry> GetCardErrorEntries(const RecordInfo& record) {
    std::vector<CardErrorEntry> out;
    for (const auto& e : record.entries)
        out.push_back({static_cast<int16_t>(os::LoadU16(e.data() + kErrorCodeAt)),
                       static_cast<int32_t>(os::LoadU32(e.data() + kErrorPositionAt))});
    return out;
}

void SetCardErrorEntries(RecordInfo& record, const std::vector<CardErrorEntry>& entries) {
    record.entries.clear();
    for (const auto& e : entries) {
        // The array starts zeroed, so the bytes outside the code and the position are written as
        // zero. Both offsets must match those GetCardErrorEntries reads.
        std::array<uint8_t, rif::kEntrySize> b{};
        os::StoreU16(b.data() + kErrorCodeAt, static_cast<uint16_t>(e.code));
        os::StoreU32(b.data() + kErrorPositionAt, static_cast<uint32_t>(e.position));
        record.entries.push_back(b);
    }
}

std::u16string GetCardErrorText(int code) {
    // Codes other than 1 to 4 share one text, so an entry with an unfamiliar code still gets its
    // line in the log.
    switch (code) {
        case 1: return ui::LoadResStringCopy(4900);
        case 2: return ui::LoadResStringCopy(4901);
        case 3: return ui::LoadResStringCopy(4902);
        case 4: return ui::LoadResStringCopy(4904);
        default: return ui::LoadResStringCopy(4920);
    }
}

std::u16string FormatDuration(int64_t s) {
    // For 3725 s, h is 1, m is 62 - 60 = 2 and 5 s remain, giving "01 : 02 : 05". Hours are not
    // folded into days: 90061 s gives "25 : 01 : 01".
    const int64_t h = s / 3600, m = s / 60 - h * 60;
    // Seconds are what remains after the hours and the minutes.
    return os::Format(u"%02d : %02d : %02d", static_cast<int>(h), static_cast<int>(m), static_cast<int>(s - h * 3600 - m * 60));
}

CPatientInfoView::CPatientInfoView(IMainFrameServices& frame) : ui::CHolterFormView(kTemplateId), frame_(frame) {}

void CPatientInfoView::SetServices(ProgramSettings* settings, RecordContext* context, CHolterRecordManager* records) {
    settings_ = settings;
    context_ = context;
    records_ = records;
    // The frame creates its views before it hands them the settings: the form follows them
    // from here on, whichever came first.
    if (conclusion_) conclusion_->SetSettings(settings_);
    // Before OnInitialUpdate has run there is no layout to adjust, and that method applies the
    // options itself.
    if (initialised_) ApplyDisplayOptions();
}

bool CPatientInfoView::Create(wxWindow* parent) {
    if (!ui::CHolterFormView::Create(parent)) return false;
    // The frame's smallest size leaves less room than the form needs.
    ScrollOverTemplate();
    // This must come before OnInitialUpdate, which fills sex_ and ageUnit_ and formats birth_; all
    // three pointers are set here.
    ReplaceTemplateControls();
    OnInitialUpdate();
    return true;
}

kit::DateTimePicker* CPatientInfoView::Picker(int id) const {
    // The cast gives null for a missing control or one of another type. Callers use the answer
    // directly, so the template has to keep pickers under these ids.
    return dynamic_cast<kit::DateTimePicker*>(kit::FindControl(*this, id));
}

bool CPatientInfoView::RecordOpen() const {
    // The context handed to SetServices wins over the global one, a choice repeated throughout the
    // view. A negative index means that no record is open.
    const RecordContext* ctx = context_ ? context_ : GetRecordContext();
    return ctx && ctx->CurrentIndex() >= 0;
}

// Without settings all options read as off: the name is in one box and the birth date is disabled.
uint32_t CPatientInfoView::DisplayFlag() const { return settings_ && settings_->misc ? settings_->misc->displayFlag : 0; }

// Swaps three template controls for the program's own classes. Each new control takes the place
// and the id of the old one, so later lookups by id find the new control; the two combo boxes also
// take over the template's style.
void CPatientInfoView::ReplaceTemplateControls() {
    kit::DialogTemplate tmpl;
    kit::LoadDialogTemplate(kit::ResName(static_cast<uint16_t>(kTemplateId)), tmpl);
    auto styleOf = [&](int id) -> uint32_t {
        for (const auto& item : tmpl.items)
            if (static_cast<int>(item.id) == id) return item.style;
        return 0;
    };
    // Destroys the template's window of `id` and answers its place and visibility.
    auto take = [this](int id, bool& shown) {
        wxWindow* w = kit::FindControl(*this, id);
        wxRect r;
        shown = true;
        if (w) {
            // The place has to be read before the window is destroyed. A missing control gives an
            // empty rectangle.
            r = w->GetRect();
            shown = w->IsShown();
            w->Destroy();
        }
        return r;
    };
    bool shown = true;
    // The template's pickers stay; they show the formats of the language's date table.
    birth_ = Picker(kBirthDate);
    for (int id : {kSex, kAgeUnit}) {
        const uint32_t style = styleOf(id);
        const wxRect r = take(id, shown);
        auto* c = new ui::CTQComboBox();
        c->Create(style, r, this, id);
        c->SetTextOffsetPercent(10, -1);
        (id == kSex ? sex_ : ageUnit_) = c;
    }
    {
        const wxRect r = take(kConclusion, shown);
        conclusion_ = new ui::CCDGEdit();
        conclusion_->Create(this, kConclusion, r);
        conclusion_->SetSettings(settings_);
    }
}

void CPatientInfoView::OnInitialUpdate() {
    // Keeps the filling below from counting as an edit, should a control report it; cleared again
    // at the end.
    loading_ = true;
    if (auto* b = kit::FindControl(*this, kUploadReport)) b->Hide();
    panel_ = FromRgb(ui::GetThemeColor(0));
    groupTitle_ = FromRgb(ui::GetThemeColor(20));
    border_ = FromRgb(ui::GetThemeColor(21));

    auto* given = dynamic_cast<wxStaticText*>(kit::FindControl(*this, kGivenNameLabel));
    auto* family = dynamic_cast<wxStaticText*>(kit::FindControl(*this, kFamilyNameLabel));
    if (given) givenNameCaption_ = kit::FromWx(given->GetLabel());
    if (family) familyNameCaption_ = kit::FromWx(family->GetLabel());
    SetNameHeadings(givenNameCaption_, familyNameCaption_);
    for (int id : {kRecordDate, kImportDate}) Picker(id)->SetFormat(ui::GetDateTimeFormatString(kDateFormat));
    for (int id : {kRecordTime, kImportTime}) Picker(id)->SetFormat(ui::GetDateTimeFormatString(kTimeFormat));
    // The picker starts out blank, before any record has given it a date.
    birth_->SetFormat(kBlankFormat);
    ApplyDisplayOptions();
    // The order of the entries is the stored value: LoadRecord selects by the record's number and
    // SaveRecord stores the selected index. Reordering them would change the meaning of saved
    // records.
    for (uint32_t id : {108u, 109u, 110u}) sex_->Append(kit::ToWx(ui::LoadResStringCopy(id)));
    for (uint32_t id : {492u, 493u, 494u, 495u}) ageUnit_->Append(kit::ToWx(ui::LoadResStringCopy(id)));
    // Has to be the fifth entry, since kAgeUnitBlank is its index.
    ageUnit_->Append(" ");
    if (auto* b = kit::FindControl(*this, kExportGdt)) b->Hide();
    CreatePropertyGrid();

    // Statics, group boxes and read-only edits sit on the painted panel (check boxes and
    // radio buttons are drawn over it by the toolkit). The group captions keep the text
    // colour: the light title colour of the theme is no text colour on it.
    for (wxWindow* w : GetChildren()) {
        auto* edit = dynamic_cast<wxTextCtrl*>(w);
        if (dynamic_cast<wxStaticText*>(w) || dynamic_cast<wxStaticBox*>(w) || (edit && !edit->IsEditable()))
            w->SetBackgroundColour(panel_);
    }

    // A new birth date first brings the age up to date, and a new record date or time shifts the
    // times in the error log; after either the form counts as changed. Skip lets other handlers
    // see the event too.
    Bind(kit::EVT_KIT_DATETIME_CHANGED, [this](wxCommandEvent& e) {
        if (e.GetId() == kBirthDate) OnBirthDateChanged();
        if (e.GetId() == kRecordDate || e.GetId() == kRecordTime) OnRecordDateChanged();
        MarkChanged();
        e.Skip();
    });
    // ChangeValue, which the filling code uses for text boxes, sends no such event, so what
    // arrives here is mainly typing. nameChanged_ makes OnActivateView renew the window title when
    // the view is left.
    Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        const int id = e.GetId();
        if ((id == kName || id == kGivenName || id == kFamilyName) && !loading_) nameChanged_ = true;
        MarkChanged();
        e.Skip();
    });
    for (auto type : {wxEVT_COMBOBOX, wxEVT_CHOICE})
        Bind(type, [this](wxCommandEvent& e) {
            MarkChanged();
            e.Skip();
        });
    initialised_ = true;
    loading_ = false;
}

// Switches between one box for the whole name and two boxes side by side, and enables or disables
// the birth date. It runs at setup and again when the settings arrive, so it has to give the same
// result when repeated.
void CPatientInfoView::ApplyDisplayOptions() {
    auto* given = dynamic_cast<wxStaticText*>(kit::FindControl(*this, kGivenNameLabel));
    auto* family = dynamic_cast<wxStaticText*>(kit::FindControl(*this, kFamilyNameLabel));
    wxWindow* whole = kit::FindControl(*this, kName);
    wxWindow* wholeLabel = kit::FindControl(*this, kNameLabel);
    // If one of these controls is missing, the form stays with the single name box whatever the
    // option says.
    const bool apart = (DisplayFlag() & kDisplayNamesApart) && given && family && whole && wholeLabel;
    wxWindow* givenEdit = kit::FindControl(*this, kGivenName);
    wxWindow* familyEdit = kit::FindControl(*this, kFamilyName);
    wxWindow* sexLabel = kit::FindControl(*this, kSexLabel);
    if (apart && givenEdit && familyEdit && sexLabel) {
        // The two boxes share the row from the whole name's label, which they replace, to the
        // next label, as far from it as the whole name's box is: each is wide enough for a
        // name, with its heading above it.
        const wxRect g = givenEdit->GetRect(), f = familyEdit->GetRect(), w = whole->GetRect();
        // GetRight is the last pixel inside a box, hence the extra 1. With left 10, right 331 and
        // a gap of 10, each is 311 / 2 = 155: the first box starts at 10 and is 155 wide, the
        // second starts at 175 and takes the remaining 156, odd pixel included.
        const int between = f.x - g.GetRight() - 1, margin = sexLabel->GetPosition().x - w.GetRight() - 1;
        const int left = wholeLabel->GetPosition().x, right = sexLabel->GetPosition().x - margin;
        const int each = (right - left - between) / 2;
        // The boxes are only ever widened. On a second run they already have this width, so they
        // stay where they are.
        if (each > g.width) {
            givenEdit->SetSize(left, g.y, each, g.height);
            familyEdit->SetSize(left + each + between, f.y, right - left - each - between, f.height);
        }
    }
    if (apart) {
        // Runs after the boxes have their final size, because each heading copies the left edge
        // and width of its box and keeps its own height and row.
        for (auto [label, edit] : {std::pair{given, kGivenName}, std::pair{family, kFamilyName}}) {
            wxWindow* e = kit::FindControl(*this, edit);
            const wxRect er = e->GetRect(), lr = label->GetRect();
            label->SetSize(er.x, lr.y, er.width, lr.height);
        }
    }
    // SaveRecord reads this to know which name boxes hold the user's text.
    namesApart_ = apart;
    if (whole) whole->Show(!apart);
    if (wholeLabel) wholeLabel->Show(!apart);
    for (auto [label, edit] : {std::pair<wxWindow*, int>{given, kGivenName}, std::pair<wxWindow*, int>{family, kFamilyName}}) {
        if (label) label->Show(apart);
        if (wxWindow* e = kit::FindControl(*this, edit)) e->Show(apart);
    }
    // The flag also governs the record: with it off, LoadRecord leaves the birth date alone and
    // SaveRecord does not write one.
    birthDateOn_ = (DisplayFlag() & kDisplayBirthDate) != 0;
    birth_->Enable(birthDateOn_);
}

void CPatientInfoView::PlaceMedicationAndRemarks() {
    // The custom fields and the medication fill the places left to right, row by row; the
    // medication follows the last custom field shown, and the remarks grow up into the rows
    // that are left empty, keeping their bottom edge.
    auto at = [this](uint32_t id) { return kit::FindControl(*this, id); };
    wxWindow* medication = at(kMedication);
    wxWindow* medicationLabel = at(kMedicationLabel);
    wxWindow* remarks = at(kRemarks);
    wxWindow* remarksLabel = at(kRemarksLabel);
    wxWindow* conclusion = at(kConclusion);
    if (!medication || !medicationLabel || !remarks || !remarksLabel || !conclusion) return;
    // Counts up to the last field shown, gaps included: with only fields 0 and 2 shown, slot is 3
    // and place 1 stays empty. No field gives 0, and all five give 5, the extra place.
    int slot = 0;
    for (size_t i = 0; i < kCustomEdits.size(); ++i)
        if (customShown_[i]) slot = static_cast<int>(i) + 1;
    auto place = [&](const std::array<uint32_t, 5>& ids, int k) {
        wxWindow* w = at(ids[static_cast<size_t>(k)]);
        return w ? w->GetRect() : wxRect();
    };
    std::array<uint32_t, 5> edits{};
    for (size_t i = 0; i < edits.size(); ++i) edits[i] = static_cast<uint32_t>(kCustomEdits[i]);
    // The last place lies right of the fifth field, below the fourth.
    auto slotRect = [&](const std::array<uint32_t, 5>& ids, int k) {
        if (k < 5) return place(ids, k);
        const wxRect right = place(ids, 3), below = place(ids, 4);
        return wxRect(right.x, below.y, right.width, below.height);
    };
    // A hidden window keeps its rectangle, so the unused custom field itself marks the place the
    // medication moves to.
    const wxRect edit = slotRect(edits, slot), label = slotRect(kCustomLabels, slot);
    if (edit.IsEmpty()) return;
    medication->SetSize(edit.x, edit.y, medication->GetSize().x, medication->GetSize().y);
    medicationLabel->Move(label.x, label.y);
    // The gap between the remarks and the conclusion is the one between a row and the remarks.
    const wxRect r = remarks->GetRect(), c = conclusion->GetRect();
    // Say the remarks span 200 to 299 and the conclusion starts at 310: the gap is 10. A row
    // ending at 143 then gives a top of 154 and a height of 300 - 154 = 146, so the bottom edge
    // stays at 299. As that edge does not move, the next call measures the same gap again.
    const int gap = c.y - r.GetBottom() - 1, labelOffset = remarksLabel->GetPosition().y - r.y;
    const int top = edit.GetBottom() + 1 + gap, bottom = c.y - gap;
    remarks->SetSize(r.x, top, r.width, bottom - top);
    remarksLabel->Move(remarksLabel->GetPosition().x, top + labelOffset);
}

void CPatientInfoView::MarkChanged() {
    // Filling the form is no edit, and without an open record there is nothing to mark. Past this
    // test two flags are set: formEdited_ lets SaveRecord run, and the context learns that its
    // record has changed.
    if (loading_ || !RecordOpen()) return;
    formEdited_ = true;
    (context_ ? context_ : GetRecordContext())->SetChanged(true);
}

void CPatientInfoView::CreatePropertyGrid() {
    wxWindow* place = kit::FindControl(*this, kGridPlace);
    // Without the placeholder the grid still gets a usable area.
    wxRect r = place ? place->GetRect() : wxRect(0, 0, 200, 200);
    r.Deflate(10, 0);
    grid_ = new wxPropertyGrid(this, wxID_ANY, r.GetPosition(), r.GetSize(), wxPG_BOLD_MODIFIED);
    grid_->SetSplitterPosition(static_cast<int>(r.width * 0.4));
    // These names are the keys by which the other methods find a property again, so they must
    // build them in the same way.
    auto name = [](int id) { return wxString::Format("Item%d", id); };
    grid_->Append(new wxPropertyCategory(kit::ToWx(ui::LoadResStringCopy(394)), name(kCatMisc)));
    grid_->Append(new wxStringProperty(kit::ToWx(ui::LoadResStringCopy(393)), name(kItemPaceMode)));
    grid_->Append(new wxPropertyCategory(kit::ToWx(ui::LoadResStringCopy(428)), name(kCatCustom)));
    // The label is a placeholder; FillPropertyGrid puts the configured one in its place.
    for (int i = 0; i < 5; ++i) grid_->Append(new wxStringProperty("CstField", name(kItemFirstCustom + i)));
    grid_->Append(new wxPropertyCategory("Builtin", name(kCatBuiltin)));
    static constexpr std::array<const char*, 12> kBuiltin{"LogRecorderSN", "LogStartVol", "LogEndVol",  "LogSecCount",
                                                          "LogLstCluId",   "LogLstSecId", "LogShutDown", "LogCardPV",
                                                          "LogFileVer",    "LogMarker",   "MsgRecorderSN", "MsgSDCardSN"};
    // Items 11 to 22 follow the order of kBuiltin, and FillPropertyGrid fills them by position
    // from kField. The two arrays have to keep the same order, or values would appear under the
    // wrong names.
    for (int i = 0; i < 12; ++i) grid_->Append(new wxStringProperty(kBuiltin[i], name(11 + i)))->ChangeFlag(wxPG_PROP_READONLY, true);
    grid_->Append(new wxStringProperty("MsgLines", name(kItemMsgLines)))->ChangeFlag(wxPG_PROP_READONLY, true);
    grid_->Hide();
    // The grid sends this event for edits by the user, not for values set from code, so
    // FillPropertyGrid does not trigger it.
    grid_->Bind(wxEVT_PG_CHANGED, [this](wxPropertyGridEvent&) { MarkChanged(); });
}

bool CPatientInfoView::IsCategoryShown(int category) const {
    wxPGProperty* p = grid_->GetProperty(wxString::Format("Item%d", category));
    // A property that does not exist counts as not shown, so nothing is saved from it.
    return p && p->IsVisible();
}

void CPatientInfoView::FillPropertyGrid(const RecordInfo& record) {
    auto item = [this](int id) { return grid_->GetProperty(wxString::Format("Item%d", id)); };
    // Each property is shown or hidden on its own, without its children, so a category and its
    // rows need separate calls.
    auto show = [this](wxPGProperty* p, bool on) { grid_->HideProperty(p, !on, wxPG_DONT_RECURSE); };

    // The card's own facts are for service staff: they come up only with Ctrl held.
    card::CardInfoText info;
    // The key is tested first, so the card information is loaded only with Ctrl held at the moment
    // the record is filled in. If loading fails the rows stay hidden.
    const bool builtin = kit::KitIsCtrlKeyDown() && card::LoadCardInfoKeys(record, info);
    show(item(kCatBuiltin), builtin);
    for (int i = 0; i < 12; ++i) show(item(11 + i), builtin);
    wxPGProperty* lines = item(kItemMsgLines);
    // The number of lines differs between records; the previous record's lines go before new ones
    // are added under the same names.
    lines->DeleteChildren();
    show(lines, builtin);
    if (builtin) {
        static constexpr std::array<int, 12> kField{card::kLogRecorderSN, card::kLogStartVol, card::kLogEndVol,
                                                    card::kLogSecCount,   card::kLogLstCluId, card::kLogLstSecId,
                                                    card::kLogShutDown,   card::kLogCardPV,   card::kLogFileVer,
                                                    card::kLogMarker,     card::kMsgRecorderSN, card::kMsgSDCardSN};
        for (int i = 0; i < 12; ++i) item(11 + i)->SetValueFromString(kit::ToWx(info.texts[kField[i]]));
        lines->SetValueFromString(wxString::Format("%d Lines", static_cast<int>(info.messageLines.size())));
        for (size_t i = 0; i < info.messageLines.size(); ++i) {
            auto* child = new wxStringProperty(wxString::Format("MsgLine%d", static_cast<int>(i + 1)),
                                               wxString::Format("Item%d", kItemMsgLines + 1 + static_cast<int>(i)),
                                               kit::ToWx(info.messageLines[i]));
            grid_->AppendIn(lines, child)->ChangeFlag(wxPG_PROP_READONLY, true);
        }
    }

    std::u16string pace;
    record.GetCustomValue(kValuePaceMode, pace);
    item(kItemPaceMode)->SetValueFromString(kit::ToWx(pace));
    // With no pace mode the heading goes along with its row.
    show(item(kCatMisc), !pace.empty());
    show(item(kItemPaceMode), !pace.empty());

    bool anyCustom = false;
    for (int i = 0; i < 5; ++i) {
        wxPGProperty* p = item(kItemFirstCustom + i);
        // Labels 0 to 4 belong to the boxes on the form and 5 to 9 to these rows: row 2 takes
        // label 7 and custom value 7. A field without a label is emptied and hidden.
        const std::u16string label = settings_ ? settings_->custom.recFields[5 + i] : std::u16string();
        if (p->GetLabel() != kit::ToWx(label)) grid_->SetPropertyLabel(p, kit::ToWx(label));
        std::u16string value;
        if (!label.empty()) record.GetCustomValue(kValueFirstGridField + i, value);
        p->SetValueFromString(kit::ToWx(value));
        show(p, !label.empty());
        anyCustom = anyCustom || !label.empty();
    }
    show(item(kCatCustom), anyCustom);
    grid_->Show(builtin || anyCustom);
}

void CPatientInfoView::FillCardErrorLog(const RecordInfo& record, std::optional<int64_t> start) {
    auto* edit = dynamic_cast<wxTextCtrl*>(kit::FindControl(*this, kErrorLog));
    wxWindow* group = kit::FindControl(*this, kErrorGroup);
    const std::vector<CardErrorEntry> entries = GetCardErrorEntries(record);
    // Set whether or not Ctrl is held; OnEraseBackground uses it to stretch the panel over the
    // log's place.
    hasErrorLog_ = !entries.empty();
    std::u16string text;
    // A given start replaces the record's own, so the log can follow a start time the user has
    // picked but not yet saved.
    const int64_t from = start ? *start : record.GetStartTime();
    const std::u16string format = ui::GetDateTimeFormatString(1);
    int n = 0;
    for (const auto& e : entries) {
        ++n;
        // Without a position there is no time to show, so the entry gets one line instead of two.
        if (e.position == -1) {
            text += os::Format(u"%02d: %s\r\n", n, GetCardErrorText(e.code));
            continue;
        }
        // Whole minutes: the recorder notes the minute of the fault.
        const time_t at = static_cast<time_t>(from + int64_t{e.position} / 60000 * 60);
        std::tm tm{};
        localtime_r(&at, &tm);
        std::u16string when = FormatTimeText(format, tm);
        if (when.size() > 128) when.resize(128);
        text += os::Format(u"%02d: %s\r\n%s\r\n", n, when, GetCardErrorText(e.code));
    }
    edit->ChangeValue(kit::ToWx(text));
    const bool show = hasErrorLog_ && kit::KitIsCtrlKeyDown();
    edit->Show(show);
    group->Show(show);
}

void CPatientInfoView::RefreshLists() {
    auto* a = dynamic_cast<wxComboBox*>(kit::FindControl(*this, kAnalyst));
    auto* m = dynamic_cast<wxComboBox*>(kit::FindControl(*this, kModel));
    if (!a || !m) return;
    // The present contents of the boxes are passed back in, so refilling the lists does not lose
    // what the user typed.
    FillLists(kit::FromWx(a->GetValue()), kit::FromWx(m->GetValue()));
}

void CPatientInfoView::HideGdtExportButton() {
    if (auto* b = kit::FindControl(*this, kExportGdt)) b->Hide();
}

void CPatientInfoView::FillLists(const std::u16string& analyst, const std::u16string& model) {
    if (!settings_) return;
    auto* a = dynamic_cast<wxComboBox*>(kit::FindControl(*this, kAnalyst));
    auto* m = dynamic_cast<wxComboBox*>(kit::FindControl(*this, kModel));
    ComboAdapter aa(*a), ma(*m);
    FillListCombo(aa, settings_->doctorNames, analyst);
    FillListCombo(ma, settings_->recorderSeries, model);
    // Filling the list can disturb the text of the box, so the text is set afterwards. This also
    // shows a name that is not in the list.
    a->ChangeValue(kit::ToWx(analyst));
    m->ChangeValue(kit::ToWx(model));
}

OleDate CPatientInfoView::RecordDate() const {
    return OleDate::FromUnixLocal(PickedTime(kRecordDate, kRecordTime));
}

// Takes the day from one picker and the clock time from the other and joins them as local time. No
// valid date gives 0; a date without a valid time gives midnight.
int64_t CPatientInfoView::PickedTime(int dateId, int timeId) const {
    const wxDateTime d = Picker(dateId)->GetValue();
    const wxDateTime t = Picker(timeId)->GetValue();
    if (!d.IsValid()) return 0;
    wxDateTime both(d.GetDay(), d.GetMonth(), d.GetYear(), t.IsValid() ? t.GetHour() : 0, t.IsValid() ? t.GetMinute() : 0,
                    t.IsValid() ? t.GetSecond() : 0);
    return static_cast<int64_t>(both.GetTicks());
}

// Fills the whole form from the context's record, for one part or, with part -1, for the record as
// a whole. SaveRecord also calls it to undo an edit that was refused.
void CPatientInfoView::LoadRecord(int part) {
    RecordContext* ctx = context_ ? context_ : GetRecordContext();
    if (!ctx) return;
    loading_ = true;
    part_ = part;
    const RecordInfo& rec = ctx->Record();
    const bool open = ctx->CurrentIndex() >= 0;
    // A record with only its report left cannot be edited, and SaveRecord stops at the disabled
    // form as well.
    Enable(!(open && rec.status == rif::kStatusReportOnly));

    auto edit = [this](int id) { return dynamic_cast<wxTextCtrl*>(kit::FindControl(*this, id)); };
    // A text longer than its box shows from its start, wherever the box's caret was before.
    auto set = [&](int id, const std::u16string& text) {
        // ChangeValue replaces the text without a text event, so loading does not pass for typing.
        edit(id)->ChangeValue(kit::ToWx(text));
        edit(id)->SetInsertionPoint(0);
    };
    for (size_t i = 0; i < 5; ++i) {
        const std::u16string label = settings_ ? settings_->custom.recFields[i] : std::u16string();
        // Decided anew for each load, before PlaceMedicationAndRemarks, which lays out the form
        // from it, and before the values are filled in below.
        customShown_[i] = !label.empty();
        auto* l = dynamic_cast<wxStaticText*>(kit::FindControl(*this, kCustomLabels[i]));
        l->SetLabel(kit::ToWx(label));
        l->Show(customShown_[i]);
        edit(kCustomEdits[i])->Show(customShown_[i]);
        // Cleared so that no text of an earlier record stays in a box that is out of sight.
        if (!customShown_[i]) set(kCustomEdits[i], u"");
    }
    PlaceMedicationAndRemarks();
    set(kName, rec.familyName);
    set(kGivenName, rec.familyName);
    set(kFamilyName, rec.givenName);
    set(kPatientNumber, rec.texts[kTextNumber]);
    set(kHeight, rec.texts[kTextHeight]);
    set(kWeight, rec.texts[kTextWeight]);
    conclusion_->ChangeValue(kit::ToWx(rec.texts[kTextConclusion]));
    set(kBed, rec.texts[kTextBed]);
    set(kAge, rec.texts[kTextAge]);

    int32_t unit = 0;
    // With no stored unit the first one is taken; a stored number outside 0 to 4, such as 7,
    // selects the blank entry instead.
    if (!rec.GetCustomInt(kValueAgeUnit, unit)) unit = 0;
    else if (unit < 0 || unit > kAgeUnitBlank) unit = kAgeUnitBlank;
    if (birthDateOn_) {
        OleDate b;
        // Remembers whether the date is the record's own or a guess; SaveRecord writes the date
        // only if it was entered.
        birthEntered_ = rec.GetBirthDate(b);
        if (!birthEntered_) {
            // Shown as a guess from the age; the record keeps none until somebody sets one.
            const OleDate reference = OleDate::FromUnixLocal(rec.GetPartStartTime(part));
            // The calculation needs a real unit, so the blank one counts as unit 0.
            AgeToBirthDate(rec.texts[kTextAge], &reference, b, unit == kAgeUnitBlank ? 0 : unit);
        }
        // Set from the date itself before the format is chosen, so the state of the previous
        // record does not carry over.
        birthBlank_ = !b.IsValid();
        UpdateBirthDateFormat(b);
        // UpdateAgeFromBirthDate compares with this date, so an event that repeats it leaves the
        // age as it was loaded.
        lastBirth_ = b;
    }
    set(kRemarks, rec.texts[kTextRemarks]);
    std::u16string value;
    rec.GetCustomValue(kValueMedication, value);
    set(kMedication, value);
    for (size_t i = 0; i < 5; ++i) {
        if (!customShown_[i]) continue;
        // One string serves all the fields, so it is emptied before each to keep the previous
        // field's text out.
        value.clear();
        // The first three fields are text slots and the last two custom values: field 1 is slot
        // 10, field 4 is key 4. SaveRecord has to split them the same way.
        if (i < 3) value = rec.texts[kTextCustomA + i];
        else rec.GetCustomValue(kValueCustomD + static_cast<uint32_t>(i - 3), value);
        set(kCustomEdits[i], value);
    }
    FillCardErrorLog(rec);
    FillPropertyGrid(rec);
    FillLists(rec.texts[kTextAnalyst], rec.texts[kTextModel]);

    auto label = [this](int id, const std::u16string& text) {
        static_cast<wxStaticText*>(kit::FindControl(*this, id))->SetLabel(kit::ToWx(text));
    };
    label(kChannels, os::Format(u"%d", static_cast<int>(rec.signal.channelCount)));
    // A part of a multi-part record has view entries of its own; otherwise those of the whole
    // record apply.
    const auto& views = (part >= 0 && rec.IsMultiPart()) ? rec.GetPartViewEntries(part) : rec.views;
    std::u16string names, artefacts;
    for (size_t i = 0; i < views.size(); ++i) {
        const RecordViewEntry& v = views[i];
        // Channels not shown are left out of both texts, yet i still counts them, so it stays the
        // right channel number for the name.
        if (v.shown == 0) continue;
        names += ctx->GetChannelName(static_cast<int>(i)) + u"\t";
        // A negative value means that there is no figure. 0.4 shows as "<1%", and 2.6 becomes 3.1
        // and is cut to "3%". Each name and figure ends in a tab, which keeps the two texts in
        // step.
        if (v.value < 0) artefacts += u"N/A\t";
        else if (v.value < 1) artefacts += u"<1%\t";
        else artefacts += os::Format(u"%d%%\t", static_cast<int>(v.value + 0.5f));
    }
    label(kAnalysedChannels, names);
    label(kArtefact, artefacts);
    ageUnit_->SetSelection(unit);
    // A number outside 0 to 2 selects the third entry, so the box is not left without a selection.
    sex_->SetSelection(rec.sex >= 0 && rec.sex <= 2 ? rec.sex : 2);
    if (open) {
        // The offset is in milliseconds: a duration of 86400 s with an offset of 90000 leaves
        // 86310 s, shown as "23 : 58 : 30".
        const int32_t offsetMs = (part == -1 || !rec.IsMultiPart()) ? rec.timeOffset : rec.GetPartTimeOffset(part);
        label(kDuration, FormatDuration(ctx->DurationSeconds() - offsetMs / 1000));
    }
    // Both pickers get the full moment; PickedTime later reads the day from the first and the time
    // from the second.
    for (int id : {kRecordDate, kRecordTime}) Picker(id)->SetValue(FromUnix(rec.GetPartStartTime(part)));
    for (int id : {kImportDate, kImportTime}) Picker(id)->SetValue(FromUnix(rec.importTime));
    // The form now equals the record, so earlier edits no longer count. loading_ is cleared last,
    // after all the controls are filled.
    nameChanged_ = false;
    formEdited_ = false;
    loading_ = false;
    Refresh();
}

void CPatientInfoView::SaveCustomFields(RecordInfo& record) {
    // With the category hidden no field is in use, and the record's values stay untouched. The
    // same holds below for a single hidden row.
    if (!IsCategoryShown(kCatCustom)) return;
    for (int i = 0; i < 5; ++i) {
        wxPGProperty* p = grid_->GetProperty(wxString::Format("Item%d", kItemFirstCustom + i));
        if (p->IsVisible()) record.SetCustomValue(kValueFirstGridField + i, kit::FromWx(p->GetValueAsString()));
    }
}

// Collects the form into a copy, checks whether the change is allowed, and only then touches the
// list and the context. The caller passes the list index and the part that the form shows.
void CPatientInfoView::SaveRecord(int index, int part) {
    RecordContext* ctx = context_ ? context_ : GetRecordContext();
    CHolterRecordManager& list = records_ ? *records_ : GetMainRecordManager();
    // The form saves what the user typed or chose: a form shown and left as it was has nothing
    // to save (read back, it need not be the record to the byte).
    if (!ctx || !IsEnabled() || !formEdited_) return;
    // Working on a copy keeps the fields that the form does not show, and leaves the list and the
    // context unchanged until the edit has been checked.
    RecordInfo e;
    if (!list.GetRecordCopy(index, e, 0)) return;
    // Cleared only once the copy exists; if the record cannot be copied, the edits stay pending.
    formEdited_ = false;
    auto text = [this](int id) {
        return kit::FromWx(dynamic_cast<wxTextCtrl*>(kit::FindControl(*this, id))->GetValue());
    };

    // What is saved is what the form shows: the boxes of the layout in force.
    if (namesApart_) {
        // LoadRecord puts familyName into the kGivenName box and givenName into the kFamilyName
        // box. The same pairing is needed here, or each save would swap the two names.
        e.familyName = text(kGivenName);
        e.givenName = text(kFamilyName);
    } else {
        e.familyName = text(kName);
    }
    e.texts[kTextNumber] = text(kPatientNumber);
    e.texts[kTextHeight] = text(kHeight);
    e.texts[kTextWeight] = text(kWeight);
    e.texts[kTextConclusion] = kit::FromWx(conclusion_->GetValue());
    e.texts[kTextBed] = text(kBed);
    e.texts[kTextAge] = text(kAge);
    // A date guessed from the age or a blank picker is not written, so a guess does not turn into
    // a stored birth date.
    if (birthDateOn_ && birthEntered_ && !birthBlank_) e.SetBirthDate(FromWx(birth_->GetValue()));
    e.texts[kTextRemarks] = text(kRemarks);
    // An empty box removes the value instead of storing an empty text.
    if (const std::u16string m = text(kMedication); m.empty()) e.RemoveCustomValue(kValueMedication);
    else e.SetCustomValue(kValueMedication, m);
    e.texts[kTextAnalyst] = kit::FromWx(dynamic_cast<wxComboBox*>(kit::FindControl(*this, kAnalyst))->GetValue());
    e.texts[kTextModel] = kit::FromWx(dynamic_cast<wxComboBox*>(kit::FindControl(*this, kModel))->GetValue());
    for (size_t i = 0; i < 5; ++i) {
        // A field that is not shown was emptied on loading; skipping it keeps the record's own
        // value from being erased.
        if (!customShown_[i]) continue;
        const std::u16string v = text(kCustomEdits[i]);
        if (i < 3) e.texts[kTextCustomA + i] = v;
        else if (v.empty()) e.RemoveCustomValue(kValueCustomD + static_cast<uint32_t>(i - 3));
        else e.SetCustomValue(kValueCustomD + static_cast<uint32_t>(i - 3), v);
    }
    SaveCustomFields(e);
    const int unit = ageUnit_->GetSelection();
    // No selection (-1) and the blank entry both mean that no unit is stored.
    if (unit >= 0 && unit < kAgeUnitBlank) e.SetDisplayValue(unit);
    else e.RemoveCustomValue(kValueAgeUnit);
    // A box without a selection answers -1, which is stored as 0.
    e.sex = std::max(0, sex_->GetSelection());

    const int64_t start = PickedTime(kRecordDate, kRecordTime);
    // The start is written only if the pickers differ from the record; the result also decides
    // whether the statistics must be computed again.
    const bool startMoved = start != ctx->Record().GetPartStartTime(part);
    if (startMoved) e.SetStartTimeForPart(part, start);
    e.importTime = PickedTime(kImportDate, kImportTime);
    // If the copy would be stored just as the list has it, for example after a change was typed
    // and taken back, nothing is written.
    if (const RecordInfo* entry = list.GetRecord(index); entry && e.StoresAlike(*entry)) return;

    // An edit this user cannot save whole is told and dropped, every field of it, never half
    // saved, shown as saved or saved later unasked: the list, the open record and the form go
    // back to the record as it was opened.
    std::u16string why = list.WhyChangeRefused(e, records::RecordChange::kSave);
    // Two chances to refuse: the list is asked beforehand, and the saving itself may still fail.
    // The list and the context both get the new record before it is saved, so a late refusal has
    // to undo both.
    if (why.empty()) {
        list.SetRecord(index, e);
        ctx->MutableRecord() = e;
        if (ctx->SaveRecordEntry() != RecordContext::EntrySave::kRefused) {
            if (startMoved) ctx->RecomputeStatistics();
            return;
        }
        // The save reports only that it was refused, so the list is asked again for a reason to
        // show.
        why = list.WhyChangeRefused(e, records::RecordChange::kSave);
    }
    // The order matters: the context first returns to the old record, then LoadRecord reads it
    // back into the form. The message comes last, when the form already shows the restored data.
    ctx->DropRecordChanges();
    ctx->SetChanged(false);
    LoadRecord(part);
    ui::AppMessageBox(this, os::Format(ui::LoadResStringCopy(kStrSaveRefused), e.name) + u"\n" + why,
                      ui::LoadResStringCopy(kStrWarning), ui::MB_ICONWARNING);
}

void CPatientInfoView::OnSettingsChanged(int code) {
    if (code == 0) {
        auto value = [this](int id) {
            return kit::FromWx(dynamic_cast<wxComboBox*>(kit::FindControl(*this, id))->GetValue());
        };
        // Refills the two lists around what the boxes hold now, keeping text that has not been
        // saved yet.
        FillLists(value(kAnalyst), value(kModel));
    } else if (code == 11) {
        if (auto* b = kit::FindControl(*this, kExportGdt)) b->Hide();
    }
}

void CPatientInfoView::ShowReportStatus(int part) {
    RecordContext* ctx = context_ ? context_ : GetRecordContext();
    std::u16string status = ctx ? ctx->Record().GetStatusText(part) : std::u16string();
    // Each comma becomes a line break, so "a,b" fills two lines of the box.
    std::replace(status.begin(), status.end(), u',', u'\n');
    dynamic_cast<wxTextCtrl*>(kit::FindControl(*this, kStatus))->ChangeValue(kit::ToWx(status));
}

// Keeps the model, analyst and conclusion in step with the context's record, which other code can
// reach as well: they are read on entering the view and written back on leaving it. Leaving does
// not save to the list; SaveRecord does that.
void CPatientInfoView::OnActivateView(bool activate) {
    RecordContext* ctx = context_ ? context_ : GetRecordContext();
    if (!ctx) return;
    auto* model = dynamic_cast<wxComboBox*>(kit::FindControl(*this, kModel));
    auto* analyst = dynamic_cast<wxComboBox*>(kit::FindControl(*this, kAnalyst));
    if (activate) {
        loading_ = true;
        const RecordInfo& rec = ctx->Record();
        model->ChangeValue(kit::ToWx(rec.texts[kTextModel]));
        analyst->ChangeValue(kit::ToWx(rec.texts[kTextAnalyst]));
        conclusion_->ChangeValue(kit::ToWx(rec.texts[kTextConclusion]));
        ShowReportStatus(ctx->CurrentPart());
        loading_ = false;
        return;
    }
    RecordInfo& rec = ctx->MutableRecord();
    rec.texts[kTextModel] = kit::FromWx(model->GetValue());
    rec.texts[kTextAnalyst] = kit::FromWx(analyst->GetValue());
    rec.texts[kTextConclusion] = kit::FromWx(conclusion_->GetValue());
    // The title is renewed on leaving the view and only after a name was typed, not at each
    // keystroke.
    if (nameChanged_) {
        ctx->UpdateWindowTitle();
        nameChanged_ = false;
    }
}

void CPatientInfoView::OnBirthDateChanged() {
    const OleDate d = FromWx(birth_->GetValue());
    if (d.IsValid()) {
        UpdateAgeFromBirthDate(d);
        birthEntered_ = true;
    }
    // Read from the picker again, because UpdateAgeFromBirthDate may have put the date derived
    // from the age into it.
    UpdateBirthDateFormat(FromWx(birth_->GetValue()));
}

void CPatientInfoView::UpdateAgeFromBirthDate(OleDate date) {
    if (!date.IsValid()) return;
    // A repeated date needs no work, unless the picker was blank: then even the same date has to
    // bring it out of that state.
    if (date == lastBirth_ && !birthBlank_) return;
    const OleDate reference = RecordDate();
    if (birthBlank_) {
        // A blank picker offers the date the age gives first.
        const int unit = ageUnit_->GetSelection();
        const std::u16string age = kit::FromWx(dynamic_cast<wxTextCtrl*>(kit::FindControl(*this, kAge))->GetValue());
        AgeToBirthDate(age, &reference, date, unit >= 0 && unit < kAgeUnitBlank ? unit : 0);
        birth_->SetValue(ToWx(date));
    }
    // Remembered even if no age can be worked out below, so the same date is not tried again.
    lastBirth_ = date;
    std::u16string age;
    int unit = 0;
    // If no age results, the typed age and its unit stay as they are.
    if (!BirthDateToAge(&reference, date, age, unit)) return;
    // This sends no text event; the handler of the date change marks the form as changed.
    dynamic_cast<wxTextCtrl*>(kit::FindControl(*this, kAge))->ChangeValue(kit::ToWx(age));
    ageUnit_->SetSelection(unit);
}

void CPatientInfoView::UpdateBirthDateFormat(const OleDate& date) {
    // The flag flips only when the date's validity disagrees with it. The format follows from the
    // flag, so the flag has to be settled first.
    if (date.IsValid() && birthBlank_) birthBlank_ = false;
    else if (!date.IsValid() && !birthBlank_) birthBlank_ = true;
    // A blank picker holds its date but shows none.
    birth_->SetFormat(birthBlank_ ? kBlankFormat : ui::GetDateTimeFormatString(kDateFormat));
    if (!birthBlank_) birth_->SetValue(ToWx(date));
}

void CPatientInfoView::OnRecordDateChanged() {
    RecordContext* ctx = context_ ? context_ : GetRecordContext();
    // Uses the time in the pickers, since the record keeps its old start until it is saved.
    if (ctx) FillCardErrorLog(ctx->Record(), PickedTime(kRecordDate, kRecordTime));
}

bool CPatientInfoView::OnEraseBackground(wxDC& dc) {
    // Done once, on the first painting, so the font change is not applied again with every
    // repaint.
    if (!uiFontApplied_) {
        uiFontApplied_ = true;
        if (uiFontOn_) ui::ApplyUIFontToChildren(uiFontDelta_, this);
    }
    ui::CHolterFormView::OnEraseBackground(dc);
    wxWindow* patient = kit::FindControl(*this, kPatientGroup);
    wxWindow* errors = kit::FindControl(*this, kErrorGroup);
    wxWindow* iface = kit::FindControl(*this, kInterfaceGroup);
    if (!patient) return true;
    wxRect r = patient->GetRect();
    // The panel reaches over the error log whenever the record has entries, and its right edge
    // follows the interface group.
    if (hasErrorLog_ && errors) r.Union(errors->GetRect());
    if (iface) r.SetRight(iface->GetRect().GetRight());
    r.Inflate(10, 12);
    // Within the form the view scrolls over (its place now, as scrolled), not within the part
    // of it that shows: the panel moves with the form.
    const wxPoint origin = CalcScrolledPosition(wxPoint(0, 0));
    const wxSize client = GetClientSize(), form = GetVirtualSize();
    // Keeps a margin of 5 pixels to the form's edges. Scrolled down by 40, origin.y is -40, so the
    // top limit is -35; with a form 900 high and a client area of 600, the bottom limit is -40 +
    // 900 - 5 = 855. SetBottom changes the height from the present top, so it comes after the top
    // is fixed.
    if (r.x < origin.x + 5) r.SetLeft(origin.x + 5);
    if (r.y < origin.y + 5) r.SetTop(origin.y + 5);
    if (r.GetBottom() > origin.y + std::max(client.y, form.y) - 5) r.SetBottom(origin.y + std::max(client.y, form.y) - 5);
    dc.SetBrush(wxBrush(panel_));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(r);
    // The empty brush leaves the filled panel intact while two outlines are drawn, the second one
    // pixel further out, which gives a border two pixels wide.
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(border_, 1));
    dc.DrawRectangle(r);
    dc.DrawRectangle(r.Inflate(1, 1));
    return true;
}

}  // namespace shell
