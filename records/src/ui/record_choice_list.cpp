/*
 * Shows the entries of choice_ as rows with check boxes inside a host dialog and keeps both in
 * step. MakeControl has to create the list before Init, which stores the dialog, binds the events,
 * sets up the columns and fills the rows. A tick, a button or a menu command ends in choice_.Apply
 * and UpdateStatus, while a new time range rebuilds the rows through Fill and later records come
 * in through Append. The two date fields hold text, which FormatPickerTime and ParsePickerTime
 * turn from and into seconds by the same format tokens.
 */
#include "records/ui/record_choice_list.h"

#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/scrolbar.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "kit/bitmap_resource.h"
#include "kit/popup_menu.h"
#include "kit/report_events.h"
#include "kit/screen_fit.h"
#include "kit/wx_text.h"
#include "os/clock.h"
#include "os/text.h"
#include "records/db/holter_record_manager.h"
#include "records/record_texts.h"
#include "ui/api_hooks.h"
#include "ui/language_menu.h"
#include "ui/report_item_check.h"
#include "ui/res_string.h"
#include "ui/skin_dialog.h"
#include "ui/theme.h"

namespace {

constexpr uint32_t TPM_RIGHTBUTTON = 0x2;
constexpr int kCheckItem = 6;
constexpr int64_t kDefaultRangeSeconds = 2592000;  // 30 days
constexpr int kListDateFormat = 7;
constexpr int kPickerFormat = 8;

// A row remembers its entry, so sorting the list or leaving out an entry whose record went
// never makes a row change another record's choice.
class ChoiceRecord : public kit::ReportRecord {
public:
    explicit ChoiceRecord(size_t entry) : entry(entry) {}
    size_t entry;
};

// The picker's tokens: a run of one letter.
struct Token {
    char16_t letter = 0;  // 0: literal text
    size_t count = 0;
    std::u16string literal;
};

// Splits a format into runs of one field letter and the literal text between them. "yyyy-MM-dd"
// becomes y four times, "-", M twice, "-", d twice. Case matters: M is the month, m the minute.
std::vector<Token> Tokenize(const std::u16string& format) {
    std::vector<Token> out;
    for (size_t i = 0; i < format.size();) {
        const char16_t c = format[i];
        if (c == u'y' || c == u'M' || c == u'd' || c == u'H' || c == u'm' || c == u's') {
            size_t n = 1;
            while (i + n < format.size() && format[i + n] == c) ++n;
            out.push_back({c, n, {}});
            i += n;
        } else {
            // Neighbouring literal characters share one token; a new one starts only at the
            // beginning or after a field.
            if (out.empty() || out.back().letter != 0) out.push_back({});
            out.back().literal += c;
            ++i;
        }
    }
    return out;
}

// Gives the raw tm field, so callers shift it themselves: years count from 1900 and months from 0.
// Tokenize yields only the six letters, so the default case is the seconds.
int* FieldOf(std::tm& t, char16_t letter) {
    switch (letter) {
        case u'y': return &t.tm_year;
        case u'M': return &t.tm_mon;
        case u'd': return &t.tm_mday;
        case u'H': return &t.tm_hour;
        case u'm': return &t.tm_min;
        default: return &t.tm_sec;
    }
}

// A text box that remembers in value_ the last time it accepted and falls back on it when its text
// cannot be read. It starts with the current time.
class DateTimeField : public wxTextCtrl {
public:
    DateTimeField(wxWindow* parent, int id, const wxRect& rect, std::u16string format)
        : wxTextCtrl(parent, id, wxString(), rect.GetPosition(), rect.GetSize(), wxTE_PROCESS_ENTER),
          format_(std::move(format)) {
        Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
            Commit();
            // The control needs the focus event for its own work too, so it is passed on.
            e.Skip();
        });
        Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { Commit(); });
        SetTime(static_cast<int64_t>(std::time(nullptr)));
    }
    // Reads the text as it stands, so a time still being typed counts before Commit has run.
    int64_t Time() const {
        int64_t t = 0;
        return ParsePickerTime(format_, kit::FromWx(GetValue()), t) ? t : value_;
    }
    void SetTime(int64_t time) {
        value_ = time;
        ChangeValue(kit::ToWx(FormatPickerTime(format_, time)));
    }

