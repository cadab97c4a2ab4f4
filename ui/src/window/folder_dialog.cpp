/*
 * Lets the user choose a folder, either in the desktop's own picker or in a classic window with a
 * folder tree and a name field. The constructor settles which one is used; DoModal clears the old
 * result, runs that picker and stores a path only when it answers IDOK. The captions are shared by
 * all dialogs, filled on first use from the environment's language and replaceable slot by slot.
 */
#include "ui/folder_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/dirctrl.h>
#include <wx/dirdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "core/osclass.h"
#include "kit/wx_text.h"
#include "os/text.h"
#include "ui/api_hooks.h"
#include "ui/lang_tables.h"

namespace ui {

namespace {

constexpr uint32_t kFolderDialogFlags = 0x880804;  // explorer, sizing, path must exist, no read-only box
constexpr int kNameFieldId = 1148;

// By slot: the label of the name field, the accepting button, the cancelling button and the title
// of the classic window.
std::array<std::u16string, 4> g_captions;
bool g_captionsSet = false;
FolderPickerSeam g_seam;

void EnsureCaptions() {
    if (g_captionsSet) return;
    g_captionsSet = true;
    const uint16_t lang = UserUILanguageFromEnvironment([](const char* name) { return std::getenv(name); });
    // The low ten bits of a Windows language id are the primary language, and 4 is Chinese: 0x0804
    // and 0x0404 both give 4, whatever the region.
    if ((lang & 0x3FF) == 0x04) g_captions = {u"文件夹", u"选择目录", u"取消", u"选择文件夹"};
    else g_captions = {u"Folder", u"Select", u"Cancel", u"Select Directory"};
}


}  // namespace

void SetFolderDialogCaption(int slot, const std::u16string& text) {
    // The defaults must be in place first; otherwise the first later read would fill them in over
    // this text.
    EnsureCaptions();
    if (slot < 0 || slot > 3) return;
    g_captions[static_cast<size_t>(slot)] = text;
}

std::u16string FolderDialogCaption(int slot) {
    EnsureCaptions();
    return slot >= 0 && slot <= 3 ? g_captions[static_cast<size_t>(slot)] : std::u16string();
}

void ResetFolderDialogCaptions() {
    // With the flag down, the next access reads the environment again and drops texts set before.
    g_captionsSet = false;
    g_captions = {};
}

void SetFolderPickerSeam(FolderPickerSeam seam) { g_seam = std::move(seam); }

// The name field, not the tree, decides what is accepted, so a typed path works as well as a
// selected one. The captions are read during construction; later changes do not reach an open
// window.
class ClassicFolderPickerWindow : public wxDialog {
public:
    ClassicFolderPickerWindow(wxWindow* parent, const std::u16string& title, const std::u16string& initial)
        : wxDialog(parent, wxID_ANY, kit::ToWx(title), wxDefaultPosition, wxSize(420, 380),
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        tree_ = new wxGenericDirCtrl(this, wxID_ANY, kit::ToWx(initial), wxDefaultPosition, wxSize(400, 260),
                                     wxDIRCTRL_DIR_ONLY);
        sizer->Add(tree_, 1, wxEXPAND | wxALL, 6);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(this, 1090, kit::ToWx(FolderDialogCaption(0))), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
        name_ = new wxTextCtrl(this, kNameFieldId, kit::ToWx(initial));
        row->Add(name_, 1, wxEXPAND);
        sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 6);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        buttons->Add(new wxButton(this, wxID_OK, kit::ToWx(FolderDialogCaption(1))), 0, wxRIGHT, 6);
        buttons->Add(new wxButton(this, wxID_CANCEL, kit::ToWx(FolderDialogCaption(2))));
        sizer->Add(buttons, 0, wxEXPAND | wxALL, 6);
        SetSizer(sizer);
        tree_->Bind(wxEVT_DIRCTRL_SELECTIONCHANGED, [this](wxTreeEvent&) { name_->SetValue(tree_->GetPath()); });
        // The event is not skipped, so the standard handling of OK does not close the dialog and
        // TryAccept can keep it open.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TryAccept(); }, wxID_OK);
    }

