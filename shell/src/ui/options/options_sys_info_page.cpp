/*
 * Lets the user edit the program's language, date format, folders, record database switch, custom
 * name lists and custom record fields on one options page. Factory must have built both list boxes
 * and the grid before OnInitDialog fills them and binds the events. List edits go through
 * CurrentTarget into working copies, and a flag for each kind of change tells OnApply what to
 * write back to the settings. Until then the settings keep their old values, so leaving the page
 * drops the edits. A database rebuild is the exception: it runs at once, so OnCancel has to
 * refresh the record list after it.
 */
#include "shell/ui/options_sys_info_page.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "core/appfolder.h"
#include "core/timetext.h"
#include "kit/wx_text.h"
#include "os/text.h"
#include "records/db/record_db_manager.h"
#include "shell/ui/options_custom_field_grid.h"
#include "shell/ui/options_property_sheet.h"
#include "shell/ui/options_rules.h"
#include "ui/folder_dialog.h"
#include "ui/language.h"
#include "ui/res_string.h"
#include "ui/tq_list_box.h"

namespace shell {

namespace {


constexpr char16_t kRecordFolderName[] = u"HRDATA";
constexpr char16_t kBackupFolderName[] = u"Backup";

// An empty path or a failed file system query counts as "no directory"; the error_code overload
// keeps such a failure from throwing into the dialog code.
bool IsDirectory(const std::u16string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(std::filesystem::path(os::ToUtf8(path)), ec);
}

}  // namespace

// The returned function captures this, so the page must outlive its use. A null return means the
// item gets no special control from this page.
kit::ControlFactory CConfigSysInfoPage::Factory() {
    return [this](wxWindow* parent, const kit::DialogItem& item, const wxRect& rect) -> wxWindow* {
        if (item.id == kIdList || item.id == kIdList2) {
            auto* box = new ui::CTQListBox();
            box->Create(parent, kit::WindowIdOf(item.id), rect, wxLB_SINGLE);
            (item.id == kIdList ? list_ : list2_) = box;
            // The designed rectangle is kept because ShowCustomList halves the first list for
            // diagnoses and needs the full size to restore it for the plain lists.
            if (item.id == kIdList) listArea_ = rect;
            return box;
        }
        if (item.id == kIdDoctors) {
            // The toolkit always checks one radio button of a group; a hidden first one holds
            // the "no list chosen yet" state, so choosing doctors is a change like any other.
            auto* none = new wxRadioButton(parent, wxID_ANY, wxString(), rect.GetPosition(), wxSize(0, 0), wxRB_GROUP);
            none->Hide();
            noListChosen_ = none;
            return kit::MakeStandardControl(parent, item, rect);
        }
        if (item.id == kIdFieldGrid) {
            grid_ = new CCustomFieldGrid();
            grid_->Create(parent, rect, [this] { OnCustomFieldsChanged(); });
            return grid_;
        }
        return nullptr;
    };
}

bool CConfigSysInfoPage::OnInitDialog() {
    // Without settings, or if one of the factory's controls was not created, the page refuses to
    // start; later methods use these pointers unchecked.
    if (!Setup().settings || !list_ || !list2_ || !grid_) return false;
    ProgramSettings& s = Settings();

    // Languages in list order; the configured one, else the one in use.
    if (auto* lang = ItemAs<wxChoice>(kIdLanguage)) {
        int chosen = -1;
        for (const auto& e : ui::GetLanguageList()) {
            // The size before push_back is the index this entry is about to get, in languageNames_
            // and in the choice alike. OnApply relies on the two staying in step. The first match
            // wins if a name occurs twice.
            if (chosen < 0 && e.LangName == s.languageName) chosen = static_cast<int>(languageNames_.size());
            languageNames_.push_back(e.LangName);
            lang->Append(kit::ToWx(e.LangName));
        }
        if (chosen < 0) chosen = ui::GetCurrentLanguageIndex();
        if (chosen >= 0 && chosen < static_cast<int>(languageNames_.size())) lang->SetSelection(chosen);
    }
    // The formats as a sample time shows them.
    if (auto* format = ItemAs<wxChoice>(kIdDateFormat)) {
        // This entry takes index 0 and the loop adds 1 to 5, so the selected index is itself the
        // value stored in dateFormatSelector. Inserting or reordering entries would change what
        // saved settings mean.
        format->Append(kit::ToWx(ui::LoadResStringCopy(472)));
        std::tm sample{};
        // A tm counts years from 1900 and months from 0, so the sample is 14 March 2001, 13:30:55.
        sample.tm_year = 101;
        sample.tm_mon = 2;
        sample.tm_mday = 14;
        sample.tm_hour = 13;
        sample.tm_min = 30;
        sample.tm_sec = 55;
        for (int t = 1; t <= 5; ++t)
            format->Append(kit::ToWx(FormatTimeText(ui::GetTableLongDateTimeFormat(t), sample)));
        // A stored selector outside 0 to 5 shows entry 0; the setting itself stays as it is unless
        // the user picks a format.
        format->SetSelection(s.dateFormatSelector >= 0 && s.dateFormatSelector <= 5 ? s.dateFormatSelector : 0);
    }
    recordText_ = s.GetRecordPath();
    backupText_ = s.GetBackupPath();
    SetItemText(kIdBackupFolder, backupText_);
    // An empty record path stands for the default folder. The box shows its name, while
    // recordText_ stays empty so that the setting is not turned into a fixed path.
    SetItemText(kIdRecordFolder, recordText_.empty() ? std::u16string(kRecordFolderName) : recordText_);
    grid_->Load(s.custom.recFields);
    EnableItem(kIdName, false);
    EnableItem(kIdAdd, false);
    // Bit 0 of systemFlags is the record database switch; OnApply compares against the same bit to
    // see whether it really changed.
    useDb_ = (s.systemFlags & 0x1) != 0;
    SetChecked(kIdUseDb, useDb_);
    EnableItem(kIdRebuild, useDb_);
    for (uint32_t id : {kIdDelete, kIdUpdate, kIdUp, kIdDown}) EnableItem(id, false);

    list2_->Hide();
    ui::CTQListBox* group[2] = {list_, list2_};
    ui::GroupListBoxes(group, 2);
    list_->Activate();

    // The handlers are bound after the controls have been filled, so the filling above does not
    // run them.
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) { OnListChoice(static_cast<uint32_t>(e.GetId())); });
    Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == int(kIdList)) OnListSelection(false);
        else if (e.GetId() == int(kIdList2)) OnListSelection(true);
    });
    Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        if (e.GetId() == int(kIdName)) OnNameChanged();
        else e.Skip();
    });
    Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) {
        if (e.GetId() == int(kIdLanguage)) OnLanguageOrFormat(false);
        else if (e.GetId() == int(kIdDateFormat)) OnLanguageOrFormat(true);
    });
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        if (e.GetId() == int(kIdUseDb)) OnUseDb();
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        switch (e.GetId()) {
            case kIdAdd: OnAdd(); break;
            case kIdDelete: OnDelete(); break;
            case kIdUpdate: OnUpdate(); break;
            case kIdUp: OnMove(true); break;
            case kIdDown: OnMove(false); break;
            case kIdRecordBrowse: OnBrowse(true); break;
            case kIdBackupBrowse: OnBrowse(false); break;
            case kIdRebuild: OnRebuild(); break;
            default: e.Skip();
        }
    });
    // Enter anywhere on the page adds the name, as the default button would.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        // The key is consumed even when OnAdd finds no name or no list to add to; other keys are
        // passed on with Skip.
        if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) OnAdd();
        else e.Skip();
    });
    // The page starts with nothing to write; the flags are cleared last so that nothing done
    // during the setup counts as a user's change.
    doctorsChanged_ = eventsChanged_ = recordersChanged_ = diagnosesChanged_ = fieldsChanged_ = false;
    recordFolderChanged_ = backupChanged_ = languageChanged_ = useDbChanged_ = rebuilt_ = formatChanged_ = false;
    ready_ = true;
    return true;
}

