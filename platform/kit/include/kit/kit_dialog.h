// The framework's dialog: a C++ object that names its template and lives longer than its
// window. DoModal creates the window from the template (through the kit's detourable calls,
// so the language layer chooses the module and the font), runs OnInitDialog and the modal
// loop, and destroys the window afterwards; the object can be shown again.
//
// A dialog larger than the screen's work area is fitted to it before it shows: what lies
// above its bottom row of buttons scrolls (kit/screen_fit.h).
//
// Results are the window system's (IDOK = 1, IDCANCEL = 2 ...). Buttons with ids 1 and 2
// reach OnOK and OnCancel, as do Enter on the default button and Escape / the close box.
#pragma once

#include <wx/dialog.h>
#include <wx/utils.h>

#include <cstdint>
#include <memory>

#include "kit/dialog_builder.h"
#include "kit/message_bridge.h"

namespace kit {

class KitDialog;

// The window of a KitDialog.
class KitDialogWindow : public wxDialog {
public:
    explicit KitDialogWindow(KitDialog* owner) : owner_(owner) {}
    // The dialog object; null once the dialog took the window down.
    KitDialog* Owner() const { return owner_; }
    void Disown() { owner_ = nullptr; }
    // The close box (and the system menu's Close) enabled or greyed.
    void SetCloseEnabled(bool on) {
        closeEnabled_ = on;
        EnableCloseButton(on);
    }
    bool CloseEnabled() const { return closeEnabled_; }

    // A modal dialog that hides itself (a progress window shown only once there is something
    // to show) keeps its modal loop, which only EndModal ends; the toolkit would end the loop
    // of a hidden dialog. The other windows stay disabled while it is out of sight.
    bool Show(bool show = true) override;
    void EndModal(int result) override;

private:
    KitDialog* owner_;
    bool closeEnabled_ = true;
    std::unique_ptr<wxWindowDisabler> hiddenWhileModal_;
};

class KitDialog {
public:
    inline static constexpr int IDOK = 1, IDCANCEL = 2;

    explicit KitDialog(uint32_t templateId, wxWindow* parent = nullptr);
    virtual ~KitDialog();
    KitDialog(const KitDialog&) = delete;
    KitDialog& operator=(const KitDialog&) = delete;

    // -1 when the template cannot be loaded or the window cannot be made.
    virtual int DoModal();
    // Creates the window without a modal loop (a modeless dialog).
    bool Create();
    void DestroyWindow();

    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // Any other button of the template.
    virtual void OnCommand(int /*id*/) {}
    virtual void OnDestroy() {}
    void EndDialog(int result);

    KitDialogWindow* Window() const { return window_; }
    // The window that holds the dialog's controls: the page that scrolls them when the
    // dialog was too large for the screen, else the window itself.
    wxWindow* PageArea() const;
    wxWindow* Item(int id) const;
    wxWindow* Parent() const { return parent_; }
    uint32_t TemplateId() const { return templateId_; }
    // The window's message map; null while there is no window.
    MessageTarget* Messages() const { return messages_.get(); }
    // A reference workers may keep; cut when the window goes.
    WindowRef Ref() const;
    static KitDialog* FromWindow(wxWindow* window);

protected:
    // The program's own controls for given ids; empty: standard controls only.
    virtual ControlFactory Factory() { return {}; }
    // Message handlers are registered here, once per window.
    virtual void RegisterMessages(MessageTarget&) {}
    // Makes the (not yet created) window and its controls: from the template by default;
    // a window without a template of its own builds itself here.
    virtual bool BuildWindow(KitDialogWindow& window);

private:
    bool CreateWindow();
    void Bind();
    // Fits the dialog to the screen and centres it before it shows.
    void Place();

    uint32_t templateId_;
    wxWindow* parent_;
    KitDialogWindow* window_ = nullptr;
    wxWindow* page_ = nullptr;  // the scrolled page of a dialog too large for the screen
    wxPoint placed_;            // where the window was built
    std::unique_ptr<MessageTarget> messages_;
    bool modal_ = false;
    int endResult_ = IDCANCEL;
};

}  // namespace kit