    // OK: an existing folder in the name field ends the dialog; anything else keeps it open.
    bool TryAccept() {
        const std::u16string text = kit::FromWx(name_->GetValue());
        if (!CTQFolderDialog::AcceptsPath(text)) return false;
        accepted_ = text;
        // EndModal is valid only in a modal run; outside one, the path is still stored in
        // accepted_.
        if (IsModal()) EndModal(wxID_OK);
        return true;
    }
    void SelectFolder(const std::u16string& path) {
        tree_->SetPath(kit::ToWx(path));
        // Read back from the tree, so the field shows what the tree really selected rather than
        // what was asked for.
        name_->SetValue(tree_->GetPath());
    }
    wxTextCtrl* NameField() const { return name_; }
    const std::u16string& Accepted() const { return accepted_; }

private:
    wxGenericDirCtrl* tree_;
    wxTextCtrl* name_;
    std::u16string accepted_;
};

CTQFolderDialog::CTQFolderDialog(const char16_t* initialFolder, uint32_t flags, wxWindow* parent, bool systemPicker)
    : parent_(parent), flags_(flags | kFolderDialogFlags) {
    EnsureCaptions();
    SetInitialFolder(initialFolder);
    // A request for the system picker counts only above OS class 4; otherwise the classic window
    // serves, with caption slot 3 as its title until SetTitle replaces it.
    systemPicker_ = systemPicker && GetOsClass() > 4;
    if (!systemPicker_) title_ = FolderDialogCaption(3);
}

void CTQFolderDialog::SetInitialFolder(const char16_t* folder) {
    // Null keeps the folder set before.
    if (folder) initialFolder_ = folder;
}

void CTQFolderDialog::SetTitle(const char16_t* title) {
    if (title) title_ = title;
}

bool CTQFolderDialog::AcceptsPath(const std::u16string& text) {
    if (text.empty()) return false;
    std::error_code ec;
    // The overload with an error code answers false for a path that cannot be examined, instead of
    // throwing.
    return std::filesystem::is_directory(std::filesystem::path(os::ToUtf8(text)), ec);
}

int CTQFolderDialog::DoModal() {
    // A cancelled run must not leave the folder of an earlier one behind.
    result_.clear();
    return systemPicker_ ? RunSystemPicker() : RunClassicPicker();
}

int CTQFolderDialog::RunSystemPicker() {
    std::u16string path;
    int result;
    // A seam that is set takes the place of the desktop dialog: it fills in the path and returns
    // the result code itself.
    if (g_seam) {
        result = g_seam(*this, path);
    } else {
        // Without a folder of its own the desktop's dialog opens on its recent files, where
        // nothing can be chosen: it opens in the user's home folder instead.
        const wxString start = initialFolder_.empty() ? wxGetHomeDir() : kit::ToWx(initialFolder_);
        wxDirDialog dialog(parent_, kit::ToWx(title_), start, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        result = dialog.ShowModal() == wxID_OK ? IDOK : IDCANCEL;
        path = kit::FromWx(dialog.GetPath());
    }
    if (result == IDOK) result_ = path;
    return result;
}

int CTQFolderDialog::RunClassicPicker() {
    ClassicFolderPickerWindow window(parent_, title_, initialFolder_);
    const int shown = window.ShowModal();
    if (shown != wxID_OK || window.Accepted().empty()) return IDCANCEL;
    result_ = window.Accepted();
    return IDOK;
}

int CTQFolderDialogEx::DoModal() {
    // The switch is off only while the picker runs, and comes back on whether a folder was chosen
    // or not.
    KitPopupMenus = 0;
    const int result = CTQFolderDialog::DoModal();
    KitPopupMenus = 1;
    return result;
}

}  // namespace ui