// Copies the setting into the page on first use and returns that copy, so a list the user never
// opens is never copied. Later calls return the same copy with its edits. The caller also gets the
// address of the matching change flag; for other types the result is null and *changed is left
// alone.
std::vector<std::u16string>* CConfigSysInfoPage::PlainList(ListType type, bool** changed) {
    ProgramSettings& s = Settings();
    switch (type) {
        case kDoctors:
            if (!doctors_) doctors_ = s.doctorNames;
            *changed = &doctorsChanged_;
            return &*doctors_;
        case kEvents:
            if (!events_) events_ = s.eventNames;
            *changed = &eventsChanged_;
            return &*events_;
        case kRecorders:
            if (!recorders_) recorders_ = s.recorderSeries;
            *changed = &recordersChanged_;
            return &*recorders_;
        default: return nullptr;
    }
}

// Works like PlainList for the two-level list. The reference points into the page's own copy,
// which stays in place after OnApply.
std::vector<DiagnosisGroup>& CConfigSysInfoPage::Diagnoses() {
    if (!diagnoses_) diagnoses_ = Settings().commonDiagnoses;
    return *diagnoses_;
}

void CConfigSysInfoPage::OnListChoice(uint32_t radioId) {
    ListType type = kNone;
    switch (radioId) {
        case kIdDoctors: type = kDoctors; break;
        case kIdEvents: type = kEvents; break;
        case kIdRecorders: type = kRecorders; break;
        case kIdDiagnoses: type = kDiagnoses; break;
        case kIdPaceModes:
            // Bound to no list: nothing changes, not even the check mark, so the page never
            // names one list over the items of another.
            KeepListChoice();
            return;
        default: return;
    }
    // ShowCustomList reads type_ to choose its items, so it has to be set first.
    type_ = type;
    ShowCustomList();
}

