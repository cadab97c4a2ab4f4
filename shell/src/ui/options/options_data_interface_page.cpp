/*
 * Edits the GDT and HL7 settings on an options page through a working copy. The control factory
 * must run first, since it creates the address and port controls that OnInitDialog requires.
 * OnInitDialog then copies the stored settings into members, and the event handlers change those
 * members or just mark the page modified. Most texts stay in their controls until OnApply, which
 * validates them and only then writes to the stored settings. The initialized_ flag is down while
 * code fills the controls, so that filling them does not count as an edit.
 */
#include "shell/ui/options_data_interface_page.h"

#include <wx/textctrl.h>

#include <boost/format.hpp>
#include <filesystem>

#include "card/data_interface_manager.h"
#include "kit/wx_text.h"
#include "os/text.h"
#include "settings/program_settings.h"
#include "shell/ui/options_edits.h"
#include "ui/app_message_box.h"
#include "ui/folder_dialog.h"
#include "ui/message_box_rules.h"
#include "ui/res_string.h"

namespace shell {

namespace {

// Controls that follow the GDT check box alone. UpdateFileNames runs after each pass over this
// list and settles the import and export fields, which depend on the naming mode as well.
constexpr uint32_t kGdtOnlyControls[] = {5122, 5128, 5108, 5110, 5109, 5111, 5112, 5113, 5107};

// Boost throws a format_error when the placeholders and arguments do not match, for example when
// the resource text has no placeholder at all. The raw text is returned then, so the user still
// gets a message.
std::u16string FormatPrintf(const std::u16string& format, const std::u16string& arg) {
    try {
        return os::FromWide((boost::wformat(os::ToWide(format)) % os::ToWide(arg)).str());
    } catch (const boost::io::format_error&) {
        return format;
    }
}

}  // namespace

// The returned callback captures this page and stores the port and address controls in it, so it
// may run only while the page exists. A null result means the page has no special control for that
// item.
kit::ControlFactory CConfigDataInterfaceSettingPage::Factory() {
    return [this](wxWindow* parent, const kit::DialogItem& item, const wxRect& rect) -> wxWindow* {
        const int id = kit::WindowIdOf(item.id);
        // The position in kFieldEdits is also the GdtField value, which is how each edit gets its
        // own maximum length.
        for (int f = kGdtLocalLong; f < kGdtFieldCount; ++f) {
            if (item.id != kFieldEdits[f]) continue;
            auto* edit = new CGdtTextEdit();
            edit->Create(parent, id, rect, GdtFieldMaxLength(static_cast<GdtField>(f)));
            return edit;
        }
        if (item.id == kIdPort) {
            port_ = new CPortEdit();
            port_->Create(parent, id, rect);
            return port_;
        }
        if (item.id == kIdAddress) {
            address_ = new CIpAddressCtrl();
            address_->Create(parent, id, rect);
            return address_;
        }
        return nullptr;
    };
}

// Loading and applying both go through here, so they must reach the same object: the manager's
// settings when the sheet has a manager, the program-wide ones otherwise. The result is a live
// reference, and writing to it changes the settings at once.
DataInterfaceSettings& CConfigDataInterfaceSettingPage::Target() const {
    if (card::CTQDataInterfaceManager* m = Setup().dataInterface) return m->Settings();
    return GetDataInterfaceSettings();
}

bool CConfigDataInterfaceSettingPage::OnInitDialog() {
    // The other methods dereference both pointers without a check, so a template that lacks either
    // control must fail here.
    if (!address_ || !port_) return false;
    const DataInterfaceSettings& d = Target();
    work_ = d.gdt;
    hl7Address_ = d.hl7Address;
    hl7Port_ = d.hl7Port;
    gdtEnabled_ = (d.flags & DataInterfaceSettings::kGdtEnabled) != 0;
    hl7Enabled_ = (d.flags & DataInterfaceSettings::kHl7Enabled) != 0;
    UpdateControls();

    // The other check boxes have no member to update. They only mark the page modified, and
    // OnApply reads their state.
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
        switch (e.GetId()) {
            case kIdGdt: OnGdtCheck(); break;
            case kIdHl7: OnHl7Check(); break;
            default: SetModified(true);
        }
    });
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == int(kIdDefaultNaming)) OnNaming(false);
        else if (e.GetId() == int(kIdCustomNaming)) OnNaming(true);
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (e.GetId() == int(kIdBrowse)) OnBrowse();
        else if (e.GetId() == int(kIdReset)) OnReset();
        else e.Skip();
    });
    // Text events travel up from the child controls, including the one the address control sends
    // on behalf of its four fields. The short names need more than a modified mark because the
    // default file names are built from them.
    Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        if (!initialized_) return;
        if (e.GetId() == int(kIdLocalShort) || e.GetId() == int(kIdRemoteShort)) OnShortIdChanged();
        else SetModified(true);
    });
    initialized_ = true;
    return true;
}