private:
    // Rewrites the text in its full form: under "yyyy-MM-dd", "2024-1-5" becomes "2024-01-05" and
    // unreadable text returns to the last value. Parts the format lacks are lost, so that format
    // always commits midnight.
    void Commit() { SetTime(Time()); }
    std::u16string format_;
    int64_t value_ = 0;
};

}  // namespace

wxWindow* MakeDateTimeField(wxWindow* parent, int id, const wxRect& rect, const std::u16string& pickerFormat) {
    // Three letters give the full year just as four do: both functions below treat only one or two
    // as a short year.
    return new DateTimeField(parent, id, rect, pickerFormat.empty() ? std::u16string(u"yyy-MM-dd  HH:mm:ss") : pickerFormat);
}

std::u16string FormatPickerTime(const std::u16string& pickerFormat, int64_t time) {
    std::tm t = os::LocalTime(time);
    std::string out;
    for (const Token& token : Tokenize(pickerFormat)) {
        if (token.letter == 0) {
            out += os::ToUtf8(token.literal);
            continue;
        }
        int value = *FieldOf(t, token.letter);
        if (token.letter == u'y') value += 1900;
        if (token.letter == u'M') value += 1;
        // For 2005 "yy" gives 05 and "y" gives 5, while longer runs keep 2005.
        if (token.letter == u'y' && token.count <= 2) value %= 100;
        char buf[16];
        // Longer runs still pad to two digits, so "MMM" gives 03 for March, not a month name.
        std::snprintf(buf, sizeof buf, token.count >= 2 ? "%02d" : "%d", value);
        out += buf;
    }
    return os::FromUtf8(out);
}

// Reads text by the tokens of the format and writes time only on success, so the caller's value
// survives a refusal.
bool ParsePickerTime(const std::u16string& pickerFormat, const std::u16string& text, int64_t& time) {
    std::tm t{};
    // A format without a day then means the 1st; day 0 would be the last day of the month before.
    t.tm_mday = 1;
    size_t at = 0;
    auto skipSpaces = [&] {
        while (at < text.size() && text[at] == u' ') ++at;
    };
    for (const Token& token : Tokenize(pickerFormat)) {
        if (token.letter == 0) {
            for (char16_t c : token.literal) {
                // A space in the format accepts any number of spaces in the text, none included,
                // so two spaces in the format match one typed.
                if (c == u' ') {
                    skipSpaces();
                    continue;
                }
                skipSpaces();
                if (at >= text.size() || text[at] != c) return false;
                ++at;
            }
            continue;
        }
        skipSpaces();
        // The limit lets fields stand without a separator: "20240305" under "yyyyMMdd" splits into
        // 2024, 03 and 05. Fewer digits are accepted, none at all is not.
        const size_t most = token.letter == u'y' && token.count >= 3 ? 4 : 2;
        int value = 0;
        size_t digits = 0;
        while (at < text.size() && digits < most && text[at] >= u'0' && text[at] <= u'9') {
            value = value * 10 + (text[at] - u'0');
            ++at;
            ++digits;
        }
        if (digits == 0) return false;
        // A short year counts from 2000: 24 becomes 2024 and is stored as 124.
        if (token.letter == u'y') value = (token.count <= 2 ? 2000 + value : value) - 1900;
        if (token.letter == u'M') value -= 1;
        *FieldOf(t, token.letter) = value;
    }
    skipSpaces();
    // Text left over after the last token makes the whole input invalid.
    if (at != text.size()) return false;
    // Keeps the fields as typed for the comparison with the converted time below.
    const std::tm asked = t;
    // A negative value lets the conversion find out for itself whether daylight saving applies on
    // that date.
    t.tm_isdst = -1;
    const int64_t result = os::FromLocalTime(t);
    if (result == -1) return false;
    // mktime moves a 31st of February on; such a text is not a time.
    const std::tm back = os::LocalTime(result);
    // For 2023-02-31 the way back gives 3 March, so tm_mon is 2 against the 1 asked for. An hour
    // of 25, or a clock time skipped when daylight saving begins, fails the same way.
    if (back.tm_year != asked.tm_year || back.tm_mon != asked.tm_mon || back.tm_mday != asked.tm_mday ||
        back.tm_hour != asked.tm_hour || back.tm_min != asked.tm_min || back.tm_sec != asked.tm_sec)
        return false;
    time = result;
    return true;
}