// Puts the check mark back on the button that matches type_. With no list chosen yet that is the
// hidden button, which leaves the visible ones unchecked. Setting the value from code raises no
// radio event, so this does not lead back into OnListChoice.
void CConfigSysInfoPage::KeepListChoice() {
    uint32_t id = 0;
    switch (type_) {
        case kDoctors: id = kIdDoctors; break;
        case kEvents: id = kIdEvents; break;
        case kRecorders: id = kIdRecorders; break;
        case kDiagnoses: id = kIdDiagnoses; break;
        case kNone: break;
    }
    if (auto* chosen = id ? ItemAs<wxRadioButton>(id) : noListChosen_) chosen->SetValue(true);
}

void CConfigSysInfoPage::ShowCustomList() {
    // Text left over from the previous list must not be added to the new one, so the name is
    // emptied and Add stays off until something is typed.
    SetItemText(kIdName, {});
    EnableItem(kIdName, true);
    EnableItem(kIdAdd, false);
    list_->Clear();
    if (type_ == kDiagnoses) {
        for (const auto& g : Diagnoses()) list_->Append(kit::ToWx(g.level1));
        // Both levels share the designed area: with a height of 200 the first list gets 100. The
        // second stays disabled until a group is selected.
        list_->SetSize(listArea_.x, listArea_.y, listArea_.width, listArea_.height / 2);
        list2_->Clear();
        list2_->Show();
        list2_->Enable(false);
    } else {
        bool* changed = nullptr;
        if (auto* items = PlainList(type_, &changed))
            for (const auto& t : *items) list_->Append(kit::ToWx(t));
        list2_->Hide();
        list_->SetSize(listArea_);
        list_->Activate();
    }
    // Clearing the list removed its selection, so this call turns off the buttons that need one.
    UpdateListButtons(list_);
}

// The second list is emptied before the checks, so that items of a previously selected group do
// not remain when there is no valid group now.
void CConfigSysInfoPage::FillLevel2() {
    list2_->Clear();
    const int sel = list_->GetSelection();
    if (type_ != kDiagnoses || sel < 0 || sel >= static_cast<int>(Diagnoses().size())) return;
    for (const auto& t : Diagnoses()[sel].level2) list2_->Append(kit::ToWx(t));
    list2_->Enable(true);
}