void CConfigDataInterfaceSettingPage::UpdateControls() {
    // The old value is restored instead of setting true because these calls nest: UpdateFileNames,
    // called below, also lowers the flag, and its restore must leave it down until this method is
    // done.
    const bool was = initialized_;
    initialized_ = false;  // setting texts is not an edit
    SetChecked(kIdHl7, hl7Enabled_);
    address_->Enable(hl7Enabled_);
    port_->Enable(hl7Enabled_);
    address_->SetAddress(hl7Address_);
    port_->SetPort(hl7Port_);

    SetChecked(kIdGdt, gdtEnabled_);
    for (uint32_t id : kGdtOnlyControls) EnableItem(id, gdtEnabled_);
    SetItemText(kIdLocalLong, work_.locName);
    SetItemText(kIdLocalShort, work_.locShortName);
    SetItemText(kIdRemoteLong, work_.rmtName);
    SetItemText(kIdRemoteShort, work_.rmtShortName);
    SetItemText(kIdFolder, work_.path);
    SetChecked(kIdCommandLine, (work_.flag & card::CTQDataInterfaceManager::kModeCommandLine) != 0);
    SetChecked(kIdOpenDialog, (work_.flag & card::CTQDataInterfaceManager::kModeOpenDialog) != 0);
    SetChecked(kIdDefaultNaming, work_.cstEnable == 0);
    SetChecked(kIdCustomNaming, work_.cstEnable != 0);
    // Has to come after the short names are set, because the default file names are computed from
    // the text in those two controls.
    UpdateFileNames();
    initialized_ = was;
}

void CConfigDataInterfaceSettingPage::UpdateFileNames() {
    const bool was = initialized_;
    initialized_ = false;
    const bool custom = work_.cstEnable != 0;
    // Both fields can be typed in only with GDT on and custom naming chosen. With default naming
    // they are disabled and read-only, and just display the generated names.
    for (uint32_t id : {kIdImport, kIdExport}) {
        EnableItem(id, custom && gdtEnabled_);
        if (auto* edit = ItemAs<wxTextCtrl>(id)) edit->SetEditable(custom);
    }
    if (custom) {
        SetItemText(kIdImport, work_.cstImport);
        SetItemText(kIdExport, work_.cstExport);
    } else {
        const std::u16string local = GetItemText(kIdLocalShort), remote = GetItemText(kIdRemoteShort);
        SetItemText(kIdImport, GdtDefaultImportName(local, remote));
        SetItemText(kIdExport, GdtDefaultExportName(local, remote));
    }
    initialized_ = was;
}

void CConfigDataInterfaceSettingPage::OnGdtCheck() {
    gdtEnabled_ = IsChecked(kIdGdt);
    for (uint32_t id : kGdtOnlyControls) EnableItem(id, gdtEnabled_);
    UpdateFileNames();
    SetModified(true);
}

void CConfigDataInterfaceSettingPage::OnHl7Check() {
    hl7Enabled_ = IsChecked(kIdHl7);
    address_->Enable(hl7Enabled_);
    port_->Enable(hl7Enabled_);
    SetModified(true);
}

void CConfigDataInterfaceSettingPage::OnBrowse() {
    // A null start folder is passed when no path is stored yet.
    ui::CTQFolderDialogEx dialog(work_.path.empty() ? nullptr : work_.path.c_str(), 0, this, true);
    const std::u16string title = ui::LoadResStringCopy(302);
    dialog.SetTitle(title.c_str());
    if (dialog.DoModal() != ui::CTQFolderDialog::IDOK) return;
    const std::u16string chosen = dialog.GetFolderPath();
    std::error_code ec;
    // The error_code overload does not throw. A folder that cannot be examined counts as no
    // directory, and the choice is dropped without changing anything.
    if (chosen.empty() || !std::filesystem::is_directory(std::filesystem::path(os::ToUtf8(chosen)), ec)) return;
    // Picking the current folder again, even in different letter case, does not mark the page
    // modified.
    if (os::EqualsNoCase(chosen, work_.path)) return;
    work_.path = chosen;
    SetItemText(kIdFolder, chosen);
    SetModified(true);
}

// Runs on each change of either short name. With default naming the file names shown follow the
// typing; custom names are left alone.
void CConfigDataInterfaceSettingPage::OnShortIdChanged() {
    work_.locShortName = GetItemText(kIdLocalShort);
    work_.rmtShortName = GetItemText(kIdRemoteShort);
    if (work_.cstEnable == 0) UpdateFileNames();
    SetModified(true);
}

void CConfigDataInterfaceSettingPage::OnNaming(bool custom) {
    // A repeated event for the active choice must stop here. Otherwise a second "default" event
    // would save the generated names as if the user had typed them as custom ones.
    if (custom == (work_.cstEnable != 0)) return;
    if (!custom) {
        // The names typed while custom naming was on come back when it is switched on again.
        work_.cstImport = GetItemText(kIdImport);
        work_.cstExport = GetItemText(kIdExport);
    }
    // Must change before UpdateFileNames, which picks the names to show by this value.
    work_.cstEnable = custom ? 1 : 0;
    UpdateFileNames();
    SetModified(true);
}