int64_t GetDateTimeFieldValue(const wxWindow* field) {
    // A null pointer or another kind of control fails the cast and gives 0.
    auto* f = dynamic_cast<const DateTimeField*>(field);
    return f ? f->Time() : 0;
}

void SetDateTimeFieldValue(wxWindow* field, int64_t time) {
    if (auto* f = dynamic_cast<DateTimeField*>(field)) f->SetTime(time);
}

// Gives -1 for a null record or one that is not a ChoiceRecord; callers skip such rows.
int CRecordChoiceList::EntryOf(const kit::ReportRecord* record) {
    auto* r = dynamic_cast<const ChoiceRecord*>(record);
    return r ? static_cast<int>(r->entry) : -1;
}

wxWindow* CRecordChoiceList::MakeControl(wxWindow* parent, const kit::DialogItem& item, const wxRect& rect) {
    if (item.id == kIdList) {
        auto* list = new ui::CXTPReportControlEx();
        list->Create(parent, kit::WindowIdOf(item.id), rect.GetPosition(), rect.GetSize());
        list_ = list;
        // A column belongs to its list, so the old pointer must not outlive a new list. While it
        // is null the check functions return early.
        checkColumn_ = nullptr;
        return list;
    }
    if (item.id == kIdFrom || item.id == kIdTo)
        return MakeDateTimeField(parent, kit::WindowIdOf(item.id), rect, ui::GetDateTimeFormatString(kPickerFormat));
    return nullptr;
}

void CRecordChoiceList::Enable(int id, bool on) {
    if (wxWindow* w = dialog_ ? dialog_->Item(id) : nullptr) w->Enable(on);
}

void CRecordChoiceList::Init(kit::KitDialog& dialog) {
    dialog_ = &dialog;
    wxWindow* window = dialog.Window();
    // dialog_ is already stored at this point, but without a window or a list nothing is bound or
    // filled.
    if (!window || !list_) return;
    // These values only prefill the fields; the list is not narrowed before OnApplyTimeRange runs.
    SetDateTimeFieldValue(dialog.Item(kIdFrom), static_cast<int64_t>(std::time(nullptr)) - kDefaultRangeSeconds);
    SetDateTimeFieldValue(dialog.Item(kIdTo), static_cast<int64_t>(std::time(nullptr)));

    window->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnTimeRangeCheck(); }, kIdTimeRange);
    // One binding covers the ids from kCmdCheckSelected through kCmdUncheckAll. A new menu command
    // needs an id within that range to arrive here.
    window->Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OnCommand(e.GetId()); }, kCmdCheckSelected, kCmdUncheckAll);
    list_->Bind(kit::EVT_REPORT_CHECKED, [this](kit::ReportEvent& e) { OnRowCheckChanged(e); });
    list_->Bind(kit::EVT_REPORT_ROW_RCLICK, [this](kit::ReportEvent& e) { OnListRightClick(e); });
    // A sorted column's arrow takes room in its header.
    list_->Bind(kit::EVT_REPORT_SORT_CHANGED, [this](kit::ReportEvent& e) {
        MakeRoomForColumns();
        e.Skip();
    });

    const wxBitmap strip = kit::LoadBitmapResource(kit::ResolveModule(nullptr), kit::ResName(static_cast<uint16_t>(kBitmapId)));
    if (!strip.IsOk()) return;
    images_ = std::make_unique<wxImageList>(16, 16, true);
    // Magenta marks the transparent pixels of the strip, and a negative result means that adding
    // it failed.
    if (images_->Add(strip, wxColour(255, 0, 255)) < 0) {
        images_.reset();
        return;
    }
    // The list gets a plain pointer while images_ keeps the ownership, so the images have to stay
    // for as long as the list draws with them.
    list_->SetImageList(images_.get());
    // The columns must exist before Fill, which measures them once the rows are in.
    SetupColumns(window);
    Fill();
}