// Brings the buttons, the name box and the second level into line with the selection of the given
// box. It has to run after each refill, because the buttons depend on both the position and the
// count.
void CConfigSysInfoPage::UpdateListButtons(ui::CTQListBox* box) {
    const int sel = box->GetSelection();
    const int count = static_cast<int>(box->GetCount());
    if (sel == wxNOT_FOUND) {
        for (uint32_t id : {kIdDelete, kIdUpdate, kIdUp, kIdDown}) EnableItem(id, false);
        if (box == list2_) SetItemText(kIdName, {});
        // With no group selected the second level has no owner, so it is emptied and disabled.
        if (box == list_ && type_ == kDiagnoses) {
            list2_->Clear();
            list2_->Enable(false);
        }
        return;
    }
    // With three items, selection 0 allows only Down, 1 allows both, and 2 allows only Up, since 2
    // < 2 is false.
    EnableItem(kIdUp, sel > 0);
    EnableItem(kIdDown, sel < count - 1);
    EnableItem(kIdDelete, true);
    EnableItem(kIdUpdate, true);
    // In a group of boxes only the active one may write the name, otherwise refreshing the other
    // box would overwrite the text being worked on.
    if (box->IsActive() || !box->IsGrouped()) SetItemText(kIdName, kit::FromWx(box->GetString(sel)));
    if (box == list_ && type_ == kDiagnoses) FillLevel2();
    OnNameChanged();
}

void CConfigSysInfoPage::OnListSelection(bool second) { UpdateListButtons(second ? list2_ : list_); }

std::u16string CConfigSysInfoPage::NameText() const { return GetItemText(kIdName); }

void CConfigSysInfoPage::OnNameChanged() {
    if (type_ != kNone) EnableItem(kIdAdd, !NameText().empty());
}

// Finds what the edit buttons act on. A null box means there is nothing to edit, and callers test
// it first; when it is set, exactly one of groups and texts is set too, so callers may use texts
// whenever groups is null. The pointers lead into the working copies, so a Target is fetched anew
// for each action and not kept.
CConfigSysInfoPage::Target CConfigSysInfoPage::CurrentTarget() {
    Target t;
    if (type_ == kNone) return t;
    if (type_ != kDiagnoses) {
        t.texts = PlainList(type_, &t.changed);
        t.box = list_;
        return t;
    }
    t.changed = &diagnosesChanged_;
    if (list_->IsActive() && !list2_->IsActive()) {
        t.groups = &Diagnoses();
        t.box = list_;
    } else if (list2_->IsActive()) {
        const int sel = list_->GetSelection();
        // A second-level list belongs to a selected group; without one the result is an empty
        // Target and the edit does nothing.
        if (sel < 0 || sel >= static_cast<int>(Diagnoses().size())) return Target{};
        t.texts = &Diagnoses()[sel].level2;
        t.box = list2_;
    }
    return t;
}

void CConfigSysInfoPage::Changed(bool* flag) {
    if (flag) *flag = true;
    SetModified(true);
}

// Rebuilds the box from the working copy after items were added, removed or moved. An index
// outside the new list, as any index is once the list is empty, leaves nothing selected.
void CConfigSysInfoPage::Refill(ui::CTQListBox* box, const Target& t, int select) {
    box->Clear();
    if (t.groups)
        for (const auto& g : *t.groups) box->Append(kit::ToWx(g.level1));
    else if (t.texts)
        for (const auto& s : *t.texts) box->Append(kit::ToWx(s));
    if (select >= 0 && select < static_cast<int>(box->GetCount())) {
        box->SetSelection(select);
        box->EnsureVisible(select);
    }
}

void CConfigSysInfoPage::OnAdd() {
    const std::u16string name = NameText();
    Target t = CurrentTarget();
    if (name.empty() || !t.box) return;
    const int sel = t.box->GetSelection();
    std::optional<int> at;
    // A new diagnosis group starts with an empty second level. ListAdd changes the working copy
    // and returns the index that Refill then selects.
    if (t.groups) at = ListAdd(*t.groups, sel, DiagnosisGroup{name, {}});
    else at = ListAdd(*t.texts, sel, name);
    Refill(t.box, t, *at);
    Changed(t.changed);
    UpdateListButtons(t.box);
}

