// The folder picker. On Vista and later (version class above 4) it is the system's folder
// dialog (wxDirDialog); before, a small classic picker of ours: a name field, OK and Cancel,
// where OK accepts only an existing folder. Its four captions are process-wide.
#pragma once

#include <wx/window.h>

#include <cstdint>
#include <functional>
#include <string>

namespace ui {

// Slots: 0 name-field label, 1 OK button, 2 Cancel button, 3 title. Defaults, set on first
// need from the user's UI language: Chinese "文件夹", "选择目录", "取消", "选择文件夹";
// otherwise "Folder", "Select", "Cancel", "Select Directory". Other slots are ignored.
void SetFolderDialogCaption(int slot, const std::u16string& text);
std::u16string FolderDialogCaption(int slot);
// Forgets the captions, so the next use sets the defaults again (tests).
void ResetFolderDialogCaptions();

class CTQFolderDialog;

// The classic picker's window: the folder tree, the name field (control 1148) that follows
// the selection, OK and Cancel.
class ClassicFolderPickerWindow;

// Where tests stand in for the user of the system picker: gives the dialog's result and, for
// IDOK, the chosen folder. Unset: the system dialog runs. (A GTK folder dialog answered
// through the modal hook gives no path; the classic picker is answered through the hook.)
using FolderPickerSeam = std::function<int(CTQFolderDialog& dialog, std::u16string& path)>;
void SetFolderPickerSeam(FolderPickerSeam seam);

class CTQFolderDialog {
public:
    inline static constexpr int IDOK = 1, IDCANCEL = 2;

    CTQFolderDialog(const char16_t* initialFolder, uint32_t flags, wxWindow* parent, bool systemPicker);
    virtual ~CTQFolderDialog() = default;

    void SetInitialFolder(const char16_t* folder);
    void SetTitle(const char16_t* title);
    virtual int DoModal();
    std::u16string GetFolderPath() const { return result_; }

    bool UsesSystemPicker() const { return systemPicker_; }
    const std::u16string& Title() const { return title_; }
    const std::u16string& InitialFolder() const { return initialFolder_; }
    uint32_t Flags() const { return flags_; }

    // The classic picker's OK rule: the text names an existing folder.
    static bool AcceptsPath(const std::u16string& text);

private:
    int RunSystemPicker();
    int RunClassicPicker();

    wxWindow* parent_;
    uint32_t flags_;
    bool systemPicker_ = false;
    std::u16string initialFolder_, title_, result_;
};

class CTQFolderDialogEx : public CTQFolderDialog {
public:
    using CTQFolderDialog::CTQFolderDialog;
    // The language layer's kit pop-up menus are off while the picker runs.
    int DoModal() override;
};

}  // namespace ui