void CRecordChoiceList::SetupColumns(wxWindow* dialog) {
    // The program lays its windows out in the system's message font when it substitutes fonts.
    if (ui::FontSubstitution.load() != 0) ui::SetReportMessageFont(list_, false);
    // Both bars are children of the dialog, not of the list; 1 goes with the vertical bar and 0
    // with the horizontal one.
    list_->PlaceScrollBars(1, new wxScrollBar(dialog, 100, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL));
    list_->PlaceScrollBars(0, new wxScrollBar(dialog, 100, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL));
    kit::ReportPaintManager* paint = list_->GetPaintManager();
    paint->SetColumnStyle(4);
    paint->RefreshMetrics();
    const int grid = ui::FindThemeColorIndex(u"TQC_RptCtrlGrid");
    // A negative index means the theme colour was not found, and the grid line keeps the colour it
    // has.
    if (grid >= 0) paint->gridLine.custom = ui::ColourFromArgb(ui::GetThemeColor(grid));

    list_->AllowEdit(true);
    // The columns take what their texts need, the check column last.
    list_->RemoveAllColumns();
    struct Column {
        uint32_t caption;
        int width;
    };
    // AddRows adds its items in this same order, with the check item seventh, at index kCheckItem.
    // A column moved or added here needs the same change there.
    static constexpr Column kColumns[] = {{230, 130}, {231, 130}, {233, 80}, {234, 165}, {235, 95}, {236, 80}};
    for (int i = 0; i < 6; ++i) {
        kit::ReportColumn* c = list_->AddColumn(i, kColumns[i].caption, kColumns[i].width, kit::kAlignCenter,
                                                kit::kAlignCenter, true, -1, true, true);
        // Editing is switched on for the list as a whole, so the six text columns are locked one
        // by one; the check column is not.
        if (c) c->SetEditable(false);
    }
    checkColumn_ = list_->AddColumn(kCheckItem, 321, 18, kit::kAlignCenter, kit::kAlignCenter, false, 2, true, true);
    if (checkColumn_) checkColumn_->SetIconAlignment(kit::kIconCenter);
}

// Adds a row for each entry from first to the end. Callers wrap it in BeginUpdate and EndUpdate
// and populate the list themselves.
void CRecordChoiceList::AddRows(size_t first) {
    CHolterRecordManager* records = choice_.List();
    const std::u16string format = ui::GetDateTimeFormatString(kListDateFormat);
    for (size_t i = first; records && i < choice_.entries.size(); ++i) {
        const RecordListEntry* r = records->GetEntry(choice_.entries[i].index);
        // An entry without a record gets no row, so row numbers and entry indices can part: with
        // entry 1 of three gone, the second row stands for entry 2. That is why the row is given
        // i.
        if (!r) continue;
        auto row = std::make_unique<ChoiceRecord>(i);
        row->AddItem(std::make_unique<kit::ReportRecordItemText>(r->Name()));
        row->AddItem(std::make_unique<kit::ReportRecordItemText>(r->ListPatientName()));
        row->AddItem(std::make_unique<kit::ReportRecordItemText>(GetSexText(r->Sex())));
        auto when = std::make_unique<kit::ReportRecordItemDateTime>(wxDateTime(static_cast<time_t>(r->StartTime())));
        if (!format.empty()) when->SetFormatString(format);
        row->AddItem(std::move(when));
        row->AddItem(std::make_unique<kit::ReportRecordItemText>(r->FormatChannelsAndDuration(-1)));
        row->AddItem(std::make_unique<kit::ReportRecordItemText>(ListStatusText(*r, -1)));
        // The box starts from the stored choice, so rebuilding the rows loses no tick on an entry
        // that is still there.
        row->AddItem(std::make_unique<ui::CXTPReportItemCheck>(choice_.entries[i].chosen));
        list_->AddRecord(std::move(row));
    }
}