void CConfigSysInfoPage::OnDelete() {
    Target t = CurrentTarget();
    if (!t.box) return;
    const int sel = t.box->GetSelection();
    std::optional<int> next = t.groups ? ListDelete(*t.groups, sel) : ListDelete(*t.texts, sel);
    // No result from ListDelete means nothing was removed, so the page is not marked as modified.
    if (!next) return;
    Refill(t.box, t, *next);
    Changed(t.changed);
    UpdateListButtons(t.box);
    // UpdateListButtons may have put the newly selected item's text into the name box; it is
    // emptied again and Add is switched off with it.
    SetItemText(kIdName, {});
    OnNameChanged();
}

void CConfigSysInfoPage::OnUpdate() {
    const std::u16string name = NameText();
    Target t = CurrentTarget();
    if (name.empty() || !t.box) return;
    const int sel = t.box->GetSelection();
    if (sel < 0) return;
    // Only the group's own name is replaced; its second-level entries stay attached.
    if (t.groups && sel < static_cast<int>(t.groups->size())) (*t.groups)[sel].level1 = name;
    else if (t.texts && sel < static_cast<int>(t.texts->size())) (*t.texts)[sel] = name;
    else return;
    // Changing the text in place keeps the selection and avoids the full rebuild that Refill does.
    t.box->SetString(sel, kit::ToWx(name));
    Changed(t.changed);
}

void CConfigSysInfoPage::OnMove(bool up) {
    Target t = CurrentTarget();
    if (NameText().empty() || !t.box) return;
    const int sel = t.box->GetSelection();
    std::optional<int> now = t.groups ? ListMove(*t.groups, sel, up) : ListMove(*t.texts, sel, up);
    if (!now) return;
    Refill(t.box, t, *now);
    Changed(t.changed);
    UpdateListButtons(t.box);
}

void CConfigSysInfoPage::OnBrowse(bool recordFolder) {
    const std::u16string& app = GetAppFolder();
    const std::u16string defaultName = recordFolder ? kRecordFolderName : kBackupFolderName;
    // A reference, so the assignment after the dialog updates the page's own text for the folder
    // being chosen.
    std::u16string& text = recordFolder ? recordText_ : backupText_;
    const std::u16string start = ResolveFolderText(text, app, defaultName);
    // A record folder that does not exist is passed to the dialog as an empty start path; the
    // backup folder is passed on unchecked.
    ui::CTQFolderDialogEx dialog(recordFolder && !IsDirectory(start) ? u"" : start.c_str(), 0, this, true);
    const std::u16string title = ui::LoadResStringCopy(302);
    dialog.SetTitle(title.c_str());
    if (dialog.DoModal() != ui::CTQFolderDialog::IDOK) return;
    const std::u16string chosen = dialog.GetFolderPath();
    if (!IsDirectory(chosen)) return;
    text = StoredFolderChoice(chosen, app, defaultName, recordFolder);
    if (recordFolder) {
        // An empty stored form means the default record folder, so its name is shown, as in
        // OnInitDialog.
        SetItemText(kIdRecordFolder, text.empty() ? std::u16string(kRecordFolderName) : text);
        recordFolderChanged_ = true;
    } else {
        SetItemText(kIdBackupFolder, text);
        backupChanged_ = true;
    }
    SetModified(true);
}

void CConfigSysInfoPage::OnUseDb() {
    useDb_ = IsChecked(kIdUseDb);
    EnableItem(kIdRebuild, useDb_);
    useDbChanged_ = true;
    SetModified(true);
}

// Runs immediately on the folder now shown on the page, even if that folder has not been applied
// yet. Setting rebuilt_ makes either OnApply or OnCancel refresh the record list afterwards.
void CConfigSysInfoPage::OnRebuild() {
    rebuilt_ = true;
    // The host closes its database first, so the rebuild does not run while the host still has it
    // open.
    if (IOptionsHost* host = Setup().host) host->CloseRecordDatabase();
    // An empty folder text is the program folder's record folder, never the working directory.
    std::u16string folder = ResolveFolderText(recordText_, GetAppFolder(), kRecordFolderName);
    // back() needs a non-empty text, so ResolveFolderText must return one here. The separator is
    // added only if missing: "/data/HRDATA" becomes "/data/HRDATA/".
    if (folder.back() != u'/') folder += u'/';
    RebuildRecordDatabase(folder, kRecordDbRebuild | kRecordDbShowProgress);
    SetModified(true);
}