void CConfigDataInterfaceSettingPage::OnReset() {
    gdtEnabled_ = hl7Enabled_ = false;
    work_.Reset(u"HT01", u"Holter01");
    hl7Address_ = 0x7F000001;
    hl7Port_ = 0;
    UpdateControls();
    SetModified(true);
}

// Stops at the first bad entry, in the order port, address, GDT fields. The port must parse even
// with HL7 off, whereas the address and the GDT fields are checked only when their box is ticked.
bool CConfigDataInterfaceSettingPage::Validate() {
    // Returns false in every case so that a check can report and leave in one statement. The
    // address control is a panel and not a text control, so it gets the focus without a selection.
    auto fail = [this](uint32_t editId, const std::u16string& text) {
        ui::AppMessageBox(this, text, ui::LoadResStringCopy(2008), ui::MB_OK | ui::MB_ICONWARNING);
        if (wxWindow* w = Item(editId)) {
            w->SetFocus();
            if (auto* t = dynamic_cast<wxTextCtrl*>(w)) t->SelectAll();
        }
        return false;
    };
    if (!port_->Value()) return fail(kIdPort, ui::LoadResStringCopy(2197));
    if (IsChecked(kIdHl7) && !address_->Address())
        return fail(kIdAddress, FormatPrintf(ui::LoadResStringCopy(2180), GetItemText(45932)));
    if (!IsChecked(kIdGdt)) return true;
    std::array<std::u16string, kGdtFieldCount> texts;
    // The texts are gathered in GdtField order, so failure->field can index kFieldLabels and
    // kFieldEdits below.
    for (int f = 0; f < kGdtFieldCount; ++f) texts[f] = GetItemText(kFieldEdits[f]);
    const auto failure = CheckGdtFields(texts);
    if (!failure) return true;
    const std::u16string label = GetItemText(kFieldLabels[failure->field]);
    std::u16string text;
    // This message takes two arguments, the label and the required length. The other one takes the
    // label alone.
    if (failure->stringId == 2181) {
        try {
            text = os::FromWide((boost::wformat(os::ToWide(ui::LoadResStringCopy(2181))) % os::ToWide(label) %
                                 failure->requiredLength)
                                    .str());
        } catch (const boost::io::format_error&) {
            text = ui::LoadResStringCopy(2181);
        }
    } else {
        text = FormatPrintf(ui::LoadResStringCopy(2180), label);
    }
    return fail(kFieldEdits[failure->field], text);
}

// Nothing is stored before Validate has passed, so a rejected page leaves the settings untouched.
bool CConfigDataInterfaceSettingPage::OnApply() {
    if (!IsModified()) return true;
    if (!Validate()) return false;
    DataInterfaceSettings& d = Target();
    gdtEnabled_ = IsChecked(kIdGdt);
    hl7Enabled_ = IsChecked(kIdHl7);
    // Only the two enable bits are replaced; any other bits in flags keep their value.
    d.flags = (d.flags & ~(DataInterfaceSettings::kGdtEnabled | DataInterfaceSettings::kHl7Enabled)) |
              (gdtEnabled_ ? DataInterfaceSettings::kGdtEnabled : 0) | (hl7Enabled_ ? DataInterfaceSettings::kHl7Enabled : 0);
    // With GDT off Validate has not looked at these fields, so only the cleared flag is stored and
    // the previous GDT settings remain.
    if (gdtEnabled_) {
        work_.locName = GetItemText(kIdLocalLong);
        work_.locShortName = GetItemText(kIdLocalShort);
        work_.rmtName = GetItemText(kIdRemoteLong);
        work_.rmtShortName = GetItemText(kIdRemoteShort);
        if (work_.cstEnable) {
            work_.cstImport = GetItemText(kIdImport);
            work_.cstExport = GetItemText(kIdExport);
        } else {
            // The names on display are generated ones here. Clearing also drops the custom names
            // that OnNaming kept for switching back, so they can return only until the page is
            // applied.
            work_.cstImport.clear();
            work_.cstExport.clear();
        }
        auto setBit = [this](uint32_t bit, bool on) { work_.flag = on ? (work_.flag | bit) : (work_.flag & ~bit); };
        setBit(card::CTQDataInterfaceManager::kModeCommandLine, IsChecked(kIdCommandLine));
        setBit(card::CTQDataInterfaceManager::kModeOpenDialog, IsChecked(kIdOpenDialog));
        work_.path = GetItemText(kIdFolder);
        d.gdt = work_;
    }
    if (hl7Enabled_) {
        // Both dereferences rely on Validate: it has checked the port in any case, and the address
        // because the HL7 box is ticked.
        hl7Address_ = *address_->Address();
        hl7Port_ = *port_->Value();
        d.hl7Address = hl7Address_;
        d.hl7Port = hl7Port_;
    }
    // Called once the new settings are stored, so that the manager does not act on the old ones.
    if (card::CTQDataInterfaceManager* m = Setup().dataInterface) m->UpdatePolling();
    if (IOptionsHost* host = Setup().host) host->HideGdtExportButton();
    if (ProgramSettings* s = Setup().settings) s->configChanged = true;
    SetModified(false);
    return true;
}

}  // namespace shell