// Rebuilds all rows from the entries. Append is the gentler way when entries were only added at
// the end.
void CRecordChoiceList::Fill() {
    if (!list_) return;
    list_->BeginUpdate();
    list_->RemoveAllRecords();
    AddRows(0);
    list_->Populate();
    list_->EndUpdate();
    MakeRoomForColumns();
    UpdateStatus();
}

// first has to be the index of the first entry that has no row yet; a lower one would show entries
// twice.
void CRecordChoiceList::Append(size_t first) {
    if (!list_) return;
    // The rows there are keep their place, selection and check boxes.
    list_->BeginUpdate();
    AddRows(first);
    list_->PopulateAppended();
    list_->EndUpdate();
    MakeRoomForColumns();
    UpdateStatus();
}

void CRecordChoiceList::SetStillReading(bool reading) {
    if (reading == stillReading_) return;
    stillReading_ = reading;
    UpdateStatus();
}

void CRecordChoiceList::MakeRoomForColumns() {
    // Each column's texts keep the margin the record list keeps its first column's from its
    // edge: the room of a tree's button. What the list lacks for its columns with that margin
    // the dialog gains as far as the screen has room, while it is not shown yet: once shown it
    // keeps its width, whatever a Read, a time range or a sort puts into the list. Then the
    // columns give up what they have beyond their texts and margins, then their margins, all
    // alike, and only what still lacks the list scrolls sideways, to its end: the check
    // column, the only way to choose a record, stays in view and no text is cut.
    auto* dialog = dialog_ ? dynamic_cast<wxDialog*>(dialog_->Window()) : nullptr;
    if (!dialog || !list_) return;
    constexpr int kMargins = 2 * (kit::ReportControl::kTreeRoom - kit::ReportControl::kCellPad);
    std::vector<kit::ReportColumn*> shown, sized;
    for (int i = 0; i < list_->GetColumnCount(); ++i) {
        kit::ReportColumn* c = list_->GetColumn(i);
        if (!c->IsVisible()) continue;
        shown.push_back(c);
        // Only these columns give up width in the steps below; the other visible ones just count
        // towards the need.
        if (c->IsAutoSize() && c->GetNeededWidth() > 0) sized.push_back(c);
    }
    const auto width = [](const kit::ReportColumn* c) {
        return c->IsAutoSize() ? std::max(c->GetWidth(), c->GetNeededWidth()) : c->GetWidth();
    };
    // Measured again after each change: a bar that comes or goes takes or gives room.
    auto lack = [&] {
        // The result is the number of pixels missing; zero or less means that everything fits.
        list_->AdjustScrollBars();
        int need = 0;
        for (const kit::ReportColumn* c : shown) need += width(c);
        return need - list_->GetRowsRect().width;
    };
    lack();  // the columns measured for what the list holds now
    // Widens a column to its text plus the full margin and never narrows one.
    for (kit::ReportColumn* c : sized) c->SetWidth(std::max(width(c), c->GetNeededWidth() + kMargins));
    if (const int first = lack(); first > 0 && !dialog->IsShown()) kit::WidenDialog(*dialog, first);
    if (int still = lack(); still > 0) {
        for (kit::ReportColumn* c : sized) {
            // Columns give in order until nothing is missing. With kMargins taken as 20, a column
            // 150 wide whose text needs 100 can give 30; if 25 are missing, it ends at 125 and
            // later columns keep their width.
            const int give = std::min(width(c) - c->GetNeededWidth() - kMargins, still);
            if (give <= 0) continue;
            c->SetWidth(width(c) - give);
            still -= give;
        }
    }
    if (const int still = lack(); still > 0 && !sized.empty()) {
        // Every column keeps the same margins, as wide as the room left gives: the
        // widest level of them that the columns' room beyond their texts still holds.
        int room = 0;
        // With three columns that each have 20 beyond their text and 16 pixels missing, room is 60
        // - 16 = 44. Level 14 keeps 42 and level 15 would keep 45, so each column ends at its text
        // plus 14.
        for (const kit::ReportColumn* c : sized) room += width(c) - c->GetNeededWidth();
        // If more is missing than all margins together, room is 0, the columns shrink to their
        // texts and the rest is left to scrolling.
        room = std::max(room - still, 0);
        int level = 0;
        for (int l = 1; l <= kMargins; ++l) {
            int kept = 0;
            for (const kit::ReportColumn* c : sized) kept += std::min(width(c) - c->GetNeededWidth(), l);
            if (kept > room) break;
            level = l;
        }
        for (kit::ReportColumn* c : sized) c->SetWidth(c->GetNeededWidth() + std::min(width(c) - c->GetNeededWidth(), level));
    }
    const int still = lack();
    // The filler below is the second last visible column, so there must be at least two.
    if (still <= 0 || shown.size() < 2) return;
    // Scrolled by just what lacks, the list would show a column cut through its text at its
    // left edge: it scrolls to that column's end instead, and the last column before the
    // check column grows by the difference, so the list still ends with the check column.
    kit::ReportColumn* filler = shown[shown.size() - 2];
    int left = 0;
    for (const kit::ReportColumn* c : shown) {
        // Never steps past the filler, which has to stay in view together with the check column.
        if (left >= still || c == filler) break;
        left += width(c);
    }
    // The columns before the filler are too narrow to cover what lacks, so the list scrolls by
    // exactly that amount.
    if (left < still) {
        list_->SetLeftOffset(still);
        return;
    }
    // With 130 missing and first columns of 100 and 120, left is 220. The filler grows by 90,
    // which raises the lack to 220 as well, so scrolling by left ends exactly at the right edge.
    filler->SetWidth(width(filler) + left - still);
    // Called for its effect alone: the scroll bars take in the grown column before the offset is
    // set.
    lack();
    list_->SetLeftOffset(left);
}