void CConfigSysInfoPage::OnLanguageOrFormat(bool format) {
    (format ? formatChanged_ : languageChanged_) = true;
    SetModified(true);
}

void CConfigSysInfoPage::OnCustomFieldsChanged() {
    fieldsChanged_ = true;
    SetModified(true);
}

// Writes back only what was marked as changed, then clears the marks so that a second Apply
// without edits does nothing.
bool CConfigSysInfoPage::OnApply() {
    if (!IsModified() || !Setup().settings) return true;
    ProgramSettings& s = Settings();
    IOptionsHost* host = Setup().host;
    if (recordFolderChanged_ || backupChanged_ || languageChanged_ || useDbChanged_ || rebuilt_ || formatChanged_) {
        bool languageDiffers = false;
        // The language is named once the user chose one; until then the program keeps
        // following the user's.
        if (auto* lang = ItemAs<wxChoice>(kIdLanguage); languageChanged_ && lang && lang->GetSelection() >= 0 &&
                                                          lang->GetSelection() < static_cast<int>(languageNames_.size())) {
            const std::u16string& name = languageNames_[lang->GetSelection()];
            // An empty configured name is compared as the text of resource 120, so choosing the
            // language that text names does not ask for a restart.
            languageDiffers = name != (s.GetLanguageName().empty() ? ui::LoadResStringCopy(120) : s.GetLanguageName());
            s.SetLanguageName(name);
        }
        if (formatChanged_) {
            if (auto* format = ItemAs<wxChoice>(kIdDateFormat); format && format->GetSelection() >= 0)
                s.dateFormatSelector = format->GetSelection();
            // A touched format choice asks for a restart even if the same entry was picked again,
            // while a language choice does so only if the name differs.
            if (sheet) sheet->SetRestartNeeded();
        } else if (languageDiffers && sheet) {
            sheet->SetRestartNeeded();
        }
        s.backupPath = backupText_;
        s.recordPath = recordText_;
        std::u16string folder = ResolveFolderText(recordText_, GetAppFolder(), kRecordFolderName);
        if (folder.back() != u'/') folder += u'/';
        // The host gets the resolved folder with its trailing separator; the settings above keep
        // the shorter stored form, where empty means the default.
        s.Host().SetRecordFolder(folder);
        // Switching the database already refreshes the list, so the branch for a changed folder or
        // a rebuild is an else and the list is refreshed once.
        if (useDb_ != ((s.systemFlags & 0x1) != 0)) {
            s.SetUseRecordDb(useDb_);
            if (host) host->RefreshRecordList();
        } else if ((recordFolderChanged_ || rebuilt_) && host) {
            host->RefreshRecordList();
        }
        s.configChanged = true;
    }
    bool lists = false;
    if (doctorsChanged_ && doctors_) s.doctorNames = *doctors_, lists = true;
    if (eventsChanged_ && events_) s.eventNames = *events_, lists = true;
    if (recordersChanged_ && recorders_) s.recorderSeries = *recorders_, lists = true;
    if (diagnosesChanged_ && diagnoses_) {
        s.commonDiagnoses = *diagnoses_;
        // The diagnosis menu is marked stale because it no longer matches the list just stored.
        s.diagnosisMenuStale = true;
        lists = true;
    }
    if (fieldsChanged_) {
        s.custom.recFields = grid_->Values();
        lists = true;
    }
    // A save still pending from before stays pending.
    if (lists) s.customListsChanged = true;
    if (host && host->IsRecordOpen()) host->RefreshPatientLists();
    SetModified(false);
    doctorsChanged_ = eventsChanged_ = recordersChanged_ = diagnosesChanged_ = fieldsChanged_ = false;
    recordFolderChanged_ = backupChanged_ = languageChanged_ = useDbChanged_ = rebuilt_ = formatChanged_ = false;
    return true;
}

void CConfigSysInfoPage::OnCancel() {
    // A rebuild cannot be taken back by cancelling, so the host's list is refreshed to match it.
    // Clearing the flag keeps a second call from refreshing again.
    if (rebuilt_) {
        if (IOptionsHost* host = Setup().host) host->RefreshRecordList();
        rebuilt_ = false;
    }
}

}  // namespace shell
