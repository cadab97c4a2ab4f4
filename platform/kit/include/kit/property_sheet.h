// Property sheets of template pages, shown as a wizard: one page at a time above a row of
// Back, Next, Finish and Cancel. The active page says which of them work by posting
// PSM_SETWIZBUTTONS to the sheet; Next and Back ask the page first, and Cancel (the button,
// Escape and the close box alike) asks the page's OnQueryCancel, so no way out of the sheet
// passes the page by. Pages are built the first time they are shown, each as large as the
// largest page's template, as the window system's sheet sizes them.
#pragma once

#include <wx/button.h>
#include <wx/panel.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/dialog_builder.h"
#include "kit/kit_dialog.h"
#include "kit/message_bridge.h"

namespace kit {

inline constexpr uint32_t PSM_SETWIZBUTTONS = 1136;
inline constexpr uint32_t PSWIZB_BACK = 0x1, PSWIZB_NEXT = 0x2, PSWIZB_FINISH = 0x4, PSWIZB_DISABLEDFINISH = 0x8;
// The wizard's button ids (Cancel is IDCANCEL).
inline constexpr int ID_WIZBACK = 0x3023, ID_WIZNEXT = 0x3024, ID_WIZFINISH = 0x3025;

class KitPropertySheet;

class KitPropertyPage {
public:
    explicit KitPropertyPage(uint32_t templateId);
    virtual ~KitPropertyPage();
    KitPropertyPage(const KitPropertyPage&) = delete;
    KitPropertyPage& operator=(const KitPropertyPage&) = delete;

    virtual bool OnInitDialog() { return true; }
    // The page becomes the shown one / stops being it (false keeps it).
    virtual bool OnSetActive() { return true; }
    virtual bool OnKillActive() { return true; }
    // -1 stays on the page, 0 goes on to the next (previous) one, else the template id of the
    // page to show.
    virtual intptr_t OnWizardNext() { return 0; }
    virtual intptr_t OnWizardBack() { return 0; }
    // False keeps the sheet open.
    virtual bool OnWizardFinish() { return true; }
    // Whether the sheet may be cancelled now.
    virtual bool OnQueryCancel() { return true; }
    // The sheet ends with the page's work done (OK) or given up (Cancel).
    virtual void OnOK() {}
    virtual void OnCancel() {}
    // Buttons of the page's template.
    virtual void OnCommand(int /*id*/) {}
    virtual void OnDestroy() {}

    wxWindow* Window() const { return window_; }
    wxWindow* Item(int id) const;
    KitPropertySheet* Sheet() const { return sheet_; }
    uint32_t TemplateId() const { return templateId_; }
    const std::u16string& Caption() const { return caption_; }
    MessageTarget* Messages() const { return messages_.get(); }
    WindowRef Ref() const { return messages_ ? WindowRef(*messages_) : WindowRef(); }

protected:
    virtual ControlFactory Factory() { return {}; }
    virtual void RegisterMessages(MessageTarget&) {}

private:
    friend class KitPropertySheet;
    bool LoadTemplate();
    bool Create(wxWindow* parent, const wxRect& area);
    void Destroy();

    uint32_t templateId_;
    KitPropertySheet* sheet_ = nullptr;
    wxPanel* window_ = nullptr;
    std::unique_ptr<MessageTarget> messages_;
    std::u16string caption_;
    wxSize size_;
    bool loaded_ = false;
};

class KitPropertySheet : public KitDialog {
public:
    explicit KitPropertySheet(wxWindow* parent = nullptr);
    ~KitPropertySheet() override;

    // Pages are not owned; add them before DoModal.
    void AddPage(KitPropertyPage* page);
    int PageCount() const { return int(pages_.size()); }
    void SetWizardMode() { wizard_ = true; }
    bool IsWizard() const { return wizard_; }

    bool OnInitDialog() override;
    // Asks the active page; ends the sheet with IDCANCEL when it agrees.
    void OnCancel() override;
    void OnCommand(int id) override;
    void OnDestroy() override;

    int GetActiveIndex() const { return active_; }
    KitPropertyPage* GetActivePage() const;
    bool SetActivePage(int index);
    void SetWizardButtons(uint32_t flags);
    uint32_t WizardButtons() const { return wizButtons_; }
    wxButton* Button(int id) const;
    void SetButtonText(int id, const std::u16string& text);
    // Takes the close box (and Escape's way out around Cancel) away: the system menu's
    // Close entry is removed.
    void RemoveCloseEntry();
    // Presses a wizard button as the user would (nothing when it is disabled or hidden).
    void PressButton(int id);

protected:
    bool BuildWindow(KitDialogWindow& window) override;
    // Derived sheets call this first when they add messages of their own.
    void RegisterMessages(MessageTarget& target) override;

private:
    bool Activate(int index);
    int IndexOfTemplate(uint32_t templateId) const;

    std::vector<KitPropertyPage*> pages_;
    int active_ = -1;
    bool wizard_ = false;
    uint32_t wizButtons_ = 0;
    wxPoint pageOrigin_{0, 0};
    wxSize pageSize_;  // the largest page's: every page fills it
};

}  // namespace kit