// Empties the rows only; the entries and choices in choice_ stay as they are.
void CRecordChoiceList::Clear() {
    if (list_) {
        list_->RemoveAllRecords();
        list_->Populate();
    }
    UpdateStatus();
}

void CRecordChoiceList::UpdateStatus() {
    auto* status = dynamic_cast<wxStaticText*>(dialog_ ? dialog_->Item(kIdStatus) : nullptr);
    if (!status) return;
    std::u16string text = choice_.StatusText();
    if (stillReading_) text += u" " + ui::LoadResStringCopy(kStrListStillRead);
    status->SetLabel(kit::ToWx(text));
}

// Reaches just the entries that have a row; others keep their choice.
void CRecordChoiceList::SetCheckOfAllRows(bool chosen) {
    if (!checkColumn_) return;
    for (int i = 0; i < list_->GetRecordCount(); ++i) {
        kit::ReportRecord* record = list_->GetRecord(i);
        const int entry = EntryOf(record);
        if (entry < 0) continue;
        if (kit::ReportRecordItem* item = record->GetItem(kCheckItem)) item->SetChecked(chosen);
        choice_.Apply(static_cast<size_t>(entry), chosen ? RecordChoice::Op::Choose : RecordChoice::Op::Unchoose);
    }
    list_->RedrawControl();
    UpdateStatus();
}

void CRecordChoiceList::SetCheckOfSelectedRows(RecordChoice::Op op) {
    if (!checkColumn_) return;
    for (kit::ReportRow* row : list_->GetSelectedRows()) {
        kit::ReportRecord* record = row->GetRecord();
        const int entry = EntryOf(record);
        if (entry < 0) continue;
        // Applied before the box is set, the other way round than for all rows: the outcome of
        // Invert is known only from the entry afterwards.
        choice_.Apply(static_cast<size_t>(entry), op);
        if (kit::ReportRecordItem* item = record->GetItem(kCheckItem))
            item->SetChecked(choice_.entries[static_cast<size_t>(entry)].chosen);
    }
    list_->RedrawControl();
    UpdateStatus();
}

void CRecordChoiceList::OnRowCheckChanged(kit::ReportEvent& e) {
    // Only a tick in the check column changes the choice; events of other columns are ignored.
    if (!checkColumn_ || e.column != checkColumn_ || !e.row || !e.item) return;
    const int entry = EntryOf(e.row->GetRecord());
    if (entry < 0) return;
    choice_.Apply(static_cast<size_t>(entry), e.item->IsChecked() ? RecordChoice::Op::Choose : RecordChoice::Op::Unchoose);
    UpdateStatus();
}

void CRecordChoiceList::OnListRightClick(kit::ReportEvent& e) {
    if (!e.row || !dialog_ || !dialog_->Window()) return;
    auto menu = ui::LoadLanguageMenu(kit::ResName(static_cast<uint16_t>(kMenuId)), 0);
    if (!menu) return;
    const wxPoint at = list_->ClientToScreen(e.point);
    // The menu's commands go to the dialog window, where the wxEVT_MENU binding made in Init
    // passes them to OnCommand. The click point is in list coordinates and has to be turned into
    // screen ones first.
    kit::TrackKitPopupMenu(*menu, TPM_RIGHTBUTTON, at.x, at.y, dialog_->Window());
}

void CRecordChoiceList::OnTimeRangeCheck() {
    auto* box = dynamic_cast<wxCheckBox*>(dialog_ ? dialog_->Item(kIdTimeRange) : nullptr);
    const bool on = box && box->GetValue();
    for (int id : {kIdFromLabel, kIdToLabel, kIdApplyRange, kIdFrom, kIdTo}) Enable(id, on);
    // Unticking drops the range at once, but the rows are rebuilt only if ClearTimeRange returns
    // true. Ticking just enables the fields; the range takes effect with the apply button.
    if (!on && choice_.ClearTimeRange()) Fill();
}

void CRecordChoiceList::OnApplyTimeRange() {
    if (!choice_.List() || !dialog_) return;
    choice_.ApplyTimeRange(GetDateTimeFieldValue(dialog_->Item(kIdFrom)), GetDateTimeFieldValue(dialog_->Item(kIdTo)));
    // A full rebuild is needed because the range can take entries out or bring them back anywhere
    // in the list.
    Fill();
}

// Serves both the dialog's buttons and the context menu. False means the id is not one of this
// list's, so the caller can handle it.
bool CRecordChoiceList::OnCommand(int id) {
    switch (id) {
        case kIdApplyRange: OnApplyTimeRange(); return true;
        case kIdCheckAll:
        case kCmdCheckAll: SetCheckOfAllRows(true); return true;
        case kIdUncheckAll:
        case kCmdUncheckAll: SetCheckOfAllRows(false); return true;
        case kCmdCheckSelected: SetCheckOfSelectedRows(RecordChoice::Op::Choose); return true;
        case kCmdUncheckSelected: SetCheckOfSelectedRows(RecordChoice::Op::Unchoose); return true;
        case kCmdInvertSelected: SetCheckOfSelectedRows(RecordChoice::Op::Invert); return true;
        default: return false;
    }
}
